#include "picture/matrix.h"

#include <cassert>
#include <cstddef>
#include <new>

#include "picture/memory-limit.h"

namespace {

// The block of counts and its rowTable, one line of `Count` after another.
template <typename Count>
bool mapLines(std::unique_ptr<Count[], ZeroedMemoryRelease>& block, std::unique_ptr<Count*[]>& rowTable, size_t side)
{
    const size_t bytes = side * side * sizeof(Count);
    block = std::unique_ptr<Count[], ZeroedMemoryRelease>(static_cast<Count*>(mapZeroedMemory(bytes)),
                                                          ZeroedMemoryRelease{bytes});
    rowTable.reset(new (std::nothrow) Count*[side]);
    if (block == nullptr || rowTable == nullptr) {
        block.reset();
        rowTable.reset();
        return false;
    }
    for (size_t b = 0; b < side; ++b) {
        rowTable[b] = block.get() + b * side;
    }
    return true;
}

// The matrix with its rowTable, and real memory for lines [first, end).
int createMatrixLines(Matrix& matrix, int32_t size, int32_t countBytes, int32_t first, int32_t end)
{
    assert(size >= 0 && 0 <= first && first <= end && end <= size && (countBytes == 2 || countBytes == 4));
    const size_t side = static_cast<size_t>(size);
    matrix = Matrix{};
    matrix.size = size;
    matrix.countBytes = countBytes;
    const bool mapped = countBytes == 2 ? mapLines(matrix.narrowBlock, matrix.narrowRowTable, side)
                                        : mapLines(matrix.block, matrix.rowTable, side);
    if (!mapped) {
        return 0;
    }
    const size_t lineBytes = side * static_cast<size_t>(countBytes);
    // Under a memory limit of its control group, a process that touches more
    // than the limit leaves is killed while it touches the pages: refuse such
    // a matrix before touching any of it.
    const uint64_t touched = static_cast<uint64_t>(end - first) * lineBytes;
    if (touched > memoryLeftUnderLimit()) {
        matrix = Matrix{};
        return 0;
    }
    populateZeroedRange(matrixLines(matrix).first, side * lineBytes, static_cast<size_t>(first) * lineBytes,
                        static_cast<size_t>(end) * lineBytes);
    return 1;
}

// The view of the parameters with the iteration limit.
EscapeView escapeView(const RunParameters& parameters, int32_t limit)
{
    return EscapeView{
        .cReal = parameters.cReal,
        .cImag = parameters.cImag,
        .xOffset = parameters.xOffset,
        .yOffset = parameters.yOffset,
        .size = parameters.size,
        .limit = limit,
    };
}

}  // namespace

int32_t countBytesFor(const ColorMode& mode)
{
    return mode.singleColor ? 2 : 4;
}

int createMatrix(Matrix& matrix, int32_t size, int32_t countBytes)
{
    return createMatrixLines(matrix, size, countBytes, 0, size);
}

int createMatrixForView(Matrix& matrix, const RunParameters& parameters, const ColorMode& mode)
{
    const int32_t countBytes = countBytesFor(mode);
    if (parameters.size < 1) {
        return createMatrix(matrix, parameters.size, countBytes);
    }
    // Which lines can count does not depend on the iteration limit: a point
    // outside the disc stops before its first iteration whatever the limit.
    const LineRange lines = linesWithCounts(escapeView(parameters, 1));
    return createMatrixLines(matrix, parameters.size, countBytes, lines.first, lines.end);
}

CountLines matrixLines(Matrix& matrix)
{
    return CountLines{
        .first = matrix.countBytes == 2 ? static_cast<void*>(matrix.narrowBlock.get()) : matrix.block.get(),
        .countBytes = matrix.countBytes,
    };
}

int32_t matrixCount(const Matrix& matrix, int32_t a, int32_t b)
{
    assert(0 <= a && a < matrix.size && 0 <= b && b < matrix.size);
    return matrix.countBytes == 2 ? matrix.narrowRowTable[static_cast<size_t>(b)][a]
                                  : matrix.rowTable[static_cast<size_t>(b)][a];
}

Statistics computeMatrix(const RunParameters& parameters, const ColorMode& mode, Matrix& matrix,
                         EscapeMemory& memory, const ProgressHook* progress)
{
    assert(parameters.size >= 1 && matrix.size == parameters.size && memory.size == parameters.size);
    assert(matrix.countBytes == 4 || mode.colormax <= 65536);
    return computeEscapeLines(dispatchedKernel(), escapeView(parameters, mode.colormax), memory, matrixLines(matrix),
                              progress);
}
