// The proof room: everything a wrong line of which could cost a pixel. The
// upper-bound type (proof/bound.h), the balls' step bounds
// (proof/ball-steps.cpp), the shadowed discs' step bounds
// (proof/shadow-bounds.h), the blocks of a whole turn near parabolic roots
// (proof/parabolic-blocks.cpp), membership in the set of certified discs
// (proof/membership.cpp), and chaining (proof/chaining.cpp and
// proof/shadow-lanes.cpp). Each file holds its proof beside its code, and
// each bound has a test against exact arithmetic (MPFR) or the plain loop.
//
// Nothing here may change without its proof changing with it: not a
// constant, a rounding, a comparison or the order of two operations. The
// search for discs (certificate/search) may call anything here with any
// state, radius or plan: every result is sound for every argument, and what
// the search chooses can only cost time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "escape/certificate/interiors.h"
#include "escape/certificate/proof/ball-steps.h"
#include "escape/certificate/proof/bound.h"

// The working memory of the attempt under way, on a 64-byte boundary, with
// room for `bytes`, whatever the alignment of the set.
inline void* attemptMemoryOf(const CertifiedInteriors& interiors, size_t bytes)
{
    void* memory = interiors.attemptMemory;
    size_t space = sizeof interiors.attemptMemory;
    return std::align(64, bytes, memory, space);
}

// Membership (proof/membership.cpp).

// Starts an empty set of discs for the constant and the limit.
void startCertifiedInteriors(CertifiedInteriors& interiors, double cReal, double cImag, int32_t limit,
                             bool verify);

// Enters a disc in the set, as a certified one: called for the discs the
// attempts prove, and by tests that need a disc of their own.
void addCertifiedDisc(CertifiedInteriors& interiors, double x, double y, double radius);

// Whether the state (x, y) lies in a certified disc, proved with its own
// margin for the rounding of the distance.
bool inCertifiedDisc(const CertifiedInteriors& interiors, double x, double y);

// A radius, bounded from below, such that the disc of that radius around
// (x, y) lies wholly inside one certified disc; 0 when there is none.
double roomInCertifiedDisc(const CertifiedInteriors& interiors, double x, double y);

// The kernels ask about a state wherever their lanes stop, so near a cycle of
// period 2 or 4 a point may always be met on the side opposite the discs: the
// states this many steps ahead are asked about too.
constexpr int askAhead = 3;

// Whether the state (x, y) or one of its next `ahead` states lies in a
// certified disc, each reached through the plain loop's own test and step.
bool inCertifiedDiscSoon(const CertifiedInteriors& interiors, double x, double y, int ahead = askAhead);

// Chaining of the balls' discs (proof/chaining.cpp, 4. of the proof in
// proof/ball-steps.cpp). The live radii of an attempt, largest first, with
// their bounds `radius[0 .. count)` after the steps followed so far, whose
// centre is now (x, y), and the radii they started with, `initial`. Returns
// the index of the largest of them whose disc lies inside a certified disc,
// now or after one of the next `ahead` steps (each disc reached through its
// test, as a one-step disc), and sets `certified` to its starting radius;
// returns `count` and leaves `certified` alone when none does.
int chainToCertified(const CertifiedInteriors& interiors, const CertificateBlockConstants& constants, double x,
                     double y, const UpperBound* radius, const double* initial, int count, double& certified,
                     int ahead = askAhead);

// Chaining of an attempt's live radii radius[alive .. last), whose discs are
// centred on (x, y) now (chainToCertified): the largest that lies inside a
// certified disc sets `chained` to its starting radius, and only the larger
// ones are followed on (last moves to it). Returns how many live radii are
// larger than it, or -1 when none chained.
int chainLiveRadii(const CertifiedInteriors& interiors, const CertificateBlockConstants& constants, double x,
                   double y, const UpperBound* radius, const double* initial, int alive, int& last, double& chained,
                   int ahead = askAhead);

// Enters the disc of the largest radius an attempt certified around its
// state (x, y), by all its tests (`certified`) or by chaining (`chained`), in
// the set. Returns that radius, or 0 when both are 0.
double enterAttemptDisc(CertifiedInteriors& interiors, double x, double y, double certified, double chained);

// One balls' attempt (proof/ball-attempt.cpp): the state (x, y) it starts
// from, its centre orbit a chunk at a time, the radii it started with,
// largest first, and their bounds. radius[alive .. last) are still certified
// so far. Every bound is monotone in the radius, so a radius fails no later
// than any smaller one: the live radii are always the smallest ones.
struct BallAttempt {
    double x;
    double y;
    CertificateBlockConstants constants;
    double mx;  // the centre at the end of the chunk
    double my;
    OrbitChunk chunk;
    int64_t start;  // the step the chunk starts at
    double initial[certificateRadii];
    UpperBound radius[certificateRadii];  // at the start of the block
    // Per radius within a block: the one-step radius, the Taylor remainder
    // bound e, and the powers of the block's starting radius.
    UpperBound oneStep[certificateRadii];
    UpperBound remainder[certificateRadii];
    UpperBound r2[certificateRadii];
    UpperBound r3[certificateRadii];
    UpperBound r4[certificateRadii];
    int alive;
    int last;
    double certified;  // the largest radius that passed every test; 0: none
    double chained;    // the largest radius certified by chaining so far; 0: none
    // The steps' rounding bounded at each step's own modulus for small discs
    // (fillOrbitChunk); sound either way, it costs a little work a step.
    bool ownRounding;
};

// Starts an attempt around (x, y) with the radii `initial`, largest first,
// each > 0.
void startBallAttempt(BallAttempt& attempt, const CertifiedInteriors& interiors, double x, double y,
                      const double* initial);

// Moves the attempt's centre orbit on by a chunk and follows the live radii
// over its steps, up to the step at which every test of the limit has
// passed, if it comes in this chunk. True when the attempt is over: no
// radius is left, or every test has passed (then `certified` is the largest
// radius that passed them). Adds the steps followed, times one more than the
// radii followed, to `work`.
bool followBallChunk(BallAttempt& attempt, const CertifiedInteriors& interiors, double& work);

// Giving radii up, always sound: the largest live one (while another is
// left), or all but the `kept` largest live ones.
void dropLargestBallRadius(BallAttempt& attempt);
void keepBallRadii(BallAttempt& attempt, int kept);

// Chaining at the end of the chunk: the largest live radius whose disc lies
// inside a certified one is certified (`chained`), and only the larger ones
// are followed on. Returns how many live radii are larger than it (0: the
// largest live one chained), or -1 when none chained.
int chainBallAttempt(const CertifiedInteriors& interiors, BallAttempt& attempt);

// Enters the disc of the largest radius the attempt certified around its
// state, by all its tests or by chaining, in the set. Returns that radius,
// or 0.
double enterBallDisc(CertifiedInteriors& interiors, const BallAttempt& attempt);

// Shadowed discs (proof/shadow-bounds.h, proof/shadow-lanes.cpp): discs of
// states certified never to escape within the limit by a Taylor model of the
// whole orbit, in which every step's error is moved into the model's
// argument. They hold where the orbit neither escapes nor converges (a
// rotation domain, around a fixed point or cycle of multiplier of modulus 1),
// where the balls' one-step discs shrink to nothing. A disc they certify
// enters the same set as the others and decides points the same way.

// The largest order of the model, and the radii one attempt follows at once
// (one vector of lanes of the widest instruction set).
constexpr int shadowOrderMax = 24;
constexpr int shadowRadii = 8;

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
    int64_t narrowAfter;
};

struct ShadowOutcome {
    double radius;         // the largest radius certified; 0: none
    int64_t stepsFollowed; // steps followed until the attempt ended
    bool chained;          // the radius was certified by chaining
};

// Follows the discs of the plan and returns the largest radius whose disc is
// certified, with the steps of the widest instruction set the processor has.
// Nothing is entered in the set.
ShadowOutcome followShadowDiscs(const CertifiedInteriors& interiors, const ShadowPlan& plan);

// Follows the discs of the plan for the whole limit, whatever steps it asks
// for, and enters the disc of the largest radius certified in the set when
// that radius is at least `smallest`. Returns the outcome.
ShadowOutcome certifyShadowedDisc(CertifiedInteriors& interiors, ShadowPlan plan, double smallest);

// Whether those steps run in one vector of eight lanes (AVX-512, or a build
// for another processor) rather than in two halves of four.
bool shadowStepsInOneVector();
