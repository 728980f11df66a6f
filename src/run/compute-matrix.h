// The run's computation: the run's parameters translated into the engine's
// view, the matrix made for that view, and computeMatrix, which has the
// engine fill the matrix's count lines.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cli/arguments.h"
#include "cli/clock.h"
#include "escape/escape.h"
#include "picture/colour.h"
#include "picture/matrix.h"

// The width of the counts of a mode: 2 bytes in single colour, 4 otherwise.
int32_t countBytesFor(const ColorMode& mode);

// The view of the parameters with the iteration limit.
EscapeView escapeViewOf(const RunParameters& parameters, int32_t limit);

// The lines of the view of the parameters that may hold a count other than 0
// (see linesWithCounts); all of them for a size below 1.
LineRange countingLinesOf(const RunParameters& parameters);

// The matrix's lines as the engine fills them.
CountLines matrixLines(Matrix& matrix);

// Creates the matrix for the view of the parameters, in the width of the
// mode, with memory given now only to the lines whose points can count: the
// others, all outside the disc of radius 2 from the start, stay 0, are never
// written and read as zero. Returns as createMatrix does.
int createMatrixForView(Matrix& matrix, const RunParameters& parameters, const ColorMode& mode);

// Fills the matrix with escape counts for the view of the parameters, with the
// mode's colormax as the iteration limit, and returns the statistics:
// maxIterations, the largest count, and unlimitedRecursion, 1 when some point
// reached the iteration limit without escaping (nothing recurses). Uses the
// widest kernel this CPU runs, with the engine's working memory made by
// createEscapeMemory for the same size, so that the computation needs no
// memory of its own. Needs size >= 1, an all-zero matrix of that size, and
// 32-bit counts for a colormax above 65536.
Statistics computeMatrix(const RunParameters& parameters, const ColorMode& mode, Matrix& matrix,
                         EscapeMemory& memory, const ProgressHook* progress = nullptr);

// computeMatrix with a progress line on the stream, shown only when the stream
// is a terminal (see startProgressDisplay) and timed by the clock: erased
// before the statistics are returned, and by the signal handlers when a
// signal ends the run while the line is shown. A run gives it standard error
// and the monotonic clock.
Statistics computeMatrixWithProgress(const RunParameters& parameters, const ColorMode& mode, Matrix& matrix,
                                     EscapeMemory& memory, std::FILE* stream, Clock clock = monotonicClock());
