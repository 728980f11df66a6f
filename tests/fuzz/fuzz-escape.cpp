// libFuzzer target: every kernel this CPU runs, the test-only configurations
// of the generic kernel among them, must give exactly the plain loop's counts
// and statistics on any view and limit. Aborts on the first difference.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "escape/escape.h"
#include "escape/reference.h"
#include "picture/matrix.h"
#include "escape/kernel/tested-kernels.h"

namespace {

double take(const uint8_t*& data, size_t& left)
{
    double value = 0.0;
    if (left >= sizeof value) {
        std::memcpy(&value, data, sizeof value);
        data += sizeof value;
        left -= sizeof value;
    }
    return value;
}

uint32_t takeSmall(const uint8_t*& data, size_t& left, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes && left > 0; ++i, ++data, --left) {
        value = (value << 8) | *data;
    }
    return value;
}

}  // namespace

const std::vector<const EscapeKernel*> kernels = testedKernels();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EscapeView view{};
    view.cReal = take(data, size);
    view.cImag = take(data, size);
    view.xOffset = take(data, size);
    view.yOffset = take(data, size);
    const uint32_t shape = takeSmall(data, size, 1);
    if (shape < 224) {
        view.size = 1 + static_cast<int32_t>(shape % 40);
        // Limits up to 4096 keep most inputs quick; the kernels treat all
        // limits alike.
        view.limit = 1 + static_cast<int32_t>(takeSmall(data, size, 2) % 4096);
    } else {
        // Tiny views with limits long enough for certified discs, every
        // point they decide checked by the plain loop as well.
        view.size = 1 + static_cast<int32_t>(shape % 4);
        view.limit = certificatesFromLimit + static_cast<int32_t>(takeSmall(data, size, 3) % (1 << 18));
    }

    Matrix expected;
    createMatrix(expected, view.size);
    const Statistics reference = computeEscapeReference(view, expected.rowTable.get());
    for (const EscapeKernel* kernel : kernels) {
        if (!kernel->supported()) {
            continue;
        }
        for (bool mirror : {true, false}) {
            Matrix got;
            createMatrix(got, view.size);
            const EscapeOptions options{.useMirror = mirror, .useCertificates = true, .verifyCertificates = true};
            const Statistics statistics = computeEscape(*kernel, view, got.rowTable.get(), nullptr, options);
            const size_t entries = static_cast<size_t>(view.size) * static_cast<size_t>(view.size);
            if (!std::equal(got.block.get(), got.block.get() + entries, expected.block.get()) || statistics.maxIterations != reference.maxIterations ||
                statistics.unlimitedRecursion != reference.unlimitedRecursion) {
                std::fprintf(stderr, "kernel %s (mirror %d) differs from the plain loop: c=%a%+ai centre=(%a, %a) size=%d limit=%d\n",
                             kernel->name, mirror, view.cReal, view.cImag, view.xOffset, view.yOffset, view.size,
                             view.limit);
                std::abort();
            }
        }
    }
    return 0;
}
