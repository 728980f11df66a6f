/*
 * Gathers pointers to the build's kernels and to three generic configurations into one list, which
 * the lookup by name searches too.
 */
#include "escape/kernel/tested-kernels.h"

#include <cstring>

Statistics escapeKernelGeneric8x4(const EscapeJob& job);
Statistics escapeKernelGeneric8x2(const EscapeJob& job);
Statistics escapeKernelGeneric4x3(const EscapeJob& job);

namespace {

bool always()
{
    return true;
}

const EscapeKernel generic[] = {
    {"generic8x4", always, escapeKernelGeneric8x4},  // the AVX-512 configuration
    {"generic8x2", always, escapeKernelGeneric8x2},
    {"generic4x3", always, escapeKernelGeneric4x3},  // the AVX2 configuration
};

}  // namespace

std::vector<const EscapeKernel*> testedKernels()
{
    std::vector<const EscapeKernel*> kernels;
    for (const EscapeKernel& kernel : escapeKernels) {
        // The table entry's own address, not a copy's: tests compare it with &dispatchedKernel().
        kernels.push_back(&kernel);
    }
    for (const EscapeKernel& kernel : generic) {
        kernels.push_back(&kernel);
    }
    return kernels;
}

const EscapeKernel* findTestedKernel(const char* name)
{
    for (const EscapeKernel* kernel : testedKernels()) {
        if (std::strcmp(kernel->name, name) == 0) {
            // Points into a kernel table, not the temporary list, so it outlives this call.
            return kernel;
        }
    }
    return nullptr;
}
