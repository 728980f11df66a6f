// Certified interiors: discs of states proved never to escape within the
// iteration limit, with the plain loop's own rounded arithmetic. A point whose
// orbit enters such a disc, at any iteration, is decided without running on:
// it never escapes, exactly as the plain loop would find after running it to
// the limit. The proofs are in the proof room (certificate/proof/proof.h),
// beside the code; the search for discs is in certificate/search.
//
// The records the kernels read and the questions they ask. The kernels,
// built with wide instruction-set flags, include this header, so it holds
// plain records and declarations only (escape/dispatch.h says why). The
// functions are plain code, built without those flags; the first phase reads
// the discs themselves from these plain records.
#pragma once

#include <cstdint>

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

// The bytes of working memory one attempt needs at most, and 64 more to
// reach a 64-byte boundary.
constexpr int32_t attemptMemoryBytes = 8192 + 64;

// While a view has at most this many discs, a state is tested against each
// of them rather than looked up in the grid.
constexpr int32_t scannedDiscsMax = 24;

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
    // The first scannedDiscsMax discs' centres and radii, a coordinate at a
    // time, for a test of all of them at once; -1 where there is no disc.
    alignas(32) double scanX[scannedDiscsMax];
    alignas(32) double scanY[scannedDiscsMax];
    alignas(32) double scanRadius[scannedDiscsMax];
    // A box holding every state that passes one of those discs' squares
    // (x from scanBox[0] to [1], y from [2] to [3]); empty without discs.
    double scanBox[4];

    // The cost of the attempts so far, and the iterations that decided points
    // were spared, in units of one lane-iteration of the kernels.
    double workSpent;
    double workSaved;
    int64_t attempts;
    int64_t failedAttempts;
    int64_t failedAtLastDisc;  // failedAttempts when the last disc was entered
    int64_t decided;  // points decided by a disc
    int32_t rotationDiscs;  // discs certified across a rotation domain
    int32_t parabolicDiscs; // discs certified by blocks of a cycle's whole turn
    // How many states ahead of a point's own the kernels' questions look
    // (askAhead, or a whole turn's worth where discs of a turn were
    // certified: search/parabolic-attempts.cpp says why).
    int32_t questionAhead;

    // For a real constant, the bound B of the certified real interval: a
    // state (x, +-0) with |x| <= B never escapes (proof/real-axis.cpp); -1
    // when there is none. And the points it decided.
    double realAxisBound;
    int64_t realAxisDecided;

    // The first phase's trial of each of the first discs: of the live points
    // it asked the disc about, those the disc decided that no disc asked
    // before it held. A disc that decides too few of the first points it is
    // asked about is asked no more (recordFirstPhaseTrial).
    int64_t firstPhaseAsked[firstPhaseDiscsMax];
    int64_t firstPhaseDecided[firstPhaseDiscsMax];
    bool firstPhaseRetired[firstPhaseDiscsMax];

    // The working memory of the attempt under way (its model and discs, or
    // its chunk of the centre orbit), here rather than on the stack, so that
    // a view computes with a small stack, and is had before the computation
    // with the rest of the engine's memory. Attempts run one at a time; what
    // it holds between them means nothing, so it may change under a const
    // set. Its records start at its first 64-byte boundary
    // (attemptMemoryOf): the set itself may lie on a smaller one.
    mutable unsigned char attemptMemory[attemptMemoryBytes];
};

// The kernels' questions (certificate/interiors.cpp).

// Asked by the kernels about a point still running after k iterations in
// state (x, y): true when it is proved never to escape within the limit. It
// may try to certify a disc around the state, within a budget that is a small
// share of workDone, the lane-iterations the kernel has run so far.
bool certifiedNeverEscapes(CertifiedInteriors& interiors, double x, double y, int64_t k, int64_t workDone);

// The first phase's use of the same discs, which it tests itself in vector
// registers (CertifiedDisc::squareHalfSide). It offers the state (x, y) of a
// point still running that no disc holds: in a view whose limit makes an
// attempt cheap, and for a few attempts per view, a disc around it is tried;
// true when one is certified. It records the points it decides at count k,
// and in verification mode has each decided state checked by the plain loop.
bool offerFirstPhaseState(CertifiedInteriors& interiors, double x, double y);
void recordDecided(CertifiedInteriors& interiors, int64_t points, int64_t k);
// While disc d of the first ones is on trial, the first phase records how
// many points it asked the disc about and how many of them the disc decided
// that no disc asked before it held. A disc that decides too few is retired:
// asking it would cost the first phase more than the work it spares.
void recordFirstPhaseTrial(CertifiedInteriors& interiors, int32_t d, int64_t asked, int64_t decided);
// Runs the plain loop from the state (x, y), reached after k iterations, to
// the limit, and aborts the process if it escapes: a decided point must never
// escape.
void verifyDecidedState(const CertifiedInteriors& interiors, double x, double y, int64_t k);
