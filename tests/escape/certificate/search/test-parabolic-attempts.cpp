// The attempts by blocks of a whole turn at roots whose turn is longer than
// the four states a question looks at by default (the period-2 bulb's root
// 1/4 and the cardioid's root 3/8, turns of 8 steps): a point met at any
// phase of the turn reaches the discs, an attempt chains to them at any
// phase, and whole views match the plain loop.
#include "escape/certificate/proof/parabolic-blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "escape/certificate/interiors.h"
#include "escape/certificate/proof/proof.h"
#include "escape/certificate/search/search.h"
#include "escape/escape.h"
#include "escape/reference.h"
#include "support/certified-view.h"

namespace {

constexpr int32_t multiColour = 16777216;
// A sixteenth of the multi-colour limit: the attempts treat every limit
// above the first phase's alike, and the plain loop's own runs stay short.
constexpr int32_t testLimit = multiColour / 16;

// A root, the steps of its cycle's turn and the turn's rotations.
struct Root {
    double cReal;
    double cImag;
    int turn;
    int rotations;
    const char* name;
};

const Root longTurns[] = {
    {.cReal = -1.0, .cImag = 0.25, .turn = 8, .rotations = 4, .name = "bulb 1/4"},
    {.cReal = -0.3535533905932737, .cImag = 0.6035533905932737, .turn = 8, .rotations = 8, .name = "3/8"},
};

// The critical orbit (from 0) after k steps: it creeps towards the
// parabolic cycle, as every orbit of the basin does.
void criticalState(const Root& root, double& x, double& y, int64_t k)
{
    x = 0;
    y = 0;
    for (int64_t i = 0; i < k; ++i) {
        plainStep(x, y, x * x, y * y, root.cReal, root.cImag);
    }
}

// The set with one disc of a whole turn around the critical orbit's state
// after `depth` steps, certified for the limit; its radius in `radius`.
std::unique_ptr<CertifiedInteriors> oneTurnDisc(const Root& root, int64_t depth, double& radius)
{
    auto interiors = std::make_unique<CertifiedInteriors>();
    startCertifiedInteriors(*interiors, root.cReal, root.cImag, testLimit, false);
    double x = 0;
    double y = 0;
    criticalState(root, x, y, depth);
    EXPECT_EQ(parabolicTurnSteps(*interiors, x, y), root.turn) << root.name;
    radius = certifyDisc(*interiors, x, y, 1e15);
    EXPECT_EQ(interiors->parabolicDiscs, 1) << root.name;
    return interiors;
}

constexpr int64_t discDepth = int64_t{1} << 16;

TEST(ParabolicAttempts, TheTurnsRotationsAreItsStepsOverTheCyclesPeriod)
{
    // Fixed points (period 1) and 2-cycles (the period-2 bulb's roots),
    // from 3 to 10 rotations; and an orbit of c = 0.25, which the four-step
    // blocks take.
    const Root cases[] = {
        longTurns[0],
        longTurns[1],
        {.cReal = -0.125, .cImag = 0.649519052838329, .turn = 3, .rotations = 3, .name = "1/3"},
        {.cReal = -1.125, .cImag = 0.21650635094610965, .turn = 6, .rotations = 3, .name = "bulb 1/3"},
        {.cReal = 0.32725424859373686, .cImag = 0.05612849707244816, .turn = 10, .rotations = 10, .name = "1/10"},
        {.cReal = -1.2022542485937369, .cImag = 0.14694631307311831, .turn = 10, .rotations = 5, .name = "bulb 2/5"},
        {.cReal = 0.25, .cImag = 0.0, .turn = 0, .rotations = 0, .name = "0.25"},
    };
    for (const Root& root : cases) {
        auto interiors = std::make_unique<CertifiedInteriors>();
        startCertifiedInteriors(*interiors, root.cReal, root.cImag, testLimit, false);
        double x = 0;
        double y = 0;
        criticalState(root, x, y, int64_t{1} << 14);
        EXPECT_EQ(parabolicTurnSteps(*interiors, x, y), root.turn) << root.name;
        EXPECT_EQ(parabolicTurnRotations(*interiors, x, y), root.rotations) << root.name;
    }
}

TEST(ParabolicAttempts, PointsMetAtAnyPhaseOfTheTurnAreDecided)
{
    // The states 1 .. turn-1 steps before the disc's centre lie in the other
    // petals of the turn, outside the disc; a question about any of them
    // must look far enough ahead to reach it. (Asked at count 1024, below
    // the count from which a question may start an attempt of its own.)
    for (const Root& root : longTurns) {
        double radius = 0;
        auto interiors = oneTurnDisc(root, discDepth, radius);
        ASSERT_GT(radius, 0) << root.name;
        for (int before = 0; before < root.turn; ++before) {
            double x = 0;
            double y = 0;
            criticalState(root, x, y, discDepth - before);
            EXPECT_EQ(inCertifiedDisc(*interiors, x, y), before == 0) << root.name << ", " << before << " before";
            EXPECT_TRUE(certifiedNeverEscapes(*interiors, x, y, 1024, 0)) << root.name << ", " << before << " before";
        }
    }
}

TEST(ParabolicAttempts, AttemptsChainToDiscsAtAnyPhaseOfTheTurn)
{
    // An attempt around a state some steps before the disc's centre, with
    // radii far inside the disc's, is chained at its first block's start.
    for (const Root& root : longTurns) {
        double radius = 0;
        auto interiors = oneTurnDisc(root, discDepth, radius);
        ASSERT_GT(radius, 0) << root.name;
        double initial[certificateRadii];
        for (int i = 0; i < certificateRadii; ++i) {
            initial[i] = radius * 0x1p-12 * std::exp2(-i);
        }
        for (int before = 1; before < root.turn; ++before) {
            double x = 0;
            double y = 0;
            criticalState(root, x, y, discDepth - before);
            auto attempt = std::make_unique<ParabolicAttempt>();
            startParabolicAttempt(*attempt, *interiors, x, y, initial, root.turn, 3);
            EXPECT_EQ(chainParabolicAttempt(*interiors, *attempt), 0) << root.name << ", " << before << " before";
            EXPECT_EQ(attempt->chained, initial[0]) << root.name << ", " << before << " before";
        }
    }
}

TEST(ParabolicAttempts, TheFirstOrbitsRungsChainWhenItsDeepestDiscTookTheBudget)
{
    // The first attempt of a view with almost no budget left: its deepest
    // disc is granted the whole limit all the same, and each shallower rung
    // of the orbit, and its start, chain to the disc below them, each
    // within a budget of its own, so points of the basin are decided early
    // on their way in.
    for (const Root& root : longTurns) {
        auto interiors = std::make_unique<CertifiedInteriors>();
        startCertifiedInteriors(*interiors, root.cReal, root.cImag, testLimit, false);
        double x = 0;
        double y = 0;
        criticalState(root, x, y, 4096);
        EXPECT_GT(certifyAlongOrbit(*interiors, x, y, 1e6), 0) << root.name;
        EXPECT_EQ(interiors->failedAttempts, 0) << root.name;
        // Rungs after 2^10 .. 2^18 steps, at 8 rotations on to 2^19 (the
        // limit is 2^20), and the start.
        EXPECT_EQ(interiors->discCount, root.rotations >= 8 ? 11 : 10) << root.name;
        for (const int64_t k : {int64_t{0}, int64_t{1} << 10, int64_t{3} << 10, int64_t{1} << 19}) {
            double px = x;
            double py = y;
            for (int64_t i = 0; i < k; ++i) {
                plainStep(px, py, px * px, py * py, root.cReal, root.cImag);
            }
            EXPECT_TRUE(inCertifiedDiscSoon(*interiors, px, py, root.turn - 1)) << root.name << ", " << k << " in";
        }
    }
}

TEST(ParabolicAttempts, ViewsAtRootsOfLongTurnsMatchThePlainLoop)
{
    for (const Root& root : longTurns) {
        const EscapeView view{.cReal = root.cReal, .cImag = root.cImag, .xOffset = 0.0, .yOffset = 0.0, .size = 16,
                              .limit = testLimit};
        const CertifiedViewCounts counts = expectCertifiedViewMatchesThePlainLoop(view, root.name);
        EXPECT_GT(counts.parabolicDiscs, 0) << root.name;
        EXPECT_GT(counts.decided, 0) << root.name;
    }
}

}  // namespace
