// libFuzzer target: every kernel this CPU runs, the test-only configurations
// of the generic kernel among them, must give exactly the plain loop's counts
// and statistics on any view and limit. Aborts on the first difference.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "escape/escape.h"
#include "escape/reference.h"
#include "picture/matrix.h"
#include "support/compute-escape.h"
#include "escape/kernel/tested-kernels.h"
#include "support/neutral-constant.h"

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

int32_t takeSigned(const uint8_t*& data, size_t& left, int bytes)
{
    const uint32_t value = takeSmall(data, left, bytes);
    const int shift = 32 - 8 * bytes;
    return static_cast<int32_t>(value << shift) >> shift;
}

// A view of a rotation domain, or of a constant just beside one: the fixed
// point (period 1), the 2-cycle (period 2) or a cycle of period 3 to 5 in a
// bulb of the cardioid, of multiplier lambda = (1 + outward) e^(2 pi i t), t
// near a rotation number of bounded type (noble numbers, and the silver mean;
// the golden mean for periods 3 to 5), moved by tiny amounts. Some multipliers lie
// within the margin at which a domain is noticed and its discs certified,
// some just outside it, leaking or attracting. The view is placed so that
// its few points fall in and around the domain.
void rotationView(EscapeView& view, const uint8_t*& data, size_t& left)
{
    const double golden = (std::sqrt(5.0) - 1) / 2;
    const double numbers[] = {golden, 1 / (2 + golden), 1 / (3 + golden), 1 / (4 + golden), std::sqrt(2.0) - 1};
    const uint32_t choice = takeSmall(data, left, 1);
    const uint32_t kind = takeSmall(data, left, 1);
    const int period = 1 + static_cast<int>(takeSmall(data, left, 1) % 5);
    const double t = (period >= 3 ? golden : numbers[choice % 5]) +
                     std::ldexp(takeSigned(data, left, 2), -30 - static_cast<int>(choice / 5 % 24));
    // |lambda| - 1 is 0 in half the draws, and in the others up to 2^-21
    // either way, about half of them within the margin of 2^-36.
    const double outward = (kind & 2) != 0 ? std::ldexp(takeSigned(data, left, 1), -28 - static_cast<int>(kind >> 2) % 28) : 0;
    const neutral::CycleConstant cycle = neutral::neutralConstant(t, period, outward);
    const std::complex<double> c = cycle.c;
    const std::complex<double> centre = cycle.z;
    view.cReal = c.real();
    view.cImag = c.imag();
    // The points lie at offset - 1 + k 2 / size: shifts of up to 1 put some
    // of them near the centre.
    view.xOffset = centre.real() + std::ldexp(takeSigned(data, left, 1), -7);
    view.yOffset = centre.imag() + std::ldexp(takeSigned(data, left, 1), -7);
    // Each attempt across the domain follows its discs for the limit, so the
    // limits stay near the smallest that has certificates.
    view.size = 1 + static_cast<int32_t>(takeSmall(data, left, 1) % 6);
    view.limit = certificatesFromLimit + static_cast<int32_t>(takeSmall(data, left, 2) % (1 << 14));
}

// A view of a real constant: one near the ends of the real intervals that
// the rounded step keeps (c = -2, 1/4), near a parabolic root on the axis
// (-0.75, -1.75) or anywhere in [-2.1, 0.3], cImag a zero of either sign, and
// a row of points on the axis where the centre and size give one exactly
// (centre 0 and an even size, or the top row at y = 0 when yOffset is 1),
// its points near the repelling fixed point or spread out.
void realView(EscapeView& view, const uint8_t*& data, size_t& left)
{
    const uint32_t kind = takeSmall(data, left, 1);
    const double roots[] = {-2.0, -1.75, -0.75, 0.25};
    const double near = std::ldexp(takeSigned(data, left, 2), -40 - static_cast<int>(kind >> 3 & 15));
    view.cReal = (kind & 4) != 0 ? -2.1 + 2.4 * static_cast<double>(takeSmall(data, left, 2)) / 65536.0
                                 : roots[kind & 3] + ((kind & 128) != 0 ? near : 0.0);
    view.cImag = (takeSmall(data, left, 1) & 1) != 0 ? -0.0 : 0.0;
    const uint32_t shape = takeSmall(data, left, 1);
    view.size = 1 + static_cast<int32_t>(shape % 12);
    view.yOffset = (shape & 16) != 0 ? 1.0 : 0.0;
    const double fixed = (1.0 + std::sqrt(std::max(0.0, 1.0 - 4.0 * view.cReal))) / 2.0;
    view.xOffset = (shape & 32) != 0 ? fixed + std::ldexp(takeSigned(data, left, 1), -6) : 0.0;
    view.limit = certificatesFromLimit + static_cast<int32_t>(takeSmall(data, left, 2) % (1 << 14));
}

// A view near a parabolic root whose multiplier is a primitive q-th root of
// unity, q from 3 to 8: of the cardioid (the fixed point's multiplier
// e^(2 pi i p/q)) or of the period-2 bulb (the 2-cycle's), the constant
// moved by a tiny amount in either direction, and the points placed around
// the parabolic point, where the turns' blocks certify discs.
void parabolicView(EscapeView& view, const uint8_t*& data, size_t& left)
{
    const uint32_t kind = takeSmall(data, left, 1);
    const int q = 3 + static_cast<int>(kind % 6);
    const int p = 1 + static_cast<int>(takeSmall(data, left, 1) % static_cast<uint32_t>(q - 1));
    const std::complex<double> lambda = std::polar(1.0, 2 * M_PI * p / q);
    const bool bulb = (kind & 8) != 0;
    const std::complex<double> root = bulb ? -1.0 + lambda / 4.0 : lambda / 2.0 - lambda * lambda / 4.0;
    const std::complex<double> moved = root * (1.0 + std::ldexp(takeSigned(data, left, 1), -30 - static_cast<int>(kind >> 4)));
    view.cReal = moved.real();
    view.cImag = moved.imag();
    const std::complex<double> point = bulb ? (-1.0 + std::sqrt(-3.0 - 4.0 * root)) / 2.0 : lambda / 2.0;
    view.xOffset = point.real() + std::ldexp(takeSigned(data, left, 1), -8);
    view.yOffset = point.imag() + std::ldexp(takeSigned(data, left, 1), -8);
}

}  // namespace

// Rotation views of a run whose discs across the domain are certified.
constexpr int rotationViewsCertifiedAcross = 4;

// The tested kernels this CPU runs.
const std::vector<const EscapeKernel*> kernels = [] {
    std::vector<const EscapeKernel*> supported;
    for (const EscapeKernel* kernel : testedKernels()) {
        if (kernel->supported()) {
            supported.push_back(kernel);
        }
    }
    return supported;
}();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EscapeView view{};
    view.cReal = take(data, size);
    view.cImag = take(data, size);
    view.xOffset = take(data, size);
    view.yOffset = take(data, size);
    const uint32_t shape = takeSmall(data, size, 1);
    bool rotation = false;
    bool acrossDomains = false;
    uint32_t drawn = 0;  // the kernel and the mirroring of a rotation view
    if (shape < 224) {
        view.size = 1 + static_cast<int32_t>(shape % 40);
        // Limits up to 4096 keep most inputs quick; the kernels treat all
        // limits alike.
        view.limit = 1 + static_cast<int32_t>(takeSmall(data, size, 2) % 4096);
    } else if (shape < 255) {
        // Tiny views with limits long enough for certified discs, every
        // point they decide checked by the plain loop as well.
        view.size = 1 + static_cast<int32_t>(shape % 4);
        view.limit = certificatesFromLimit + static_cast<int32_t>(takeSmall(data, size, 3) % (1 << 18));
        // A quarter of them are views of a real constant, with points on the
        // real axis that the certified real interval decides,
        // and a quarter views near a parabolic root, decided by the turns'
        // blocks.
        const uint32_t kind = takeSmall(data, size, 1);
        if (kind < 64) {
            realView(view, data, size);
        } else if (kind < 128) {
            parabolicView(view, data, size);
        }
    } else {
        // Views of rotation domains, with the discs across the domain
        // certified whatever the view's size. Those attempts cost far more
        // than the view, some seconds in the fuzzing build, so one kernel and
        // one way of mirroring are drawn for each view, and only the first
        // few such views of a run certify them: the later ones keep the
        // budget of a view of their size (at these sizes, only the short
        // probe around the neutral point) and leave most of the minute to
        // the other inputs. An input run on its own is always a first one.
        rotationView(view, data, size);
        rotation = true;
        drawn = takeSmall(data, size, 1);
        static int rotationViews = 0;
        acrossDomains = rotationViews++ < rotationViewsCertifiedAcross;
    }

    Matrix expected;
    createMatrix(expected, view.size);
    const Statistics reference = computeEscapeReference(view, expected.rowTable.get());
    for (size_t k = 0; k < kernels.size(); ++k) {
        const EscapeKernel* kernel = kernels[k];
        if (rotation && k != (drawn >> 1) % kernels.size()) {
            continue;
        }
        for (bool mirror : {true, false}) {
            if (rotation && mirror != ((drawn & 1) != 0)) {
                continue;
            }
            Matrix got;
            createMatrix(got, view.size);
            const EscapeOptions options{.useMirror = mirror,
                                        .useCertificates = true,
                                        .verifyCertificates = true,
                                        .rotationDiscsWithinBudget = !acrossDomains};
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
