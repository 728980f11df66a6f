// Certified interiors: discs of states proved never to escape within the
// iteration limit, with the plain loop's own rounded arithmetic. A point whose
// orbit enters such a disc, at any iteration, is decided without running on:
// it never escapes, exactly as the plain loop would find after running it to
// the limit. The proof is in certificate/follow.cpp, beside the code.
//
// Plain code, built without wide instruction-set flags; the kernels call it
// through the functions declared in escape/job.h, and their first phase reads
// the discs themselves from these plain records.
#pragma once

#include <cstdint>

#include "certificate/bound.h"
#include "escape/job.h"

// A disc D(x, y, radius) of states certified for the whole limit, the square
// of its radius rounded down, for the membership test, and the half side of a
// square inside it: a state with |fl(x' - x)| < squareHalfSide and
// |fl(y' - y)| < squareHalfSide lies in the disc (the proof is beside
// addCertifiedDisc). The kernels test that in vector registers.
struct CertifiedDisc {
    double x;
    double y;
    double radius;
    double radiusSquaredBelow;
    double squareHalfSide;
};

// The radii one attempt follows at once, largest first, each an eighth of the
// one before.
constexpr int certificateRadii = 10;
// Discs kept at most, and the cells of the grid that finds them.
constexpr int32_t certifiedDiscsMax = 1024;
constexpr int32_t certificateBuckets = 4096;  // a power of 2
constexpr int32_t certificateCellsMax = 4 * certifiedDiscsMax;

// The first phase asks at most this many of the first discs about its live
// points (the kernels test them in vector registers), and offers states for
// discs of their own while there are fewer.
constexpr int32_t firstPhaseDiscsMax = 6;
// Each of those discs is on trial while the first phase has asked it about
// fewer than this many points (recordFirstPhaseTrial).
constexpr int64_t firstPhaseTrialPoints = int64_t{1} << 16;

// The certified discs of one view, with a grid hash over radius classes: a
// disc of radius in [2^e, 2^(e+1)) is entered in every cell of side 2^(e+2)
// it overlaps (at most four), so a state is looked up in one cell per class
// that has discs. Fixed in size: nothing is allocated during the computation.
struct CertifiedInteriors {
    double cReal;
    double cImag;
    int32_t limit;
    bool verify;  // check every decided point with the plain loop

    int32_t discCount;
    CertifiedDisc discs[certifiedDiscsMax];
    uint64_t classes[2];  // bit e + 96 set when a disc of class e exists
    int32_t bucketHead[certificateBuckets];  // first cell entry, or -1
    int32_t cellCount;
    int32_t cellDisc[certificateCellsMax];
    int32_t cellNext[certificateCellsMax];

    // The cost of the attempts so far, and the iterations that decided points
    // were spared, in units of one lane-iteration of the kernels.
    double workSpent;
    double workSaved;
    double largestCertified;  // the largest radius certified so far
    int64_t attempts;
    int64_t failedAttempts;
    int64_t decided;  // points decided by a disc

    // The first phase's trial of each of the first discs: of the live points
    // it asked the disc about, those the disc decided that no disc asked
    // before it held. A disc that decides too few of the first points it is
    // asked about is asked no more (recordFirstPhaseTrial).
    int64_t firstPhaseAsked[firstPhaseDiscsMax];
    int64_t firstPhaseDecided[firstPhaseDiscsMax];
    bool firstPhaseRetired[firstPhaseDiscsMax];
};

// Starts an empty set of discs for the constant and the limit.
void startCertifiedInteriors(CertifiedInteriors& interiors, double cReal, double cImag, int32_t limit,
                             bool verify);

// Whether the state (x, y) lies in a certified disc, proved with its own
// margin for the rounding of the distance.
bool inCertifiedDisc(const CertifiedInteriors& interiors, double x, double y);

// A radius, bounded from below, such that the disc of that radius around
// (x, y) lies wholly inside one certified disc; 0 when there is none.
double roomInCertifiedDisc(const CertifiedInteriors& interiors, double x, double y);

// Enters a disc in the set, as a certified one: called for the discs that
// certifyDisc proves, and by tests that need a disc of their own.
void addCertifiedDisc(CertifiedInteriors& interiors, double x, double y, double radius);

// Tries to certify a disc around the state (x, y), for the whole limit: follows
// it for certificateRadii radii at once and keeps the largest that holds. Stops
// as soon as no radius is left, or after maxWork units of work. Returns the
// radius certified and entered in the set, or 0. The work done is added to
// workSpent.
double certifyDisc(CertifiedInteriors& interiors, double x, double y, double maxWork);

// The radius that an attempt's bounds give the disc D(x, y, r) after `steps`
// steps (a multiple of four), its centre moved by the plain loop; infinity
// when the disc fails a test on the way. For tests of the bounds themselves.
double radiusAfterSteps(const CertifiedInteriors& interiors, double x, double y, double r, int64_t steps);

// The largest modulus R = |m| + r a disc may reach at any step: every state
// of it then passes the plain loop's test, since fl(fl(x^2) + fl(y^2)) <=
// (1 + u)^2 R^2 < 4 (u = 2^-53).
constexpr double certifiedModulusMax = 1.999;

// The bounds every block of four steps shares, for a constant c: the rounding
// error eta of one step of a state with |z| <= certifiedModulusMax, and 2 eta;
// the rounding error eps_j of j steps of the centre orbit; the error radii of
// the computed Taylor coefficients P1 and P2 after j steps of a block.
constexpr int certificateBlockSteps = 4;
struct CertificateBlockConstants {
    UpperBound eta;
    UpperBound twiceEta;
    UpperBound epsAfter[certificateBlockSteps + 1];
    UpperBound coefficientRad1[certificateBlockSteps + 1];
    UpperBound coefficientRad2[certificateBlockSteps + 1];
};
CertificateBlockConstants certificateBlockConstants(double cReal, double cImag);

// The bound eta(R) of the rounding error of one step of any state with
// |z| <= modulus, for the constant c.
double certificateStepError(double modulus, double cReal, double cImag);

// One block of four steps from the state (x, y), for tests of the bounds: the
// centre and the Taylor coefficients P1, P2 as computed before each step and
// after the block, and the bounds the block takes of
// the exact ones (those of the exact orbit of (x, y)): |P0_j| <= centre[j],
// |P1_j| <= first[j], |P2_j| <= second[j] before step j, and first[4],
// second[4] bound |P1_4|, |P2_4| after the block.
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

// The first attempt of a view: runs the orbit of (x, y) on to the limit, and
// fails at once when it escapes. Otherwise certifies discs around its states
// after 2^10 .. 2^18 steps, deepest first, and then around (x, y) itself.
// Returns the radius certified around (x, y), or 0.
double certifyAlongOrbit(CertifiedInteriors& interiors, double x, double y, double maxWork);

// certifiedNeverEscapes, the kernels' question, and the first phase's
// offerFirstPhaseState, recordDecided and verifyDecidedState are declared in
// escape/job.h.
