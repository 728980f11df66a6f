// The escape-count matrix of a picture: its memory and its layout.
#pragma once

#include <cstdint>
#include <memory>

#include "memory/zeroed-memory.h"

// size x size escape counts in one block, stored line by line in the order
// the picture is computed and written. One convention holds everywhere, the
// engine and the plain loop included: line b is picture row b (imaginary
// index b), its entries the counts of columns a = 0 to size - 1 along the
// real axis, so the count of point [a][b] lies b x size + a counts into the
// block, and rowTable[b] is the start of line b: the count is rowTable[b][a].
//
// The counts take the width they need: 32 bits (block and rowTable), or, in
// single colour, where no count exceeds 255, 16 bits (narrowBlock and
// narrowRowTable); the other pair is empty. The block comes zeroed from the
// system (see memory/zeroed-memory.h).
struct Matrix {
    int32_t size = 0;
    int32_t countBytes = 4;  // 4 or 2
    std::unique_ptr<int32_t[], ZeroedMemoryRelease> block;
    std::unique_ptr<int32_t*[]> rowTable;
    std::unique_ptr<uint16_t[], ZeroedMemoryRelease> narrowBlock;
    std::unique_ptr<uint16_t*[]> narrowRowTable;
};

// The start of the matrix's block, in whichever width it has.
void* matrixBlock(Matrix& matrix);
const void* matrixBlock(const Matrix& matrix);

// The bytes of the matrix's block, and of the lines [first, end) of it.
uint64_t matrixBytes(int32_t size, int32_t countBytes);
uint64_t matrixLineBytes(int32_t size, int32_t countBytes, int32_t first, int32_t end);

// Creates a size x size matrix of zero counts of countBytes (4 or 2) each,
// with its rowTable filled, and the pages of lines [first, end) already given
// real memory, so that filling them pays no faults; the other lines get
// memory only when written (read before, they read as zero). By default every
// line has memory. Returns 1 on success, 0 when the memory cannot be had.
int createMatrix(Matrix& matrix, int32_t size, int32_t countBytes = 4, int32_t first = 0, int32_t end = -1);
