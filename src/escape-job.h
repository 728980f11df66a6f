// Plain records shared by the renderer and the escape kernels.
//
// This header is included by files compiled with wide instruction-set flags, so
// it holds plain records and declarations only: an inline function defined here
// could be emitted from an AVX-512 file and then picked by the linker for every
// caller, which would crash on CPUs without AVX-512.
#pragma once

#include <cstdint>

struct Statistics {
    int32_t maxIterations = 1;       // largest stored count, never below 1
    int32_t unlimitedRecursion = 0;  // 1 when some point reached the limit
};

// Called by the engine between batches of points, never inside the escape loop.
// pointsDone counts finished points out of pointsTotal.
struct ProgressHook {
    void (*report)(void* context, int64_t pointsDone, int64_t pointsTotal);
    void* context;
};

constexpr int32_t escapeTileRows = 8;
constexpr int32_t escapePointSlack = 64;  // at least one group of vectors of any kernel

// Everything a kernel needs for one view, prepared by the caller. Point [a][b]
// starts at (xs[a], ys[b]). When mirrorA and mirrorB are given, mirrorA[a] is
// an index whose coordinate is bitwise the negative of xs[a] (or -1), and the
// same for mirrorB: a point whose mirror pair comes earlier in the walk is left
// to the caller, which copies the mirror's count.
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
    int32_t* const* rowTable;
    const ProgressHook* progress;
    // Working space for a tile of escapeTileRows rows: its entries, the
    // queue of its points (escapeTileRows * size entries each), and its
    // points in the first phase (pointX to escapes, escapeTileRows * size +
    // escapePointSlack entries each).
    int32_t* tile;
    int32_t* queueA;
    int32_t* queueB;
    int64_t* queueK;
    double* queueX;
    double* queueY;
    double* pointX;
    double* pointY;
    int64_t* pointCell;
    int64_t* escapes;
};

// The vector kernels, one per instruction set, all compiled from one source.
#if defined(__x86_64__)
Statistics escapeKernelSse2(const EscapeJob& job);
Statistics escapeKernelAvx2(const EscapeJob& job);
Statistics escapeKernelAvx512(const EscapeJob& job);
#else
Statistics escapeKernelPortable(const EscapeJob& job);
#endif
