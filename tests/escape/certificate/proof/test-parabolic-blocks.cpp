// Blocks of a cycle's whole turn near parabolic roots whose multiplier is a
// primitive q-th root of unity, q not dividing 4: the bounds of a block hold
// every state of the disc (and the exact coefficients, against MPFR), they
// are close to what the states reach, discs deep in the basin hold for the
// whole limit, and whole views match the plain loop with every decided point
// run on by it.
#include "escape/certificate/proof/parabolic-blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>

#include "escape/certificate/interiors.h"
#include "escape/certificate/proof/proof.h"
#include "escape/certificate/search/search.h"
#include "escape/escape.h"
#include "escape/reference.h"
#include "support/certified-view.h"

#if JULIASET_MPFR_ORACLES
#include "escape/certificate/proof/exact-real.h"
#endif

namespace {

constexpr int32_t multiColour = 16777216;

// A root, the parabolic point (a point of the cycle) and the turn's steps.
struct Root {
    const char* name;
    double cReal;
    double cImag;
    double pointReal;
    double pointImag;
    int turn;
};

std::complex<double> cardioidRoot(double angle)
{
    const std::complex<double> lambda = std::polar(1.0, angle);
    return lambda / 2.0 - lambda * lambda / 4.0;
}

const Root roots[] = {
    // The rabbit's root 1/3 and the root 2/5 of the cardioid: the fixed
    // point e^(2 pi i p/q)/2.
    {.name = "1/3", .cReal = -0.125, .cImag = 0.649519052838329, .pointReal = -0.25, .pointImag = 0.4330127018922193,
     .turn = 3},
    {.name = "2/5",
     .cReal = -0.48176274578121059,
     .cImag = 0.53165675522002498,
     .pointReal = std::polar(0.5, 4 * M_PI / 5).real(),
     .pointImag = std::polar(0.5, 4 * M_PI / 5).imag(),
     .turn = 5},
    // The period-2 bulb's root 1/3: the 2-cycle (-1 +- sqrt(-3 - 4c)) / 2.
    {.name = "bulb 1/3",
     .cReal = -1.125,
     .cImag = 0.21650635094610965,
     .pointReal = ((-1.0 + std::sqrt(std::complex<double>(-3.0 + 4.5, -0.8660254037844386))) / 2.0).real(),
     .pointImag = ((-1.0 + std::sqrt(std::complex<double>(-3.0 + 4.5, -0.8660254037844386))) / 2.0).imag(),
     .turn = 6},
};

// The state of (x, y) after k steps of the plain loop.
void advance(const Root& root, double& x, double& y, int64_t k)
{
    for (int64_t i = 0; i < k; ++i) {
        plainStep(x, y, x * x, y * y, root.cReal, root.cImag);
    }
}

// A state of the basin deep near the cycle: the orbit of a point near the
// parabolic point, after `steps` steps.
void deepState(const Root& root, double& x, double& y, int64_t steps)
{
    x = root.pointReal + 0.02;
    y = root.pointImag + 0.01;
    advance(root, x, y, steps);
}

TEST(ParabolicBlocks, TheRootsAreWhatTheTestsSay)
{
    for (const auto& [root, angle] : {std::pair{roots[0], 2 * M_PI / 3}, std::pair{roots[1], 4 * M_PI / 5}}) {
        const std::complex<double> c = cardioidRoot(angle);
        EXPECT_NEAR(c.real(), root.cReal, 1e-15) << root.name;
        EXPECT_NEAR(c.imag(), root.cImag, 1e-15) << root.name;
    }
    for (const Root& root : roots) {
        double x = root.pointReal + 0.02;
        double y = root.pointImag + 0.01;
        advance(root, x, y, 4096);
        auto interiors = std::make_unique<CertifiedInteriors>();
        startCertifiedInteriors(*interiors, root.cReal, root.cImag, multiColour, false);
        EXPECT_EQ(parabolicTurnSteps(*interiors, x, y), root.turn) << root.name;
    }
}

// The bound a block gives the disc D(x, y, r) after its steps: every state
// spread over the disc, out to its edge, lies within it after the block's
// plain steps, and the furthest of them comes close to it (the block's
// remainder and rounding terms are small beside the disc).
TEST(ParabolicBlocks, BlockBoundHoldsEveryStateOfTheDisc)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    for (const Root& root : roots) {
        for (const auto& [order, depth] : {std::pair{2, int64_t{4096}}, std::pair{3, int64_t{4096}},
                                           std::pair{2, int64_t{1} << 16}, std::pair{3, int64_t{1} << 16}}) {
            double x = 0;
            double y = 0;
            deepState(root, x, y, depth);
            const double w = std::hypot(x - root.pointReal, y - root.pointImag);
            ParabolicBlock block;
            fillParabolicBlock(block, x, y, root.turn, order, root.cReal, root.cImag);
            const UpperBound radius[] = {exactly(w / 8), exactly(w / 64)};
            UpperBound after[2];
            ASSERT_EQ(followParabolicDiscs(block, sumAbove(root.cReal, root.cImag), radius, 2, after), 0)
                << root.name;
            for (int i = 0; i < 2; ++i) {
                const double r = radius[i].value;
                double furthest = 0;
                for (int k = 0; k < 64; ++k) {
                    const double share = k < 48 ? 1.0 - 0x1p-40 : 0.5;
                    const double a = angle(random);
                    double px = x + share * r * std::cos(a);
                    double py = y + share * r * std::sin(a);
                    if (std::hypot(px - x, py - y) > r) {
                        continue;
                    }
                    advance(root, px, py, root.turn);
                    const double distance = std::hypot(px - block.centreX[root.turn], py - block.centreY[root.turn]);
                    EXPECT_LE(distance, after[i].value) << root.name << " order " << order << " depth " << depth << " radius " << r;
                    furthest = std::fmax(furthest, distance);
                }
                EXPECT_GT(furthest, after[i].value * 0.98) << root.name << ": the bound is far above the states";
            }
        }
    }
}

TEST(ParabolicBlocks, EveryTermOfTheBoundIsReachedWhereTheTermsAlign)
{
    // For a real constant and a real centre m > 0, every Taylor coefficient
    // of f^j at m is real and positive, so the state m + r reaches the sum of
    // the terms, |P1| r + |P2| r^2 + |P3| r^3 + |E_j(r)|. Over two steps the
    // remainder after the third order is d^4 exactly, and the bound is that
    // sum less only rounding, whether the cubic term is kept as a coefficient
    // (order 3) or in the remainder (order 2). Over three steps the
    // remainder's own terms, (P2^2 + 2 P1 P3) d^4, 2 P2 P3 d^5 and P3^2 d^6,
    // are each a part in 10^3 or more of the sum, and the bound exceeds it
    // only by e_2 (3 e_2 + E_2), 3 10^-4 of it. So a bound without any one
    // of its terms falls below the state.
    const double cReal = 0.1;
    const double m = 0.3;
    const double r = 0.2;
    const struct {
        int steps;
        int order;
        double share;  // of the bound that the state reaches
    } cases[] = {{2, 2, 1 - 1e-9}, {2, 3, 1 - 1e-9}, {3, 3, 1 - 5e-4}};
    for (const auto& t : cases) {
        ParabolicBlock block;
        fillParabolicBlock(block, m, 0.0, t.steps, t.order, cReal, 0.0);
        const UpperBound radius[] = {exactly(r)};
        UpperBound after[1];
        ASSERT_EQ(followParabolicDiscs(block, sumAbove(cReal, 0.0), radius, 1, after), 0);
        for (const double share : {1.0, 0.75, -1.0}) {
            double x = m + share * r;
            double y = 0.0;
            advance(Root{.name = "", .cReal = cReal, .cImag = 0.0, .pointReal = 0, .pointImag = 0, .turn = 0}, x, y,
                    t.steps);
            const double distance = std::fabs(x - block.centreX[t.steps]);
            EXPECT_LE(distance, after[0].value) << share;
            if (share == 1.0) {
                EXPECT_GT(distance, after[0].value * t.share)
                    << t.steps << " steps, order " << t.order << ": the terms' sum, less rounding";
            }
        }
    }
}

TEST(ParabolicBlocks, TheBoundTakesTheRoundingOfTheCentreAndOfTheStatesApart)
{
    // Near 0 with the constant 0.6i, a step rounds only where it adds 0.6 to
    // 2xy, to a multiple of u = 2^-53, independently for the centre and for
    // each state. The centre's 2xy + 0.6 is taken 0.485u to 0.5u above a
    // multiple (rounded down), and the disc's radius r so that f moves its
    // edge's state along +i by D = 1.02u: that state's sum lies 1.505u to
    // 1.52u above the same multiple (rounded up), so the computed states lie
    // 2u apart, D + 0.98u, where one step's rounding bound is about 0.6u: the
    // bound must take the centre's rounding and the state's apart.
    const double cImag = 0.6;
    const double u = 0x1p-53;
    const double mx = 1e-5;
    double my = 3e-6;
    for (;; my += 0x1p-50) {
        const double p = my * mx;
        const double below = (p + p) - ((p + p) + cImag - cImag);  // exact: how far the sum was rounded down
        if (below >= 0.485 * u && below < 0.5 * u) {
            break;
        }
    }
    const double modulus = std::hypot(mx, my);
    const double r = 1.02 * u / (2 * modulus);
    ParabolicBlock block;
    fillParabolicBlock(block, mx, my, 1, 3, 0.0, cImag);
    const UpperBound radius[] = {exactly(r)};
    UpperBound after[1];
    ASSERT_EQ(followParabolicDiscs(block, sumAbove(0.0, cImag), radius, 1, after), 0);
    // The edge's state whose offset d gives 2 m d = 2 |m| r i.
    double x = mx + (1 - 1e-9) * r * my / modulus;
    double y = my + (1 - 1e-9) * r * mx / modulus;
    ASSERT_LE(std::hypot(x - mx, y - my), r);
    plainStep(x, y, x * x, y * y, 0.0, cImag);
    const double distance = std::hypot(x - block.centreX[1], y - block.centreY[1]);
    EXPECT_GT(distance, 1.9 * u) << "the state and the centre rounded apart";
    EXPECT_LE(distance, after[0].value);
}

TEST(ParabolicBlocks, ATurnContractsADiscThatNoFourStepBlockHolds)
{
    // Deep in the basin of the rabbit's root, a disc of an eighth of the
    // distance to the fixed point shrinks over one turn of three steps,
    // however slowly; bounded by the steps one at a time or through f^4 it
    // would grow.
    const Root& root = roots[0];
    double x = 0;
    double y = 0;
    deepState(root, x, y, int64_t{1} << 16);
    const double w = std::hypot(x - root.pointReal, y - root.pointImag);
    ParabolicBlock block;
    fillParabolicBlock(block, x, y, root.turn, 2, root.cReal, root.cImag);
    const UpperBound radius[] = {exactly(w / 8)};
    UpperBound after[1];
    ASSERT_EQ(followParabolicDiscs(block, sumAbove(root.cReal, root.cImag), radius, 1, after), 0);
    EXPECT_LT(after[0].value, radius[0].value);
    EXPECT_GT(after[0].value, radius[0].value * (1 - 0x1p-10)) << "a turn near a parabolic point contracts little";
}

TEST(ParabolicBlocks, ADiscThatPassesTheEscapeRadiusFailsItsTest)
{
    // A disc reaching beyond modulus 1.999 fails its test, and a smaller one
    // around the same state goes on.
    const Root& root = roots[0];
    ParabolicBlock block;
    fillParabolicBlock(block, 1.5, 0.0, 1, 3, root.cReal, root.cImag);
    const UpperBound radius[] = {exactly(0.6), exactly(0.4)};
    UpperBound after[2];
    EXPECT_EQ(followParabolicDiscs(block, sumAbove(root.cReal, root.cImag), radius, 2, after), 1);
    fillParabolicBlock(block, 1.9, 0.0, 1, 3, root.cReal, root.cImag);
    EXPECT_EQ(followParabolicDiscs(block, sumAbove(root.cReal, root.cImag), radius, 2, after), 2);
}

TEST(ParabolicBlocks, AnAttemptTakesTheTestOfTheLimitsLastIteration)
{
    // A point that escapes at iteration k, every state before it well inside
    // the test: tiny discs around it pass the tests 0 .. k-1, so at the limit
    // k they are certified, and at the limit k + 1 none is, whichever step of
    // a block the last test falls on.
    const Root& root = roots[0];
    double x = 0.5;
    double y = 0.0;
    int32_t k = 0;
    for (;; x += 0x1p-10) {
        ASSERT_LT(x, 2.0) << "no such point on the axis";
        double zx = x;
        double zy = y;
        double largest = 0;
        k = 0;
        while (zx * zx + zy * zy <= 4 && k < 64) {
            largest = std::fmax(largest, std::hypot(zx, zy));
            plainStep(zx, zy, zx * zx, zy * zy, root.cReal, root.cImag);
            ++k;
        }
        if (k >= 8 && k < 64 && largest <= 1.9) {
            break;
        }
    }
    ASSERT_EQ(escapeCountReference(x, y, root.cReal, root.cImag, k + 1), k);
    double initial[certificateRadii];
    for (int i = 0; i < certificateRadii; ++i) {
        initial[i] = std::ldexp(1.0, -40 - i);
    }
    for (const int blockSteps : {3, 4, 5}) {
        for (const int32_t limit : {k, k + 1}) {
            auto interiors = std::make_unique<CertifiedInteriors>();
            startCertifiedInteriors(*interiors, root.cReal, root.cImag, limit, false);
            ParabolicAttempt attempt;
            startParabolicAttempt(attempt, *interiors, x, y, initial, blockSteps, 3);
            double work = 0;
            while (!followParabolicBlock(attempt, *interiors, work)) {
            }
            if (limit == k) {
                EXPECT_EQ(attempt.certified, initial[0]) << "blocks of " << blockSteps << ", limit " << limit;
            } else {
                EXPECT_EQ(attempt.certified, 0) << "blocks of " << blockSteps << ", limit " << limit;
            }
        }
    }
}

TEST(ParabolicBlocks, DiscDeepInTheBasinHoldsForTheWholeLimit)
{
    // Orbits of these roots creep towards the cycle at about t^(-1/q); a
    // disc around a state after 2^18 steps holds for all 2^24 tests, and the
    // plain loop runs states spread over it to the limit.
    for (const Root& root : {roots[0], roots[2]}) {
        double x = 0;
        double y = 0;
        deepState(root, x, y, int64_t{1} << 18);
        auto interiors = std::make_unique<CertifiedInteriors>();
        startCertifiedInteriors(*interiors, root.cReal, root.cImag, multiColour, false);
        const double radius = certifyDisc(*interiors, x, y, 1e15);
        const double w = std::hypot(x - root.pointReal, y - root.pointImag);
        EXPECT_GT(radius, w / 64) << root.name;
        ASSERT_EQ(interiors->parabolicDiscs, 1) << root.name;
        std::mt19937_64 random(11);
        std::uniform_real_distribution<double> angle(0, 2 * M_PI);
        for (int i = 0; i < 2; ++i) {
            const double a = angle(random);
            const double px = x + 0.999999 * radius * std::cos(a);
            const double py = y + 0.999999 * radius * std::sin(a);
            ASSERT_TRUE(inCertifiedDisc(*interiors, px, py));
            EXPECT_EQ(escapeCountReference(px, py, root.cReal, root.cImag, multiColour), -1) << root.name;
        }
    }
}

// A whole view of the constant against the plain loop, with every decided
// point run on to the limit by it. The limit is a sixteenth of the
// multi-colour one, so that the plain loop's own runs stay short; the
// attempts treat every limit above the first phase's alike, and a disc held
// for the whole multi-colour limit is tested above.
constexpr int32_t viewLimit = multiColour / 16;
void expectViewMatchesThePlainLoop(double cReal, double cImag, int32_t size, const char* name)
{
    const EscapeView view{.cReal = cReal, .cImag = cImag, .xOffset = 0.0, .yOffset = 0.0, .size = size,
                          .limit = viewLimit};
    const CertifiedViewCounts counts = expectCertifiedViewMatchesThePlainLoop(view, name);
    EXPECT_GT(counts.parabolicDiscs, 0) << name;
    EXPECT_GT(counts.decided, 0) << name;
}

TEST(ParabolicBlocks, ViewsAtTheRootsMatchThePlainLoop)
{
    for (const Root& root : roots) {
        expectViewMatchesThePlainLoop(root.cReal, root.cImag, 16, root.name);
    }
}

TEST(ParabolicBlocks, ViewsNearTheRabbitsRootMatchThePlainLoop)
{
    // Inside the cardioid, 10^-9 and 10^-12 from the root: the fixed point
    // attracts, with a multiplier of modulus 1 - 10^-9 or 1 - 10^-12, so
    // slowly that the orbits still creep.
    const double angle = 2 * M_PI / 3;
    for (const double offset : {1e-9, 1e-12}) {
        const std::complex<double> lambda = std::polar(1.0 - offset, angle);
        const std::complex<double> c = lambda / 2.0 - lambda * lambda / 4.0;
        expectViewMatchesThePlainLoop(c.real(), c.imag(), 16, offset == 1e-9 ? "1e-9" : "1e-12");
    }
}

#if JULIASET_MPFR_ORACLES

// Exact complex numbers from MPFR.
struct Complex {
    Real x;
    Real y;
};

Complex times(const Complex& a, const Complex& b)
{
    return {a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x};
}

Complex plus(const Complex& a, const Complex& b)
{
    return {a.x + b.x, a.y + b.y};
}

// Whether |v| <= bound, exactly.
bool modulusAtMost(const Complex& v, double bound)
{
    const Real b(bound);
    return mpfr_cmp((v.x * v.x + v.y * v.y).get(), (b * b).get()) <= 0;
}

// Whether |v| >= bound, exactly.
bool modulusAtLeast(const Complex& v, double bound)
{
    const Real b(bound);
    return mpfr_cmp((v.x * v.x + v.y * v.y).get(), (b * b).get()) >= 0;
}

// Along the exact orbit of the block's starting state (x, y), the exact
// Taylor coefficients P1_j, P2_j, P3_j and the distance of the exact orbit
// from the computed centre lie within the block's bounds at every step; and
// the bound of |P1| at the end is within `endShare` of the exact modulus.
void expectBlockBoundsHoldExactly(const char* name, double x, double y, double cReal, double cImag, int steps,
                                  int order, double endShare)
{
    ParabolicBlock block;
    fillParabolicBlock(block, x, y, steps, order, cReal, cImag);
    const Complex c{Real(cReal), Real(cImag)};
    Complex p0{Real(x), Real(y)};
    Complex p1{Real(1.0), Real(0.0)};
    Complex p2{Real(0.0), Real(0.0)};
    Complex p3{Real(0.0), Real(0.0)};
    const Complex two{Real(2.0), Real(0.0)};
    for (int j = 0; j <= steps; ++j) {
        const Complex offCentre{p0.x - Real(block.centreX[j]), p0.y - Real(block.centreY[j])};
        EXPECT_TRUE(modulusAtMost(offCentre, block.centreRounding[j].value)) << name << " step " << j;
        EXPECT_TRUE(modulusAtMost(p1, block.first[j].value)) << name << " step " << j;
        EXPECT_TRUE(modulusAtMost(p2, block.second[j].value)) << name << " step " << j;
        if (order == 3) {
            EXPECT_TRUE(modulusAtMost(p3, block.third[j].value)) << name << " step " << j;
        }
        EXPECT_TRUE(modulusAtMost(Complex{Real(block.centreX[j]), Real(block.centreY[j])}, block.modulus[j].value))
            << name << " step " << j;
        if (j == steps) {
            EXPECT_TRUE(modulusAtLeast(p1, block.first[j].value * (1 - endShare))) << name;
            break;
        }
        p3 = times(two, plus(times(p0, p3), times(p1, p2)));
        const Complex nextP2 = plus(times(p1, p1), times(two, times(p0, p2)));
        p1 = times(two, times(p0, p1));
        p2 = nextP2;
        p0 = plus(times(p0, p0), c);
    }
}

TEST(ParabolicBlocks, CoefficientAndRoundingBoundsHoldAgainstExactArithmetic)
{
    // Deep in the roots' basins, over a turn; the bound of |P1| at the end,
    // on which the contraction rests, is within 2^-40 of the exact modulus.
    for (const Root& root : roots) {
        double x = 0;
        double y = 0;
        deepState(root, x, y, 4096);
        expectBlockBoundsHoldExactly(root.name, x, y, root.cReal, root.cImag, root.turn, 3, 0x1p-40);
    }
}

TEST(ParabolicBlocks, CoefficientBoundsHoldWhereTheCentreNearlyVanishes)
{
    // A centre that cancels to about 10^-9 after one or two steps carries a
    // rounding of about u, a relative error of 10^-8 that every coefficient
    // after it inherits through the products with P0: only the centre's
    // rounding eps_j in each coefficient's radius covers it. And where the
    // two terms of P2' = P1^2 + 2 P0 P2 nearly cancel (c near -3 m^2), P2
    // rests on the radii alone. Near 0 with an imaginary constant, the
    // centre's rounding is the constant's imaginary part's alone.
    const double mx = 0.7;
    const double my = 0.3;
    const double squareX = mx * mx - my * my;
    const double squareY = 2 * mx * my;
    // m_1 = m^2 + c, about 10^-9: c is -m^2 rounded, plus that.
    const double cx = -squareX + 1e-9;
    const double cy = -squareY + 1e-9;
    // m_2 = m_1^2 + c near 10^-9: m_1 is a square root of -c (plus that),
    // and m_0 one of m_1 - c.
    const std::complex<double> c2(-0.3, 0.4);
    const std::complex<double> m2 = std::sqrt(std::sqrt(-c2 + 1e-9) - c2);
    const struct {
        const char* name;
        double x, y, cReal, cImag;
    } cases[] = {
        {"centre vanishing after one step", mx, my, cx, cy},
        {"centre vanishing after two steps", m2.real(), m2.imag(), c2.real(), c2.imag()},
        {"second coefficient cancelling", mx, my, -3 * squareX + 1e-9, -3 * squareY + 1e-9},
        // Near 0 the squares are tiny, and the step's rounding is that of
        // adding the constant's imaginary part alone.
        {"state near 0, constant imaginary", 1e-5, 3e-6, 0.0, 0.6},
    };
    for (const auto& t : cases) {
        for (const int order : {2, 3}) {
            expectBlockBoundsHoldExactly(t.name, t.x, t.y, t.cReal, t.cImag, 6, order, 1.0);
        }
    }
}

#endif

}  // namespace
