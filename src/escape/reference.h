// The plain escape-time loop, kept as written: every fast kernel, every
// shortcut and every test must give exactly its counts and statistics.
#pragma once

#include <cstdint>

#include "escape/escape.h"

// One step of the plain loop from (x, y), given its squares sx = x*x and
// sy = y*y (the escape test needs them first): both new values come from the
// old x and y, with the same operations in the same order as the loop.
// The same for vectors of lanes, each rounded as a double. Taken by
// reference, so that a vector never crosses a call in registers whose width
// the caller's instruction set may not have.
template <typename Value>
[[gnu::always_inline]] inline void plainStep(Value& x, Value& y, const Value& sx, const Value& sy, const Value& cReal,
                                             const Value& cImag)
{
    const Value p = y * x;
    y = (p + p) + cImag;
    x = (sx - sy) + cReal;
}

// Escape count of one point by the plain loop: the count at which it escaped, or
// -1 when it reached the limit, with (zx, zy) left at the state where it
// stopped. Inline, so that a whole view's walk pays no call per point.
inline int32_t escapeCountReferenceAt(double& zx, double& zy, double cReal, double cImag, int32_t limit)
{
    int32_t k = 0;
    for (;;) {
        const double sx = zx * zx;
        const double sy = zy * zy;
        if (sx + sy > 4.0) {
            return k;
        }
        // The squares of the test are reused by the step.
        plainStep(zx, zy, sx, sy, cReal, cImag);
        ++k;
        if (k >= limit) {
            return -1;
        }
    }
}

// The same from a state the caller keeps.
inline int32_t escapeCountReference(double zx, double zy, double cReal, double cImag, int32_t limit)
{
    return escapeCountReferenceAt(zx, zy, cReal, cImag, limit);
}

// The plain loop over a whole view, in its order (b outside, a inside): hands
// the count k of every point [a][b] that escapes to store(a, b, k), wherever
// the caller keeps it; a point that never escapes is not handed over.
template <typename Store>
Statistics walkEscapeReference(const EscapeView& view, Store store)
{
    Statistics statistics;
    const ViewGeometry geometry = viewGeometry(view);
    for (int32_t b = 0; b < view.size; ++b) {
        for (int32_t a = 0; a < view.size; ++a) {
            const double zx = viewCoordinate(a, geometry.step, geometry.left);
            const double zy = viewCoordinate(b, geometry.step, geometry.top);
            const int32_t k = escapeCountReference(zx, zy, view.cReal, view.cImag, view.limit);
            if (k < 0) {
                statistics.unlimitedRecursion = 1;
                continue;
            }
            store(a, b, k);
            if (k > statistics.maxIterations) {
                statistics.maxIterations = k;
            }
        }
    }
    return statistics;
}

// The plain loop over a whole view, into a table of lines: rowTable[b] is
// line b (the order of CountLines and of the matrix), so the count of point
// [a][b] is rowTable[b][a]. A point that never escapes leaves its entry as it
// was.
Statistics computeEscapeReference(const EscapeView& view, int32_t* const* rowTable);
