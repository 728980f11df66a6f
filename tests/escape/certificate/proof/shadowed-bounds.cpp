/*
 * Computes the proof's sums and errors exactly from doubles and rounds only at the end, once down
 * and once up. Each public function clears MPFR's inexact flag, builds its value from Complex
 * numbers and passes it to modulusOf, which checks the flag before its square root rounds. The
 * flag is shared state, so sumOfModuli, whose additions may round, has to come after the last
 * modulus.
 */
#include "escape/certificate/proof/shadowed-bounds.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstddef>
#include <vector>

#include "escape/certificate/proof/exact-real.h"
#include "escape/reference.h"

namespace {

// The precision of the roots and sums of enclosures: every exact value
// they start from has at most a few thousand significant bits.
constexpr mpfr_prec_t wide = 8192;

struct Complex {
    Real x;
    Real y;
};

Complex operator+(const Complex& a, const Complex& b)
{
    return {a.x + b.x, a.y + b.y};
}

Complex operator-(const Complex& a, const Complex& b)
{
    return {a.x - b.x, a.y - b.y};
}

// The parts widen instead of rounding: with factors made of doubles each partial product has 106
// bits, and the sum of two such products with equal exponents gets 108.
Complex operator*(const Complex& a, const Complex& b)
{
    return {a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x};
}

Complex complexOf(double x, double y)
{
    return {Real(x), Real(y)};
}

// Starts a computation that must be exact up to the final square root.
void startExact()
{
    // The flag is sticky: a rounding left over from an earlier enclosure would otherwise be
    // reported as an error of this one.
    mpfr_clear_inexflag();
}

void expectExact()
{
    EXPECT_FALSE(mpfr_inexflag_p()) << "the oracle's arithmetic was not exact: widen it";
}

// |a|, rounded down and up to doubles (the square root rounded each way).
Enclosure modulusOf(const Complex& a)
{
    // The flag is checked here, after the squares and their sum, so it covers every operation
    // since it was last cleared. With several terms, each call clears it for the next, and each
    // term is checked on its own.
    const Real squared = a.x * a.x + a.y * a.y;
    expectExact();
    mpfr_t root;
    mpfr_init2(root, wide);
    Enclosure e{};
    // Root and conversion round the same way, so the two errors cannot cancel across the exact
    // value. For 3 + 4i both ends are 5; for 1 + i they are the doubles on either side of sqrt 2.
    mpfr_sqrt(root, squared.get(), MPFR_RNDD);
    e.below = mpfr_get_d(root, MPFR_RNDD);
    mpfr_sqrt(root, squared.get(), MPFR_RNDU);
    e.above = mpfr_get_d(root, MPFR_RNDU);
    mpfr_clear(root);
    mpfr_clear_inexflag();  // the root's rounding is allowed, and directed
    return e;
}

Enclosure sumOfModuli(const Enclosure* terms, int count)
{
    // The terms' enclosures summed with directed rounding.
    mpfr_t below;
    mpfr_t above;
    mpfr_init2(below, wide);
    mpfr_init2(above, wide);
    // A new MPFR number is NaN and would stay NaN through the additions. From zero, a count of 0
    // gives the enclosure [0, 0].
    mpfr_set_zero(below, 1);
    mpfr_set_zero(above, 1);
    for (int k = 0; k < count; ++k) {
        mpfr_add_d(below, below, terms[k].below, MPFR_RNDD);
        mpfr_add_d(above, above, terms[k].above, MPFR_RNDU);
    }
    const Enclosure e{.below = mpfr_get_d(below, MPFR_RNDD), .above = mpfr_get_d(above, MPFR_RNDU)};
    mpfr_clear(below);
    mpfr_clear(above);
    return e;
}

// |a| rho^k as an enclosure, rho^k exact.
Enclosure scaledModulus(const Complex& a, const Real& power)
{
    // Scaling before taking the modulus keeps the product exact; it equals |a| rho^k because the
    // power is not negative for rho >= 0.
    return modulusOf(Complex{a.x * power, a.y * power});
}

}  // namespace

Enclosure truncatedPart(const double* qx, const double* qy, int order, double x, double y)
{
    startExact();
    const Complex point = complexOf(x, y);
    // powers[k] = x^k, k = 0 .. 2N.
    std::vector<Complex> powers;
    powers.push_back(complexOf(1, 0));
    for (int k = 1; k <= 2 * order; ++k) {
        powers.push_back(powers.back() * point);
    }
    Complex h = complexOf(0, 0);
    for (int i = 1; i <= order; ++i) {
        // Starting j at N + 1 - i keeps just the pairs with i + j > N. For N = 3 these are (1,3),
        // (2,2), (2,3), (3,1), (3,2) and (3,3), with powers 4 to 6.
        for (int j = order + 1 - i; j <= order; ++j) {
            h = h + complexOf(qx[i], qy[i]) * complexOf(qx[j], qy[j]) * powers[static_cast<size_t>(i + j)];
        }
    }
    return modulusOf(h);
}

Enclosure modelSum(const double* qx, const double* qy, int order, double rho)
{
    startExact();
    std::vector<Enclosure> terms;
    Real power(1.0);
    for (int k = 1; k <= order; ++k) {
        power = power * Real(rho);
        terms.push_back(scaledModulus(complexOf(qx[k], qy[k]), power));
    }
    return sumOfModuli(terms.data(), order);
}

Enclosure updateRounding(double mx, double my, const double* qx, const double* qy, const double* nextQx,
                         const double* nextQy, int order, double rho)
{
    startExact();
    // Doubling a double is exact unless it overflows, so this may be done before the conversion.
    const Complex twiceCentre = complexOf(2 * mx, 2 * my);
    std::vector<Enclosure> terms;
    Real power(1.0);
    for (int k = 1; k <= order; ++k) {
        Complex s = twiceCentre * complexOf(qx[k], qy[k]);
        // Ordered pairs, so each mixed product counts twice: k = 3 adds Q_1 Q_2 and Q_2 Q_1, and k
        // = 1 adds none.
        for (int i = 1; i < k; ++i) {
            s = s + complexOf(qx[i], qy[i]) * complexOf(qx[k - i], qy[k - i]);
        }
        power = power * Real(rho);
        terms.push_back(scaledModulus(complexOf(nextQx[k], nextQy[k]) - s, power));
    }
    return sumOfModuli(terms.data(), order);
}

Enclosure derivativeModulus(const double* qx, const double* qy, int order, double x, double y)
{
    startExact();
    const Complex point = complexOf(x, y);
    Complex power = complexOf(1, 0);
    Complex sum = complexOf(0, 0);
    for (int k = 1; k <= order; ++k) {
        // The power is raised after its use, so term k has x^(k-1); at x = 0 only Q_1 is left.
        sum = sum + complexOf(k, 0) * complexOf(qx[k], qy[k]) * power;
        power = power * point;
    }
    return modulusOf(sum);
}

Enclosure stepError(double cReal, double cImag, double wx, double wy, double mx, double my)
{
    startExact();
    // plainStep overwrites its state, and w and m are still needed below, so it works on copies.
    // Its squares are taken in double, which makes their rounding part of the error measured.
    double fwx = wx;
    double fwy = wy;
    plainStep(fwx, fwy, wx * wx, wy * wy, cReal, cImag);
    double fmx = mx;
    double fmy = my;
    plainStep(fmx, fmy, mx * mx, my * my, cReal, cImag);
    const Complex m = complexOf(mx, my);
    const Complex d = complexOf(wx, wy) - m;
    // Without rounding, F(w) - F(m) = w^2 - m^2 = 2 m d + d^2, as c cancels: m = 1 and w = 1.5
    // give 1 + 0.25 = 2.25 - 1. What remains after subtracting this is the rounding of the two
    // steps.
    const Complex linear = complexOf(2, 0) * m * d + d * d;
    return modulusOf(complexOf(fwx, fwy) - complexOf(fmx, fmy) - linear);
}
