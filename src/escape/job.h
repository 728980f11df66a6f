// What a vector kernel gets for one view: plain records shared by the
// dispatcher and the kernels.
//
// This header is included by files compiled with wide instruction-set flags, so
// it holds plain records and declarations only: an inline function defined
// here could be emitted from an AVX-512 file and then picked by the linker for
// every caller, which would crash on CPUs without AVX-512.
#pragma once

#include <cstdint>

// What computeMatrix finds besides the counts.
struct Statistics {
    int32_t maxIterations = 1;       // largest stored count, never below 1
    int32_t unlimitedRecursion = 0;  // 1 when some point reached the limit
};

// Called by the computation between batches of points, never inside the escape
// loop. pointsDone counts finished points out of pointsTotal.
struct ProgressHook {
    void (*report)(void* context, int64_t pointsDone, int64_t pointsTotal);
    void* context;
};

// Where the engine stores a view's counts: size lines of size counts, one
// after another from `first`. Line b holds the points [a][b] of imaginary
// index b, a = 0 to size - 1 along the real axis: the order in which the
// picture is computed and written. Each count takes countBytes: 4 (int32_t),
// or 2 (uint16_t) for limits of at most 65536, whose counts stay below it.
struct CountLines {
    void* first;
    int32_t countBytes;
};

// Rows whose points the kernel takes together (a tile).
constexpr int32_t escapeTileRows = 8;
// At least one group of vectors of any kernel: the point arrays are read a
// whole group at a time, past the last live point.
constexpr int32_t escapePointSlack = 64;

// The kernel's working space for views of one size, prepared by the caller:
// the queue of a tile's points for the long phase (escapeTileRows * size
// entries each, and escapePointSlack more, as the first phase keeps points
// there too), and the tile's points in the first phase (pointX to escapes,
// escapeTileRows * size + escapePointSlack entries each). pointX, pointY and
// pointCell start out all zero.
struct EscapeWorkspace {
    int64_t* queueCell;
    int64_t* queueK;
    double* queueX;
    double* queueY;
    double* pointX;
    double* pointY;
    int64_t* pointCell;
    int64_t* escapes;
};

// Discs of states certified never to escape within the limit: the kernels
// ask about them through the plain functions of certificate/interiors.h.
struct CertifiedInteriors;

// Everything a kernel needs for one view. Point [a][b] starts at (xs[a],
// ys[b]). When mirrorA and mirrorB are given, mirrorA[a] is an index whose
// coordinate is bitwise the negative of xs[a] (or -1), and the same for
// mirrorB: a point whose mirror pair comes earlier in the walk is left to the
// caller, which copies the mirror's count.
struct EscapeJob {
    double cReal;
    double cImag;
    int32_t size;
    int32_t limit;
    const double* xs;
    const double* ys;
    const int32_t* mirrorA;
    const int32_t* mirrorB;
    int64_t pointsTotal;  // points the kernel computes itself
    CountLines lines;  // where the counts go, point [a][b] at b * size + a
    const ProgressHook* progress;
    EscapeWorkspace work;
    CertifiedInteriors* interiors;        // nullptr: no certificates in the long phase
    CertifiedInteriors* firstPhaseDiscs;  // the same discs for the first phase; nullptr: none
    double smallestSquareX;               // the smallest fl(xs[a] * xs[a]); NaN if one is NaN
};

// The vector kernels, one per instruction set, all compiled from one source.
#if defined(__x86_64__)
Statistics escapeKernelSse2(const EscapeJob& job);
Statistics escapeKernelAvx2(const EscapeJob& job);
Statistics escapeKernelAvx512(const EscapeJob& job);
#else
Statistics escapeKernelPortable(const EscapeJob& job);
#endif
