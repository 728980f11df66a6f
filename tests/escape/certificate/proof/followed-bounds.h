// Views of the bounds that follow a disc (certificate/follow.h), for the
// tests of the bounds themselves: the same code the attempts run, its
// results laid out for comparison with exact arithmetic.
#pragma once

#include <cstdint>

#include "escape/certificate/proof/ball-steps.h"
#include "escape/certificate/interiors.h"

// The radius that an attempt's bounds give the disc D(x, y, r) after `steps`
// steps (a multiple of four), its centre moved by the plain loop; infinity
// when the disc fails a test on the way.
double radiusAfterSteps(const CertifiedInteriors& interiors, double x, double y, double r, int64_t steps);

// The bound eta(R) of the rounding error of one step of any state with
// |z| <= modulus, for the constant c.
double certificateStepError(double modulus, double cReal, double cImag);

// One block of four steps from the state (x, y): the centre and the Taylor
// coefficients P1, P2 as computed before each step and after the block, and
// the bounds the block takes of the exact ones (those of the exact orbit of
// (x, y)): |P0_j| <= centre[j], |P1_j| <= first[j], |P2_j| <= second[j]
// before step j, and first[4], second[4] bound |P1_4|, |P2_4| after the
// block.
struct CertificateBlockBounds {
    double centreX[certificateBlockSteps + 1];
    double centreY[certificateBlockSteps + 1];
    double p1x[certificateBlockSteps + 1];
    double p1y[certificateBlockSteps + 1];
    double p2x[certificateBlockSteps + 1];
    double p2y[certificateBlockSteps + 1];
    double centre[certificateBlockSteps];
    double first[certificateBlockSteps + 1];
    double second[certificateBlockSteps + 1];
};
CertificateBlockBounds certificateBlockBounds(double cReal, double cImag, double x, double y);
