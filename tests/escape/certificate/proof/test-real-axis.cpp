// The certified real interval: the check accepts only intervals the plain
// loop's step keeps inside itself, every state the set claims on it passes
// the plain loop's tests, and nothing off the axis or outside the interval is
// claimed.
#include "escape/certificate/proof/real-axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>

#include "escape/certificate/proof/proof.h"
#include "escape/certificate/search/real-axis.h"
#include "escape/reference.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t longLimit = 1 << 18;

std::unique_ptr<CertifiedInteriors> interiorsFor(double cReal, double cImag)
{
    auto interiors = std::make_unique<CertifiedInteriors>();
    startCertifiedInteriors(*interiors, cReal, cImag, longLimit, false);
    return interiors;
}

// The repelling fixed point (1 + sqrt(1 - 4c)) / 2 of a real c <= 1/4, where
// the real Julia set ends.
double fixedPoint(double c)
{
    return (1.0 + std::sqrt(1.0 - 4.0 * c)) / 2.0;
}

TEST(RealInterval, CheckAcceptsOnlyIntervalsKeptByTheRoundedStep)
{
    // At and just beside the edge of each condition: the bound at most 2,
    // c at least -B, the rounded image of B at most B, cImag a zero.
    struct Case {
        double bound;
        double cReal;
        double cImag;
        bool holds;
    };
    const double above2 = std::nextafter(2.0, 3.0);
    const Case cases[] = {
        {.bound = 2.0, .cReal = -2.0, .cImag = 0.0, .holds = true},    // 4 - 2 = 2
        {.bound = 2.0, .cReal = -2.0, .cImag = -0.0, .holds = true},
        {.bound = above2, .cReal = -2.0, .cImag = 0.0, .holds = false},  // beyond the test's 4
        {.bound = 2.0, .cReal = std::nextafter(-2.0, -3.0), .cImag = 0.0, .holds = false},  // c < -B
        {.bound = 2.0, .cReal = -2.0 + 0x1p-50, .cImag = 0.0, .holds = false},  // image above B
        // 4 + (-2 + 2^-52) is a tie that rounds to the even 2.
        {.bound = 2.0, .cReal = std::nextafter(-2.0, 0.0), .cImag = 0.0, .holds = true},
        {.bound = 1.5, .cReal = -0.75, .cImag = 0.0, .holds = true},   // 2.25 - 0.75 = 1.5
        {.bound = std::nextafter(1.5, 2.0), .cReal = -0.75, .cImag = 0.0, .holds = false},
        {.bound = 0.5, .cReal = 0.25, .cImag = 0.0, .holds = true},    // the parabolic point
        // A unit either side of 1/2 the rounded step still keeps the bound:
        // (1/2 + 2^-53)^2 + 1/4 rounds to 1/2 + 2^-53, and likewise below.
        {.bound = std::nextafter(0.5, 1.0), .cReal = 0.25, .cImag = 0.0, .holds = true},
        {.bound = std::nextafter(0.5, 0.0), .cReal = 0.25, .cImag = 0.0, .holds = true},
        {.bound = 0.5 + 0x1p-20, .cReal = 0.25, .cImag = 0.0, .holds = false},
        // 0.25 + 0.25 + 2^-54 is a tie that rounds to the even 0.5.
        {.bound = 0.5, .cReal = 0.25 + 0x1p-54, .cImag = 0.0, .holds = true},
        {.bound = 0.5, .cReal = 0.25 + 0x1p-53, .cImag = 0.0, .holds = false},
        {.bound = 0.5, .cReal = 0.2500000000001, .cImag = 0.0, .holds = false},
        {.bound = 1.5, .cReal = -0.75, .cImag = 0x1p-1074, .holds = false},
        {.bound = 1.5, .cReal = -0.75, .cImag = nan, .holds = false},
        {.bound = nan, .cReal = -0.75, .cImag = 0.0, .holds = false},
        {.bound = 1.5, .cReal = nan, .cImag = 0.0, .holds = false},
        {.bound = inf, .cReal = -0.75, .cImag = 0.0, .holds = false},
        {.bound = -0.5, .cReal = 0.25, .cImag = 0.0, .holds = false},
        {.bound = 0.0, .cReal = 0.0, .cImag = 0.0, .holds = true},     // the fixed point 0
        {.bound = 0.0, .cReal = 0x1p-1074, .cImag = 0.0, .holds = false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(realIntervalHolds(c.bound, c.cReal, c.cImag), c.holds)
            << "B " << c.bound << " c " << c.cReal << " + " << c.cImag << "i";
    }
}

TEST(RealInterval, MembershipIsTheAxisWithinTheBound)
{
    auto interiors = interiorsFor(-0.75, 0.0);
    EXPECT_FALSE(onCertifiedRealInterval(*interiors, 0.0, 0.0)) << "no interval entered yet";
    ASSERT_TRUE(enterRealInterval(*interiors, 1.5));
    EXPECT_FALSE(enterRealInterval(*interiors, std::nextafter(1.5, 2.0)));
    EXPECT_EQ(interiors->realAxisBound, 1.5) << "a bound that fails leaves the one before";
    struct Case {
        double x;
        double y;
        bool on;
    };
    const Case cases[] = {
        {.x = 0.0, .y = 0.0, .on = true},
        {.x = -0.0, .y = -0.0, .on = true},
        {.x = 1.5, .y = 0.0, .on = true},
        {.x = -1.5, .y = -0.0, .on = true},
        {.x = std::nextafter(1.5, 2.0), .y = 0.0, .on = false},
        {.x = std::nextafter(-1.5, -2.0), .y = 0.0, .on = false},
        {.x = 0.3, .y = 0x1p-1074, .on = false},
        {.x = 0.3, .y = -0x1p-1074, .on = false},
        {.x = nan, .y = 0.0, .on = false},
        {.x = 0.3, .y = nan, .on = false},
        {.x = inf, .y = 0.0, .on = false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(onCertifiedRealInterval(*interiors, c.x, c.y), c.on) << "(" << c.x << ", " << c.y << ")";
    }
}

TEST(RealInterval, EveryStateClaimedPassesThePlainLoopsTests)
{
    // For each real constant, the interval the search finds: its ends, the
    // states just inside them, 0, c and spread states, with y of either
    // sign of zero, all run by the plain loop. A bound a unit too large
    // at the repelling fixed point lets the ends escape within a few dozen
    // steps (the slope there is 2B, well above 1).
    const double cs[] = {-2.0,  -1.9999999999999998, -1.75,    -1.5436890126920764, -1.401155, -1.25, -1.0, -0.75,
                         -0.5,  -0.1,                0.0,      0.1,                  0.2,       0.24,  0.2499999999,
                         0.25, std::nextafter(0.25, 0.0), 0.25 + 0x1p-54};
    std::mt19937_64 random(34);
    for (const double c : cs) {
        for (const double cImag : {0.0, -0.0}) {
            auto interiors = interiorsFor(c, cImag);
            certifyRealAxis(*interiors);
            const double bound = interiors->realAxisBound;
            ASSERT_GE(bound, 0.5) << "c " << c;
            ASSERT_TRUE(realIntervalHolds(bound, c, cImag)) << "c " << c;
            std::uniform_real_distribution<double> spread(-bound, bound);
            const double ends[] = {bound, -bound, std::nextafter(bound, 0.0), -std::nextafter(bound, 0.0), 0.0,
                                   -0.0, c};
            for (int i = 0; i < 48; ++i) {
                const double x = i < 7 ? ends[i] : spread(random);
                const double y = (i & 1) != 0 ? -0.0 : 0.0;
                ASSERT_TRUE(onCertifiedRealInterval(*interiors, x, y)) << "c " << c << " x " << x;
                EXPECT_EQ(escapeCountReference(x, y, c, cImag, longLimit), -1)
                    << "c " << c << " state " << x << " on the interval [-" << bound << ", " << bound << "]";
            }
        }
    }
}

TEST(RealInterval, BoundEndsAtTheRepellingFixedPoint)
{
    // Where the fixed point's slope is well above 1 the bound lies within
    // a few units of it; beyond it the real orbits escape, so no larger
    // interval can hold, and a smaller one leaves real points of the Julia
    // set to run to the limit.
    for (const double c : {-2.0, -1.75, -1.25, -1.0, -0.75, -0.5, 0.0, 0.2}) {
        auto interiors = interiorsFor(c, 0.0);
        certifyRealAxis(*interiors);
        const double fixed = fixedPoint(c);
        EXPECT_LE(std::fabs(interiors->realAxisBound - fixed), 16 * (std::nextafter(fixed, 3.0) - fixed)) << "c " << c;
        // One unit above the bound: the plain loop from there escapes.
        const double beyond = std::nextafter(std::max(interiors->realAxisBound, fixed), 3.0);
        if (c > -2.0) {
            EXPECT_GE(escapeCountReference(std::nextafter(beyond, 3.0), 0.0, c, 0.0, longLimit), 0) << "c " << c;
        }
    }
}

TEST(RealInterval, NoIntervalWhereRealOrbitsLeaveOrTheConstantIsNotReal)
{
    const struct {
        double cReal;
        double cImag;
    } cases[] = {
        {.cReal = 0.2500000000001, .cImag = 0.0},  // real orbits creep past 1/2 and escape
        {.cReal = 0.25 + 0x1p-53, .cImag = 0.0},
        {.cReal = 0.3, .cImag = 0.0},
        {.cReal = std::nextafter(-2.0, -3.0), .cImag = 0.0},  // 0 -> c escapes at once
        {.cReal = -2.5, .cImag = 0.0},
        {.cReal = -0.75, .cImag = 0x1p-1074},
        {.cReal = -0.75, .cImag = 1e-300},
        {.cReal = -0.75, .cImag = nan},
        {.cReal = nan, .cImag = 0.0},
        {.cReal = -inf, .cImag = 0.0},
        {.cReal = inf, .cImag = 0.0},
    };
    for (const auto& c : cases) {
        auto interiors = interiorsFor(c.cReal, c.cImag);
        certifyRealAxis(*interiors);
        EXPECT_EQ(interiors->realAxisBound, -1) << "c " << c.cReal << " + " << c.cImag << "i";
        EXPECT_FALSE(onCertifiedRealInterval(*interiors, 0.0, 0.0));
    }
}

}  // namespace
