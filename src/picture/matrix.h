// The escape-count matrix of a picture: its memory, and computeMatrix, which
// fills it.
#pragma once

#include <cstdint>
#include <memory>

#include "cli/arguments.h"
#include "escape/escape.h"
#include "picture/colour.h"
#include "picture/zeroed-memory.h"

// size x size escape counts in one block, stored row by row; rowTable[a] is the
// start of row a. Row index a runs along the real axis, column index b along the
// imaginary axis.
// The block comes zeroed from the system (see zeroed-memory.h).
struct Matrix {
    int32_t size = 0;
    std::unique_ptr<int32_t[], ZeroedMemoryRelease> block;
    std::unique_ptr<int32_t*[]> rowTable;
};

// Creates a size x size matrix of zero counts with its rowTable filled, its
// pages already given real memory, so that the computation pays no faults.
// Returns 1 on success, 0 when the memory cannot be had.
int createMatrix(Matrix& matrix, int32_t size);

// The same for the view of the parameters, but the rows whose points all lie
// outside the disc of radius 2 from the start get no memory: their counts are
// all 0, computeMatrix leaves them untouched, and they read as zero.
int createMatrixForView(Matrix& matrix, const RunParameters& parameters);

// Fills the matrix with escape counts for the view of the parameters, with the
// mode's colormax as the iteration limit and the engine's working memory made
// by createEscapeMemory for the same size, so that the computation needs no
// memory of its own. Needs size >= 1.
Statistics computeMatrix(const RunParameters& parameters, const ColorMode& mode, Matrix& matrix,
                         EscapeMemory& memory, const ProgressHook* progress = nullptr);
