// The balls' step bounds: following a disc of states with the bounds of the
// proof in proof/ball-steps.cpp, which the attempts (search/balls.cpp) and
// the tests of the bounds use. Internal to the certificates: the kernels
// never include it.
#pragma once

#include <cstdint>

#include "escape/certificate/proof/bound.h"

// The largest modulus R = |m| + r a disc may reach at any step: every state
// of it then passes the plain loop's test, since fl(fl(x^2) + fl(y^2)) <=
// (1 + u)^2 R^2 < 4 (u = 2^-53).
constexpr double certifiedModulusMax = 1.999;

// Steps of a block bounded through f^4, and of a chunk: the centre orbit and
// the Taylor coefficients of a chunk are computed first, in the plain loop's
// arithmetic, and then the bounds are taken over them.
constexpr int certificateBlockSteps = 4;
constexpr int certificateChunkSteps = 64;

// The bounds every block of four steps shares, for a constant c: the rounding
// error eta of one step of a state with |z| <= certifiedModulusMax, and 2 eta;
// the rounding error eps_j of j steps of the centre orbit; the error radii of
// the computed Taylor coefficients P1 and P2 after j steps of a block.
struct CertificateBlockConstants {
    UpperBound eta;
    UpperBound twiceEta;
    UpperBound epsAfter[certificateBlockSteps + 1];
    UpperBound coefficientRad1[certificateBlockSteps + 1];
    UpperBound coefficientRad2[certificateBlockSteps + 1];
};
CertificateBlockConstants certificateBlockConstants(double cReal, double cImag);

// The exact constants of the proof's rounding bound eta: u = 2^-53, the
// underflow term, and 5.0001 above 5 + 4u + u^2.
constexpr double certificateUnitRoundoff = 0x1p-53;
constexpr double certificateUnderflowError = 0x1p-1070;
constexpr double certificateEtaFactor = 5.0001;

// eta(R) = u (5.0001 R^2 + |cReal| + |cImag|) + 2^-1070 of the proof, given
// R and |cReal| + |cImag| bounded from above. (Here, with the two below, so
// that the steps of every attempt build them in.)
inline UpperBound etaAbove(UpperBound bigR, UpperBound cAbove)
{
    return (exactly(certificateEtaFactor) * (bigR * bigR) + cAbove) * exactly(certificateUnitRoundoff) +
           exactly(certificateUnderflowError);
}
// |x| + |y|: a cheap bound of a complex modulus.
inline UpperBound sumAbove(double x, double y)
{
    return magnitudeOf(x) + magnitudeOf(y);
}
// The modulus of (x, y), sqrt(|x| |x| + |y| |y|).
inline UpperBound modulusAbove(double x, double y)
{
    return sqrt(magnitudeOf(x) * magnitudeOf(x) + magnitudeOf(y) * magnitudeOf(y));
}
// A disc's radius after one step from a centre of modulus |m|, given 2|m|
// bounded from above: r (2|m| + r) + 2 eta = 2|m| r + r^2 + 2 eta.
UpperBound oneStepRadius(UpperBound r, UpperBound twiceModulus, UpperBound twiceEta);

// The computed Taylor coefficients P1 and P2 of a block at one step.
struct TaylorCoefficients {
    double p1x;
    double p1y;
    double p2x;
    double p2y;
};
// Those of the next step from the centre (mx, my), in doubles:
// P1' = 2 m P1 and P2' = P1^2 + 2 m P2.
TaylorCoefficients nextTaylorCoefficients(const TaylorCoefficients& p, double mx, double my);

// A chunk of the centre orbit: the centre states and the computed Taylor
// coefficients P1, P2 before each step, and the moduli of P1, P2 at the end
// of each block.
struct OrbitChunk {
    double centreX[certificateChunkSteps + 1];
    double centreY[certificateChunkSteps + 1];
    double p1x[certificateChunkSteps];
    double p1y[certificateChunkSteps];
    double p2x[certificateChunkSteps];
    double p2y[certificateChunkSteps];
    UpperBound endP1[certificateChunkSteps / certificateBlockSteps];
    UpperBound endP2[certificateChunkSteps / certificateBlockSteps];
    // With ownRounding, 2 eta(R) before each step for the discs of radius at
    // most nearDiscRadius: R^2 <= |m|^2 + 4 nearDiscRadius + nearDiscRadius^2;
    // the steps then take it where it holds, and eta(1.999) elsewhere.
    bool ownRounding;
    UpperBound nearTwiceEta[certificateChunkSteps];
};

// Discs of at most this radius take the rounding bound of their own step in
// the one-step radius (proof/ball-steps.cpp, 3.).
constexpr double nearDiscRadius = 0x1p-8;

// The next chunk of the orbit from (mx, my), which it moves on to the end;
// with ownRounding, also each step's rounding bound for small discs.
void fillOrbitChunk(OrbitChunk& chunk, double& mx, double& my, double cReal, double cImag, bool ownRounding = true);

// The bounds of the coefficients before step s of a chunk, for every state
// of the block's disc: |P0| <= centre (the exact orbit is within eps_j of the
// computed centre), |P1| <= first and |P2| <= second (within their radii of
// the computed values), at step j = s mod 4 of the block. modulus bounds the
// computed centre's.
struct CoefficientBounds {
    UpperBound centre;
    UpperBound first;
    UpperBound second;
};
CoefficientBounds coefficientsBefore(const OrbitChunk& chunk, int s, UpperBound modulus,
                                     const CertificateBlockConstants& constants);

// |P1_4| <= first and |P2_4| <= second at the end of the block-th block of a
// chunk: the computed moduli and the radii after four steps.
struct BlockEndBounds {
    UpperBound first;
    UpperBound second;
};
BlockEndBounds coefficientsAfter(const OrbitChunk& chunk, int block, const CertificateBlockConstants& constants);

// What the steps of a chunk read and write: the bounds of the live radii
// (from the largest live one on), and the chunk's centre orbit and Taylor
// coefficients.
struct ChunkBounds {
    UpperBound* radius;     // at the start of the block
    UpperBound* oneStep;    // the one-step radius now
    UpperBound* remainder;  // the bound e of the Taylor remainder now
    UpperBound* r2;         // powers of the radius at the start of the block
    UpperBound* r3;
    UpperBound* r4;
    const OrbitChunk& chunk;
    const CertificateBlockConstants& constants;
};

// Follows the `width` live radii (1 .. certificateRadii) over steps from ..
// to-1 of the chunk, each step's test first. Returns the step at which the
// largest of them failed its test, or `to`. The radii are those at the end of
// the last step followed.
int followRadii(int width, const ChunkBounds& bounds, int from, int to);
