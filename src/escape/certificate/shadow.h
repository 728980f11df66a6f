// Shadowed discs: discs of states certified never to escape within the limit
// by a Taylor model of the whole orbit, in which every step's error is moved
// into the model's argument. They hold where the orbit neither escapes nor
// converges (a rotation domain, around a fixed point or cycle of multiplier
// of modulus 1), where the one-step discs of certificate/follow.cpp shrink to
// nothing. The proof is in certificate/shadow.cpp, beside the code; a disc it
// certifies enters the same set as the others and decides points the same way.
// Internal to the certificates: the kernels never include it.
#pragma once

#include <cstdint>

#include "escape/certificate/interiors.h"

// The largest order of the model, and the radii one attempt follows at once
// (one vector of lanes of the widest instruction set).
constexpr int shadowOrderMax = 24;
constexpr int shadowRadii = 8;

// Which terms of the bound of one step are counted. All of them, always,
// except in the tests that show each one is needed.
struct ShadowBoundTerms {
    bool truncation = true;           // the terms of degree above the order
    bool coefficientRounding = true;  // the rounding of the coefficients' update
    double stepErrorScale = 1;        // times the rounding error of the plain step
};

// One attempt: discs of the radii around the state (x, y), each with a model
// of the order, followed for `steps` tests of the plain loop (the limit), or
// until the largest disc still certified lies inside a certified disc of the
// set (looked for every chainEvery steps; 0: never). Once narrowAfter steps
// are followed (looked at every chainEvery steps; 0: never), only the four
// largest radii still certified are followed on: the radii that fail do so
// mostly early, and four lanes cost less than eight where the widest vector
// holds four.
struct ShadowPlan {
    double x;
    double y;
    int order;                   // 1 .. shadowOrderMax
    double radii[shadowRadii];   // each at most 1/2, any order; 0 leaves a lane unused
    int64_t steps;
    int64_t chainEvery;
    ShadowBoundTerms terms;
    int64_t narrowAfter;
};

struct ShadowOutcome {
    double radius;         // the largest radius certified; 0: none
    int64_t stepsFollowed; // steps followed until the attempt ended
    bool chained;          // the radius was certified by chaining
};

// Follows the discs of the plan and returns the largest radius whose disc is
// certified. Nothing is entered in the set.
ShadowOutcome followShadowDiscs(const CertifiedInteriors& interiors, const ShadowPlan& plan);

// The ways the steps can run: on x86-64 in one eight-lane vector (AVX-512),
// in two halves of four (AVX2), or in halves with the base instruction set;
// elsewhere in one eight-lane vector. Every way computes the same doubles.
// followShadowDiscs runs the widest one the processor has; the tests run each
// one it has.
enum class ShadowLanes { widest, wide, halves, base };
bool shadowLanesAvailable(ShadowLanes lanes);
ShadowOutcome followShadowDiscs(const CertifiedInteriors& interiors, const ShadowPlan& plan, ShadowLanes lanes);

// About how many lane-iterations of the widest kernel one step of an attempt
// costs on this processor (at order 16, eight lanes for 2^20 steps and four
// after), for the budget of the attempts.
double shadowStepWork();

// The bounds of one step of one disc, laid out for the tests of the proof:
// from the computed centre (mx, my) and coefficients q[1..order] at some step,
// and the radius rho of the model's domain, the bounds that the step takes.
struct ShadowStepBounds {
    double sum;          // sum_k A_k, A_k >= |Q_k| rho^k
    double truncation;   // H
    double rounding;     // V
    double stepError;    // 2 eta (times the scale)
    double nextQx[shadowOrderMax + 1];  // the updated coefficients
    double nextQy[shadowOrderMax + 1];
    double derivativeBelow;  // mu, below |T'(x)| on |x| <= rho after the step
};
ShadowStepBounds shadowStepBounds(double cReal, double cImag, double mx, double my, const double* qx,
                                  const double* qy, int order, double rho, const ShadowBoundTerms& terms);
