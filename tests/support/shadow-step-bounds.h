// The tests' entry to one step of a shadowed disc: the bounds the step takes,
// computed by the very code the attempts run (the helpers of
// certificate/proof/shadow-bounds.h, in halves), so that each can be checked
// against exact arithmetic.
#pragma once

#include "escape/certificate/proof/proof.h"

// Which terms of the bound of one step are counted: all of them, except in
// the tests that show each one is needed.
struct ShadowBoundTerms {
    bool truncation = true;           // the terms of degree above the order
    bool coefficientRounding = true;  // the rounding of the coefficients' update
    double stepErrorScale = 1;        // times the rounding error of the plain step
};

// From the computed centre (mx, my) and coefficients q[1..order] at some
// step, a disc of radius r in the domain |x| <= rho whose argument has moved
// by zeta so far: the bounds the step takes.
struct ShadowStepBounds {
    double power[shadowOrderMax + 1];  // >= rho^k
    double slope[shadowOrderMax + 1];  // >= k rho^(k-1)
    double curvature;                  // >= 33 N (N-1) / rho^2
    double modulus[shadowOrderMax + 1];  // >= |Q_k|
    double firstBelow;                 // <= |Q_1|
    double a[shadowOrderMax + 1];      // A_k >= |Q_k| rho^k
    double sum;                        // S >= sum_k A_k
    double centre;                     // >= |m|
    bool passesTest;                   // the test of 1.: |m| + S <= 1.999
    double truncation;                 // H
    double rounding;                   // V
    double stepError;                  // 2 eta (times the scale)
    double roundingFactor;             // >= 2 gamma_(N+3), 0 without that term
    double tau;                        // H + V + 2 eta
    double nextQx[shadowOrderMax + 1];  // the updated coefficients
    double nextQy[shadowOrderMax + 1];
    double nextMx;                     // the centre after the step
    double nextMy;
    double nextModulus[shadowOrderMax + 1];  // >= |Q'_k|
    double nextSum;                    // S' >= sum_k A'_k
    double nextFirstBelow;             // <= |Q'_1|
    double derivativeBelow;            // mu, below |T'(x)| on |x| <= rho after the step
    double pulled;                     // >= (1 + 2^-6) tau
    double kappa;                      // >= pulled / mu
    double bend;                       // >= kappa M, M from S' and the curvature
    double zeta;                       // >= zeta + kappa
    double reach;                      // >= r + zeta'
    bool stillCertified;               // the pull-back's checks passed
};

ShadowStepBounds shadowStepBounds(double cReal, double cImag, double mx, double my, const double* qx,
                                  const double* qy, int order, double rho, const ShadowBoundTerms& terms = {},
                                  double radius = -1, double zeta = 0);
