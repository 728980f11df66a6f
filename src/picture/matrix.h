// The escape-count matrix of a picture: its memory, and computeMatrix, which
// fills it.
#pragma once

#include <cstdint>
#include <memory>

#include "cli/arguments.h"
#include "escape/escape.h"
#include "picture/colour.h"
#include "picture/zeroed-memory.h"

// size x size escape counts in one block, stored line by line in the order
// the picture is computed and written: line b holds picture row b (imaginary
// index b), its entries the counts of columns a = 0 to size - 1 along the
// real axis, so entry [a][b] lies b x size + a counts into the block, and the
// rowTable's entry b is the start of line b.
//
// The counts take the width they need: 32 bits (block and rowTable), or, in
// single colour, where no count exceeds 255, 16 bits (narrowBlock and
// narrowRowTable); the other pair is empty. The block comes zeroed from the
// system (see zeroed-memory.h).
struct Matrix {
    int32_t size = 0;
    int32_t countBytes = 4;  // 4 or 2
    std::unique_ptr<int32_t[], ZeroedMemoryRelease> block;
    std::unique_ptr<int32_t*[]> rowTable;
    std::unique_ptr<uint16_t[], ZeroedMemoryRelease> narrowBlock;
    std::unique_ptr<uint16_t*[]> narrowRowTable;
};

// The width of the counts of a mode: 2 bytes in single colour, 4 otherwise.
int32_t countBytesFor(const ColorMode& mode);

// Creates a size x size matrix of zero counts of countBytes (4 or 2) each,
// with its rowTable filled, its pages already given real memory, so that the
// computation pays no faults. Returns 1 on success, 0 when the memory cannot
// be had.
int createMatrix(Matrix& matrix, int32_t size, int32_t countBytes = 4);

// The same for the view of the parameters, in the width of the mode, but the
// lines whose points all lie outside the disc of radius 2 from the start get
// no memory: their counts are all 0, computeMatrix leaves them untouched, and
// they read as zero.
int createMatrixForView(Matrix& matrix, const RunParameters& parameters, const ColorMode& mode);

// The matrix's lines as the engine takes them.
CountLines matrixLines(Matrix& matrix);

// The count of point [a][b] (a along the real axis, b along the imaginary).
int32_t matrixCount(const Matrix& matrix, int32_t a, int32_t b);

// Fills the matrix with escape counts for the view of the parameters, with the
// mode's colormax as the iteration limit and the engine's working memory made
// by createEscapeMemory for the same size, so that the computation needs no
// memory of its own. Needs size >= 1, and 32-bit counts for a colormax above
// 65536.
Statistics computeMatrix(const RunParameters& parameters, const ColorMode& mode, Matrix& matrix,
                         EscapeMemory& memory, const ProgressHook* progress = nullptr);
