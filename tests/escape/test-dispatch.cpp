#include "escape/dispatch.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "escape/certificate/proof/shadow-bounds.h"
#include "escape/escape.h"

namespace {

bool no()
{
    return false;
}

bool yes()
{
    return true;
}

int runOf(int which)
{
    return which;
}

TEST(Dispatch, TakesTheFirstTargetThisProcessorRuns)
{
    // Tables of targets whose checks answer as given: the first one that
    // runs is taken, and the last one when none claims to (it runs anywhere).
    using Fake = Target<int>;
    const Fake allRun[] = {{"a", yes, runOf(0)}, {"b", yes, runOf(1)}, {"c", yes, runOf(2)}};
    const Fake secondRuns[] = {{"a", no, runOf(0)}, {"b", yes, runOf(1)}, {"c", yes, runOf(2)}};
    const Fake lastRuns[] = {{"a", no, runOf(0)}, {"b", no, runOf(1)}, {"c", yes, runOf(2)}};
    const Fake noneClaims[] = {{"a", no, runOf(0)}, {"b", no, runOf(1)}};
    EXPECT_EQ(widestTarget(allRun).run, 0);
    EXPECT_EQ(widestTarget(secondRuns).run, 1);
    EXPECT_EQ(widestTarget(lastRuns).run, 2);
    EXPECT_EQ(widestTarget(noneClaims).run, 1);
}

TEST(Dispatch, KernelsAndShadowedStepsTakeTheSameInstructionSet)
{
    // Both tables name the same feature checks, widest first, and the last
    // of each runs anywhere: on one processor they take the same set.
    const EscapeKernel* kernel = escapeKernels;
    const int kernels = escapeKernelCount;
    int steps = 0;
    const shadowed::ShadowStepsTarget* step = shadowed::shadowStepsTargets(steps);
    ASSERT_EQ(kernels, steps);
    for (int i = 0; i < kernels; ++i) {
        EXPECT_STREQ(kernel[i].name, step[i].name);
        EXPECT_EQ(kernel[i].supported, step[i].supported) << kernel[i].name;
    }
    EXPECT_TRUE(kernel[kernels - 1].supported());
    EXPECT_STREQ(dispatchedKernel().name, shadowed::widestShadowSteps().name);
    EXPECT_EQ(shadowStepsInOneVector(), dispatchedKernel().supported == runsAvx512 || kernels == 1);
}

}  // namespace
