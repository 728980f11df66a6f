// The engine's computation into 32-bit counts held by a table of lines, as the
// tests, the fuzz target and the benchmarks compare it with the plain loop. A
// run fills its matrix's lines with computeEscapeLines itself.
#pragma once

#include <cstdint>

#include "escape/escape.h"

// computeEscapeLines into the table: rowTable[b] is line b (the order of
// CountLines, of the matrix and of the plain loop), so the count of point
// [a][b] is rowTable[b][a]. Computed into lines of its own, then copied, every
// entry written, 0 for a point that never escapes. The memory must be made
// for view.size.
Statistics computeEscape(const EscapeKernel& kernel, const EscapeView& view, EscapeMemory& memory,
                         int32_t* const* rowTable, const ProgressHook* progress, const EscapeOptions& options = {});

// The same with working memory of its own: the process aborts when that
// memory cannot be had.
Statistics computeEscape(const EscapeKernel& kernel, const EscapeView& view, int32_t* const* rowTable,
                         const ProgressHook* progress, const EscapeOptions& options = {});
