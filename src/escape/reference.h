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

// The plain loop over a whole view, into a table of lines: rowTable[b] is
// line b, so the count of point [a][b] is rowTable[b][a] (see
// computeEscape). A point that never escapes leaves its entry as it was.
Statistics computeEscapeReference(const EscapeView& view, int32_t* const* rowTable);

// Escape count of one point by the plain loop: the count at which it escaped, or
// -1 when it reached the limit.
int32_t escapeCountReference(double zx, double zy, double cReal, double cImag, int32_t limit);
