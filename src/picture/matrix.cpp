/*
 * Obtains the memory for a picture's counts and lays it out in one of two widths. createMatrix
 * clears the matrix, has mapCountBlock map a block and point a table at its lines, then gives real
 * memory to the requested lines alone. The countBytes field decides which pair is filled, and
 * matrixBlock reads the same field to find it again.
 */
#include "picture/matrix.h"

#include <cassert>
#include <cstddef>
#include <new>

namespace {

// Maps the block of counts and fills its rowTable, one line of `Count` after
// another.
template <typename Count>
bool mapCountBlock(std::unique_ptr<Count[], ZeroedMemoryRelease>& block, std::unique_ptr<Count*[]>& rowTable,
                   size_t side)
{
    const size_t bytes = side * side * sizeof(Count);
    block = std::unique_ptr<Count[], ZeroedMemoryRelease>(static_cast<Count*>(mapZeroedMemory(bytes)),
                                                          ZeroedMemoryRelease{bytes});
    rowTable.reset(new (std::nothrow) Count*[side]);
    // Either allocation can fail alone, so both are dropped and the caller never holds a block
    // without its table.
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

}  // namespace

void* matrixBlock(Matrix& matrix)
{
    return matrix.countBytes == 2 ? static_cast<void*>(matrix.narrowBlock.get()) : matrix.block.get();
}

const void* matrixBlock(const Matrix& matrix)
{
    return matrix.countBytes == 2 ? static_cast<const void*>(matrix.narrowBlock.get()) : matrix.block.get();
}

uint64_t matrixBytes(int32_t size, int32_t countBytes)
{
    return matrixLineBytes(size, countBytes, 0, size);
}

uint64_t matrixLineBytes(int32_t size, int32_t countBytes, int32_t first, int32_t end)
{
    assert(size >= 0 && 0 <= first && first <= end && end <= size);
    // Each factor is widened before multiplying: 50000 lines of 50000 four-byte counts come to
    // 10,000,000,000 bytes, beyond 32 bits.
    return static_cast<uint64_t>(end - first) * static_cast<uint64_t>(size) * static_cast<uint64_t>(countBytes);
}

int createMatrix(Matrix& matrix, int32_t size, int32_t countBytes, int32_t first, int32_t end)
{
    end = end < 0 ? size : end;
    assert(size >= 0 && 0 <= first && first <= end && end <= size && (countBytes == 2 || countBytes == 4));
    const size_t side = static_cast<size_t>(size);
    // Frees what the matrix held before, so the pair not chosen below is empty.
    matrix = Matrix{};
    matrix.size = size;
    matrix.countBytes = countBytes;
    const bool mapped = countBytes == 2 ? mapCountBlock(matrix.narrowBlock, matrix.narrowRowTable, side)
                                        : mapCountBlock(matrix.block, matrix.rowTable, side);
    if (!mapped) {
        matrix = Matrix{};
        return 0;
    }
    const size_t lineBytes = side * static_cast<size_t>(countBytes);
    // For lines [200, 800) of a 1000 x 1000 matrix of 2-byte counts, this is bytes 400,000 to
    // 1,600,000 of 2,000,000.
    populateZeroedRange(matrixBlock(matrix), side * lineBytes, static_cast<size_t>(first) * lineBytes,
                        static_cast<size_t>(end) * lineBytes);
    return 1;
}
