#include "picture/matrix.h"

#include <cassert>
#include <cstddef>
#include <new>

#include "picture/memory-limit.h"

namespace {

// The matrix with its rowTable, and real memory for rows [first, end).
int createMatrixRows(Matrix& matrix, int32_t size, int32_t first, int32_t end)
{
    assert(size >= 0 && 0 <= first && first <= end && end <= size);
    const size_t side = static_cast<size_t>(size);
    matrix.size = size;
    const size_t bytes = side * side * sizeof(int32_t);
    matrix.block = std::unique_ptr<int32_t[], ZeroedMemoryRelease>(static_cast<int32_t*>(mapZeroedMemory(bytes)),
                                                                   ZeroedMemoryRelease{bytes});
    matrix.rowTable.reset(new (std::nothrow) int32_t*[side]);
    if (matrix.block == nullptr || matrix.rowTable == nullptr) {
        matrix.block.reset();
        matrix.rowTable.reset();
        return 0;
    }
    const size_t rowBytes = side * sizeof(int32_t);
    // Under a memory limit of its control group, a process that touches more
    // than the limit leaves is killed while it touches the pages: refuse such
    // a matrix before touching any of it.
    const uint64_t touched = static_cast<uint64_t>(end - first) * rowBytes;
    if (touched > memoryLeftUnderLimit()) {
        matrix.block.reset();
        matrix.rowTable.reset();
        return 0;
    }
    populateZeroedRange(matrix.block.get(), bytes, static_cast<size_t>(first) * rowBytes,
                        static_cast<size_t>(end) * rowBytes);
    for (size_t a = 0; a < side; ++a) {
        matrix.rowTable[a] = matrix.block.get() + a * side;
    }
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

int createMatrix(Matrix& matrix, int32_t size)
{
    return createMatrixRows(matrix, size, 0, size);
}

int createMatrixForView(Matrix& matrix, const RunParameters& parameters)
{
    if (parameters.size < 1) {
        return createMatrix(matrix, parameters.size);
    }
    // Which rows can count does not depend on the iteration limit: a point
    // outside the disc stops before its first iteration whatever the limit.
    const RowRange rows = rowsWithCounts(escapeView(parameters, 1));
    return createMatrixRows(matrix, parameters.size, rows.first, rows.end);
}

Statistics computeMatrix(const RunParameters& parameters, const ColorMode& mode, Matrix& matrix,
                         EscapeMemory& memory, const ProgressHook* progress)
{
    assert(parameters.size >= 1 && matrix.size == parameters.size && memory.size == parameters.size);
    return computeEscape(dispatchedKernel(), escapeView(parameters, mode.colormax), memory, matrix.rowTable.get(),
                         progress);
}
