// The plain records of a run, shared by the renderer and the escape engine.
//
// This header is included by files compiled with wide instruction-set flags, so
// it holds plain records and declarations only: an inline function defined here
// could be emitted from an AVX-512 file and then picked by the linker for every
// caller, which would crash on CPUs without AVX-512.
#pragma once

#include <cstdint>

// The seven converted command-line arguments, in command-line order.
struct RunParameters {
    double cReal = 0.0;
    double cImag = 0.0;
    const char* imageFileName = "";
    int32_t colorSchema = 0;
    double xOffset = 0.0;
    double yOffset = 0.0;
    int32_t size = 0;
};

// What colorSchema resolves to.
struct ColorMode {
    int32_t colormax = 0;  // number of colour values, and the iteration limit
    bool singleColor = false;
    bool redOn = false;
    bool greenOn = false;
    bool blueOn = false;
};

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
