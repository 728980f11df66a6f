// Shadowed discs (certificate/shadow.cpp): each bound of one step against
// exact arithmetic, on inputs that make it tight, so that a bound loosened
// by a term fails; whole attempts around neutral points, whose certified
// discs hold every state sampled from them while leaking neighbours get none
// of a radius whose states escape; and small views of rotation domains with
// every decided point run on by the plain loop.
#include "escape/certificate/proof/proof.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "escape/certificate/proof/followed-bounds.h"
#include "escape/certificate/interiors.h"
#include "escape/certificate/proof/shadow-bounds.h"
#include "escape/certificate/search/search.h"
#include "support/neutral-constant.h"
#include "support/shadow-step-bounds.h"
#include "escape/escape.h"
#include "escape/kernel/tested-kernels.h"
#include "escape/reference.h"
#include "picture/matrix.h"
#include "support/compute-escape.h"
#if JULIASET_MPFR_ORACLES
#include "escape/certificate/proof/exact-real.h"
#include "escape/certificate/proof/shadowed-bounds.h"
#endif

namespace {

using Complex = std::complex<double>;

// The golden-mean Siegel constant: its fixed point alpha has a multiplier of
// modulus 1 (to the rounding of c) and rotation number (sqrt 5 - 1) / 2.
const Complex golden(-0x1.8fe9f2255b8dfp-2, -0x1.2c6f76ef7cad3p-1);
const double goldenMean = (std::sqrt(5.0) - 1) / 2;
const double silverMean = std::sqrt(2.0) - 1;

// The constant whose fixed point (period 1), 2-cycle (period 2) or longer
// cycle (periods 3 to 5, in a bulb of the cardioid) has the multiplier
// lambda = (1 + outward) e^(2 pi i t).
Complex neutralConstant(double t, int period, double outward)
{
    return neutral::neutralConstant(t, period, outward).c;
}

// The point of that fixed point or cycle: the fixed point of the smaller
// multiplier, a point of the 2-cycle (z^2 + z + c + 1 = 0), or the point of a
// longer cycle near the golden mean's.
Complex neutralPoint(Complex c, int period)
{
    if (period == 1) {
        return (1.0 - std::sqrt(1.0 - 4.0 * c)) / 2.0;
    }
    if (period == 2) {
        return (-1.0 + std::sqrt(-3.0 - 4.0 * c)) / 2.0;
    }
    return neutral::cyclePoint(c, neutral::neutralConstant(goldenMean, period, 0).z, period);
}

std::unique_ptr<CertifiedInteriors> interiorsFor(Complex c, int32_t limit)
{
    auto interiors = std::make_unique<CertifiedInteriors>();
    startCertifiedInteriors(*interiors, c.real(), c.imag(), limit, false);
    return interiors;
}

// Radii of 1/4 (or `top`) down by 0.8 each, as the attempts across a domain
// start.
ShadowPlan planAround(Complex centre, int64_t steps, double top = 0.25)
{
    ShadowPlan plan{};
    plan.x = centre.real();
    plan.y = centre.imag();
    plan.order = 16;
    double r = top;
    for (double& radius : plan.radii) {
        radius = r;
        r *= 0.8;
    }
    plan.steps = steps;
    plan.chainEvery = 0;
    return plan;
}

// States of the closed disc D(centre, radius): a third on its edge (pulled in
// by 2^-40 of the radius, so that rounding keeps them inside), the rest spread
// over it. Returns how many of them escape within `steps` tests of the plain
// loop, and the first one that does.
struct Escapes {
    int count;
    Complex first;
};

Escapes escapesFromDisc(Complex c, Complex centre, double radius, int32_t steps, int samples, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    std::uniform_real_distribution<double> unit(0, 1);
    Escapes escapes{.count = 0, .first = {}};
    for (int i = 0; i < samples; ++i) {
        const double share = i % 3 == 0 ? 1 - 0x1p-40 : std::sqrt(unit(random));
        const Complex z = centre + std::polar(share * radius, angle(random));
        if (escapeCountReference(z.real(), z.imag(), c.real(), c.imag(), steps) >= 0) {
            if (escapes.count++ == 0) {
                escapes.first = z;
            }
        }
    }
    return escapes;
}

std::string describe(Complex z)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%a, %a)", z.real(), z.imag());
    return text;
}

// The views and attempts of the tests below: a neutral fixed point or 2-cycle
// of a rotation number, or one moved outward, whose domain leaks.
struct Neutral {
    const char* name;
    Complex c;
    int period;
};

Neutral siegel(const char* name, double t, int period)
{
    return {.name = name, .c = neutralConstant(t, period, 0), .period = period};
}

// One attempt of the plan under the constant, and the states of each of its
// radii run by the plain loop for as many tests: a radius of which some
// state escapes must not be certified. Returns the outcome, and whether
// states of some radius escape.
struct Sampled {
    ShadowOutcome outcome;
    bool leaked;
};

Sampled sampleEveryRadius(const char* name, Complex c, const ShadowPlan& plan, std::mt19937_64& random)
{
    auto interiors = interiorsFor(c, static_cast<int32_t>(plan.steps));
    const ShadowOutcome outcome = followShadowDiscs(*interiors, plan);
    const Complex centre(plan.x, plan.y);
    bool leaked = false;
    for (double radius : plan.radii) {
        const Escapes escapes =
            escapesFromDisc(c, centre, radius, static_cast<int32_t>(plan.steps), 64, random);
        leaked = leaked || escapes.count > 0;
        EXPECT_TRUE(escapes.count == 0 || outcome.radius < radius)
            << name << ": a disc of radius " << radius << " around " << describe(centre) << " certified for "
            << plan.steps << " tests, but " << describe(escapes.first) << " escapes";
    }
    return {.outcome = outcome, .leaked = leaked};
}

TEST(ShadowedDisc, NoStateOfACertifiedDiscEscapes)
{
    // One attempt around the neutral point, and the states of each of its
    // radii run by the plain loop for as many tests. Around a Siegel point
    // a disc is certified and none of its states escapes. Neighbours whose
    // multiplier is 1 + 10^-4 or 1 + 10^-5 in modulus leak: states of the
    // larger radii escape within the steps (checked here), and the attempt
    // certifies no radius whose disc holds one of them; at 1 + 10^-5 the
    // discs of the smaller radii, whose states have not yet left, still are.
    struct Case {
        Neutral point;
        int32_t steps;
        bool certifies;
        bool leaks;  // states of some radius escape (of a Siegel point's too, beyond its domain)
        double top = 0.25;  // the largest radius (the 3-cycle's domain is small)
    };
    const Case cases[] = {
        {.point = {.name = "golden", .c = golden, .period = 1}, .steps = 1 << 14, .certifies = true, .leaks = false},
        {.point = siegel("silver", silverMean, 1), .steps = 1 << 14, .certifies = true, .leaks = false},
        {.point = siegel("golden, period 2", goldenMean, 2), .steps = 1 << 14, .certifies = true, .leaks = false},
        {.point = {.name = "golden, 1 + 1e-4", .c = neutralConstant(goldenMean, 1, 1e-4), .period = 1},
         .steps = 1 << 14,
         .certifies = false,
         .leaks = true},
        {.point = {.name = "golden, 1 + 1e-5", .c = neutralConstant(goldenMean, 1, 1e-5), .period = 1},
         .steps = 1 << 16,
         .certifies = true,
         .leaks = true},
        {.point = {.name = "golden, period 2, 1 + 1e-4", .c = neutralConstant(goldenMean, 2, 1e-4), .period = 2},
         .steps = 1 << 14,
         .certifies = false,
         .leaks = true},
        {.point = siegel("golden, period 3", goldenMean, 3),
         .steps = 1 << 14,
         .certifies = true,
         .leaks = false,
         .top = 0.04},
        {.point = {.name = "golden, period 3, 1 + 1e-3", .c = neutralConstant(goldenMean, 3, 1e-3), .period = 3},
         .steps = 1 << 14,
         .certifies = false,
         .leaks = true,
         .top = 0.04},
    };
    std::mt19937_64 random(11);
    for (const Case& c : cases) {
        const Sampled sampled = sampleEveryRadius(
            c.point.name, c.point.c, planAround(neutralPoint(c.point.c, c.point.period), c.steps, c.top), random);
        if (c.leaks) {
            EXPECT_TRUE(sampled.leaked) << c.point.name << ": no state escapes within the steps";
        }
        EXPECT_EQ(sampled.outcome.radius > 0, c.certifies) << c.point.name << ": radius " << sampled.outcome.radius;
    }
}

TEST(ShadowedDisc, NoDiscReachingOutOfTheEscapeCircleIsCertified)
{
    // Discs near the circle of radius 2, whose larger radii hold states that
    // escape within a few tests (the smaller ones may not): only the test of
    // each step, |m_t| + S <= 1.999, keeps them from being certified.
    struct Case {
        Complex centre;
        int64_t steps;
    };
    const Case cases[] = {
        {.centre = Complex(1.9, 0), .steps = 1},
        {.centre = Complex(2.05, 0), .steps = 1},
        {.centre = Complex(-1.4, 1.4), .steps = 2},
        {.centre = Complex(0.2, -1.95), .steps = 8},
    };
    std::mt19937_64 random(13);
    for (const Case& c : cases) {
        const Sampled sampled = sampleEveryRadius("near the escape circle", golden, planAround(c.centre, c.steps), random);
        EXPECT_TRUE(sampled.leaked) << describe(c.centre) << ": no state escapes";
    }
}

// The coordinates of a square grid of points around a centre, for the
// search's sample of a view.
struct Grid {
    static constexpr int32_t side = 24;
    double xs[side];
    double ys[side];
};

Grid gridAround(Complex centre, double step)
{
    Grid grid{};
    for (int32_t i = 0; i < Grid::side; ++i) {
        grid.xs[i] = centre.real() + (i - Grid::side / 2) * step;
        grid.ys[i] = centre.imag() + (i - Grid::side / 2) * step;
    }
    return grid;
}

TEST(ShadowedDisc, DiscsAlongTheRayHoldEveryStateTheyCover)
{
    // The discs certified across each domain, from the neutral point out
    // along a ray, for the limit: states of each, on its edge and within,
    // pass that many tests of the plain loop.
    // A cycle of period 3 has no formula: the search finds it from the
    // orbits of a grid of points around it.
    const int32_t limit = 1 << 14;
    const Neutral points[] = {
        {.name = "golden", .c = golden, .period = 1},
        siegel("silver", silverMean, 1),
        siegel("golden, period 2", goldenMean, 2),
        siegel("silver, period 2", silverMean, 2),
        siegel("golden, period 3", goldenMean, 3),
        siegel("golden, period 4", goldenMean, 4),
        siegel("golden, period 5", goldenMean, 5),
    };
    std::mt19937_64 random(12);
    for (const Neutral& point : points) {
        auto interiors = interiorsFor(point.c, limit);
        const Grid grid = gridAround(neutralPoint(point.c, point.period), 0.004);
        certifyRotationDomains(*interiors, grid.xs, grid.ys, Grid::side, false);
        ASSERT_GE(interiors->discCount, 3) << point.name;
        for (int32_t d = 0; d < interiors->discCount; ++d) {
            const CertifiedDisc& disc = interiors->discs[d];
            const Escapes escapes = escapesFromDisc(point.c, Complex(disc.x, disc.y), disc.radius, limit, 48, random);
            EXPECT_EQ(escapes.count, 0) << point.name << ": " << describe(escapes.first) << " of the disc of radius "
                                        << disc.radius << " around " << describe(Complex(disc.x, disc.y))
                                        << " escapes";
        }
    }
}

// The steps of every instruction set this processor runs.
std::vector<const shadowed::ShadowStepsTarget*> runnableShadowSteps()
{
    int count = 0;
    const shadowed::ShadowStepsTarget* targets = shadowed::shadowStepsTargets(count);
    std::vector<const shadowed::ShadowStepsTarget*> runnable;
    for (int w = 0; w < count; ++w) {
        if (targets[w].supported()) {
            runnable.push_back(&targets[w]);
        }
    }
    return runnable;
}

TEST(ShadowedDisc, EveryWayOfRunningTheStepsFollowsTheSameDiscs)
{
    // The steps run in one eight-lane vector or in two halves, with each
    // instruction set the processor has: every way must end each attempt at
    // the same step with the same radius, whether its discs hold, fail along
    // the way (lanes failing at different steps), reach out of the escape
    // circle, or chain into a certified disc; at each order compiled on its
    // own and at one that is not (11).
    const Complex centre = neutralPoint(golden, 1);
    auto chaining = interiorsFor(golden, 1 << 13);
    addCertifiedDisc(*chaining, centre.real(), centre.imag(), 0.08);
    struct Case {
        const char* name;
        Complex c;
        Complex centre;
        int order;
        int64_t steps;
        bool chain;
    };
    const Case cases[] = {
        {"golden, order 16", golden, centre, 16, 1 << 13, false},
        {"golden, order 8", golden, centre, 8, 1 << 13, false},
        {"golden, order 24", golden, centre, 24, 1 << 12, false},
        {"golden, order 11", golden, centre, 11, 1 << 12, false},
        {"golden, order 12, off the point", golden, centre + Complex(0.15, 0.05), 12, 1 << 13, false},
        {"golden, order 20, chained", golden, centre + Complex(0.03, 0), 20, 1 << 13, true},
        {"golden 1 + 1e-4, order 16", neutralConstant(goldenMean, 1, 1e-4), neutralPoint(neutralConstant(goldenMean, 1, 1e-4), 1), 16, 1 << 14, false},
        {"near the escape circle", golden, Complex(0.2, -1.95), 16, 8, false},
    };
    int ways = 0;
    for (const shadowed::ShadowStepsTarget* target : runnableShadowSteps()) {
        const shadowed::ShadowStepsTarget& lanes = *target;
        ++ways;
        for (const Case& c : cases) {
            auto own = interiorsFor(c.c, static_cast<int32_t>(c.steps));
            const CertifiedInteriors& interiors = c.chain ? *chaining : *own;
            ShadowPlan plan = planAround(c.centre, c.steps);
            plan.order = c.order;
            plan.chainEvery = c.chain ? 1024 : 0;
            if (c.chain) {
                // Small enough to come to lie inside the disc around the point.
                for (int j = 0; j < shadowRadii; ++j) {
                    plan.radii[j] = 0.04 * std::pow(0.8, j);
                }
            }
            const ShadowOutcome widest = followShadowDiscs(interiors, plan);
            const ShadowOutcome outcome = shadowed::followShadowDiscs(interiors, plan, lanes);
            EXPECT_EQ(outcome.radius, widest.radius) << c.name << ", " << lanes.name;
            EXPECT_EQ(outcome.stepsFollowed, widest.stepsFollowed) << c.name << ", " << lanes.name;
            EXPECT_EQ(outcome.chained, widest.chained) << c.name << ", " << lanes.name;
            if (c.chain) {
                EXPECT_TRUE(outcome.chained) << c.name;
            }
        }
    }
    EXPECT_GE(ways, 1);
}

// The plan of `radii` around the golden-mean point, the rest of its lanes
// unused, looked at every 1024 steps.
ShadowPlan planOfRadii(const std::vector<double>& radii, int64_t steps, int64_t narrowAfter)
{
    ShadowPlan plan = planAround(neutralPoint(golden, 1), steps);
    for (size_t j = 0; j < shadowRadii; ++j) {
        plan.radii[j] = j < radii.size() ? radii[j] : 0;
    }
    plan.chainEvery = 1024;
    plan.narrowAfter = narrowAfter;
    return plan;
}

TEST(ShadowedDisc, LanesLeftWhenOthersFailEndAsTheyWouldAlone)
{
    // Around the golden-mean point, radii of 0.142 to 0.145 fail after 21 000
    // to 32 000 steps, radii of 0.136 to 0.139 after 47 000 to 69 000, and
    // radii up to 0.12 hold. Once the first four fail, the four left are
    // gathered into the first lanes and followed in a half: each must end
    // where it ends when followed alone, in whichever lanes, so the attempt
    // ends at the same step, or holds the same radius, in every way.
    const std::vector<double> failFirst = {0.145, 0.144, 0.143, 0.142};
    const std::vector<std::vector<double>> lastOnes = {{0.139, 0.138, 0.137, 0.136}, {0.12, 0.11, 0.1, 0.09}};
    auto interiors = interiorsFor(golden, 1 << 17);
    for (const std::vector<double>& last : lastOnes) {
        std::vector<double> mixedUp;
        for (size_t i = 0; i < 4; ++i) {
            mixedUp.push_back(last[i]);
            mixedUp.push_back(failFirst[i]);
        }
        const std::vector<double>& mixed = mixedUp;
        const std::vector<double> inLastLanes = {0, 0, 0, 0, last[0], last[1], last[2], last[3]};
        const ShadowOutcome alone = followShadowDiscs(*interiors, planOfRadii(last, 1 << 17, 0));
        if (last[0] < 0.13) {
            EXPECT_EQ(alone.radius, last[0]);
        } else {
            EXPECT_EQ(alone.radius, 0);
            EXPECT_GT(alone.stepsFollowed, 40000) << "the last ones outlast the first ones";
        }
        for (const shadowed::ShadowStepsTarget* target : runnableShadowSteps()) {
            const shadowed::ShadowStepsTarget& lanes = *target;
            for (const std::vector<double>* radii : {&last, &mixed, &inLastLanes}) {
                const ShadowOutcome outcome =
                    shadowed::followShadowDiscs(*interiors, planOfRadii(*radii, 1 << 17, 0), lanes);
                EXPECT_EQ(outcome.radius, alone.radius) << lanes.name << ", " << radii->size();
                EXPECT_EQ(outcome.stepsFollowed, alone.stepsFollowed) << lanes.name;
            }
        }
    }
}

TEST(ShadowedDisc, NarrowingFollowsTheFourLargestRadiiLeft)
{
    // After narrowAfter steps only the four largest radii still certified are
    // followed on, wherever their lanes: among radii that all hold the
    // largest is kept (in the last lane here); and the smaller ones are given
    // up, so that when the four kept fail later the attempt fails with them,
    // at the step at which they fail alone.
    auto interiors = interiorsFor(golden, 1 << 16);
    const std::vector<double> holding = {0.05, 0.03, 0.06, 0.04, 0.07, 0.02, 0.08, 0.1};
    EXPECT_EQ(followShadowDiscs(*interiors, planOfRadii(holding, 1 << 16, 1024)).radius, 0.1);

    const std::vector<double> largeFailLater = {0.1, 0.145, 0.09, 0.144, 0.08, 0.143, 0.07, 0.142};
    const ShadowOutcome all = followShadowDiscs(*interiors, planOfRadii(largeFailLater, 1 << 16, 0));
    EXPECT_EQ(all.radius, 0.1) << "without narrowing the smaller radii hold";
    const ShadowOutcome narrowed = followShadowDiscs(*interiors, planOfRadii(largeFailLater, 1 << 16, 1024));
    const ShadowOutcome largeAlone =
        followShadowDiscs(*interiors, planOfRadii({0.145, 0.144, 0.143, 0.142}, 1 << 16, 0));
    EXPECT_EQ(narrowed.radius, 0);
    EXPECT_EQ(largeAlone.radius, 0);
    EXPECT_EQ(narrowed.stepsFollowed, largeAlone.stepsFollowed);
    EXPECT_GT(narrowed.stepsFollowed, 1024) << "the four largest were still certified when narrowed";
}

TEST(ShadowedDisc, GatheringMovesEveryBoundOfALaneWithIt)
{
    // Every field of every lane distinct; after gathering, each lane kept
    // holds all of the fields of the lane it came from, and the lanes left
    // over are failed.
    shadowed::Discs discs{};
    const auto value = [](int field, int k, int j) { return 1000.0 * field + 10.0 * k + j + 0.5; };
    for (int j = 0; j < shadowRadii; ++j) {
        discs.radius[j] = value(1, 0, j);
        discs.rho[j] = value(2, 0, j);
        for (int k = 0; k <= shadowOrderMax; ++k) {
            discs.power[k][j] = value(3, k, j);
            discs.slope[k][j] = value(4, k, j);
            discs.a[k][j] = value(5, k, j);
        }
        discs.curvature[j] = value(6, 0, j);
        discs.sum[j] = value(7, 0, j);
        discs.zeta[j] = value(8, 0, j);
        discs.alive[j] = j % 3 == 1 ? 1 : 0;  // lanes 1, 4, 7
    }
    const shadowed::Discs before = discs;
    ASSERT_TRUE(shadowed::gatherLanes(discs, false));
    const int from[] = {1, 4, 7};
    for (int i = 0; i < 3; ++i) {
        const int j = from[i];
        EXPECT_NE(discs.alive[i], 0) << i;
        EXPECT_EQ(discs.radius[i], before.radius[j]) << i;
        EXPECT_EQ(discs.rho[i], before.rho[j]) << i;
        for (int k = 0; k <= shadowOrderMax; ++k) {
            EXPECT_EQ(discs.power[k][i], before.power[k][j]) << i << " " << k;
            EXPECT_EQ(discs.slope[k][i], before.slope[k][j]) << i << " " << k;
            EXPECT_EQ(discs.a[k][i], before.a[k][j]) << "A_k of lane " << i << ", k " << k;
        }
        EXPECT_EQ(discs.curvature[i], before.curvature[j]) << i;
        EXPECT_EQ(discs.sum[i], before.sum[j]) << "S of lane " << i;
        EXPECT_EQ(discs.zeta[i], before.zeta[j]) << i;
    }
    for (int j = 3; j < shadowRadii; ++j) {
        EXPECT_EQ(discs.alive[j], 0) << j;
    }
}

TEST(ShadowedDisc, ChainsOnlyWhenTheWholeReachOfTheDiscLiesInACertifiedOne)
{
    // At the golden-mean point the model's centre stays at the point and S
    // stays about |Q_1| rho = 1.125 r (|Q_1| = 1 for a rotation). With a
    // certified disc of radius R around the point, a disc of radius R / 1.05
    // lies inside it, but its states reach out to S > R: it must not chain,
    // and is followed on to the end. One of R / 2 chains at the first look.
    const Complex centre = neutralPoint(golden, 1);
    const double bigR = 0.02;
    auto interiors = interiorsFor(golden, 1 << 13);
    addCertifiedDisc(*interiors, centre.real(), centre.imag(), bigR);
    for (const double share : {1 / 1.05, 1 / 1.2, 0.5}) {
        ShadowPlan plan = planAround(centre, 1 << 13);
        for (int j = 0; j < shadowRadii; ++j) {
            plan.radii[j] = j == 0 ? bigR * share : 0;
        }
        plan.chainEvery = 1024;
        const ShadowOutcome outcome = followShadowDiscs(*interiors, plan);
        EXPECT_EQ(outcome.radius, bigR * share) << share;
        if (share > 1 / 1.125) {
            EXPECT_FALSE(outcome.chained) << "radius " << share << " R";
            EXPECT_EQ(outcome.stepsFollowed, 1 << 13) << share;
        } else if (share == 0.5) {
            EXPECT_TRUE(outcome.chained);
            EXPECT_EQ(outcome.stepsFollowed, 1024);
        }
    }
}

TEST(ShadowedDisc, CertifiesExactlyARadiusOfThePlan)
{
    // The radius an attempt reports is one of those it followed, to the bit.
    const Complex centre = neutralPoint(golden, 1);
    auto interiors = interiorsFor(golden, 1 << 13);
    for (const double top : {0.25, 0.1, 0x1.3p-4}) {
        ShadowPlan plan = planAround(centre, 1 << 13);
        for (int j = 0; j < shadowRadii; ++j) {
            plan.radii[j] = top * std::pow(0.8, j) * (1 + 0x1p-40 * j);
        }
        const ShadowOutcome outcome = followShadowDiscs(*interiors, plan);
        ASSERT_GT(outcome.radius, 0) << top;
        EXPECT_TRUE(std::find(std::begin(plan.radii), std::end(plan.radii), outcome.radius) != std::end(plan.radii))
            << top << ": " << outcome.radius;
    }
}

TEST(ShadowedDisc, CertifiesNoTestPastTheFirstThatFails)
{
    // c = 0.3 lies outside the Mandelbrot set: the orbit of 0.3 (the critical
    // orbit's first state) passes the plain loop's tests 0 .. 10, at moduli
    // up to 1.38, and escapes at test 11. A small disc around it holds for
    // exactly those 11 tests, and not for one more: the attempt's last test
    // is made too.
    const Complex c(0.3, 0);
    const double x = 0.3;
    const int32_t escapesAt = escapeCountReference(x, 0, c.real(), c.imag(), 1000);
    ASSERT_EQ(escapesAt, 11);
    auto interiors = interiorsFor(c, escapesAt + 1);
    for (const int order : {1, 4, 8}) {
        ShadowPlan plan = planAround(c, 0);
        plan.x = x;
        plan.y = 0;
        plan.order = order;
        for (int j = 0; j < shadowRadii; ++j) {
            plan.radii[j] = 0x1p-20 * std::pow(0.8, j);
        }
        plan.steps = escapesAt;
        EXPECT_EQ(followShadowDiscs(*interiors, plan).radius, plan.radii[0]) << "order " << order;
        plan.steps = escapesAt + 1;
        const ShadowOutcome past = followShadowDiscs(*interiors, plan);
        EXPECT_EQ(past.radius, 0) << "order " << order;
        EXPECT_EQ(past.stepsFollowed, escapesAt) << "order " << order;
    }
}

TEST(ShadowedDisc, EntersTheDiscItCertifiedToTheBit)
{
    // The disc entered in the set is the one followed: its centre and its
    // radius to the bit, even one unit more being a claim nothing proved.
    // None is entered when the radius certified is below the smallest asked.
    const Complex centre = neutralPoint(golden, 1);
    for (const double top : {0.25, 0x1.3p-4}) {
        ShadowPlan plan = planAround(centre, 1 << 13);
        for (int j = 0; j < shadowRadii; ++j) {
            plan.radii[j] = top * std::pow(0.8, j) * (1 + 0x1p-40 * j);
        }
        auto interiors = interiorsFor(golden, 1 << 13);
        const ShadowOutcome outcome = certifyShadowedDisc(*interiors, plan, 0x1p-20);
        ASSERT_GT(outcome.radius, 0) << top;
        ASSERT_EQ(interiors->discCount, 1) << top;
        EXPECT_EQ(interiors->discs[0].x, plan.x);
        EXPECT_EQ(interiors->discs[0].y, plan.y);
        EXPECT_EQ(interiors->discs[0].radius, outcome.radius) << top;
        auto none = interiorsFor(golden, 1 << 13);
        EXPECT_EQ(certifyShadowedDisc(*none, plan, std::nextafter(outcome.radius, 1.0)).radius, outcome.radius);
        EXPECT_EQ(none->discCount, 0) << top;
    }
}

TEST(ShadowedDisc, DiscsAcrossALeakingDomainHoldForTheWholeLimit)
{
    // The golden-mean constant pushed outward: its fixed point repels, by
    // 1 + outward a step, and states near it drift out and escape, later the
    // smaller outward is. With the neutral gate widened to let it in, every
    // disc placed along the ray must hold for the whole limit: the states of
    // each, run by the plain loop, never escape within it.
    std::mt19937_64 random(36);
    for (const double outward : {1e-4, 2e-5}) {
        const Complex c = neutralConstant(goldenMean, 1, outward);
        const int32_t limit = 1 << 17;
        auto interiors = interiorsFor(c, limit);
        certifyRotationDomains(*interiors, nullptr, nullptr, 0, false, 1e-3);
        EXPECT_GT(interiors->attempts, 1) << outward << ": the short probe held, and the ray was tried";
        for (int32_t d = 0; d < interiors->discCount; ++d) {
            const CertifiedDisc& disc = interiors->discs[d];
            const Escapes escapes = escapesFromDisc(c, Complex(disc.x, disc.y), disc.radius, limit, 300, random);
            EXPECT_EQ(escapes.count, 0) << outward << ", disc " << d << " of radius " << disc.radius
                                        << ": a state escapes, " << describe(escapes.first);
        }
    }
}

TEST(ShadowedDisc, ACycleFoundFromTheViewsOrbitsIsTriedOnlyWhenNeutral)
{
    // The 3-cycle has no formula: the search finds it by Newton's method
    // from the orbits of the view's points that run long, and tries discs
    // around it only when its multiplier's modulus is within the margin of
    // 1. Moved by 10^-9 either way (repelling, or attracting), it is not;
    // with a margin of 10^-6 the repelling one is, and its short probe holds.
    const int32_t limit = 1 << 14;
    struct Case {
        double outward;
        double margin;
        bool tried;
    };
    const Case cases[] = {
        {.outward = 0, .margin = neutralMargin, .tried = true},
        {.outward = 1e-9, .margin = neutralMargin, .tried = false},
        {.outward = -1e-9, .margin = neutralMargin, .tried = false},
        {.outward = 1e-9, .margin = 1e-6, .tried = true},
    };
    for (const Case& c : cases) {
        const Complex constant = neutralConstant(goldenMean, 3, c.outward);
        auto interiors = interiorsFor(constant, limit);
        const Grid grid = gridAround(neutralPoint(constant, 3), 0.004);
        certifyRotationDomains(*interiors, grid.xs, grid.ys, Grid::side, false, c.margin);
        EXPECT_EQ(interiors->attempts > 0, c.tried) << c.outward << ", margin " << c.margin;
    }
}

TEST(ShadowedDisc, ACycleWhoseMultiplierIsARootOfUnityIsNotTried)
{
    // A neutral cycle whose multiplier is e^(2 pi i p/q) is parabolic: no
    // domain rotates around it, and the search must not spend the view's
    // time on discs there. Fixed points, 2-cycles and a 3-cycle found from
    // the orbits; the golden mean, with the same grid, is tried.
    const int32_t limit = 1 << 14;
    struct Case {
        const char* name;
        double t;
        int period;
        bool tried;
    };
    const Case cases[] = {
        {.name = "1/3, period 1", .t = 1.0 / 3, .period = 1, .tried = false},
        {.name = "2/5, period 1", .t = 2.0 / 5, .period = 1, .tried = false},
        {.name = "3/8, period 1", .t = 3.0 / 8, .period = 1, .tried = false},
        {.name = "1/3, period 2", .t = 1.0 / 3, .period = 2, .tried = false},
        {.name = "1/4, period 2", .t = 1.0 / 4, .period = 2, .tried = false},
        {.name = "2/5, period 3", .t = 2.0 / 5, .period = 3, .tried = false},
        {.name = "golden mean, period 1", .t = goldenMean, .period = 1, .tried = true},
        {.name = "golden mean, period 3", .t = goldenMean, .period = 3, .tried = true},
    };
    for (const Case& c : cases) {
        const neutral::CycleConstant cycle = neutral::neutralConstant(c.t, c.period, 0);
        auto interiors = interiorsFor(cycle.c, limit);
        const Grid grid = gridAround(cycle.z, 0.004);
        certifyRotationDomains(*interiors, grid.xs, grid.ys, Grid::side, false);
        EXPECT_EQ(interiors->attempts > 0, c.tried) << c.name;
        if (!c.tried) {
            EXPECT_EQ(interiors->discCount, 0) << c.name;
        }
    }
}

TEST(ShadowedDisc, RoundingOfTheStepsFillsTheMarginOfASmallDisc)
{
    // A disc of radius 2^-28 around the golden-mean point: the model's
    // coefficients beyond the first stay negligible at that size and |T'|
    // stays about 1, so each step moves an error of about 2 eta into the
    // argument, zeta grows by kappa = (1 + 2^-6) 2 eta / mu a step, and the
    // attempt ends once zeta exceeds the margin rho - r = r / 8: after
    // (r / 8) / ((1 + 2^-6) 2 eta) steps, about 98 500, within the 2^17
    // followed. Every radius of the plan is that small; the largest lasts
    // longest. Discs of 2^-36 and below fail far sooner than their margin
    // alone would end them (after about 385 steps): Rouche's bound asks
    // kappa M <= mu / 33, M bounded by N (N-1) S' / rho^2, which needs rho
    // above about 2^-34.
    const Complex centre = neutralPoint(golden, 1);
    const int32_t steps = 1 << 17;
    auto interiors = interiorsFor(golden, steps);
    ShadowPlan plan = planAround(centre, steps);
    for (int j = 0; j < shadowRadii; ++j) {
        plan.radii[j] = std::ldexp(1.0, -28 - j);
    }
    const ShadowOutcome outcome = followShadowDiscs(*interiors, plan);
    const double twiceEta = 2 * certificateStepError(certifiedModulusMax, golden.real(), golden.imag());
    const double expected = (plan.radii[0] / 8) / ((1 + 0x1p-6) * twiceEta);
    ASSERT_LT(expected, steps);
    EXPECT_EQ(outcome.radius, 0);
    EXPECT_GE(outcome.stepsFollowed, 0.99 * expected) << "expected about " << expected << " steps";
    EXPECT_LE(outcome.stepsFollowed, 1.01 * expected) << "expected about " << expected << " steps";

    for (int j = 0; j < shadowRadii; ++j) {
        plan.radii[j] = std::ldexp(1.0, -36 - j);
    }
    const ShadowOutcome tiny = followShadowDiscs(*interiors, plan);
    const double margin = (plan.radii[0] / 8) / ((1 + 0x1p-6) * twiceEta);
    EXPECT_EQ(tiny.radius, 0);
    EXPECT_LT(tiny.stepsFollowed, margin / 4) << "the margin alone lasts about " << margin << " steps";
}

// Small views of rotation domains and their neighbours, at a limit long
// enough for certificates, with every point a disc decides run on to the
// limit by the plain loop (the process stops if one escapes) and the discs
// across the domain certified whatever the view's size: the counts and the
// statistics are the plain loop's. In the views of a Siegel point (or of one
// within the margin of a neutral multiplier) a disc is certified around the
// neutral point and discs decide points; a leaking neighbour's point gets
// none.
struct ViewCase {
    const char* name;
    EscapeView view;
    Complex neutral;
    int period;
    bool rotates;
};

ViewCase viewAround(const char* name, Complex c, int period, Complex shift, int32_t size, bool rotates)
{
    const Complex centre = neutralPoint(c, period);
    return {.name = name,
            .view = {.cReal = c.real(),
                     .cImag = c.imag(),
                     .xOffset = centre.real() + shift.real(),
                     .yOffset = centre.imag() + shift.imag(),
                     .size = size,
                     .limit = 1 << 17},
            .neutral = centre,
            .period = period,
            .rotates = rotates};
}

// Whether the set holds a disc of the rotation domains' sizes around a point
// of the cycle (of that period) through the point.
bool discAround(const CertifiedInteriors& interiors, Complex point, int period)
{
    const Complex c(interiors.cReal, interiors.cImag);
    for (int k = 0; k < period; ++k) {
        for (int32_t d = 0; d < interiors.discCount; ++d) {
            const CertifiedDisc& disc = interiors.discs[d];
            if (std::abs(Complex(disc.x, disc.y) - point) < 1e-12 && disc.radius >= 0x1p-9) {
                return true;
            }
        }
        point = point * point + c;
    }
    return false;
}

void PrintTo(const ViewCase& c, std::ostream* os)
{
    *os << c.name;
}

class RotationView : public testing::TestWithParam<ViewCase> {};

TEST_P(RotationView, MatchesThePlainLoop)
{
    const ViewCase& c = GetParam();
    Matrix expected;
    ASSERT_EQ(createMatrix(expected, c.view.size), 1);
    const Statistics reference = computeEscapeReference(c.view, expected.rowTable.get());
    // The discs across the domain are certified before any kernel runs, the
    // same for all: the kernel this machine picks and a configuration of the
    // generic one (the kernels' own ways of asking the discs are tested in
    // test-follow.cpp).
    std::vector<const EscapeKernel*> kernels{&dispatchedKernel()};
    if (std::strcmp(testedKernels().back()->name, kernels[0]->name) != 0) {
        kernels.push_back(testedKernels().back());
    }
    for (const EscapeKernel* kernel : kernels) {
        EscapeMemory memory;
        ASSERT_EQ(createEscapeMemory(memory, c.view.size), 1);
        Matrix got;
        ASSERT_EQ(createMatrix(got, c.view.size), 1);
        const EscapeOptions options{.useMirror = true,
                                    .useCertificates = true,
                                    .verifyCertificates = true,
                                    .rotationDiscsWithinBudget = false};
        const Statistics statistics = computeEscape(*kernel, c.view, memory, got.rowTable.get(), nullptr, options);
        EXPECT_EQ(statistics.maxIterations, reference.maxIterations) << kernel->name;
        EXPECT_EQ(statistics.unlimitedRecursion, reference.unlimitedRecursion) << kernel->name;
        const size_t entries = static_cast<size_t>(c.view.size) * static_cast<size_t>(c.view.size);
        for (size_t i = 0; i < entries; ++i) {
            ASSERT_EQ(got.block[i], expected.block[i]) << kernel->name << " entry " << i;
        }
        EXPECT_EQ(discAround(*memory.interiors, c.neutral, c.period), c.rotates) << kernel->name;
        if (c.rotates) {
            EXPECT_GT(memory.interiors->decided, 0) << kernel->name;
        }
    }
}

const Complex silver = neutralConstant(silverMean, 1, 0);
const Complex goldenTwo = neutralConstant(goldenMean, 2, 0);
const Complex goldenThree = neutralConstant(goldenMean, 3, 0);
const Complex leakingThree = neutralConstant(goldenMean, 3, 1e-5);
const Complex goldenFour = neutralConstant(goldenMean, 4, 0);
const Complex goldenFive = neutralConstant(goldenMean, 5, 0);
const Complex leaking = neutralConstant(goldenMean, 1, 1e-5);
const Complex barelyLeaking = neutralConstant(goldenMean, 1, 1e-12);

INSTANTIATE_TEST_SUITE_P(
    ShadowedDisc, RotationView,
    testing::Values(viewAround("golden", golden, 1, 0, 24, true), viewAround("silver", silver, 1, 0, 20, true),
                    viewAround("golden off centre", golden, 1, Complex(0.55, 0.8), 17, true),
                    viewAround("golden period 2", goldenTwo, 2, 0, 24, true),
                    viewAround("golden period 3", goldenThree, 3, 0, 24, true),
                    viewAround("golden period 3 off centre", goldenThree, 3, Complex(0.9, -0.3), 20, true),
                    viewAround("golden period 4", goldenFour, 4, 0, 20, true),
                    viewAround("golden period 5", goldenFive, 5, 0, 20, true),
                    // The 3-cycle's multiplier 1 + 10^-5 in modulus: the
                    // search finds the cycle, and leaves it.
                    viewAround("period 3 leaking", leakingThree, 3, 0, 24, false),
                    // Moved outward by 10^-5 in its multiplier: no rotation
                    // domain is noticed, points leak out within the limit.
                    viewAround("leaking", leaking, 1, 0, 24, false),
                    // Moved by 10^-12, within the margin of a neutral
                    // multiplier: its discs are certified, and hold for the
                    // limit, though its points leak after some 10^12 steps.
                    viewAround("barely leaking", barelyLeaking, 1, 0, 16, true)),
    [](const testing::TestParamInfo<ViewCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (ch == ' ') {
                ch = '_';
            }
        }
        return name;
    });

TEST(ShadowStepBounds, EveryWayOfRunningAStepTakesTheBoundsCheckedAgainstExactArithmetic)
{
    // The steps of every instruction set (followLanes) take one step of a
    // model as shadowStepBounds does, whose every bound the tests below check
    // against exact arithmetic: the same new coefficients and centre, and in
    // every lane the same zeta. The models are the first step of an attempt
    // (Q_1 = 1) and ones whose coefficients fall off so fast that the
    // truncation is negligible: then the rounding of the update is a large
    // share of tau, and a step whose bounds were taken from another state
    // than the one it starts from (say, the centre after the update) ends
    // with another zeta. At each order built on its own and at one that is
    // not.
    std::mt19937_64 random(73);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    std::uniform_real_distribution<double> spread(0.5, 1.5);
    const double rho = 0.3;
    for (const shadowed::ShadowStepsTarget* steps : runnableShadowSteps()) {
        for (const int order : {8, 10, 12, 16, 20, 24}) {
            for (int trial = 0; trial < 8; ++trial) {
                double qx[shadowOrderMax + 1] = {};
                double qy[shadowOrderMax + 1] = {};
                qx[1] = 1;
                for (int k = 2; trial > 0 && k <= order; ++k) {
                    const double size = spread(random) * std::pow(1e-3 / rho, k - 1);
                    const double phase = angle(random);
                    qx[k] = size * std::cos(phase);
                    qy[k] = size * std::sin(phase);
                }
                const Complex m = std::polar(0.7, angle(random));
                const ShadowStepBounds b = shadowStepBounds(golden.real(), golden.imag(), m.real(), m.imag(), qx, qy,
                                                            order, rho, {}, rho / 2);
                shadowed::Model model{};
                model.mx = m.real();
                model.my = m.imag();
                for (int k = 1; k <= order; ++k) {
                    model.qx[shadowed::padding + k] = qx[k];
                    model.qy[shadowed::padding + k] = qy[k];
                }
                shadowed::boundModuli<Halves>(model, order);
                shadowed::Discs discs;
                for (int j = 0; j < shadowed::lanes; ++j) {
                    shadowed::startLane(discs, j, rho / 2, rho, order);
                    discs.zeta[j] = 0;
                }
                shadowed::DiscVectors<Halves> first;
                shadowed::loadDiscs(first, discs, order);
                shadowed::boundTerms(model, first, order);
                shadowed::storeDiscs(discs, first, order);
                const shadowed::StepConstants constants = shadowed::stepConstants(golden.real(), golden.imag(), order);
                ASSERT_EQ(steps->run(model, discs, constants, 0, 1, 2), 1) << steps->name;
                const std::string at = std::string(steps->name) + ", order " + std::to_string(order) + ", trial " +
                                       std::to_string(trial);
                for (int k = 1; k <= order; ++k) {
                    ASSERT_EQ(model.qx[shadowed::padding + k], b.nextQx[k]) << at << ", k " << k;
                    ASSERT_EQ(model.qy[shadowed::padding + k], b.nextQy[k]) << at << ", k " << k;
                }
                ASSERT_EQ(model.mx, b.nextMx) << at;
                ASSERT_EQ(model.my, b.nextMy) << at;
                for (int j = 0; j < shadowed::lanes; ++j) {
                    ASSERT_EQ(discs.zeta[j], b.zeta) << at << ", lane " << j;
                    ASSERT_EQ(discs.alive[j] != 0, b.stillCertified) << at << ", lane " << j;
                }
            }
        }
    }
}

#if JULIASET_MPFR_ORACLES

// Coefficients Q_1 .. Q_N (index 0 unused), as the model keeps them.
struct Coefficients {
    double x[shadowOrderMax + 1] = {};
    double y[shadowOrderMax + 1] = {};
};

// Q_k = a_k e^(-i k theta) / rho^k with a_k = a ratio^(k-1): at the point
// x = rho e^(i theta) every term Q_k x^k, and every product Q_i Q_j x^(i+j),
// is (to the rounding of the coefficients) real and positive, so that the
// triangle inequalities the bounds rest on hold with equality there.
Coefficients alignedCoefficients(int order, double rho, double theta, double a, double ratio)
{
    Coefficients q;
    for (int k = 1; k <= order; ++k) {
        const double size = a * std::pow(ratio, k - 1) / std::pow(rho, k);
        q.x[k] = size * std::cos(k * theta);
        q.y[k] = -size * std::sin(k * theta);
    }
    return q;
}

TEST(ShadowStepBounds, TruncationHoldsAlignedTermsTightlyAndFailsWithoutIt)
{
    // With every product Q_i Q_j x^(i+j) aligned, |h(x)| at |x| = rho is the
    // whole of H = sum_{i+j>N} A_i A_j: the bound must hold it, and within the
    // rounding of its own sums (a pair left out, or one counted twice, is
    // 2^-30 of H and more at every order here). Without the term the bound is
    // 0, below the exact part. S, from the same A_k, is as tight.
    struct Case {
        int order;
        double rho;
        double theta;
        double a;      // |Q_1| rho
        double ratio;  // A_(k+1) / A_k
    };
    const Case cases[] = {
        {.order = 1, .rho = 0.140625, .theta = 0, .a = 0.7, .ratio = 1},
        {.order = 8, .rho = 0.140625, .theta = 0, .a = 0.3, .ratio = 0.8},
        {.order = 8, .rho = 0.28125, .theta = 2.1, .a = 0.2, .ratio = 0.9},
        {.order = 16, .rho = 0.0703125, .theta = -0.7, .a = 0.1, .ratio = 0.95},
        {.order = 24, .rho = 0.5625, .theta = 0, .a = 0.05, .ratio = 0.99},
        {.order = 24, .rho = 0.03125, .theta = 1.3, .a = 0.4, .ratio = 0.7},
    };
    for (const Case& c : cases) {
        const Coefficients q = alignedCoefficients(c.order, c.rho, c.theta, c.a, c.ratio);
        // The point, pulled in by 2^-50 so that it lies in the domain once rounded.
        const double x = c.rho * (1 - 0x1p-50) * std::cos(c.theta);
        const double y = c.rho * (1 - 0x1p-50) * std::sin(c.theta);
        ASSERT_LE(std::hypot(x, y), c.rho);
        const ShadowStepBounds bounds =
            shadowStepBounds(golden.real(), golden.imag(), 0.3, -0.2, q.x, q.y, c.order, c.rho, ShadowBoundTerms{});
        const Enclosure h = truncatedPart(q.x, q.y, c.order, x, y);
        EXPECT_LE(h.above, bounds.truncation) << "order " << c.order << " theta " << c.theta;
        EXPECT_GT(h.below, bounds.truncation * (1 - 0x1p-30)) << "order " << c.order << " theta " << c.theta;
        const Enclosure sum = modelSum(q.x, q.y, c.order, c.rho);
        EXPECT_LE(sum.above, bounds.sum) << "order " << c.order;
        EXPECT_GT(sum.below, bounds.sum * (1 - 0x1p-30)) << "order " << c.order;

        ShadowBoundTerms loosened;
        loosened.truncation = false;
        const ShadowStepBounds without =
            shadowStepBounds(golden.real(), golden.imag(), 0.3, -0.2, q.x, q.y, c.order, c.rho, loosened);
        EXPECT_LT(without.truncation, h.below) << "order " << c.order << ": the loosened bound misses the part";
    }
}

// Random coefficients of a model part way through an attempt: |Q_k| rho^k
// about a (3/4)^(k-1), at random phases, every bit of the doubles used.
Coefficients randomCoefficients(int order, double rho, double a, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    std::uniform_real_distribution<double> spread(0.5, 1.5);
    Coefficients q;
    for (int k = 1; k <= order; ++k) {
        const double size = a * std::pow(0.75, k - 1) * spread(random) / std::pow(rho, k);
        const double phase = angle(random);
        q.x[k] = size * std::cos(phase);
        q.y[k] = size * std::sin(phase);
    }
    return q;
}

TEST(ShadowStepBounds, CoefficientRoundingHoldsTheUpdatesError)
{
    // The computed coefficients of the next step against the exact
    // s_k = 2 m Q_k + sum_{i+j=k} Q_i Q_j: sum |nu_k| rho^k <= V, for centres
    // out to the largest modulus the test lets pass and orders up to the
    // largest. Without the term V is 0 while the update does round.
    std::mt19937_64 random(26);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    std::uniform_real_distribution<double> modulus(0.2, 1.99);
    const int orders[] = {1, 2, 8, 12, 16, 24};
    double largestShare = 0;
    for (int order : orders) {
        for (int trial = 0; trial < 40; ++trial) {
            const double rho = std::ldexp(1.0, -(trial % 6)) * 0.5625;
            const Complex m = std::polar(modulus(random), angle(random));
            const Coefficients q = randomCoefficients(order, rho, trial % 2 == 0 ? 1.0 : 0.05, random);
            const ShadowStepBounds bounds =
                shadowStepBounds(golden.real(), golden.imag(), m.real(), m.imag(), q.x, q.y, order, rho, {});
            const Enclosure nu = updateRounding(m.real(), m.imag(), q.x, q.y, bounds.nextQx, bounds.nextQy, order, rho);
            ASSERT_LE(nu.above, bounds.rounding) << "order " << order << " trial " << trial;
            largestShare = std::max(largestShare, nu.above / bounds.rounding);

            ShadowBoundTerms loosened;
            loosened.coefficientRounding = false;
            const ShadowStepBounds without =
                shadowStepBounds(golden.real(), golden.imag(), m.real(), m.imag(), q.x, q.y, order, rho, loosened);
            EXPECT_LT(without.rounding, nu.below) << "order " << order << " trial " << trial;
        }
    }
    // The rounding met is a fair share of V (a quarter, in these trials).
    EXPECT_GT(largestShare, 1.0 / 16) << "the largest share of V met";
}

TEST(ShadowStepBounds, TheUpdateInOneVectorComputesTheSameCoefficientsAsInHalves)
{
    // In one vector of eight lanes the update builds the runs of
    // coefficients it multiplies in registers, in halves it loads them: the
    // same doubles, for every order (whole blocks and a part of one) and
    // models of every size of coefficient. The update in halves is the one
    // checked against exact arithmetic above.
    std::mt19937_64 random(57);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    for (int order = 1; order <= shadowOrderMax; ++order) {
        for (int trial = 0; trial < 4; ++trial) {
            const double rho = std::ldexp(1.0, -3 * trial) * 0.5;
            const Coefficients q = randomCoefficients(order, rho, 1.0, random);
            const Complex m = std::polar(0.7, angle(random));
            shadowed::Model inVector{};
            inVector.mx = m.real();
            inVector.my = m.imag();
            for (int k = 1; k <= order; ++k) {
                inVector.qx[shadowed::padding + k] = q.x[k];
                inVector.qy[shadowed::padding + k] = q.y[k];
            }
            shadowed::Model inHalves = inVector;
            const shadowed::StepConstants constants = shadowed::stepConstants(golden.real(), golden.imag(), order);
            shadowed::stepModel<Doubles<shadowed::block>>(inVector, constants);
            shadowed::stepModel<Halves>(inHalves, constants);
            for (int k = 1; k <= order; ++k) {
                ASSERT_EQ(inVector.qx[shadowed::padding + k], inHalves.qx[shadowed::padding + k]) << order << " " << k;
                ASSERT_EQ(inVector.qy[shadowed::padding + k], inHalves.qy[shadowed::padding + k]) << order << " " << k;
            }
            ASSERT_EQ(inVector.mx, inHalves.mx);
            ASSERT_EQ(inVector.my, inHalves.my);
        }
    }
}

TEST(ShadowStepBounds, StepErrorHoldsEveryPairOfStates)
{
    // The true error of one step of a pair w, m of states within the
    // largest modulus the test lets pass, |F(w) - F(m) - (2 m d + d^2)|,
    // d = w - m, against the bound 2 eta. States near that modulus, where the
    // rounding is largest, and the pair that puts their errors in opposite
    // directions. eta bounds each part's error through the relative error u
    // of every operation, which round to nearest meets at most at a half, so
    // the errors met stay below 0.4 of 2 eta: a bound half as large would
    // still hold every pair (searches of 3 10^5 states, for constants across
    // the cardioid and the disc of period 2, find 0.39 at most). One a
    // quarter as large fails, and so does one without the term.
    for (const Complex c : {golden, neutralConstant(silverMean, 2, 0)}) {
        std::mt19937_64 random(3);
        std::uniform_real_distribution<double> angle(0, 2 * M_PI);
        std::uniform_real_distribution<double> modulus(1.99, certifiedModulusMax);
        std::vector<Complex> states;
        for (int i = 0; i < 4096; ++i) {
            states.push_back(std::polar(modulus(random), angle(random)));
        }
        // Each state's own error g(z) = F(z) - f(z) in units of 2^-53 (in long
        // double, enough to pick the pair), and for each of 64 directions the
        // states of the largest and the smallest error along it.
        std::vector<std::complex<long double>> errors;
        for (const Complex z : states) {
            double x = z.real();
            double y = z.imag();
            plainStep(x, y, z.real() * z.real(), z.imag() * z.imag(), c.real(), c.imag());
            const std::complex<long double> exact =
                std::complex<long double>(z.real(), z.imag()) * std::complex<long double>(z.real(), z.imag()) +
                std::complex<long double>(c.real(), c.imag());
            errors.push_back((std::complex<long double>(x, y) - exact) * 0x1p53L);
        }
        const ShadowStepBounds bounds = shadowStepBounds(c.real(), c.imag(), 0, 0, Coefficients{}.x,
                                                         Coefficients{}.y, 1, 0.5, ShadowBoundTerms{});
        double largest = 0;
        for (int d = 0; d < 64; ++d) {
            const std::complex<long double> direction = std::polar(1.0L, d * 2 * static_cast<long double>(M_PI) / 64);
            size_t top = 0;
            size_t bottom = 0;
            for (size_t i = 0; i < states.size(); ++i) {
                const long double along = std::real(errors[i] * std::conj(direction));
                if (along > std::real(errors[top] * std::conj(direction))) {
                    top = i;
                }
                if (along < std::real(errors[bottom] * std::conj(direction))) {
                    bottom = i;
                }
            }
            const Complex w = states[top];
            const Complex m = states[bottom];
            const Enclosure e = stepError(c.real(), c.imag(), w.real(), w.imag(), m.real(), m.imag());
            ASSERT_LE(e.above, bounds.stepError) << "w " << describe(w) << " m " << describe(m);
            largest = std::max(largest, e.below);
        }
        ShadowBoundTerms quarter;
        quarter.stepErrorScale = 0.25;
        const ShadowStepBounds quartered =
            shadowStepBounds(c.real(), c.imag(), 0, 0, Coefficients{}.x, Coefficients{}.y, 1, 0.5, quarter);
        EXPECT_GT(largest, quartered.stepError) << "c " << describe(c) << ": a quarter of 2 eta holds every pair";
        EXPECT_GT(largest, 0.25 * bounds.stepError);
    }
}

TEST(ShadowStepBounds, DerivativeBelowIsBelowTheSmallestSlopeOfTheDomain)
{
    // mu <= |T'(x)| for every |x| <= rho, T the model after the step. First a
    // model where the bound is attained: with m = 1/2, Q_1 = 1 and Q_k =
    // -32^(k-1) the update is exact and gives Q'_1 = 1 > 0 and Q'_k < 0, so
    // at x = rho every term k Q'_k x^(k-1) lies against Q'_1 and |T'(rho)| =
    // Q'_1 - sum k |Q'_k| rho^(k-1), the smallest |T'| of the domain by the
    // triangle inequality. mu must lie below it, and within its rounding.
    for (int order : {2, 8, 16, 24}) {
        Coefficients q;
        q.x[1] = 1;
        for (int k = 2; k <= order; ++k) {
            q.x[k] = -std::ldexp(1.0, 5 * (k - 1));
        }
        const double rho = 0x1p-9;
        const ShadowStepBounds bounds = shadowStepBounds(golden.real(), golden.imag(), 0.5, 0, q.x, q.y, order, rho, {});
        ASSERT_GT(bounds.nextQx[1], 0);
        for (int k = 2; k <= order; ++k) {
            ASSERT_LT(bounds.nextQx[k], 0) << k;
            ASSERT_EQ(bounds.nextQy[k], 0) << k;
        }
        const Enclosure slope = derivativeModulus(bounds.nextQx, bounds.nextQy, order, rho, 0);
        EXPECT_LE(bounds.derivativeBelow, slope.below) << "order " << order;
        EXPECT_GT(bounds.derivativeBelow, slope.above * (1 - 0x1p-30)) << "order " << order;
        EXPECT_GT(bounds.derivativeBelow, 0.5) << "order " << order;
    }

    // Then random models, against |T'| on a fine circle |x| = rho. T' has no
    // zero in the disc (mu > 0), so its smallest modulus lies on the circle,
    // and between samples h apart along it |T'| drops by at most M h / 2,
    // M = sum k (k-1) |Q'_k| rho^(k-2) >= |T''|.
    std::mt19937_64 random(8);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    int tested = 0;
    for (int trial = 0; trial < 12; ++trial) {
        const int order = 4 + 4 * (trial % 6);
        const double rho = 0.0703125;
        const Complex m = std::polar(0.5, angle(random));
        // Q_1 of modulus 1 and |Q_k| rho^(k-1) about 2^-(k+4): mu > 0.
        Coefficients q = randomCoefficients(order, rho, 0.03 * rho, random);
        for (int k = 2; k <= order; ++k) {
            q.x[k] *= std::pow(2.0 / 3, k - 1);
            q.y[k] *= std::pow(2.0 / 3, k - 1);
        }
        const double phase = angle(random);
        q.x[1] = std::cos(phase);
        q.y[1] = std::sin(phase);
        const ShadowStepBounds bounds =
            shadowStepBounds(golden.real(), golden.imag(), m.real(), m.imag(), q.x, q.y, order, rho, {});
        if (!(bounds.derivativeBelow > 0)) {
            continue;
        }
        ++tested;
        double curvature = 0;
        for (int k = 2; k <= order; ++k) {
            curvature += k * (k - 1) * std::hypot(bounds.nextQx[k], bounds.nextQy[k]) * std::pow(rho, k - 2);
        }
        const int samples = 512;
        const double gap = curvature * (2 * M_PI * rho / samples) / 2 * 1.01;
        for (int i = 0; i < samples; ++i) {
            const double a = 2 * M_PI * i / samples;
            const double x = rho * (1 - 0x1p-50) * std::cos(a);
            const double y = rho * (1 - 0x1p-50) * std::sin(a);
            const Enclosure slope = derivativeModulus(bounds.nextQx, bounds.nextQy, order, x, y);
            ASSERT_LE(bounds.derivativeBelow, slope.below - gap) << "order " << order << " at angle " << a;
        }
    }
    EXPECT_GE(tested, 10);
}

TEST(ShadowStepBounds, EveryDerivedBoundOfAStepLiesOnItsSideOfTheExactValue)
{
    // Each bound the step derives from others is an upper bound of the exact
    // value of its formula on the doubles it is derived from (a lower one for
    // mu and |Q'_1|): rho^k, k rho^(k-1), 1/rho and the curvature, |Q_k|, S,
    // H, V, tau, S', kappa, the curvature's share, zeta, r + zeta, 2 gamma.
    // Random models, radii and zetas make the round-to-nearest result of most
    // formulas fall below the exact one in many trials: a bound not rounded
    // up fails here.
    std::mt19937_64 random(36);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    std::uniform_real_distribution<double> unit(0, 1);
    const double u = 0x1p-53;
    for (int order = 1; order <= shadowOrderMax; ++order) {
        // 2 gamma_(N+3) = 2 (N+3) u / (1 - (N+3) u) <= f: 2 (N+3) u <= f (1 - (N+3) u).
        const ShadowStepBounds b = shadowStepBounds(golden.real(), golden.imag(), 0.5, 0, Coefficients{}.x,
                                                    Coefficients{}.y, order, 0.1, {});
        const Real n3u = Real(order + 3) * Real(u);
        ASSERT_TRUE(nonNegative(Real(b.roundingFactor) * (Real(1) - n3u) - (n3u + n3u))) << "gamma, order " << order;
    }
    int pulledBack = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int order = 2 + trial % 23;
        // Every third model lies in a tiny domain, with only Q_1: the sums
        // of the next model's terms lie far below a unit of |Q'_1|.
        const bool tiny = trial % 3 == 0;
        const double rho = tiny ? 0x1p-60 * (1 + unit(random)) : 0.01 + 0.2 * unit(random);
        const double r = rho * (0.5 + 0.3 * unit(random));
        const double zeta = rho * 0.01 * unit(random);
        const Complex m = std::polar(0.2 + 0.6 * unit(random), angle(random));
        Coefficients q = tiny ? Coefficients{} : randomCoefficients(order, rho, 0.02 * rho, random);
        q.x[1] = std::cos(angle(random));
        q.y[1] = std::sqrt(1 - q.x[1] * q.x[1]);
        const ShadowStepBounds b =
            shadowStepBounds(golden.real(), golden.imag(), m.real(), m.imag(), q.x, q.y, order, rho, {}, r, zeta);
        const std::string at = "order " + std::to_string(order) + " trial " + std::to_string(trial);
        for (int k = 1; k <= order; ++k) {
            const double before = k == 1 ? 1 : b.power[k - 1];
            ASSERT_TRUE(atLeast(b.slope[k], Real(k) * Real(before))) << "k rho^(k-1), k " << k << ", " << at;
            ASSERT_TRUE(atLeast(b.power[k], Real(before) * Real(rho))) << "rho^k, k " << k << ", " << at;
        }
        // The curvature from an upper bound of 1/rho: inverse rho >= 1.
        const double inverse = roundedUp(1 / rho);
        ASSERT_TRUE(nonNegative(Real(inverse) * Real(rho) - Real(1))) << at;
        ASSERT_TRUE(atLeast(b.curvature, Real(33.0 * order * (order - 1)) * Real(inverse) * Real(inverse))) << at;
        // A_k itself is a rounded product: the sums built of them are grown
        // for every rounding on the way (9.).
        std::vector<Real> a(static_cast<size_t>(order) + 1);
        Real sum;
        for (int k = 1; k <= order; ++k) {
            const Real squared = Real(q.x[k]) * Real(q.x[k]) + Real(q.y[k]) * Real(q.y[k]);
            ASSERT_TRUE(nonNegative(Real(b.modulus[k]) * Real(b.modulus[k]) - squared)) << "|Q_k|, " << at;
            a[static_cast<size_t>(k)] = Real(b.modulus[k]) * Real(b.power[k]);
            sum = sum + a[static_cast<size_t>(k)];
        }
        ASSERT_TRUE(atLeast(b.sum, sum)) << "S, " << at;
        Real high;
        for (int i = 1; i <= order; ++i) {
            for (int j = order + 1 - i; j <= order; ++j) {
                high = high + a[static_cast<size_t>(i)] * a[static_cast<size_t>(j)];
            }
        }
        ASSERT_TRUE(atLeast(b.truncation, high)) << "H, " << at;
        ASSERT_TRUE(atLeast(b.rounding, Real(b.roundingFactor) * (Real(2) * Real(b.centre) * Real(b.sum) +
                                                                  Real(b.sum) * Real(b.sum))))
            << "V, " << at;
        ASSERT_TRUE(atLeast(b.tau, Real(b.truncation) + Real(b.rounding) + Real(b.stepError))) << "tau, " << at;
        Real nextSum;
        Real slopes;
        for (int k = 1; k <= order; ++k) {
            nextSum = nextSum + Real(b.nextModulus[k]) * Real(b.power[k]);
            if (k >= 2) {
                slopes = slopes + Real(b.nextModulus[k]) * Real(b.slope[k]);
            }
        }
        ASSERT_TRUE(atLeast(b.nextSum, nextSum)) << "S', " << at;
        const Real first = Real(b.nextQx[1]) * Real(b.nextQx[1]) + Real(b.nextQy[1]) * Real(b.nextQy[1]);
        ASSERT_TRUE(nonNegative(first - Real(b.nextFirstBelow) * Real(b.nextFirstBelow))) << "|Q'_1|, " << at;
        if (!(b.derivativeBelow > 0)) {
            continue;  // the pull-back fails the lane: nothing below is used
        }
        ++pulledBack;
        ASSERT_TRUE(atMost(b.derivativeBelow, Real(b.nextFirstBelow) - slopes))
            << "mu + sum k |Q'_k| rho^(k-1) <= |Q'_1|, " << at;
        // kappa >= pulled / mu, pulled >= (1 + 2^-6) tau.
        ASSERT_TRUE(atLeast(b.pulled, Real(1 + 0x1p-6) * Real(b.tau))) << "(1 + 2^-6) tau, " << at;
        ASSERT_TRUE(atMost(b.pulled, Real(b.kappa) * Real(b.derivativeBelow))) << "kappa, " << at;
        ASSERT_TRUE(atLeast(b.bend, Real(b.kappa) * Real(b.nextSum) * Real(b.curvature))) << "kappa M, " << at;
        ASSERT_TRUE(atLeast(b.zeta, Real(zeta) + Real(b.kappa))) << "zeta, " << at;
        ASSERT_TRUE(atLeast(b.reach, Real(r) + Real(b.zeta))) << "r + zeta, " << at;
    }
    EXPECT_GE(pulledBack, 200);
}

// Checks |Q_k| <= the bound of |Q_k|, exactly, for every coefficient of a
// whole model of the largest order.
void expectModulusBoundsHold(const Coefficients& q, const std::string& what)
{
    const ShadowStepBounds b =
        shadowStepBounds(golden.real(), golden.imag(), 0.5, 0, q.x, q.y, shadowOrderMax, 0x1p-20, {});
    for (int k = 1; k <= shadowOrderMax; ++k) {
        const Real squared = Real(q.x[k]) * Real(q.x[k]) + Real(q.y[k]) * Real(q.y[k]);
        ASSERT_TRUE(nonNegative(Real(b.modulus[k]) * Real(b.modulus[k]) - squared)) << "|Q_k| " << what << ", k " << k;
    }
}

TEST(ShadowStepBounds, ModulusBoundsHoldFromSubnormalToLargeCoefficients)
{
    // |Q_k| <= the bound, exactly, for coefficients whose squares underflow,
    // lie among the subnormals, or are normal (where the square root of a
    // rounded sum rounds below the modulus in about half the cases), up to
    // large ones. Each row fills a whole model of the largest order.
    std::mt19937_64 random(41);
    std::uniform_real_distribution<double> unit(-1, 1);
    const double sizes[] = {0x1p-1074, 0x3p-1074, 0x1p-1030, 0x1.8p-530, 0x1p-520, 0x1.6a09e667f3bcdp-501,
                            1e-300, 0x1p-200, 1e-20, 0.3, 1, 7, 0x1p100, 0x1p250};
    for (const double size : sizes) {
        Coefficients q;
        for (int k = 1; k <= shadowOrderMax; ++k) {
            // Every third coefficient real, to meet the square root of one square.
            q.x[k] = size * (k % 3 == 0 ? 1 : unit(random));
            q.y[k] = k % 3 == 0 ? 0 : size * unit(random);
        }
        expectModulusBoundsHold(q, "of size " + std::to_string(size));
    }
}

TEST(ShadowStepBounds, ModulusBoundsHoldWhereTheRoundedModulusFallsFurthestBelow)
{
    // Parts found by a search over some 10^7 pairs for which
    // fl(sqrt(fl(x^2) + fl(y^2))) lies furthest below |x + iy|: its square
    // falls short of x^2 + y^2 by about 3.5e-16 of it, so that its growth
    // must exceed 2u (random pairs meet one of these about once in 2.5 10^4).
    // Scaled by powers of two over the range where the squares are normal,
    // which scales the squares, their sum and its square root exactly, with
    // the signs of the parts varied.
    const double parts[][2] = {
        {0x1.6e050669a2bd3p+0, 0x1.0be15233237aap-2}, {0x1.092707f83dcfp+0, 0x1.088972d1611ep+0},
        {0x1.6ba925c02cc66p+0, 0x1.977f46378bc79p-3}, {0x1.6d0fa1dee0a05p+0, 0x1.3264eb6e73478p-2},
        {0x1.705828f6849eap+0, 0x1.1e8742d60d45cp-2}, {0x1.6e5e1043a3affp+0, 0x1.79e55455a38cep-3},
        {0x1.6c8189f390ecap+0, 0x1.aa6e690087ad9p-3}, {0x1.6a92c7fcaa26ep+0, 0x1.44670c529a244p-3},
        {0x1.6d3797bbcc529p+0, 0x1.82492b381729fp-3}, {0x1.6c4be276bcd88p+0, 0x1.de53a3d817ea7p-3},
        {0x1.72885df8d7e08p+0, 0x1.55a168a316874p-3}, {0x1.0532d954346cep+0, 0x1.006858b3f886fp+0},
        {0x1.6c73251916a86p+0, 0x1.8e8d46b1d48b6p-3}, {0x1.6c1f3fca95cacp+0, 0x1.49a3f7546400ap-2},
        {0x1.793f3e6971434p+0, 0x1.ee19b963ede06p-3}, {0x1.730d822bb5aa8p+0, 0x1.1043aa7d43e57p-3},
        {0x1.6bb970a9e8cdep+0, 0x1.dee2fef55dc59p-3}, {0x1.6c297ba620fap+0, 0x1.94ae474615491p-3},
        {0x1.0cdd145ab4b3ep+0, 0x1.e73084c806ad5p-1}, {0x1.70088efde7e2cp+0, 0x1.b3bfcfcb3b202p-3},
        {0x1.6af4bb31b7536p+0, 0x1.2de972f1844afp-2}, {0x1.7db19e9fd923fp+0, 0x1.183e036010f8dp-3},
        {0x1.6be36f6d389f4p+0, 0x1.2dde8c09b5a9cp-2}, {0x1.6c8fa6f847d82p+0, 0x1.07de879358fep-2},
    };
    static_assert(std::size(parts) == shadowOrderMax);
    for (const int scale : {-505, -137, 0, 1, 61, 300}) {
        for (int signs = 0; signs < 4; ++signs) {
            Coefficients q;
            for (int k = 1; k <= shadowOrderMax; ++k) {
                const int flip = (signs + k) % 4;
                q.x[k] = std::ldexp(flip & 1 ? -parts[k - 1][0] : parts[k - 1][0], scale);
                q.y[k] = std::ldexp(flip & 2 ? -parts[k - 1][1] : parts[k - 1][1], scale);
            }
            expectModulusBoundsHold(q, "scaled by 2^" + std::to_string(scale));
        }
    }
}

TEST(ShadowStepBounds, TheTestPassesOnlyDiscsWithinTheModulusOfThePlainLoopsTest)
{
    // The test of 1. passes a step when |m| + S <= 1.999 for the bounds of
    // |m| and S: scanning centres on the real axis across the edge, unit by
    // unit, those the test passes have the exact sum of the bounds within
    // 1.999, and it passes some.
    std::mt19937_64 random(1999);
    int passed = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const int order = 1 + trial % shadowOrderMax;
        const double rho = 0x1p-6;
        const Coefficients q = randomCoefficients(order, rho, 0.5 * rho, random);
        const double sum = shadowStepBounds(golden.real(), golden.imag(), 0, 0, q.x, q.y, order, rho, {}).sum;
        double mx = 1.999 - sum - 64 * 0x1p-52;
        for (int j = 0; j < 256; ++j, mx = std::nextafter(mx, 2.0)) {
            const ShadowStepBounds b = shadowStepBounds(golden.real(), golden.imag(), mx, 0, q.x, q.y, order, rho, {});
            ASSERT_EQ(b.sum, sum);
            if (b.passesTest) {
                ++passed;
                ASSERT_TRUE(atLeast(1.999, Real(b.centre) + Real(b.sum))) << "m " << mx << " order " << order;
            }
        }
    }
    EXPECT_GT(passed, 40 * 32);
}

TEST(ShadowStepBounds, APullBackWithoutAPositiveSlopeFailsTheLane)
{
    // With m = 1/2, Q_1 = 1 and Q_2 = 0 the step gives Q'_1 = 1 and Q'_2 = 1:
    // T'(x) = 1 + 2x, whose bound from below on |x| <= rho, 1 - 2 rho, passes
    // zero at rho = 1/2. Across it, unit by unit, every lane whose mu is not
    // above 2^-400 fails the pull-back, whatever kappa and the bend come to
    // with it (a negative mu makes both negative); at rho = 0.45 it passes.
    Coefficients q;
    q.x[1] = 1;
    const ShadowStepBounds wide = shadowStepBounds(golden.real(), golden.imag(), 0.5, 0, q.x, q.y, 2, 0.45);
    EXPECT_TRUE(wide.stillCertified);
    int below = 0;
    for (int i = -2000; i <= 2000; ++i) {
        const double rho = 0.5 + i * 0x1p-40;
        const ShadowStepBounds b = shadowStepBounds(golden.real(), golden.imag(), 0.5, 0, q.x, q.y, 2, rho);
        ASSERT_TRUE(b.passesTest) << rho;
        if (b.derivativeBelow < 0x1p-400) {
            ++below;
            EXPECT_FALSE(b.stillCertified) << std::hexfloat << "rho " << rho << ", mu " << b.derivativeBelow;
        }
    }
    EXPECT_GT(below, 1000);
}

#endif  // JULIASET_MPFR_ORACLES

}  // namespace
