// The escape-time engine behind computeMatrix: the view, the vector kernels
// built for several instruction sets and the choice among them, the engine's
// memory, and computeEscapeLines. The plain loop they all match is in
// escape/reference.h.
//
// The kernel files themselves include only escape/job.h and
// escape/certificate/interiors.h, which hold plain records and declarations,
// so no code built with wide flags is shared (escape/dispatch.h).
#pragma once

#include <cstdint>
#include <memory>

#include "escape/dispatch.h"
#include "escape/job.h"

// One view of the plane: the constant, the centre, the number of samples per
// side, and the iteration limit (colormax in a run; smaller in tests).
struct EscapeView {
    double cReal;
    double cImag;
    double xOffset;  // the centre's real part (not the offset of a corner)
    double yOffset;  // the centre's imaginary part
    int32_t size;
    int32_t limit;
};

// Where the points of a view lie. Point [a][b] starts at
// (viewCoordinate(a, step, left), viewCoordinate(b, step, top)). These are part
// of the exact arithmetic: every count depends on the bits of its start, so
// every caller computes them here, with the operations in this order.
struct ViewGeometry {
    double step;  // 2 / size
    double left;  // xOffset - 1
    double top;   // yOffset - 1
};

inline ViewGeometry viewGeometry(const EscapeView& view)
{
    return {.step = 2.0 / view.size, .left = view.xOffset - 1.0, .top = view.yOffset - 1.0};
}

// The index converted to double, times step, plus the origin (left or top).
inline double viewCoordinate(int32_t index, double step, double origin)
{
    return static_cast<double>(index) * step + origin;
}

// The lines [first, end) of a view's counts that may hold a count other than
// 0. Every point of a line outside the range fails the loop's first test, as
// the loop computes it: it lies outside the disc of radius 2 and its count is
// 0. The range is empty when no point of the view can count.
struct LineRange {
    int32_t first;
    int32_t end;
};
LineRange linesWithCounts(const EscapeView& view);


// A kernel of this build: its name, whether this CPU can run it, and the code.
using EscapeKernel = Target<Statistics (*)(const EscapeJob& job)>;

// The kernels this build contains, widest first; the last one runs anywhere.
// dispatchedKernel takes the first this CPU runs; the tests run them all.
#if defined(__x86_64__)
constexpr int escapeKernelCount = 3;  // avx512, avx2, sse2
#else
constexpr int escapeKernelCount = 1;  // portable
#endif
extern const EscapeKernel escapeKernels[escapeKernelCount];

// The widest kernel this CPU supports, chosen once per run from its feature bits.
const EscapeKernel& dispatchedKernel();

// The engine's working memory for views of one size, in one block: the start
// coordinates of the rows and columns, their mirror pairing, and the kernel's
// workspace. O(size), so it is small beside the matrix.
struct EscapeMemory {
    int32_t size = 0;
    std::unique_ptr<unsigned char[]> block;
    double* xs = nullptr;
    double* ys = nullptr;
    int32_t* mirrorA = nullptr;
    int32_t* mirrorB = nullptr;
    int32_t* copyColumns = nullptr;  // the columns that hold copies
    EscapeWorkspace work{};
    CertifiedInteriors* interiors = nullptr;
};

// Obtains the working memory for views of the size. Returns 1 on success, 0
// when the memory cannot be had.
int createEscapeMemory(EscapeMemory& memory, int32_t size);

// The bytes of that memory, all of which it touches when it is made.
size_t escapeMemoryBytes(int32_t size);

// How computeEscapeLines may save work; none of it changes a count.
struct EscapeOptions {
    // Points whose coordinates are bitwise the negatives of another point's
    // take its count.
    bool useMirror = true;
    // Points that run long are decided by certified discs (only with limits
    // of at least certificatesFromLimit, where orbits can run that long).
    bool useCertificates = true;
    // Every point decided by a disc is run on to the limit by the plain loop,
    // and the process aborts if it escapes: for tests and the fuzz target.
    bool verifyCertificates = false;
    // Discs across a rotation domain are certified only when their cost is a
    // small share of the view's work; false certifies them in any view, so
    // that small views show what large ones get.
    bool rotationDiscsWithinBudget = true;
};

constexpr int32_t certificatesFromLimit = 1 << 16;

// Computes the view with the kernel into the lines: prepares the
// coordinates, pairs points with their exact negatives and copies the counts
// of the mirrored points, and decides points by certified discs, as the
// options allow. Gives exactly the counts and statistics of
// computeEscapeReference. The lines must be all zero on entry: a count of 0
// may be left unwritten, and a line outside linesWithCounts is never touched.
// The memory must be made for view.size.
Statistics computeEscapeLines(const EscapeKernel& kernel, const EscapeView& view, EscapeMemory& memory,
                              const CountLines& lines, const ProgressHook* progress, const EscapeOptions& options = {});
