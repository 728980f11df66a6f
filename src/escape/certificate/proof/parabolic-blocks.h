// Discs followed by blocks of a cycle's whole rotation: near a parabolic
// cycle of period n whose multiplier is a primitive q-th root of unity, f^(qn)
// is tangent to the identity and contracts the basin's discs, however slowly,
// while no shorter block does. The proof is at the top of
// proof/parabolic-blocks.cpp, beside the code; the attempts that use it are
// chosen in search/parabolic-attempts.cpp.
#pragma once

#include <cstdint>

#include "escape/certificate/interiors.h"
#include "escape/certificate/proof/ball-steps.h"
#include "escape/certificate/proof/bound.h"

// The longest block followed at once.
constexpr int parabolicBlockMax = 32;

// One block of the centre orbit from a state m (a double), shared by every
// radius: before step j = 0 .. steps, the computed centre m_j and bounds of
// its modulus, of the exact coefficients P1_j, P2_j, P3_j of the Taylor
// expansion f^j(m + d) = f^j(m) + P1_j d + P2_j d^2 + P3_j d^3 + E_j(d), and
// of the rounding |F^j(m) - f^j(m)| of the centre's own steps.
struct ParabolicBlock {
    int steps;
    int order;  // 2: P3 is not kept (third is 0), and E_j holds the cubic term
    double centreX[parabolicBlockMax + 1];
    double centreY[parabolicBlockMax + 1];
    UpperBound modulus[parabolicBlockMax + 1];
    UpperBound first[parabolicBlockMax + 1];
    UpperBound second[parabolicBlockMax + 1];
    UpperBound third[parabolicBlockMax + 1];
    UpperBound centreRounding[parabolicBlockMax + 1];
};

// The block of `steps` (1 .. parabolicBlockMax) steps from (mx, my), its
// expansion kept to the `order` (2 or 3).
void fillParabolicBlock(ParabolicBlock& block, double mx, double my, int steps, int order, double cReal,
                        double cImag);

// Follows the discs D(m, radius[i]), i = 0 .. count-1, largest first, over
// the block, each step's test first, the test taken for the largest disc
// still alive: returns how many of the largest ones failed a test (count:
// all did); the others, from that index on, pass every test of the block,
// and their bounds after the block are in `after`. cAbove bounds
// |cReal| + |cImag|.
int followParabolicDiscs(const ParabolicBlock& block, UpperBound cAbove, const UpperBound* radius, int count,
                         UpperBound* after);

// One attempt: discs of the radii `initial` around (x, y), followed a block
// of blockSteps steps at a time. radius[alive .. last) are still certified
// so far; every bound is monotone in the radius, so these are the smallest.
struct ParabolicAttempt {
    double x;
    double y;
    int blockSteps;
    int order;
    CertificateBlockConstants constants;  // for chaining's one-step discs
    double mx;  // the centre at the start of the next block
    double my;
    int64_t followed;  // steps whose tests passed so far
    double initial[certificateRadii];
    UpperBound radius[certificateRadii];
    int alive;
    int last;
    double certified;  // the largest radius that passed every test; 0: none
    double chained;    // the largest radius certified by chaining; 0: none
    ParabolicBlock block;
};

// Starts an attempt around (x, y) with the radii `initial`, largest first,
// each > 0, and blocks of blockSteps (1 .. parabolicBlockMax) steps expanded
// to the order (2 or 3).
void startParabolicAttempt(ParabolicAttempt& attempt, const CertifiedInteriors& interiors, double x, double y,
                           const double* initial, int blockSteps, int order);

// Follows the live radii over the next block (or what is left of the limit's
// tests). True when the attempt is over: no radius is left, or every test
// has passed (`certified` is then the largest radius that passed them).
// Adds the steps followed, times one more than the radii followed, to `work`.
bool followParabolicBlock(ParabolicAttempt& attempt, const CertifiedInteriors& interiors, double& work);

// Giving radii up, always sound: all but the `kept` largest live ones, or
// the largest live one while another is left.
void keepParabolicRadii(ParabolicAttempt& attempt, int kept);
void dropLargestParabolicRadius(ParabolicAttempt& attempt);

// Chaining at the start of a block: the largest live radius whose disc lies
// inside a certified disc, now or within the block's steps (one-step discs),
// is certified (`chained`), and only the larger ones are followed on.
// Returns how many live radii are larger than it, or -1 when none chained.
int chainParabolicAttempt(const CertifiedInteriors& interiors, ParabolicAttempt& attempt);

// Enters the disc of the largest radius certified around the attempt's state
// in the set; returns it, or 0.
double enterParabolicDisc(CertifiedInteriors& interiors, const ParabolicAttempt& attempt);
