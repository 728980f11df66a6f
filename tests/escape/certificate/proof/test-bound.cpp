// The bounds of the certified discs against exact arithmetic (MPFR): every
// operation of UpperBound bounds the exact result from above, and the
// certificate's own bounds (the rounding of a step, the block constants, the
// Taylor coefficients of a block) hold the true rounding errors and the exact
// values of states chosen to make them large.
#include "escape/certificate/proof/bound.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "escape/certificate/proof/exact-real.h"
#include "escape/certificate/proof/proof.h"
#include "escape/certificate/proof/followed-bounds.h"
#include "escape/reference.h"

namespace {

// How loose an upper bound may be: a few units above the exact result.
// Beyond it a bound that is sound is still of no use (an operation that
// returned infinity would pass every soundness check).
bool closeAbove(double v, const Real& x)
{
    Real slack(Bits{200});
    mpfr_mul_d(slack.get(), x.get(), 1 + 0x1p-49, MPFR_RNDU);
    mpfr_add_d(slack.get(), slack.get(), 0x1p-1072, MPFR_RNDU);
    if (std::isinf(v)) {
        return mpfr_cmp_d(slack.get(), DBL_MAX) >= 0;
    }
    return mpfr_cmp_d(slack.get(), v) >= 0;
}

// Positive doubles where rounding is at its extremes: zero, the subnormals,
// every power of 2 and its neighbours, values near 2 and 4 (where the
// certificates' moduli and squares live), the largest doubles, and the
// constants of the proof.
std::vector<double> specialOperands()
{
    std::vector<double> values = {0.0, 0x1p-1074, 0x3p-1074, 0x1.fffffffffffffp-1023, 1.999, 3.998, 5.0001,
                                  1.0000001, 0x1p-53, 0x1p-1070, 0x1p-1068, 4.0001 * 0x1p-53, DBL_MAX,
                                  std::nextafter(DBL_MAX, 0.0), 0.7071067811865, 0.1, 1.0 / 3};
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        values.push_back(p);
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, HUGE_VAL));
    }
    for (const double centre : {2.0, 4.0, 1.999, 3.998, 1.0}) {
        double below = centre;
        double above = centre;
        for (int i = 0; i < 8; ++i) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, HUGE_VAL);
            values.push_back(below);
            values.push_back(above);
        }
    }
    return values;
}

// A random positive finite double: random bits, uniform in [0, 4), or a
// random mantissa at a random exponent.
double randomOperand(std::mt19937_64& random)
{
    switch (random() % 3) {
    case 0: {
        double v = 0;
        uint64_t bits = random() & 0x7fffffffffffffffu;
        std::memcpy(&v, &bits, sizeof v);
        return std::isfinite(v) ? v : 1.5;
    }
    case 1:
        return std::ldexp(static_cast<double>(random() >> 11), -51);
    default:
        return std::ldexp(1.0 + std::ldexp(static_cast<double>(random() >> 12), -52),
                          static_cast<int>(random() % 2098) - 1074);
    }
}

// The checks of one pair of operands.
void checkPair(double a, double b)
{
    SCOPED_TRACE(testing::Message() << std::hexfloat << "a = " << a << ", b = " << b);
    const Real exactA(a);
    const Real exactB(b);
    const Real sum = exactA + exactB;
    const double boundedSum = (exactly(a) + exactly(b)).value;
    EXPECT_TRUE(atLeast(boundedSum, sum)) << std::hexfloat << "a + b bounded by " << boundedSum;
    EXPECT_TRUE(closeAbove(boundedSum, sum)) << std::hexfloat << "a + b bounded by " << boundedSum;

    const Real product = exactA * exactB;
    const double boundedProduct = (exactly(a) * exactly(b)).value;
    EXPECT_TRUE(atLeast(boundedProduct, product)) << std::hexfloat << "a b bounded by " << boundedProduct;
    EXPECT_TRUE(closeAbove(boundedProduct, product)) << std::hexfloat << "a b bounded by " << boundedProduct;

    // sqrt(a) <= s exactly when a <= s^2 (s >= 0), and s^2 is exact here.
    const double root = sqrt(exactly(a)).value;
    const Real rootSquared = Real(root) * Real(root);
    EXPECT_GE(mpfr_cmp(rootSquared.get(), exactA.get()), 0) << std::hexfloat << "sqrt(a) bounded by " << root;
    Real exactRoot(Bits{200});
    mpfr_sqrt(exactRoot.get(), exactA.get(), MPFR_RNDU);
    EXPECT_TRUE(closeAbove(root, exactRoot)) << std::hexfloat << "sqrt(a) bounded by " << root;

    // Doubling is exact, or overflows.
    const double doubled = twice(exactly(a)).value;
    const Real exactDouble = exactA + exactA;
    EXPECT_TRUE(std::isinf(doubled) ? mpfr_cmp_d(exactDouble.get(), DBL_MAX) > 0
                                    : mpfr_cmp_d(exactDouble.get(), doubled) == 0)
        << std::hexfloat << "2a as " << doubled;

    // Distances between doubles of either sign.
    for (const double sign : {1.0, -1.0}) {
        const Real difference = exactA - Real(sign * b);
        Real magnitude(Bits{mpfr_get_prec(difference.get())});
        mpfr_abs(magnitude.get(), difference.get(), MPFR_RNDN);
        const double distance = distanceOf(a, sign * b).value;
        EXPECT_TRUE(atLeast(distance, magnitude)) << std::hexfloat << "|a - b| bounded by " << distance;
        EXPECT_TRUE(closeAbove(distance, magnitude)) << std::hexfloat << "|a - b| bounded by " << distance;
    }

    // The tighter of two bounds, and the lower bounds of a rounded product
    // and a rounded difference (for membership in a disc).
    EXPECT_EQ(tighter(exactly(a), exactly(b)).value, std::fmin(a, b));
    const double roundedProduct = a * b;
    if (roundedProduct > 0 && std::isfinite(roundedProduct)) {
        EXPECT_GE(mpfr_cmp_d(product.get(), roundedDown(roundedProduct)), 0) << "a b bounded from below";
    }
    const double roundedDifference = a - b;
    if (roundedDifference > 0) {
        EXPECT_GE(mpfr_cmp_d((exactA - exactB).get(), roundedDown(roundedDifference)), 0)
            << "a - b bounded from below";
    }
}

TEST(CertificateBound, TableOfSpecialCases)
{
    // Results that round down, exact ones, the smallest and largest, each
    // checked as the operation that the bound type must bound.
    struct Case {
        double a, b;
    };
    const Case cases[] = {
        {0.0, 0.0},           {0x1p-1074, 0.0},       {0x1p-1074, 0x1p-1074}, {0x1p-1074, 0.5},
        {0x1p-537, 0x1p-537}, {0x1p-1022, 0x1p-1},    {1.0, 0x1p-53},         {1.0, 0x1.8p-53},
        {0.1, 0.2},           {1.999, 1.999},         {3.998, 0x1p-53},       {2.0, std::nextafter(2.0, 0.0)},
        {DBL_MAX, DBL_MAX},   {DBL_MAX, 0x1p-1074},   {DBL_MAX, 1.0},         {0x1.fffffffffffffp+511, 0x1p512},
    };
    for (const Case& c : cases) {
        checkPair(c.a, c.b);
        checkPair(c.b, c.a);
    }
    // Known results: a sum that rounds down is bounded by more than its
    // rounding; an exact one by more than itself (the bound type does not
    // tell them apart); zero by the smallest subnormal.
    EXPECT_GT((exactly(1.0) + exactly(0x1p-53)).value, 1.0);
    EXPECT_GT((exactly(0.5) * exactly(0.5)).value, 0.25);
    EXPECT_EQ((exactly(0.0) + exactly(0.0)).value, 0x1p-1074);
    EXPECT_EQ(sqrt(exactly(0.0)).value, 0x1p-1074);
    // Infinity stays an upper bound; infinity times zero is NaN, which no
    // comparison passes.
    EXPECT_EQ((exactly(HUGE_VAL) + exactly(1.0)).value, HUGE_VAL);
    EXPECT_EQ((exactly(DBL_MAX) * exactly(2.0)).value, HUGE_VAL);
    EXPECT_EQ(sqrt(exactly(HUGE_VAL)).value, HUGE_VAL);
    EXPECT_FALSE((exactly(HUGE_VAL) * exactly(0.0)).value <= HUGE_VAL);
}

TEST(CertificateBound, EveryResultBoundsTheExactOne)
{
    // Every pair of special operands with a few of them, and random pairs:
    // random bits, [0, 4), random mantissas at every exponent, and pairs of
    // ulp neighbours.
    const std::vector<double> special = specialOperands();
    const double partners[] = {0.0,    0x1p-1074, 0x1p-1022, 0x1p-53, 0.5,     1.0,
                               1.999,  2.0,       3.998,     4.0,     0x1p512, DBL_MAX};
    std::mt19937_64 random(2024);
    int64_t operands = 0;
    for (const double a : special) {
        for (const double b : partners) {
            checkPair(a, b);
            ++operands;
        }
        checkPair(a, randomOperand(random));
        ++operands;
    }
    for (int i = 0; i < 300000; ++i) {
        const double a = randomOperand(random);
        const double b = i % 4 == 0 ? std::nextafter(a, HUGE_VAL) : randomOperand(random);
        checkPair(a, b);
        ++operands;
        if (HasFailure()) {
            break;  // one report is enough
        }
    }
    RecordProperty("operandPairs", static_cast<int>(operands));
}

// The certificate's own bounds. u = 2^-53; the states are those of the plain
// loop, and their exact orbits and Taylor coefficients are computed exactly.
constexpr double u = 0x1p-53;

struct Complex {
    Real x;
    Real y;
};

Complex exactly(double x, double y)
{
    return {Real(x), Real(y)};
}

Complex operator+(const Complex& a, const Complex& b)
{
    return {a.x + b.x, a.y + b.y};
}

Complex operator*(const Complex& a, const Complex& b)
{
    return {a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x};
}

// Whether |a - b| <= bound, exactly.
bool within(const Complex& a, const Complex& b, double bound)
{
    const Real dx = a.x - b.x;
    const Real dy = a.y - b.y;
    const Real squared = dx * dx + dy * dy;
    return mpfr_cmp(squared.get(), (Real(bound) * Real(bound)).get()) <= 0;
}

// Whether |a| <= bound, exactly.
bool modulusWithin(const Complex& a, double bound)
{
    return within(a, exactly(0.0, 0.0), bound);
}

// States whose rounding is large: squares and sums just above powers of 2
// (where a half unit is largest against the value), and random ones, with
// |z| <= 1.999 and |c| <= 2.
struct State {
    double x, y, cReal, cImag;
};

std::vector<State> roundingStates()
{
    std::vector<State> states;
    std::mt19937_64 random(99);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> ulps(0, 40);
    for (int i = 0; i < 20000; ++i) {
        const double r = 1.999 * std::sqrt(std::fabs(unit(random)));
        const double a = M_PI * unit(random);
        states.push_back(
            {.x = r * std::cos(a), .y = r * std::sin(a), .cReal = 2 * unit(random), .cImag = 2 * unit(random)});
    }
    // x^2 and y^2 just above 1/2, 1 or 2, and c so that the sums land just
    // above 1, 2 or 4 too.
    for (const double xSquare : {0.5, 1.0, 2.0, 3.9}) {
        for (const double ySquare : {0.0, 0.25, 0.5, 1.0}) {
            for (const double target : {1.0, 2.0, 4.0}) {
                for (int i = 0; i < 200; ++i) {
                    double x = std::sqrt(xSquare);
                    double y = std::sqrt(ySquare);
                    for (int k = ulps(random); k > 0; --k) {
                        x = std::nextafter(x, 2.0);
                    }
                    for (int k = ulps(random); k > 0; --k) {
                        y = std::nextafter(y, 2.0);
                    }
                    if (std::hypot(x, y) > 1.999) {
                        continue;
                    }
                    double cReal = target - (x * x - y * y);
                    double cImag = target - 2 * x * y;
                    for (int k = ulps(random); k > 0; --k) {
                        cReal = std::nextafter(cReal, 4.0);
                        cImag = std::nextafter(cImag, 4.0);
                    }
                    if (std::fabs(cReal) + std::fabs(cImag) > 2 * 2.0) {
                        continue;
                    }
                    states.push_back({.x = x, .y = y, .cReal = cReal, .cImag = cImag});
                    states.push_back({.x = x, .y = -y, .cReal = cReal, .cImag = -cImag});
                }
            }
        }
    }
    return states;
}

TEST(CertificateProof, StepErrorHoldsTheTrueRounding)
{
    // |F(z) - f(z)| <= eta(R) for every state with |z| <= R: the plain loop's
    // step against the exact one.
    int checked = 0;
    for (const State& s : roundingStates()) {
        const double modulus = std::hypot(s.x, s.y) * (1 + 0x1p-50);  // above |z|
        double x = s.x;
        double y = s.y;
        plainStep(x, y, x * x, y * y, s.cReal, s.cImag);
        const Complex z = exactly(s.x, s.y);
        const Complex exact = z * z + exactly(s.cReal, s.cImag);
        const double eta = certificateStepError(modulus, s.cReal, s.cImag);
        ASSERT_TRUE(within(exactly(x, y), exact, eta))
            << std::hexfloat << "z = (" << s.x << ", " << s.y << "), c = (" << s.cReal << ", " << s.cImag
            << "): the step's rounding exceeds eta = " << eta;
        ++checked;
    }
    EXPECT_GT(checked, 30000);
}

// An upper bound of the exact value, kept at high precision with every
// operation rounded upward: the proof's constants computed apart from the
// code's rounding.
class Above {
public:
    explicit Above(double v) : value_(Bits{256}) { mpfr_set_d(value_.get(), v, MPFR_RNDU); }
    Above operator+(const Above& b) const { return apply(mpfr_add, b); }
    Above operator*(const Above& b) const { return apply(mpfr_mul, b); }
    const Real& real() const { return value_; }

private:
    Above apply(int (*operation)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t), const Above& b) const
    {
        Above r(0.0);
        operation(r.value_.get(), value_.get(), b.value_.get(), MPFR_RNDU);
        return r;
    }
    Real value_;
};

// Whether the code's bound is at least the independent one, and within a
// small factor of it (both bound the same formula).
void expectAgrees(const UpperBound& code, const Above& independent, const char* name, size_t j)
{
    EXPECT_LE(mpfr_cmp_d(independent.real().get(), code.value), 0)
        << name << "[" << j << "] = " << code.value << " is below the bound the proof needs, "
        << mpfr_get_d(independent.real().get(), MPFR_RNDU);
    Above loose = independent * Above(1.001);
    EXPECT_GE(mpfr_cmp_d(loose.real().get(), code.value), 0) << name << "[" << j << "] is far above the proof's";
}

TEST(CertificateProof, BlockConstantsAreTheProofsBounds)
{
    // eta, eps_j and the coefficients' radii, computed from the proof's
    // formulas at 256 bits with every operation rounded upward, with the
    // modulus bound R of the test: eta = u((5 + 4u + u^2) R^2 + |c|) +
    // 2^-1070 (the least factor the derivation allows), eps_(j+1) = eta +
    // eps_j (2R + eps_j), and the recursions of the sizes and radii.
    const double bigR = certifiedModulusMax;
    const State constants[] = {
        {.x = 0, .y = 0, .cReal = -0.75, .cImag = 0.0}, {.x = 0, .y = 0, .cReal = 0.25, .cImag = 0.0},
        {.x = 0, .y = 0, .cReal = -0.12, .cImag = 0.75}, {.x = 0, .y = 0, .cReal = -2.0, .cImag = 0.0},
        {.x = 0, .y = 0, .cReal = 1.5, .cImag = -1.5},
    };
    for (const State c : constants) {
        SCOPED_TRACE(testing::Message() << "c = " << c.cReal << " + " << c.cImag << "i");
        const CertificateBlockConstants constants = certificateBlockConstants(c.cReal, c.cImag);
        const Above unit(u);
        const Above r(bigR);
        const Above factor = Above(5.0) + Above(4.0) * unit + unit * unit;
        const Above eta =
            unit * (factor * r * r + Above(std::fabs(c.cReal)) + Above(std::fabs(c.cImag))) + Above(0x1p-1070);
        expectAgrees(constants.eta, eta, "eta", 0);
        expectAgrees(constants.twiceEta, eta + eta, "2 eta", 0);
        std::vector<Above> eps = {Above(0.0)};
        std::vector<Above> size1 = {Above(1.0)};
        std::vector<Above> size2 = {Above(0.0)};
        std::vector<Above> rad1 = {Above(0.0)};
        std::vector<Above> rad2 = {Above(0.0)};
        const Above growth = Above(1.0) + Above(8.0) * unit;
        constexpr auto steps = static_cast<size_t>(certificateBlockSteps);
        for (size_t j = 0; j < steps; ++j) {
            eps.push_back(eta + eps[j] * (Above(2.0) * r + eps[j]));
            size1.push_back(Above(2.0) * growth * r * size1[j] + Above(0x1p-1069));
            size2.push_back(growth * (size1[j] * size1[j] + Above(2.0) * r * size2[j]) + Above(0x1p-1068));
            rad1.push_back(Above(2.0) * (r * rad1[j] + eps[j] * size1[j] + eps[j] * rad1[j] +
                                         Above(3.0) * unit * r * size1[j] + Above(0x1p-1070)));
            rad2.push_back(Above(2.0) * size1[j] * rad1[j] + rad1[j] * rad1[j] +
                           Above(2.0) * (r * rad2[j] + eps[j] * size2[j] + eps[j] * rad2[j]) +
                           Above(4.0001) * unit * (size1[j] * size1[j] + Above(2.0) * r * size2[j]) +
                           Above(0x1p-1068));
        }
        for (size_t j = 0; j <= steps; ++j) {
            expectAgrees(constants.epsAfter[j], eps[j], "eps", j);
            expectAgrees(constants.coefficientRad1[j], rad1[j], "rad1", j);
            expectAgrees(constants.coefficientRad2[j], rad2[j], "rad2", j);
        }
    }
}

TEST(CertificateProof, ModulusBoundKeepsEveryStateFromEscaping)
{
    // The test of a step lets a disc pass when R = |m| + r <= the bound, and
    // claims no state of it escapes there: fl(fl(x^2) + fl(y^2)) <=
    // (1 + u)^2 R^2 < 4, exactly.
    const double bigR = certifiedModulusMax;
    const Real onePlusU = Real(1.0) + Real(u);
    const Real worst = onePlusU * onePlusU * Real(bigR) * Real(bigR);
    EXPECT_LT(mpfr_cmp_d(worst.get(), 4.0), 0) << "(1 + u)^2 R^2 must stay below 4 for R = " << bigR;
    // States on the circle of radius R, rounded onto it or inside, pass the
    // plain loop's test.
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    for (int i = 0; i < 100000; ++i) {
        const double a = angle(random);
        double x = bigR * std::cos(a);
        double y = bigR * std::sin(a);
        const Real squared = Real(x) * Real(x) + Real(y) * Real(y);
        if (mpfr_cmp(squared.get(), (Real(bigR) * Real(bigR)).get()) > 0) {
            continue;
        }
        ASSERT_LE(x * x + y * y, 4.0) << std::hexfloat << x << ", " << y;
    }
}

// States of the real axis at which a computed centre or coefficient of a
// block changes sign: there the computed value is a few units or none,
// while the exact one is as far from it as the rounding before it moved it.
// These are where the radii of the coefficients are all a bound has.
std::vector<State> cancellingStates()
{
    struct Quantity {
        double (*of)(const CertificateBlockBounds&);
    };
    const Quantity quantities[] = {
        {[](const CertificateBlockBounds& b) { return b.centreX[1]; }},
        {[](const CertificateBlockBounds& b) { return b.centreX[2]; }},
        {[](const CertificateBlockBounds& b) { return b.centreX[3]; }},
        {[](const CertificateBlockBounds& b) { return b.p2x[2]; }},
        {[](const CertificateBlockBounds& b) { return b.p2x[3]; }},
        {[](const CertificateBlockBounds& b) { return b.p2x[4]; }},
    };
    std::vector<State> states;
    for (const double cReal : {-1.9, -1.6, -1.3, -1.0, -0.75, -0.4, 0.1, 0.25, 0.35}) {
        for (const Quantity& q : quantities) {
            auto value = [&](double w) { return q.of(certificateBlockBounds(cReal, 0.0, w, 0.0)); };
            const int grid = 400;
            for (int i = 0; i < grid; ++i) {
                double low = -1.99 + 3.98 * i / grid;
                double high = -1.99 + 3.98 * (i + 1) / grid;
                const bool lowNegative = value(low) < 0;
                if (lowNegative == (value(high) < 0)) {
                    continue;
                }
                while (true) {
                    const double middle = low + (high - low) / 2;
                    if (middle == low || middle == high) {
                        break;
                    }
                    ((value(middle) < 0) == lowNegative ? low : high) = middle;
                }
                states.push_back({.x = low, .y = 0.0, .cReal = cReal, .cImag = 0.0});
                states.push_back({.x = high, .y = 0.0, .cReal = cReal, .cImag = 0.0});
            }
        }
    }
    return states;
}

TEST(CertificateProof, BlockBoundsHoldTheExactCoefficients)
{
    // For states of the real axis where the block's computed values cancel,
    // and random ones: the exact orbit and Taylor coefficients of the state,
    // P0' = P0^2 + c, P1' = 2 P0 P1, P2' = P1^2 + 2 P0 P2, lie within eps_j,
    // rad1_j and rad2_j of the computed ones, and within the bounds the
    // block takes of them.
    std::vector<State> states = cancellingStates();
    const size_t cancelling = states.size();
    std::mt19937_64 random(8);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 8000; ++i) {
        states.push_back({.x = 1.2 * unit(random),
                          .y = 1.2 * unit(random),
                          .cReal = 1.5 * unit(random),
                          .cImag = 1.5 * unit(random)});
    }
    EXPECT_GT(cancelling, 200u);
    int blocks = 0;
    for (const State& s : states) {
        const CertificateBlockBounds b = certificateBlockBounds(s.cReal, s.cImag, s.x, s.y);
        bool passes = true;  // the bounds are claimed for blocks that pass the test
        for (int j = 0; j <= certificateBlockSteps; ++j) {
            passes = passes && std::hypot(b.centreX[j], b.centreY[j]) < 1.99;
        }
        if (!passes) {
            continue;
        }
        ++blocks;
        const CertificateBlockConstants constants = certificateBlockConstants(s.cReal, s.cImag);
        const Complex c = exactly(s.cReal, s.cImag);
        Complex p0 = exactly(s.x, s.y);
        Complex p1 = exactly(1.0, 0.0);
        Complex p2 = exactly(0.0, 0.0);
        for (int j = 0; j <= certificateBlockSteps; ++j) {
            SCOPED_TRACE(testing::Message() << std::hexfloat << "state (" << s.x << ", " << s.y << "), c = ("
                                            << s.cReal << ", " << s.cImag << "), step " << j);
            ASSERT_TRUE(within(exactly(b.centreX[j], b.centreY[j]), p0, constants.epsAfter[j].value))
                << "the centre's rounding exceeds eps";
            ASSERT_TRUE(within(exactly(b.p1x[j], b.p1y[j]), p1, constants.coefficientRad1[j].value))
                << "P1 is off by more than its radius";
            ASSERT_TRUE(within(exactly(b.p2x[j], b.p2y[j]), p2, constants.coefficientRad2[j].value))
                << "P2 is off by more than its radius";
            if (j < certificateBlockSteps) {
                ASSERT_TRUE(modulusWithin(p0, b.centre[j])) << "|P0| above its bound";
            }
            ASSERT_TRUE(modulusWithin(p1, b.first[j])) << "|P1| above its bound";
            ASSERT_TRUE(modulusWithin(p2, b.second[j])) << "|P2| above its bound";
            const Complex two = exactly(2.0, 0.0);
            const Complex next2 = p1 * p1 + two * p0 * p2;
            p1 = two * p0 * p1;
            p2 = next2;
            p0 = p0 * p0 + c;
        }
    }
    EXPECT_GT(blocks, 1000);
}

TEST(CertificateProof, RemainderBoundFollowsItsRecursion)
{
    // The bound e of the Taylor remainder after each step of a block is at
    // least the proof's e' = 2|P1||P2| r^3 + |P2|^2 r^4 + 2 (|P0| + |P1| r +
    // |P2| r^2) e + e^2, exactly, from the bounds of the coefficients before
    // the step and the e before it (e = 0 before the block's second step),
    // wherever a finite e is carried on. Discs large enough that e^2 lies
    // well above the rounding of the other terms.
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int checked = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const double cReal = 1.2 * unit(random);
        const double cImag = 1.2 * unit(random);
        double mx = 1.2 * unit(random);
        double my = 1.2 * unit(random);
        const double r0 = std::ldexp(1.5 + 0.5 * unit(random), -3 - trial % 10);
        const CertificateBlockConstants constants = certificateBlockConstants(cReal, cImag);
        auto chunk = std::make_unique<OrbitChunk>();
        fillOrbitChunk(*chunk, mx, my, cReal, cImag);
        UpperBound radius{r0};
        UpperBound oneStep = radius;
        UpperBound remainder{0};
        UpperBound r2{0};
        UpperBound r3{0};
        UpperBound r4{0};
        const ChunkBounds bounds{.radius = &radius, .oneStep = &oneStep, .remainder = &remainder, .r2 = &r2,
                                 .r3 = &r3, .r4 = &r4, .chunk = *chunk, .constants = constants};
        for (int s = 0; s < certificateChunkSteps; ++s) {
            const int j = s % certificateBlockSteps;
            const double e = j <= 1 ? 0 : remainder.value;
            const Real r(radius.value);
            if (followRadii(1, bounds, s, s + 1) != s + 1) {
                break;  // the test failed
            }
            if (j == 0 || !(remainder.value < HUGE_VAL)) {
                continue;
            }
            const UpperBound modulus = modulusAbove(chunk->centreX[s], chunk->centreY[s]);
            const CoefficientBounds m = coefficientsBefore(*chunk, s, modulus, constants);
            const Real first(m.first.value);
            const Real second(m.second.value);
            const Real spread = Real(m.centre.value) + first * r + second * r * r;
            const Real exact = Real(2) * first * second * r * r * r + second * second * r * r * r * r +
                               Real(e) * (Real(2) * spread + Real(e));
            ASSERT_TRUE(atLeast(remainder.value, exact)) << "trial " << trial << " step " << s;
            checked += e > 0;
        }
    }
    EXPECT_GT(checked, 3000);
}

TEST(CertificateProof, RoomInACertifiedDiscIsBelowTheExactRoom)
{
    // roomInCertifiedDisc(m) = r' with D(m, r') inside a certified D(m', R):
    // r' <= R - |m - m'| exactly, that is R - r' >= 0 and (R - r')^2 >=
    // |m - m'|^2. States very near the centre (where R - |m - m'| rounds to R)
    // and spread over the disc.
    std::mt19937_64 random(25);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    int inside = 0;
    for (int trial = 0; trial < 400; ++trial) {
        auto interiors = std::make_unique<CertifiedInteriors>();
        startCertifiedInteriors(*interiors, -0.75, 0, 1 << 16, false);
        const double cx = unit(random) - 0.5;
        const double cy = unit(random) - 0.5;
        const double radius = 0.001 + 0.1 * unit(random);
        addCertifiedDisc(*interiors, cx, cy, radius);
        const double distance = radius * (trial % 2 == 0 ? 0x1p-60 * unit(random) : unit(random));
        const double a = angle(random);
        const double x = cx + distance * std::cos(a);
        const double y = cy + distance * std::sin(a);
        const double room = roomInCertifiedDisc(*interiors, x, y);
        if (room == 0) {
            continue;
        }
        ++inside;
        const Real left = Real(radius) - Real(room);
        const Real dx = Real(x) - Real(cx);
        const Real dy = Real(y) - Real(cy);
        ASSERT_TRUE(mpfr_sgn(left.get()) >= 0) << trial;
        ASSERT_TRUE(mpfr_cmp((left * left).get(), (dx * dx + dy * dy).get()) >= 0) << "trial " << trial;
    }
    EXPECT_GT(inside, 300);
}

}  // namespace
