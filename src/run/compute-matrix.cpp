/*
 * Carries a run's parameters to the escape engine and has it fill the matrix. Parameters and mode
 * serve twice, first to choose the matrix's width and the lines that get memory, then to compute
 * the counts, so both steps need the same ones. The variant with progress wraps the plain
 * computation and changes only what is displayed.
 */
#include "run/compute-matrix.h"

#include <cassert>

#include "cli/progress.h"
#include "file/interruption.h"

int32_t countBytesFor(const ColorMode& mode)
{
    return mode.singleColor ? 2 : 4;
}

EscapeView escapeViewOf(const RunParameters& parameters, int32_t limit)
{
    // xOffset and yOffset are the centre of the view, not the offset of a
    // corner.
    return EscapeView{
        .cReal = parameters.cReal,
        .cImag = parameters.cImag,
        .xOffset = parameters.xOffset,
        .yOffset = parameters.yOffset,
        .size = parameters.size,
        .limit = limit,
    };
}

LineRange countingLinesOf(const RunParameters& parameters)
{
    // A size of 0 or less gives the empty range [0, 0) without asking linesWithCounts.
    if (parameters.size < 1) {
        return LineRange{0, parameters.size > 0 ? parameters.size : 0};
    }
    // Which lines can count does not depend on the iteration limit: a point
    // outside the disc stops before its first iteration whatever the limit.
    return linesWithCounts(escapeViewOf(parameters, 1));
}

CountLines matrixLines(Matrix& matrix)
{
    // Borrows the block: the pointer is good only until the matrix is reassigned or destroyed.
    return CountLines{.first = matrixBlock(matrix), .countBytes = matrix.countBytes};
}

int createMatrixForView(Matrix& matrix, const RunParameters& parameters, const ColorMode& mode)
{
    const LineRange lines = countingLinesOf(parameters);
    return createMatrix(matrix, parameters.size, countBytesFor(mode), lines.first, lines.end);
}

Statistics computeMatrix(const RunParameters& parameters, const ColorMode& mode, Matrix& matrix,
                         EscapeMemory& memory, const ProgressHook* progress)
{
    assert(parameters.size >= 1 && matrix.size == parameters.size && memory.size == parameters.size);
    // Two-byte counts end at 65535, so a matrix made for single colour must not be filled in a
    // multi-colour mode, whose limit is 16777216.
    assert(matrix.countBytes == 4 || mode.colormax <= 65536);
    return computeEscapeLines(dispatchedKernel(), escapeViewOf(parameters, mode.colormax), memory,
                              matrixLines(matrix), progress);
}

Statistics computeMatrixWithProgress(const RunParameters& parameters, const ColorMode& mode, Matrix& matrix,
                                     EscapeMemory& memory, std::FILE* stream, Clock clock)
{
    ProgressDisplay display;
    const ProgressHook* progress = startProgressDisplay(display, stream, clock);
    // A null hook means no display was started, so nothing is registered here or undone below.
    if (progress != nullptr) {
        eraseOnInterruption(&display.line.shown, fileno(stream));
    }
    const Statistics statistics = computeMatrix(parameters, mode, matrix, memory, progress);
    if (progress != nullptr) {
        endProgressDisplay(display);
        // The registered address points into the local display, so it must be withdrawn before
        // this function returns.
        eraseOnInterruption(nullptr, -1);
    }
    return statistics;
}
