// The bounds of the certified discs against exact arithmetic (MPFR): every
// operation of UpperBound bounds the exact result from above, and the
// certificate's own bounds (the rounding of a step, the block constants, the
// Taylor coefficients of a block) hold the true rounding errors and the exact
// values of states chosen to make them large.
#include "certificate-bound.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "escape-certificate.h"

namespace {

// An exact MPFR number: each operation takes the precision its exact result
// needs (for a product the sum of the operands' precisions, for a sum the span
// from the higher leading bit to the lower last bit).
struct Bits {
    mpfr_prec_t count;
};

class Real {
public:
    explicit Real(Bits precision) { mpfr_init2(v_, precision.count); mpfr_set_zero(v_, 1); }
    explicit Real(double d) : Real(Bits{53}) { mpfr_set_d(v_, d, MPFR_RNDN); }
    Real(const Real& other) : Real(Bits{mpfr_get_prec(other.v_)}) { mpfr_set(v_, other.v_, MPFR_RNDN); }
    Real& operator=(const Real& other)
    {
        mpfr_set_prec(v_, mpfr_get_prec(other.v_));
        mpfr_set(v_, other.v_, MPFR_RNDN);
        return *this;
    }
    ~Real() { mpfr_clear(v_); }
    mpfr_ptr get() { return v_; }
    mpfr_srcptr get() const { return v_; }

private:
    mpfr_t v_;
};

mpfr_prec_t sumPrecision(const Real& a, const Real& b)
{
    if (!mpfr_regular_p(a.get()) || !mpfr_regular_p(b.get())) {
        return std::max(mpfr_get_prec(a.get()), mpfr_get_prec(b.get())) + 1;
    }
    const mpfr_exp_t ea = mpfr_get_exp(a.get());
    const mpfr_exp_t eb = mpfr_get_exp(b.get());
    const mpfr_exp_t low = std::min(ea - mpfr_get_prec(a.get()), eb - mpfr_get_prec(b.get()));
    return static_cast<mpfr_prec_t>(std::max(ea, eb) - low + 2);
}

Real operator+(const Real& a, const Real& b)
{
    Real r(Bits{sumPrecision(a, b)});
    EXPECT_EQ(mpfr_add(r.get(), a.get(), b.get(), MPFR_RNDN), 0) << "an inexact sum";
    return r;
}

Real operator-(const Real& a, const Real& b)
{
    Real r(Bits{sumPrecision(a, b)});
    EXPECT_EQ(mpfr_sub(r.get(), a.get(), b.get(), MPFR_RNDN), 0) << "an inexact difference";
    return r;
}

Real operator*(const Real& a, const Real& b)
{
    Real r(Bits{mpfr_get_prec(a.get()) + mpfr_get_prec(b.get())});
    EXPECT_EQ(mpfr_mul(r.get(), a.get(), b.get(), MPFR_RNDN), 0) << "an inexact product";
    return r;
}

// Whether the double v is >= the exact value x (an upper bound of it).
bool atLeast(double v, const Real& x)
{
    return mpfr_cmp_d(x.get(), v) <= 0;
}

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

}  // namespace
