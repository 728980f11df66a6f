// Constants whose cycle of a given period has a chosen multiplier, for the
// tests and the fuzz target of rotation domains: for periods 1 and 2 by
// formula, for longer ones by Newton's method on the pair (c, z).
#pragma once

#include <cmath>
#include <complex>

namespace neutral {

using Complex = std::complex<double>;

// The centres of the cardioid's bulbs 1/3, 1/4 and 2/5, of periods 3, 4 and
// 5: constants whose cycle of that period passes through 0, of multiplier 0.
inline Complex bulbCentre(int period)
{
    const Complex centres[] = {Complex(-0.12256116687665362, 0.74486176661974424),
                               Complex(0.28227139076691387, 0.53006061757852553),
                               Complex(-0.50434017544, 0.56276576145)};
    return centres[period - 3];
}

// A constant c and a point z of its cycle of period `period`.
struct CycleConstant {
    Complex c;
    Complex z;
};

// The constant near `start` whose cycle of `period` through a point near
// `point` has the multiplier `lambda`: Newton's method on
// G(c, z) = (f^p(z) - z, (f^p)'(z) - lambda), with the partial derivatives
// carried along the orbit (a = (f^k)', b = d f^k / dc, and their own
// derivatives in z and c).
inline CycleConstant cycleConstant(Complex start, Complex point, int period, Complex lambda)
{
    Complex c = start;
    Complex z0 = point;
    for (int i = 0; i < 60; ++i) {
        Complex w = z0;
        Complex a = 1;
        Complex b = 0;
        Complex az = 0;
        Complex ac = 0;
        for (int k = 0; k < period; ++k) {
            const Complex nextAz = 2.0 * a * a + 2.0 * w * az;
            const Complex nextAc = 2.0 * b * a + 2.0 * w * ac;
            a = 2.0 * w * a;
            b = 2.0 * w * b + 1.0;
            az = nextAz;
            ac = nextAc;
            w = w * w + c;
        }
        const Complex g1 = w - z0;
        const Complex g2 = a - lambda;
        // [a - 1, b; az, ac] (dz, dc) = (g1, g2)
        const Complex det = (a - 1.0) * ac - b * az;
        const Complex dz = (g1 * ac - b * g2) / det;
        const Complex dc = ((a - 1.0) * g2 - az * g1) / det;
        z0 -= dz;
        c -= dc;
        if (std::abs(dz) + std::abs(dc) < 1e-17) {
            break;
        }
    }
    return {.c = c, .z = z0};
}

// The point near `near` of the cycle of `period` of c: Newton's method on
// f^p(z) - z.
inline Complex cyclePoint(Complex c, Complex near, int period)
{
    Complex z = near;
    for (int i = 0; i < 60; ++i) {
        Complex w = z;
        Complex a = 1;
        for (int k = 0; k < period; ++k) {
            a = 2.0 * w * a;
            w = w * w + c;
        }
        const Complex change = (w - z) / (a - 1.0);
        z -= change;
        if (std::abs(change) < 1e-17) {
            break;
        }
    }
    return z;
}

// The constant whose cycle of period 1 to 5 has the multiplier
// lambda = (1 + outward) e^(2 pi i t), with a point of that cycle: periods 1
// and 2 by formula (c = lambda/2 - lambda^2/4, the fixed point lambda/2; c =
// -1 + lambda/4, a root of z^2 + z + c + 1), the others from the centre of a
// bulb of the cardioid, the multiplier moved from 0 to lambda in 32 steps of
// Newton's method (the golden mean on period 3: about -0.18131893878402899 +
// 0.81967139055756766i, on the rabbit's 3-cycle).
inline CycleConstant neutralConstant(double t, int period, double outward)
{
    const Complex lambda = std::polar(1 + outward, 2 * M_PI * t);
    if (period == 1) {
        return {.c = lambda / 2.0 - lambda * lambda / 4.0, .z = lambda / 2.0};
    }
    if (period == 2) {
        const Complex c = -1.0 + lambda / 4.0;
        return {.c = c, .z = (-1.0 + std::sqrt(-3.0 - 4.0 * c)) / 2.0};
    }
    CycleConstant cycle{.c = bulbCentre(period), .z = 0};
    for (int k = 1; k <= 32; ++k) {
        cycle = cycleConstant(cycle.c, cycle.z, period, lambda * (k / 32.0));
    }
    return cycle;
}

}  // namespace neutral
