// The escape-time engine behind computeMatrix: the plain reference loop, the
// vector kernels built for several instruction sets, and the choice among them.
//
// The kernel files themselves include only escape-job.h, which holds plain
// records and declarations, so no code built with wide flags is shared.
#pragma once

#include <cstdint>

#include "escape-job.h"
#include "render.h"

// One view of the plane: the constant, the centre, the number of samples per
// side, and the iteration limit (colormax in a run; smaller in tests).
struct EscapeView {
    double cReal;
    double cImag;
    double xOffset;
    double yOffset;
    int32_t size;
    int32_t limit;
};

// The plain escape-time loop, kept as written for reference: every fast kernel
// must give exactly its counts and statistics.
Statistics computeEscapeReference(const EscapeView& view, int32_t* const* rowTable);

// Escape count of one point by the plain loop: the count at which it escaped, or
// -1 when it reached the limit.
int32_t escapeCountReference(double zx, double zy, double cReal, double cImag, int32_t limit);

// A kernel of this build: its name, whether this CPU can run it, and the code.
struct EscapeKernel {
    const char* name;
    bool (*supported)();
    Statistics (*run)(const EscapeJob& job);
};

// The kernels this build contains, widest first; the last one runs anywhere.
const EscapeKernel* escapeKernels(int& count);

// The kernel by name, or nullptr.
const EscapeKernel* findEscapeKernel(const char* name);

// The widest kernel this CPU supports, chosen once per run from its feature bits.
const EscapeKernel& dispatchedKernel();

// Computes the view with the kernel: prepares the coordinates, pairs points
// with their exact negatives (unless useMirror is false) and copies the counts
// of the mirrored points. Gives exactly the counts and statistics of
// computeEscapeReference on a zeroed matrix: every entry is written, with 0
// for a point that never escapes.
Statistics computeEscape(const EscapeKernel& kernel, const EscapeView& view, int32_t* const* rowTable,
                         const ProgressHook* progress, bool useMirror = true);
