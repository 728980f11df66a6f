// Exact real numbers for the oracle tests of the certificates' bounds, from
// MPFR (a test dependency only): every sum, difference and product of doubles
// and of such numbers is exact, each operation taking the precision its
// result needs, and a test fails where one is not.
#pragma once

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>

// An exact MPFR number: each operation takes the precision its exact result
// needs (for a product the sum of the operands' precisions, for a sum the span
// from the higher leading bit to the lower last bit).
struct Bits {
    mpfr_prec_t count;
};

class Real {
public:
    Real() : Real(Bits{53}) {}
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

inline mpfr_prec_t sumPrecision(const Real& a, const Real& b)
{
    if (!mpfr_regular_p(a.get()) || !mpfr_regular_p(b.get())) {
        return std::max(mpfr_get_prec(a.get()), mpfr_get_prec(b.get())) + 1;
    }
    const mpfr_exp_t ea = mpfr_get_exp(a.get());
    const mpfr_exp_t eb = mpfr_get_exp(b.get());
    const mpfr_exp_t low = std::min(ea - mpfr_get_prec(a.get()), eb - mpfr_get_prec(b.get()));
    return static_cast<mpfr_prec_t>(std::max(ea, eb) - low + 2);
}

inline Real operator+(const Real& a, const Real& b)
{
    Real r(Bits{sumPrecision(a, b)});
    EXPECT_EQ(mpfr_add(r.get(), a.get(), b.get(), MPFR_RNDN), 0) << "an inexact sum";
    return r;
}

inline Real operator-(const Real& a, const Real& b)
{
    Real r(Bits{sumPrecision(a, b)});
    EXPECT_EQ(mpfr_sub(r.get(), a.get(), b.get(), MPFR_RNDN), 0) << "an inexact difference";
    return r;
}

inline Real operator*(const Real& a, const Real& b)
{
    Real r(Bits{mpfr_get_prec(a.get()) + mpfr_get_prec(b.get())});
    EXPECT_EQ(mpfr_mul(r.get(), a.get(), b.get(), MPFR_RNDN), 0) << "an inexact product";
    return r;
}

// Whether the double v is >= the exact value x (an upper bound of it).
inline bool atLeast(double v, const Real& x)
{
    return mpfr_cmp_d(x.get(), v) <= 0;
}

// Whether the double v is <= the exact value x (a lower bound of it).
inline bool atMost(double v, const Real& x)
{
    return mpfr_cmp_d(x.get(), v) >= 0;
}

// Whether x >= 0.
inline bool nonNegative(const Real& x)
{
    return mpfr_sgn(x.get()) >= 0;
}
