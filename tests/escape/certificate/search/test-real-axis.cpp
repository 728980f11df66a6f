// Views of real constants against the plain loop: the points of the real
// row that the certified real interval decides, and those around it that it
// must leave to the kernels, give the plain loop's counts in every kernel,
// with every decided point run on by the plain loop.
#include "escape/certificate/interiors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "escape/escape.h"
#include "escape/kernel/tested-kernels.h"
#include "escape/reference.h"
#include "picture/matrix.h"
#include "support/compute-escape.h"

namespace {

// Long enough for the long phase to ask about its points (certificates from
// 2^16 on), short enough for the plain loop to run every point of a view.
constexpr int32_t longLimit = 1 << 17;

std::string describe(const EscapeView& v)
{
    char text[160];
    std::snprintf(text, sizeof text, "c=%a%+ai centre=(%a, %a) size=%d", v.cReal, v.cImag, v.xOffset, v.yOffset,
                  v.size);
    return text;
}

TEST(RealAxisViews, MatchThePlainLoop)
{
    struct Case {
        EscapeView view;
        bool decides;  // the real interval decides points of the view
    };
    const auto view = [](double cReal, double cImag, double xOffset, double yOffset, int32_t size) {
        return EscapeView{
            .cReal = cReal, .cImag = cImag, .xOffset = xOffset, .yOffset = yOffset, .size = size, .limit = longLimit};
    };
    const Case cases[] = {
        // The Julia set [-2, 2] itself.
        {.view = view(-2.0, 0.0, 0.0, 0.0, 16), .decides = true},
        // Its end at 2, with real points beyond it that escape.
        {.view = view(-2.0, 0.0, 1.5, 0.0, 24), .decides = true},
        // A parabolic 3-cycle, the airplane's root, whose basin meets the
        // axis; the column x = 0 lands on the axis after one step.
        {.view = view(-1.75, 0.0, 0.0, 0.0, 32), .decides = true},
        {.view = view(-1.75, -0.0, 0.0, 0.0, 20), .decides = true},
        // Parabolic of multiplier -1 and 1.
        {.view = view(-0.75, 0.0, 0.0, 0.0, 16), .decides = true},
        {.view = view(0.25, 0.0, 0.0, 0.0, 16), .decides = true},
        // Around the parabolic point 1/2, where the interval ends.
        {.view = view(0.25, 0.0, 0.5, 0.0, 16), .decides = true},
        // Just beyond the root: real orbits creep past 1/2 and escape late.
        {.view = view(0.2500000000001, 0.0, 0.0, 0.0, 16), .decides = false},
        // Real constants near the axis of a non-real one: no interval.
        {.view = view(-0.75, 0x1p-1074, 0.0, 0.0, 16), .decides = false},
        // One point, on the axis: top = 0.
        {.view = view(-2.0, 0.0, 0.5, 1.0, 1), .decides = true},
    };
    for (const Case& c : cases) {
        Matrix expected;
        createMatrix(expected, c.view.size);
        const Statistics reference = computeEscapeReference(c.view, expected.rowTable.get());
        for (const EscapeKernel* kernel : testedKernels()) {
            if (!kernel->supported()) {
                continue;
            }
            // Mirroring both ways in the dispatched kernel; the others mirror.
            for (const bool mirror : {true, false}) {
                if (!mirror && kernel != &dispatchedKernel()) {
                    continue;
                }
                EscapeMemory memory;
                ASSERT_EQ(createEscapeMemory(memory, c.view.size), 1);
                Matrix got;
                createMatrix(got, c.view.size);
                const Statistics statistics = computeEscape(
                    *kernel, c.view, memory, got.rowTable.get(), nullptr,
                    EscapeOptions{.useMirror = mirror, .useCertificates = true, .verifyCertificates = true});
                EXPECT_EQ(statistics.maxIterations, reference.maxIterations) << kernel->name << describe(c.view);
                EXPECT_EQ(statistics.unlimitedRecursion, reference.unlimitedRecursion) << kernel->name;
                const size_t entries = static_cast<size_t>(c.view.size) * static_cast<size_t>(c.view.size);
                for (size_t i = 0; i < entries; ++i) {
                    ASSERT_EQ(got.block[i], expected.block[i])
                        << kernel->name << " " << describe(c.view) << " entry " << i;
                }
                EXPECT_EQ(memory.interiors->realAxisDecided > 0, c.decides)
                    << kernel->name << " " << describe(c.view) << ": " << memory.interiors->realAxisDecided;
            }
        }
    }
}

}  // namespace
