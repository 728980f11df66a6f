// Exact arithmetic (MPFR) for the tests of the shadowed discs' bounds
// (certificate/shadow.cpp): the quantities the proof bounds, computed exactly
// from the doubles the model holds, each returned as an enclosure, two
// doubles below and above the exact value.
#pragma once

// below <= exact <= above.
struct Enclosure {
    double below;
    double above;
};

// |h(x)|, h(x) = sum_{i+j>N} Q_i Q_j x^(i+j) over 1 <= i, j <= N = order: the
// part of 2 m T(x) + T(x)^2 above the model's order, at the point x. Q_k is
// (qx[k], qy[k]), k = 1 .. order.
Enclosure truncatedPart(const double* qx, const double* qy, int order, double x, double y);

// sum_k |Q_k| rho^k.
Enclosure modelSum(const double* qx, const double* qy, int order, double rho);

// sum_k |nu_k| rho^k, nu_k = Q'_k - s_k: the rounding of the coefficients'
// update, where s_k = 2 m Q_k + sum_{i+j=k} Q_i Q_j exactly, from the centre
// m and the coefficients Q, and Q' the computed ones.
Enclosure updateRounding(double mx, double my, const double* qx, const double* qy, const double* nextQx,
                         const double* nextQy, int order, double rho);

// |T'(x)| = |sum_k k Q_k x^(k-1)|.
Enclosure derivativeModulus(const double* qx, const double* qy, int order, double x, double y);

// The error of one step of the plain loop for the pair w, m:
// |F(w) - F(m) - (2 m d + d^2)|, d = w - m exactly, F computed by plainStep.
Enclosure stepError(double cReal, double cImag, double wx, double wy, double mx, double my);
