// Certified discs: what a certificate claims holds for the plain loop, the
// membership test keeps its margin, an orbit that escapes is never
// certified, and the engine's counts with certificates are the plain loop's
// at the full multi-colour limit.
#include "escape/certificate/interiors.h"
#include "escape/certificate/proof/proof.h"
#include "escape/certificate/search/search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "escape/certificate/proof/followed-bounds.h"
#include "escape/escape.h"
#include "escape/reference.h"
#include "picture/matrix.h"
#include "support/compute-escape.h"
#include "escape/kernel/tested-kernels.h"

namespace {

constexpr int32_t multiColour = 16777216;

// The state of (x, y) after k steps of the plain loop.
void advance(double cReal, double cImag, double& x, double& y, int64_t k)
{
    for (int64_t i = 0; i < k; ++i) {
        plainStep(x, y, x * x, y * y, cReal, cImag);
    }
}

std::unique_ptr<CertifiedInteriors> interiorsFor(double cReal, double cImag, int32_t limit)
{
    auto interiors = std::make_unique<CertifiedInteriors>();
    startCertifiedInteriors(*interiors, cReal, cImag, limit, false);
    return interiors;
}

// States spread over the disc D(x, y, radius), out to its edge, that the
// membership test claims pass `limit` tests in the plain loop.
void expectEveryStateInsideNeverEscapes(const CertifiedInteriors& interiors, double x, double y, double radius,
                                        int32_t limit, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    for (int i = 0; i < 24; ++i) {
        const double share = i < 8 ? 0.999999 : std::sqrt(static_cast<double>(i) / 24);
        const double a = angle(random);
        const double px = x + share * radius * std::cos(a);
        const double py = y + share * radius * std::sin(a);
        if (!inCertifiedDisc(interiors, px, py)) {
            continue;  // outside once rounded: not claimed
        }
        EXPECT_EQ(escapeCountReference(px, py, interiors.cReal, interiors.cImag, limit), -1)
            << "c " << interiors.cReal << " state (" << px << ", " << py << ") of a disc of radius " << radius;
    }
}

TEST(CertifiedDisc, EveryStateInsideNeverEscapesWithinTheLimit)
{
    // Discs around slowly converging orbits of the parabolic c = 1/4 and
    // c = -3/4 and of c = -1.25, certified for 2^20 tests; states spread over
    // each disc pass that many tests in the plain loop.
    struct Case {
        double cReal, cImag, x, y;
    };
    const Case cases[] = {
        {.cReal = 0.25, .cImag = 0.0, .x = 0.1, .y = 0.1},
        {.cReal = -0.75, .cImag = 0.0, .x = 0.3, .y = 0.2},
        {.cReal = -1.25, .cImag = 0.0, .x = 0.1, .y = 0.1},
    };
    const int32_t limit = 1 << 20;
    std::mt19937_64 random(5);
    for (const Case& c : cases) {
        double x = c.x;
        double y = c.y;
        advance(c.cReal, c.cImag, x, y, 4096);
        auto interiors = interiorsFor(c.cReal, c.cImag, limit);
        const double radius = certifyDisc(*interiors, x, y, 1e15);
        ASSERT_GT(radius, 0) << c.cReal;
        ASSERT_TRUE(inCertifiedDisc(*interiors, x, y));
        expectEveryStateInsideNeverEscapes(*interiors, x, y, radius, limit, random);
    }
}

TEST(CertifiedDisc, DiscsNearACycleOfMultiplierMinusOneAreWide)
{
    // Deep in the basins of c = -3/4 (fixed point -1/2) and c = -1.25 (the
    // 2-cycle (-1 -+ sqrt 2) / 2), one step stretches a disc by about 1 + 2w
    // and the next shrinks it by about 1 - 2w, w the distance to the cycle:
    // bounded step by step, only discs of about w^2 would hold. Bounded
    // through four steps at once, discs of a good part of w hold.
    struct Case {
        double cReal, x, y, cycle;
    };
    const Case cases[] = {
        {.cReal = -0.75, .x = 0.3, .y = 0.2, .cycle = -0.5},
        {.cReal = -1.25, .x = 0.1, .y = 0.1, .cycle = (-1 - std::sqrt(2.0)) / 2},
    };
    for (const Case& c : cases) {
        double x = c.x;
        double y = c.y;
        advance(c.cReal, 0.0, x, y, 1 << 16);
        if (std::fabs(x - c.cycle) > 0.5) {
            advance(c.cReal, 0.0, x, y, 1);  // to the cycle point named
        }
        const double w = std::hypot(x - c.cycle, y);
        ASSERT_LT(w, 0.01) << c.cReal;
        auto interiors = interiorsFor(c.cReal, 0.0, 1 << 22);
        const double radius = certifyDisc(*interiors, x, y, 1e15);
        EXPECT_GT(radius, w / 32) << "c " << c.cReal << ", distance to the cycle " << w;
    }
}

TEST(CertifiedDisc, BoundsHoldForEveryStateOfTheDisc)
{
    // The radius the bounds give a disc after some steps holds every state
    // of the disc, moved by the plain loop: states near its edge, at random
    // angles. Discs at the scale of rounding (2^-50: there one step's
    // rounding is a good part of the radius), of about w^2, and of a good
    // part of w, the distance to the cycle, where the Taylor remainder
    // counts; the distances are measured in long double.
    struct Case {
        double cReal, cImag, x, y;
        int64_t before;  // steps of the plain loop to the disc's centre
        double radius;
        int64_t steps;
    };
    const Case cases[] = {
        {.cReal = -0.75, .cImag = 0.0, .x = 0.3, .y = 0.2, .before = 4096, .radius = 0x1p-50, .steps = 64},
        {.cReal = -0.75, .cImag = 0.0, .x = 0.3, .y = 0.2, .before = 4096, .radius = 0x1p-50, .steps = 4},
        {.cReal = -0.75, .cImag = 0.0, .x = 0.3, .y = 0.2, .before = 4097, .radius = 2e-3, .steps = 1024},
        {.cReal = -0.75, .cImag = 0.0, .x = 0.3, .y = 0.2, .before = 4096, .radius = 3e-3, .steps = 4},
        {.cReal = -1.25, .cImag = 0.0, .x = 0.1, .y = 0.1, .before = 4096, .radius = 2e-4, .steps = 256},
        {.cReal = -1.25, .cImag = 0.0, .x = 0.1, .y = 0.1, .before = 4096, .radius = 0x1p-50, .steps = 8},
        {.cReal = 0.25, .cImag = 0.0, .x = 0.1, .y = 0.1, .before = 4096, .radius = 3e-5, .steps = 1024},
        {.cReal = 0.25, .cImag = 0.0, .x = 0.1, .y = 0.1, .before = 4096, .radius = 0x1p-51, .steps = 4},
        {.cReal = -0.12, .cImag = 0.75, .x = 0.1, .y = 0.1, .before = 64, .radius = 1e-3, .steps = 64},
        {.cReal = -0.12, .cImag = 0.75, .x = 0.1, .y = 0.1, .before = 64, .radius = 0x1p-50, .steps = 16},
        {.cReal = -0.12, .cImag = 0.75, .x = 0.1, .y = 0.1, .before = 64, .radius = 0.05, .steps = 4},
        {.cReal = -0.75, .cImag = 0.0, .x = 0.3, .y = 0.2, .before = 64, .radius = 0.05, .steps = 4},
        {.cReal = 0.25, .cImag = 0.0, .x = 0.1, .y = 0.1, .before = 64, .radius = 0.05, .steps = 4},
        {.cReal = -1.25, .cImag = 0.0, .x = 0.1, .y = 0.1, .before = 64, .radius = 0.03, .steps = 4},
        // Near the parabolic 3-cycle of c = -1.75, whose points have moduli
        // 1.75, 1.30 and 0.055: each step's rounding bounded at its own
        // modulus, at the scale of rounding and deep in the basin.
        {.cReal = -1.75, .cImag = 0.0, .x = -0.04, .y = -0.11, .before = 266240, .radius = 0x1p-50, .steps = 64},
        {.cReal = -1.75, .cImag = 0.0, .x = -0.04, .y = -0.11, .before = 266241, .radius = 0x1p-51, .steps = 12},
        {.cReal = -1.75, .cImag = 0.0, .x = -0.04, .y = -0.11, .before = 266240, .radius = 0x1p-22, .steps = 1024},
    };
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    std::uniform_real_distribution<double> edge(0.98, 0.999999);
    int heldByFiniteBounds = 0;
    for (const Case& c : cases) {
        double x = c.x;
        double y = c.y;
        advance(c.cReal, c.cImag, x, y, c.before);
        auto interiors = interiorsFor(c.cReal, c.cImag, 1 << 20);
        const double bound = radiusAfterSteps(*interiors, x, y, c.radius, c.steps);
        if (!std::isfinite(bound)) {
            continue;  // nothing claimed
        }
        ++heldByFiniteBounds;
        double cx = x;
        double cy = y;
        advance(c.cReal, c.cImag, cx, cy, c.steps);
        for (int i = 0; i < 2000; ++i) {
            const double a = angle(random);
            const double share = edge(random);
            double px = x + share * c.radius * std::cos(a);
            double py = y + share * c.radius * std::sin(a);
            const long double dx0 = static_cast<long double>(px) - x;
            const long double dy0 = static_cast<long double>(py) - y;
            if (std::sqrt(dx0 * dx0 + dy0 * dy0) >= c.radius) {
                continue;  // rounded out of the disc
            }
            advance(c.cReal, c.cImag, px, py, c.steps);
            const long double dx = static_cast<long double>(px) - cx;
            const long double dy = static_cast<long double>(py) - cy;
            ASSERT_LE(std::sqrt(dx * dx + dy * dy), static_cast<long double>(bound))
                << "c " << c.cReal << " + " << c.cImag << "i, radius " << c.radius << " after " << c.steps
                << " steps: a state ends outside the bound";
        }
    }
    EXPECT_GE(heldByFiniteBounds, 15);
}

TEST(CertifiedDisc, RoundingBoundOfSmallDiscsHoldsTheirLargestModulus)
{
    // The chunk's rounding bound of each step for discs of radius up to
    // nearDiscRadius is at least 2 eta(R) of the proof, R^2 = |m|^2 + 2^-6 +
    // 2^-16 >= (|m| + nearDiscRadius)^2,
    // computed here in long double (eleven more bits than the bound's slack
    // needs), for centres anywhere the test can pass: the axes, 0,
    // subnormals, near 1.999, and random ones, with constants of every size
    // up to where a second step's test can pass.
    std::mt19937_64 random(29);
    std::uniform_real_distribution<double> coordinate(-1.42, 1.42);
    std::uniform_real_distribution<double> constant(-3.0, 3.0);
    const double specials[] = {0.0, -0.0, 0x1p-1074, 0x1p-1022, 1e-300, 0.055, 1.3, 1.75, 1.4134, 1.9989, -1.9989};
    int checked = 0;
    for (int i = 0; i < 4000; ++i) {
        const double x = i < 121 ? specials[i % 11] : coordinate(random);
        const double y = i < 121 ? specials[i / 11] : coordinate(random);
        if (std::hypot(x, y) > 1.999) {
            continue;
        }
        const double cReal = i % 3 == 0 ? 0.0 : constant(random);
        const double cImag = i % 5 == 0 ? 0.0 : constant(random);
        OrbitChunk chunk;
        double mx = x;
        double my = y;
        fillOrbitChunk(chunk, mx, my, cReal, cImag);
        // The proof's bound of R^2: |m|^2 + 4 r + r^2 with |m| < 2, which
        // holds (|m| + r)^2.
        const long double r = nearDiscRadius;
        const long double squareAbove =
            static_cast<long double>(x) * x + static_cast<long double>(y) * y + (4 * r + r * r);
        const long double eta =
            0x1p-53L * (static_cast<long double>(5.0001) * squareAbove + std::fabs(cReal) + std::fabs(cImag)) +
            0x1p-1070L;
        ASSERT_GE(static_cast<long double>(chunk.nearTwiceEta[0].value), 2 * eta)
            << "centre (" << x << ", " << y << "), c " << cReal << " + " << cImag << "i";
        ++checked;
    }
    EXPECT_GT(checked, 2000);
}

TEST(CertifiedDisc, MembershipHasAMargin)
{
    const double x = 0.4999;
    const double y = 0.0001;
    const double radius = 0x1p-12;
    auto interiors = interiorsFor(0.25, 0.0, 1 << 18);
    addCertifiedDisc(*interiors, x, y, radius);
    EXPECT_TRUE(inCertifiedDisc(*interiors, x + radius * 0.5, y));
    EXPECT_TRUE(inCertifiedDisc(*interiors, x, y - radius * 0.999));
    EXPECT_FALSE(inCertifiedDisc(*interiors, x + radius, y)) << "the edge itself is not claimed";
    EXPECT_FALSE(inCertifiedDisc(*interiors, x + radius * 0.75, y + radius * 0.75));
    EXPECT_FALSE(inCertifiedDisc(*interiors, -x, y));
    // A disc inside the certified one, and one that reaches out of it.
    const double room = roomInCertifiedDisc(*interiors, x + radius * 0.25, y);
    EXPECT_LE(room, radius * 0.75);
    EXPECT_GT(room, radius * 0.749999);
    EXPECT_EQ(roomInCertifiedDisc(*interiors, x + radius * 1.5, y), 0.0);
}

TEST(CertifiedDisc, StatesNearTheOuterEdgesOfTheDiscsAreFound)
{
    // Discs along a ray, as across a rotation domain, the smallest at its
    // end: states just inside each disc at its four extremes, where one of
    // them may bound the box of all the discs' squares, are found; states
    // just beyond those of the outer discs are not.
    auto interiors = interiorsFor(-0.39054087021840006, -0.5867879073469687, 1 << 24);
    struct Disc {
        double x;
        double y;
        double radius;
    };
    const Disc discs[] = {{-0.368684439, -0.337745147, 0.08192},
                          {-0.456271, -0.417983, 0.06068},
                          {-0.521154, -0.477420, 0.02949},
                          {-0.56552, -0.51807, 0x1p-12},
                          {-0.57587, -0.52755, 2.3e-5}};
    for (const Disc& d : discs) {
        addCertifiedDisc(*interiors, d.x, d.y, d.radius);
    }
    for (const Disc& d : discs) {
        const double inside = d.radius * (1 - 0x1p-30);
        const double beyond = d.radius * (1 + 0x1p-30);
        const double offsets[][2] = {{inside, 0}, {-inside, 0}, {0, inside}, {0, -inside}};
        for (const auto& o : offsets) {
            EXPECT_TRUE(inCertifiedDisc(*interiors, d.x + o[0], d.y + o[1])) << d.radius << " " << o[0] << " " << o[1];
        }
        if (d.radius < 1e-3) {
            EXPECT_FALSE(inCertifiedDisc(*interiors, d.x - beyond, d.y)) << d.radius;
            EXPECT_FALSE(inCertifiedDisc(*interiors, d.x, d.y - beyond)) << d.radius;
        }
    }
}

TEST(CertifiedDisc, StatesAheadAreReachedOnlyThroughThePlainLoopsTest)
{
    // A disc of radius 0.1 around 0.41, the next state of 1.9 for c = -3.2
    // and of 2.1 for c = -4: 1.9 passes the plain loop's test and its next
    // state lies in the disc; 2.1 escapes at its test, and is not decided by
    // the disc beyond it.
    struct Case {
        double cReal;
        double x;
        int ahead;
        bool decided;
    };
    const Case cases[] = {{-3.2, 1.9, 1, true}, {-3.2, 1.9, 0, false}, {-4, 2.1, 1, false}, {-4, 2.1, 3, false}};
    for (const Case& c : cases) {
        auto interiors = interiorsFor(c.cReal, 0, 256);
        addCertifiedDisc(*interiors, 0.41, 0, 0.1);
        ASSERT_FALSE(inCertifiedDisc(*interiors, c.x, 0));
        EXPECT_EQ(inCertifiedDiscSoon(*interiors, c.x, 0, c.ahead), c.decided) << c.cReal << " " << c.x;
    }
}

// 128-bit integers, for exact products of 53-bit mantissas.
__extension__ typedef unsigned __int128 Wide;

// Whether 2 s^2 < r^2 holds exactly, for positive normal doubles s and r.
bool twiceSquareBelow(double s, double r)
{
    int es = 0;
    int er = 0;
    // s = ms 2^(es - 53), r = mr 2^(er - 53), with 53-bit integers ms and mr.
    const auto ms = static_cast<Wide>(std::ldexp(std::frexp(s, &es), 53));
    const auto mr = static_cast<Wide>(std::ldexp(std::frexp(r, &er), 53));
    // 2 ms^2 2^(2 es) < mr^2 2^(2 er), with er >= es (s < r).
    const int shift = 2 * (er - es);
    if (shift >= 20) {
        return true;  // mr^2 2^shift > 2^124 > 2 ms^2
    }
    return 2 * ms * ms < (mr * mr) << shift;
}

// Whether q <= r^2 holds exactly, for positive normal doubles q and r.
bool squareAtMost(double q, double r)
{
    int eq = 0;
    int er = 0;
    // q = mq 2^(eq - 53), r^2 = mr^2 2^(2 er - 106), with 53-bit integers.
    const auto mq = static_cast<Wide>(std::ldexp(std::frexp(q, &eq), 53));
    const auto mr = static_cast<Wide>(std::ldexp(std::frexp(r, &er), 53));
    const int shift = eq - 53 - (2 * er - 106);
    if (shift >= 0) {
        return shift < 64 && (mq << shift) <= mr * mr;  // mq 2^64 > 2^116 > mr^2 beyond
    }
    return -shift >= 20 || mq <= (mr * mr) << -shift;  // mr^2 2^20 > 2^124 > mq
}

TEST(CertifiedDisc, SquareLiesInsideTheDisc)
{
    // The first phase takes a state within the square's half side on both
    // axes as inside the disc: its corner must lie strictly inside, for every
    // radius, and the square should cover most of the disc's width. The
    // squared radius that membership compares with is at most the exact one.
    auto interiors = interiorsFor(-0.12, 0.75, 256);
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    for (int i = 0; i < 2000; ++i) {
        const double radius = std::ldexp(mantissa(random), -3 - i % 54);
        addCertifiedDisc(*interiors, 0.1, 0.2, radius);
        const CertifiedDisc& disc = interiors->discs[interiors->discCount - 1];
        ASSERT_TRUE(twiceSquareBelow(disc.squareHalfSide, disc.radius)) << std::hexfloat << radius;
        ASSERT_TRUE(squareAtMost(disc.radiusSquaredBelow, disc.radius)) << std::hexfloat << radius;
        EXPECT_GT(disc.squareHalfSide, radius * 0.7071) << std::hexfloat << radius;
        if (interiors->discCount == certifiedDiscsMax) {
            interiors = interiorsFor(-0.12, 0.75, 256);
        }
    }
    // The check itself tells a square that reaches out from one that does not.
    EXPECT_FALSE(twiceSquareBelow(0.7071067811865476, 1.0));
    EXPECT_TRUE(twiceSquareBelow(0.7071067811865475, 1.0));
    EXPECT_TRUE(squareAtMost(0x1.8p1, 0x1.bb67ae8584cabp0));   // 3 <= r^2 for the double above sqrt 3
    EXPECT_FALSE(squareAtMost(0x1.8p1, 0x1.bb67ae8584caap0));  // but not for the one below
    EXPECT_TRUE(squareAtMost(0x1p-40, 0x1p-20));
    EXPECT_FALSE(squareAtMost(std::nextafter(0x1p-40, 1.0), 0x1p-20));
}

TEST(CertifiedDisc, OrbitsThatEscapeAreNeverCertified)
{
    // Just outside the cardioid every orbit escapes, after some 1.2 * 10^7
    // (past half the limit), 3 * 10^6, 3 * 10^5 or 30 iterations here; a disc
    // around a state of such an orbit cannot hold for the whole limit,
    // whatever its radius.
    struct Case {
        double cReal;
        int64_t steps;  // to run first; the orbit of (0.1, 0.1) escapes later
    };
    for (const Case c : {Case{0.25000000000007, 4096}, Case{0.250000000001, 4096}, Case{0.2500000001, 300000},
                         Case{0.26, 10}}) {
        const double cReal = c.cReal;
        double x = 0.1;
        double y = 0.1;
        advance(cReal, 0.0, x, y, c.steps);
        ASSERT_GE(escapeCountReference(x, y, cReal, 0.0, multiColour), 0) << "the orbit escapes";
        auto interiors = interiorsFor(cReal, 0.0, multiColour);
        EXPECT_EQ(certifyDisc(*interiors, x, y, 1e15), 0.0) << cReal;
        EXPECT_EQ(certifyAlongOrbit(*interiors, x, y, 1e15), 0.0) << cReal;
        EXPECT_EQ(interiors->discCount, 0);
    }
}

TEST(CertifiedDisc, ChainedDiscsEndInACertifiedOne)
{
    // A second orbit of c = 1/4 that funnels into the first disc is certified
    // by reaching it, for far less work than the first: with half of that
    // work it could not have followed its own disc to the limit.
    auto interiors = interiorsFor(0.25, 0.0, multiColour);
    double x = 0.1;
    double y = 0.1;
    advance(0.25, 0.0, x, y, 4096);
    const double first = certifyDisc(*interiors, x, y, 1e15);
    ASSERT_GT(first, 0);
    const double firstWork = interiors->workSpent;
    double x2 = -0.2;
    double y2 = 0.3;
    advance(0.25, 0.0, x2, y2, 2048);
    ASSERT_FALSE(inCertifiedDisc(*interiors, x2, y2));
    const double second = certifyDisc(*interiors, x2, y2, firstWork / 2);
    EXPECT_GT(second, 0);
    EXPECT_TRUE(inCertifiedDisc(*interiors, x2, y2));
    ASSERT_EQ(interiors->discCount, 2);
    // Each disc enters the set around its state with the radius certified,
    // to the bit.
    EXPECT_EQ(interiors->discs[0].x, x);
    EXPECT_EQ(interiors->discs[0].y, y);
    EXPECT_EQ(interiors->discs[0].radius, first);
    EXPECT_EQ(interiors->discs[1].x, x2);
    EXPECT_EQ(interiors->discs[1].y, y2);
    EXPECT_EQ(interiors->discs[1].radius, second);
}

// The radius one balls' attempt around (x, y) certifies for the limit, its
// radii 2^-30 and smaller.
double attemptCertifies(double cReal, double cImag, double x, double y, int32_t limit)
{
    auto interiors = interiorsFor(cReal, cImag, limit);
    double initial[certificateRadii];
    for (int i = 0; i < certificateRadii; ++i) {
        initial[i] = std::ldexp(1.0, -30 - i);
    }
    auto attempt = std::make_unique<BallAttempt>();
    startBallAttempt(*attempt, *interiors, x, y, initial);
    double work = 0;
    while (!followBallChunk(*attempt, *interiors, work)) {
    }
    return attempt->certified;
}

TEST(CertifiedDisc, AnAttemptCertifiesNoTestItCannotProve)
{
    // c = 0.3 lies outside the Mandelbrot set. The orbit of 0.3 passes the
    // plain loop's tests 0 .. 10, at moduli up to 1.38, and escapes at test
    // 11: a small disc around it holds for a limit of 11 and not of 12. The
    // states 1.9985 and 1.9995 both pass the test at 0 and escape at 1, but
    // only a disc of modulus up to 1.999 is proved to pass (3. of the proof):
    // a limit of 1 certifies the first, not the second.
    struct Case {
        double x;
        int32_t limit;
        bool certified;
    };
    const Case cases[] = {{0.3, 11, true}, {0.3, 12, false}, {0.3, 64, false}, {0.3, 65, false},
                          {1.9985, 1, true}, {1.9995, 1, false}};
    ASSERT_EQ(escapeCountReference(0.3, 0, 0.3, 0, 1000), 11);
    ASSERT_EQ(escapeCountReference(1.9995, 0, 0.3, 0, 1000), 1);
    for (const Case& c : cases) {
        const double certified = attemptCertifies(0.3, 0, c.x, 0, c.limit);
        if (c.certified) {
            EXPECT_EQ(certified, 0x1p-30) << c.x << ", limit " << c.limit;
        } else {
            EXPECT_EQ(certified, 0) << c.x << ", limit " << c.limit;
        }
    }
}

TEST(CertifiedDisc, ChainingLooksAheadOnlyThroughTestsThatPass)
{
    // c = -2 maps 1.9985 to 1.99400225 and 1.9995 to 1.99800025. A certified
    // disc of radius 0.001 around the next state is out of reach of the
    // state itself; the disc of 10^-5 around the state reaches it a step
    // ahead when the state passes the test of 3. (modulus 1.9985 + 10^-5 up
    // to 1.999), and not from 1.9995, whose disc the test does not pass.
    struct Case {
        double x;
        int inside;  // 1: none chains
    };
    for (const Case c : {Case{1.9985, 0}, Case{1.9995, 1}}) {
        const double next = c.x * c.x - 2;
        auto interiors = interiorsFor(-2, 0, multiColour);
        addCertifiedDisc(*interiors, next, 0, 0.001);
        ASSERT_EQ(roomInCertifiedDisc(*interiors, c.x, 0), 0) << c.x;
        const CertificateBlockConstants constants = certificateBlockConstants(-2, 0);
        const UpperBound radius[] = {exactly(1e-5)};
        const double initial[] = {1e-6};
        double certified = -1;
        EXPECT_EQ(chainToCertified(*interiors, constants, c.x, 0, radius, initial, 1, certified), c.inside) << c.x;
        EXPECT_EQ(certified, c.inside == 0 ? 1e-6 : -1) << c.x;
    }
}

TEST(CertifiedDisc, ChainingAheadTestsTheLargestDiscFollowed)
{
    // c = -2: the disc of 0.002 around -1.9985 reaches past -2, where states
    // escape at once, while the disc of 10^-5 passes the test. A (made-up)
    // certified disc of 0.05 around the next state, 1.99400225, would hold
    // the images of both: the step may be taken only if the largest disc
    // passes its test, so neither chains.
    const double x = -1.9985;
    auto interiors = interiorsFor(-2, 0, multiColour);
    addCertifiedDisc(*interiors, x * x - 2, 0, 0.05);
    ASSERT_EQ(roomInCertifiedDisc(*interiors, x, 0), 0);
    const CertificateBlockConstants constants = certificateBlockConstants(-2, 0);
    const UpperBound radius[] = {exactly(0.002), exactly(1e-5)};
    const double initial[] = {0.001, 1e-6};
    double certified = -1;
    EXPECT_EQ(chainToCertified(*interiors, constants, x, 0, radius, initial, 2, certified), 2);
    EXPECT_EQ(certified, -1);
}

TEST(CertifiedDisc, ChainingAheadFollowsEachDiscAsItGrows)
{
    // c = -2 maps 2 cos(t) to 2 cos(2t): around x = 2 cos(1), whose next
    // states stay well inside the escape circle, the disc of radius r grows
    // to about r |(f^s)'(x)| after s steps (the product of 2|z| along the
    // orbit, here about 2.2, 3.6 and 9.4 after one, two and three steps):
    // its image holds the disc of nearly that radius around the state. So a
    // (made-up) certified disc of 0.3 times that radius around the state
    // after s steps cannot hold it, and one of 4 times that radius does: the
    // first must not chain, the second must, for every s the chaining looks
    // ahead.
    const double r = 1e-9;
    const CertificateBlockConstants constants = certificateBlockConstants(-2, 0);
    for (int s = 1; s <= askAhead; ++s) {
        double zx = 2 * std::cos(1.0);
        double zy = 0;
        double stretch = 1;
        for (int i = 0; i < s; ++i) {
            stretch *= 2 * std::fabs(zx);
            plainStep(zx, zy, zx * zx, zy * zy, -2.0, 0.0);
        }
        for (const double share : {0.3, 4.0}) {
            auto interiors = interiorsFor(-2, 0, multiColour);
            addCertifiedDisc(*interiors, zx, zy, share * r * stretch);
            const UpperBound radius[] = {exactly(r)};
            const double initial[] = {r / 2};
            double certified = -1;
            const int inside =
                chainToCertified(*interiors, constants, 2 * std::cos(1.0), 0, radius, initial, 1, certified);
            EXPECT_EQ(inside, share < 1 ? 1 : 0) << s << " steps ahead, " << share << " of the stretched radius";
        }
    }
}

// The bounds of one radius followed over the steps of a chunk.
struct OneRadius {
    UpperBound radius;
    UpperBound oneStep;
    UpperBound remainder{0};
    UpperBound r2{0};
    UpperBound r3{0};
    UpperBound r4{0};

    explicit OneRadius(double r) : radius{r}, oneStep{r} {}

    // Follows the steps from .. to-1; returns where the test failed, or to.
    int follow(const OrbitChunk& chunk, const CertificateBlockConstants& constants, int from, int to)
    {
        const ChunkBounds bounds{.radius = &radius, .oneStep = &oneStep, .remainder = &remainder, .r2 = &r2,
                                 .r3 = &r3, .r4 = &r4, .chunk = chunk, .constants = constants};
        return followRadii(1, bounds, from, to);
    }

    // The radius of the disc the step at s starts from.
    UpperBound atStep(int s) const { return s % certificateBlockSteps == 0 ? radius : oneStep; }
};

TEST(CertifiedDisc, OwnRoundingOnlyForDiscsWithinItsRadius)
{
    // The rounding bound of a step at the step's own modulus holds for the
    // states of discs of radius up to nearDiscRadius (3. of the proof). A
    // step whose one-step radius is the one that bound gives must start from
    // a disc that small, however fast the discs grow within a block: around
    // orbits of moduli up to 1.9, radii from 2^-6 to 2^-24, followed from
    // the chunk's start in one call, as an attempt follows a chunk, and a
    // step a call, as an attempt takes a block up again part way after its
    // largest radius failed.
    struct Case {
        double cReal;
        double cImag;
        double x;
        double y;
    };
    const Case cases[] = {{-1.9, 0, 1.9, 0}, {-1.9, 0, 0.3, 0}, {-0.75, 0.1, 1.2, 0.5}, {0.25, 0, 0.45, 0.05}};
    int near[2] = {0, 0};
    for (const Case& c : cases) {
        const CertificateBlockConstants constants = certificateBlockConstants(c.cReal, c.cImag);
        auto chunk = std::make_unique<OrbitChunk>();
        double mx = c.x;
        double my = c.y;
        fillOrbitChunk(*chunk, mx, my, c.cReal, c.cImag);
        for (int k = 6; k <= 24; ++k) {
            const double r = std::ldexp(1.0, -k);
            for (const bool stepwise : {false, true}) {
                OneRadius piecewise(r);
                for (int s = 0; s < certificateChunkSteps; ++s) {
                    UpperBound before{};
                    UpperBound after{};
                    if (stepwise) {
                        before = piecewise.atStep(s);
                        if (piecewise.follow(*chunk, constants, s, s + 1) != s + 1) {
                            break;  // the test failed
                        }
                        after = piecewise.oneStep;
                    } else {
                        OneRadius upTo(r);
                        OneRadius through(r);
                        if (upTo.follow(*chunk, constants, 0, s) != s ||
                            through.follow(*chunk, constants, 0, s + 1) != s + 1) {
                            break;
                        }
                        before = upTo.atStep(s);
                        after = through.oneStep;
                    }
                    const UpperBound modulus = modulusAbove(chunk->centreX[s], chunk->centreY[s]);
                    const UpperBound twiceModulus = modulus + modulus;  // as the step takes it
                    const double own = oneStepRadius(before, twiceModulus, chunk->nearTwiceEta[s]).value;
                    if (after.value == own && own != oneStepRadius(before, twiceModulus, constants.twiceEta).value) {
                        ++near[stepwise];
                        ASSERT_LE(before.value, nearDiscRadius) << c.cReal << " " << c.x << ", 2^-" << k << ", step "
                                                                << s << (stepwise ? ", a step a call" : "");
                    }
                }
            }
        }
    }
    EXPECT_GT(near[0], 500);
    EXPECT_GT(near[1], 500);
}

TEST(CertifiedDisc, ARemainderAboveTheRadiusGivesUpTheTaylorBound)
{
    // e (2 spread + e) <= e (2 spread + r) only while e <= r: discs whose
    // remainder bound e passes their radius within a block, while every test
    // still passes, must carry no finite remainder into the next step.
    struct Case {
        double cReal;
        double cImag;
        double x;
        double y;
        double r;
        int over;  // the step after which e > r
    };
    const Case cases[] = {
        {0x1.04f2f2fc2db6p-4, -0x1.34124c09505d4p-2, -0x1.a41fcb0e641f3p-1, -0x1.a0a7bb73f3bc9p-3,
         0x1.4b046ecd6af2cp-3, 2},
        {0x1.357feac01181p-2, 0x1.0dddce003d359p-4, 0x1.2b0abc9169fe7p-4, 0x1.3d8282514db5dp-1,
         0x1.3a1473e806f6bp-1, 1},
    };
    for (const Case& c : cases) {
        const CertificateBlockConstants constants = certificateBlockConstants(c.cReal, c.cImag);
        OrbitChunk chunk;
        double mx = c.x;
        double my = c.y;
        fillOrbitChunk(chunk, mx, my, c.cReal, c.cImag);
        UpperBound radius = exactly(c.r);
        UpperBound oneStep = radius;
        UpperBound remainder = exactly(0);
        UpperBound r2 = exactly(0);
        UpperBound r3 = exactly(0);
        UpperBound r4 = exactly(0);
        const ChunkBounds bounds{.radius = &radius, .oneStep = &oneStep, .remainder = &remainder, .r2 = &r2,
                                 .r3 = &r3, .r4 = &r4, .chunk = chunk, .constants = constants};
        ASSERT_EQ(followRadii(1, bounds, 0, c.over + 1), c.over + 1);
        ASSERT_GT(remainder.value, c.r) << "e passes r after step " << c.over;
        ASSERT_LT(remainder.value, HUGE_VAL);
        ASSERT_EQ(followRadii(1, bounds, c.over + 1, c.over + 2), c.over + 2) << "the next test passes";
        EXPECT_EQ(remainder.value, HUGE_VAL) << c.cReal;
    }
}

TEST(CertifiedDisc, ChainingCreditsTheLargestRadiusThatLiesInside)
{
    // A certified disc of radius 0.1 around (0.2, 0): of live radii whose
    // bounds are 0.3, 0.2, 0.05 and 0.01 at a centre 0.02 from its centre,
    // the largest inside is the third, and the radius certified is the one
    // that third disc started with; none of them when the centre lies
    // outside every certified disc's room, however far it is asked ahead.
    auto interiors = interiorsFor(0.25, 0.0, multiColour);
    addCertifiedDisc(*interiors, 0.2, 0.0, 0.1);
    const CertificateBlockConstants constants = certificateBlockConstants(0.25, 0.0);
    const UpperBound bounds[] = {exactly(0.3), exactly(0.2), exactly(0.05), exactly(0.01)};
    const double initial[] = {0.04, 0.005, 0.000625, 0.000078125};
    struct Case {
        double x;
        double y;
        int from;  // the first live radius
        int inside;
        double certified;
    };
    const Case cases[] = {
        {0.22, 0.0, 0, 2, 0.000625},
        {0.2, 0.02, 1, 1, 0.000625},  // the live radii start at the second
        {0.2, 0.0, 3, 0, 0.000078125},
        {-1.5, 0.0, 0, 4, -1},  // far from the disc, and ahead escapes
    };
    for (const Case& c : cases) {
        double certified = -1;
        const int count = 4 - c.from;
        const int inside = chainToCertified(*interiors, constants, c.x, c.y, bounds + c.from, initial + c.from,
                                            count, certified);
        EXPECT_EQ(inside, c.inside == 4 ? count : c.inside) << c.x << " " << c.y;
        EXPECT_EQ(certified, c.certified) << c.x << " " << c.y;
    }
}

TEST(CertifiedDisc, AlongAnOrbitDeepestFirst)
{
    // The first attempt of a view certifies discs around the orbit's states
    // after 2^10 .. 2^18 steps and then around its start, each shallower one
    // chained to the one below it: together they cost a few attempts that
    // run the whole limit (one costs 16 units a step and radius followed).
    auto interiors = interiorsFor(-0.75, 0.0, multiColour);
    double x = 0.3;
    double y = 0.2;
    advance(-0.75, 0.0, x, y, 4096);
    ASSERT_GT(certifyAlongOrbit(*interiors, x, y, 1e15), 0);
    EXPECT_GE(interiors->discCount, 7) << "most of the 10 discs";
    EXPECT_TRUE(inCertifiedDisc(*interiors, x, y));
    double deep = x;
    double deepY = y;
    advance(-0.75, 0.0, deep, deepY, 3 << 16);
    EXPECT_TRUE(inCertifiedDisc(*interiors, deep, deepY)) << "a state between the deepest two";
    const double oneAttempt = static_cast<double>(multiColour) * 16;
    EXPECT_LT(interiors->workSpent, 8 * oneAttempt);
}

// The counts of a view by the plain loop, computed once for every kernel.
struct Reference {
    Matrix counts;
    Statistics statistics;
};

Reference reference(const EscapeView& view)
{
    Reference r;
    createMatrix(r.counts, view.size);
    r.statistics = computeEscapeReference(view, r.counts.rowTable.get());
    return r;
}

TEST(Certificates, FullMultiColourLimitMatchesThePlainLoop)
{
    // Parabolic views, a weakly attracting one just inside the cardioid, the
    // leaky views whose points escape after millions of iterations, and a
    // view centred on the Julia set (the parabolic point 1/2 of c = 1/4).
    // The plain loop has no shortcut, so these take it seconds.
    const EscapeView views[] = {
        {.cReal = 0.25, .cImag = 0.0, .xOffset = 0.0, .yOffset = 0.0, .size = 6, .limit = multiColour},
        {.cReal = -0.75, .cImag = 0.0, .xOffset = 0.0, .yOffset = 0.0, .size = 6, .limit = multiColour},
        {.cReal = -1.25, .cImag = 0.0, .xOffset = 0.0, .yOffset = 0.0, .size = 6, .limit = multiColour},
        {.cReal = 0.2499, .cImag = 0.0, .xOffset = 0.0, .yOffset = 0.0, .size = 2, .limit = multiColour},
        {.cReal = 0.2500000000001, .cImag = 0.0, .xOffset = 0.0, .yOffset = 0.0, .size = 4, .limit = multiColour},
        {.cReal = -0.390541, .cImag = -0.586788, .xOffset = 0.0, .yOffset = 0.0, .size = 4, .limit = multiColour},
        {.cReal = 0.25, .cImag = 0.0, .xOffset = 0.5, .yOffset = 0.0, .size = 4, .limit = multiColour},
    };
    // The dispatched kernel on every view, and every kernel on the first:
    // the certificates are the same code in all of them.
    const std::vector<const EscapeKernel*> everyKernel = testedKernels();
    const std::vector<const EscapeKernel*> dispatched = {&dispatchedKernel()};
    for (const EscapeView& view : views) {
        const Reference expected = reference(view);
        for (const EscapeKernel* kernel : &view == &views[0] ? everyKernel : dispatched) {
            if (!kernel->supported()) {
                continue;
            }
            Matrix got;
            createMatrix(got, view.size);
            const Statistics statistics =
                computeEscape(*kernel, view, got.rowTable.get(), nullptr,
                              EscapeOptions{.useMirror = true, .useCertificates = true, .verifyCertificates = false});
            EXPECT_EQ(statistics.maxIterations, expected.statistics.maxIterations)
                << kernel->name << " c " << view.cReal;
            EXPECT_EQ(statistics.unlimitedRecursion, expected.statistics.unlimitedRecursion) << kernel->name;
            const size_t entries = static_cast<size_t>(view.size) * static_cast<size_t>(view.size);
            for (size_t i = 0; i < entries; ++i) {
                ASSERT_EQ(got.block[i], expected.counts.block[i])
                    << kernel->name << " c " << view.cReal << " entry " << i;
            }
        }
    }
}

TEST(Certificates, DecideMostPointsOfAParabolicBasin)
{
    // c = 1/4 at size 64: certificates decide the interior; sampled points
    // agree with the plain loop at the full limit.
    const EscapeView view{
        .cReal = 0.25, .cImag = 0.0, .xOffset = 0.0, .yOffset = 0.0, .size = 64, .limit = multiColour};
    EscapeMemory memory;
    ASSERT_EQ(createEscapeMemory(memory, view.size), 1);
    Matrix got;
    createMatrix(got, view.size);
    computeEscape(dispatchedKernel(), view, memory, got.rowTable.get(), nullptr);
    EXPECT_GT(memory.interiors->decided, 1000) << "the interior is decided by discs";
    const ViewGeometry geometry = viewGeometry(view);
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> index(0, view.size - 1);
    for (int i = 0; i < 12; ++i) {
        const int32_t a = index(random);
        const int32_t b = index(random);
        const int32_t plain = escapeCountReference(viewCoordinate(a, geometry.step, geometry.left),
                                                   viewCoordinate(b, geometry.step, geometry.top), view.cReal,
                                                   view.cImag, view.limit);
        EXPECT_EQ(got.rowTable.get()[b][a], plain < 0 ? 0 : plain) << a << "," << b;
    }
}

TEST(Certificates, FirstPhaseDiscsAtTheSingleColourLimit)
{
    // At the limit of 256 the first phase finds discs of its own where orbits
    // are drawn to a cycle (the rabbit, the basilica, a weakly attracting
    // fixed point, a view off centre), or only crawl past one (the parabolic
    // c = 1/4), and none in a dust, where every orbit escapes in the end.
    // With the verification switch on, every decided point is run on by the
    // plain loop; every kernel gives the plain loop's counts.
    struct Case {
        EscapeView view;
        bool decides;
    };
    const Case cases[] = {
        {.view = {.cReal = -0.12, .cImag = 0.75, .xOffset = 0.0, .yOffset = 0.0, .size = 96, .limit = 256},
         .decides = true},
        {.view = {.cReal = -1.0, .cImag = 0.0, .xOffset = 0.0, .yOffset = 0.0, .size = 80, .limit = 256},
         .decides = true},
        {.view = {.cReal = 0.24, .cImag = 0.1, .xOffset = 0.0, .yOffset = 0.0, .size = 64, .limit = 256},
         .decides = true},
        {.view = {.cReal = -0.12, .cImag = 0.75, .xOffset = 0.1, .yOffset = -0.2, .size = 72, .limit = 256},
         .decides = true},
        {.view = {.cReal = -0.8, .cImag = 0.156, .xOffset = 0.0, .yOffset = 0.0, .size = 96, .limit = 256},
         .decides = false},
        {.view = {.cReal = 0.25, .cImag = 0.0, .xOffset = 0.0, .yOffset = 0.0, .size = 64, .limit = 256},
         .decides = true},
    };
    for (const Case& c : cases) {
        const Reference expected = reference(c.view);
        for (const EscapeKernel* kernel : testedKernels()) {
            if (!kernel->supported()) {
                continue;
            }
            EscapeMemory memory;
            ASSERT_EQ(createEscapeMemory(memory, c.view.size), 1);
            Matrix got;
            createMatrix(got, c.view.size);
            const EscapeOptions options{.useMirror = true, .useCertificates = true, .verifyCertificates = true};
            const Statistics statistics =
                computeEscape(*kernel, c.view, memory, got.rowTable.get(), nullptr, options);
            EXPECT_EQ(statistics.maxIterations, expected.statistics.maxIterations) << kernel->name;
            EXPECT_EQ(statistics.unlimitedRecursion, expected.statistics.unlimitedRecursion) << kernel->name;
            const size_t entries = static_cast<size_t>(c.view.size) * static_cast<size_t>(c.view.size);
            for (size_t i = 0; i < entries; ++i) {
                ASSERT_EQ(got.block[i], expected.counts.block[i])
                    << kernel->name << " c " << c.view.cReal << " entry " << i;
            }
            EXPECT_EQ(memory.interiors->decided > 0, c.decides)
                << kernel->name << " c " << c.view.cReal << " + " << c.view.cImag << "i: "
                << memory.interiors->decided << " decided, " << memory.interiors->discCount << " discs";
        }
    }
}

TEST(Certificates, FirstPhaseStopsAskingDiscsThatDecideTooFew)
{
    // In the basilica at the single-colour limit, the first phase finds
    // several discs near the points of the attracting 2-cycle, which decide a
    // large share of the points they are asked about, and then some that
    // decide almost none. After its trial a disc that decides fewer than one
    // point in 1024 is asked no more, and the others stay. The counts are the
    // plain loop's in every kernel either way.
    const EscapeView view{.cReal = -1.0, .cImag = 0.0, .xOffset = 0.0, .yOffset = 0.0, .size = 600, .limit = 256};
    const Reference expected = reference(view);
    for (const EscapeKernel* kernel : testedKernels()) {
        if (!kernel->supported()) {
            continue;
        }
        EscapeMemory memory;
        ASSERT_EQ(createEscapeMemory(memory, view.size), 1);
        Matrix got;
        createMatrix(got, view.size);
        computeEscape(*kernel, view, memory, got.rowTable.get(), nullptr);
        const size_t entries = static_cast<size_t>(view.size) * static_cast<size_t>(view.size);
        for (size_t i = 0; i < entries; ++i) {
            ASSERT_EQ(got.block[i], expected.counts.block[i]) << kernel->name << " entry " << i;
        }
        const CertifiedInteriors& interiors = *memory.interiors;
        int kept = 0;
        int retired = 0;
        for (int32_t d = 0; d < interiors.discCount && d < firstPhaseDiscsMax; ++d) {
            const int64_t asked = interiors.firstPhaseAsked[d];
            const int64_t decided = interiors.firstPhaseDecided[d];
            if (asked < firstPhaseTrialPoints) {
                EXPECT_FALSE(interiors.firstPhaseRetired[d]) << kernel->name << " disc " << d;
                continue;
            }
            if (interiors.firstPhaseRetired[d]) {
                ++retired;
                EXPECT_LT(decided * 1024, asked) << kernel->name << " disc " << d;
            } else {
                ++kept;
                EXPECT_GE(decided * 1024, asked) << kernel->name << " disc " << d;
            }
        }
        EXPECT_GE(kept, 2) << kernel->name << ": the discs near the cycle stay";
        EXPECT_GE(retired, 1) << kernel->name << ": a disc that decides almost nothing is retired";
    }
}

// Asks about a state that escapes, with a disc entered by hand around it and
// the verification switch on.
void decideByAWrongDisc()
{
    auto interiors = std::make_unique<CertifiedInteriors>();
    startCertifiedInteriors(*interiors, 0.26, 0.0, multiColour, true);
    addCertifiedDisc(*interiors, 0.0, 0.0, 1.9);
    certifiedNeverEscapes(*interiors, -1.0, -1.0, 2000, 0);
}

TEST(CertificatesDeathTest, VerificationStopsAtADiscThatDoesNotHold)
{
    // The disc decides the point; run on by the plain loop, it escapes, and
    // the process stops.
    EXPECT_DEATH(decideByAWrongDisc(), "certificate check: the state");
}

TEST(Certificates, VerificationSwitchPassesSoundDiscs)
{
    // With the switch on, every point a disc decides is run on to the limit
    // by the plain loop; a run that ends has found none that escapes.
    const EscapeView view{
        .cReal = -0.75, .cImag = 0.0, .xOffset = 0.0, .yOffset = 0.0, .size = 16, .limit = multiColour};
    EscapeMemory memory;
    ASSERT_EQ(createEscapeMemory(memory, view.size), 1);
    Matrix got;
    createMatrix(got, view.size);
    computeEscape(dispatchedKernel(), view, memory, got.rowTable.get(), nullptr,
                  EscapeOptions{.useMirror = true, .useCertificates = true, .verifyCertificates = true});
    EXPECT_GT(memory.interiors->decided, 0);
}

}  // namespace
