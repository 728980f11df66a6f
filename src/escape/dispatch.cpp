// The kernels this build contains and the choice among them: the widest one
// the CPU runs, read once per run from its feature bits.
#include <iterator>

#include "escape/escape.h"

namespace {

[[maybe_unused]] bool always()
{
    return true;
}

#if defined(__x86_64__)
// __builtin_cpu_supports reads the CPU's feature bits and checks that the
// operating system saves the wide registers.
bool hasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

bool hasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const EscapeKernel kernels[] = {
    {.name = "avx512", .supported = hasAvx512, .run = escapeKernelAvx512},
    {.name = "avx2", .supported = hasAvx2, .run = escapeKernelAvx2},
    {.name = "sse2", .supported = always, .run = escapeKernelSse2},
};
#else
const EscapeKernel kernels[] = {
    {.name = "portable", .supported = always, .run = escapeKernelPortable},
};
#endif

}  // namespace

const EscapeKernel* escapeKernels(int& count)
{
    count = static_cast<int>(std::size(kernels));
    return kernels;
}

const EscapeKernel& dispatchedKernel()
{
    static const EscapeKernel* const chosen = [] {
        for (const EscapeKernel& kernel : kernels) {
            if (kernel.supported()) {
                return &kernel;
            }
        }
        return &kernels[std::size(kernels) - 1];
    }();
    return *chosen;
}
