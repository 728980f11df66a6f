// The balls' attempts near a parabolic cycle of period 3 (c = -1.75, the
// airplane's root, multiplier 1): a disc deep in the basin holds for the
// whole multi-colour limit, the attempts decide the view's basin, and the
// counts stay the plain loop's.
#include "escape/certificate/interiors.h"
#include "escape/certificate/proof/proof.h"
#include "escape/certificate/search/search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

#include "escape/escape.h"
#include "escape/reference.h"
#include "support/certified-view.h"

namespace {

constexpr int32_t multiColour = 16777216;
constexpr double airplane = -1.75;

// The state of (x, y) after k steps of the plain loop.
void advance(double cReal, double cImag, double& x, double& y, int64_t k)
{
    for (int64_t i = 0; i < k; ++i) {
        plainStep(x, y, x * x, y * y, cReal, cImag);
    }
}

TEST(ParabolicThreeCycle, DiscDeepInTheBasinHoldsForTheWholeLimit)
{
    // A point of the basin after 2^18 + 4096 steps, about 10^-5 from the
    // cycle. Its disc's bound first shrinks with the orbit, then grows by
    // the rounding of the steps alone; with each step's rounding bounded at
    // its own modulus, a disc of 2^-24 stays far inside the distance to the
    // cycle for all 2^24 steps. (With the rounding of the largest modulus
    // at every step, none held beyond about 1.4 * 10^7 steps. And a disc's
    // bound differs by the stretch of the steps between two points of the
    // cycle, 3.5 or 0.11, so the search measures its growth over whole
    // periods: measured over 1024 steps, every radius but the smallest,
    // 2^-30, looked as if it grew.)
    double x = -0.04;
    double y = -0.11;
    advance(airplane, 0.0, x, y, (int64_t{1} << 18) + 4096);
    auto interiors = std::make_unique<CertifiedInteriors>();
    startCertifiedInteriors(*interiors, airplane, 0.0, multiColour, false);
    const double radius = certifyDisc(*interiors, x, y, 1e15);
    EXPECT_GE(radius, 0x1p-24) << "state (" << x << ", " << y << ")";
    ASSERT_GT(radius, 0);
    // States spread over the disc, out to its edge, run by the plain loop for
    // the whole limit.
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    for (int i = 0; i < 8; ++i) {
        const double share = i < 4 ? 0.999999 : 0.5;
        const double a = angle(random);
        const double px = x + share * radius * std::cos(a);
        const double py = y + share * radius * std::sin(a);
        if (!inCertifiedDisc(*interiors, px, py)) {
            continue;
        }
        EXPECT_EQ(escapeCountReference(px, py, airplane, 0.0, multiColour), -1) << "(" << px << ", " << py << ")";
    }
}

TEST(ParabolicThreeCycle, ViewAtTheFullLimitMatchesThePlainLoop)
{
    // The basin's points off the axis are decided by discs (those on it by
    // the real interval); every decided point is run on by the plain loop.
    const EscapeView view{
        .cReal = airplane, .cImag = 0.0, .xOffset = 0.0, .yOffset = 0.0, .size = 32, .limit = multiColour};
    const CertifiedViewCounts interiors = expectCertifiedViewMatchesThePlainLoop(view, "c = -1.75");
    EXPECT_GT(interiors.discs, 0);
    EXPECT_EQ(interiors.failedAttempts, 0);
    EXPECT_GT(interiors.decided, interiors.realAxisDecided) << "points off the axis decided by discs";
}

}  // namespace
