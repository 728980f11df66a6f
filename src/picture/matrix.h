// Shared types of a run and the two functions that make the picture's content:
// computeMatrix fills the escape-count matrix, writeMatrix turns it into pixels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "escape/escape.h"
#include "file/output-file.h"
#include "cli/arguments.h"
#include "picture/colour.h"
#include "file/bmp.h"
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
int createMatrixForView(Matrix& matrix, const RunParameters& parameters, const ColorMode& mode);

// Fills the matrix with escape counts for the view of the parameters, with the
// engine's working memory made by createEscapeMemory for the same size, so
// that the computation needs no memory of its own. Needs size >= 1.
Statistics computeMatrix(const RunParameters& parameters, const ColorMode& mode, Matrix& matrix,
                         EscapeMemory& memory, const ProgressHook* progress = nullptr);

// Pictures whose largest count is below this take each pixel from a table of
// every count's pixel, 0 to the largest, made once per picture by the same
// function, so the bytes are the same as computing each pixel. The table is
// obtained with the run's other memory, and kept off the stack.
constexpr int32_t tabledCounts = 4096;

struct ColourTable {
    std::array<uint32_t, tabledCounts> pixel;
    uint32_t largest;  // the largest count in the table
};

// Obtains a table; false when the memory cannot be had.
bool createColourTable(std::unique_ptr<ColourTable>& table);

// Turns the counts into the pixelBuffer (size x size pixels, red, green, blue,
// top row first). Needs size >= 1 and maxIterations >= 1.
void writeMatrix(const Matrix& matrix, int32_t size, int32_t maxIterations, const ColorMode& mode,
                 uint8_t* pixelBuffer);

// The same colours for picture rows [first, end) only, in the BMP file's own
// layout: row end - 1 first, each row rowSize bytes of blue-green-red pixels,
// the padding after them left as it is.
void writeMatrixFileRows(const Matrix& matrix, int32_t size, int32_t maxIterations, const ColorMode& mode,
                         int32_t first, int32_t end, uint8_t* rows, int64_t rowSize, ColourTable& table);

// Writes the picture of the counts as a BMP file into the opened file, a few
// rows at a time through the buffer, so that the whole picture never exists
// in memory, and commits it; the file is exactly write_bmp's of writeMatrix's
// pixels. Returns as writeBmpRows does.
int writeMatrixBmp(OutputFile& file, const Matrix& matrix, int32_t size, int32_t maxIterations,
                   const ColorMode& mode, BmpWriteBuffer& buffer, ColourTable& table);
