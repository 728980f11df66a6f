// The colours of a picture: what a colour schema means, and the pixels of the
// escape counts, in the pixelBuffer's layout (writeMatrix) or straight in the
// BMP file's (writeMatrixBmp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "file/bmp.h"
#include "file/output-file.h"

struct Matrix;  // picture/matrix.h

// What colorSchema resolves to.
struct ColorMode {
    int32_t colormax = 0;  // number of colour values, and the iteration limit
    bool singleColor = false;
    bool redOn = false;
    bool greenOn = false;
    bool blueOn = false;
};

constexpr int32_t singleColorMax = 256;
constexpr int32_t multiColorMax = 16777216;

// Resolves colorSchema into the ColorMode, its bits tested on the
// two's-complement value. A run has replaced a colorSchema of 0 by 14 with its
// arguments (see replaceColorSchemaZero); taken as it is, 0 is multi colour
// with no channel switched on, which the multi-colour pixels do not look at.
ColorMode resolveColorMode(int32_t colorSchema);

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
// top row first). Needs size = matrix.size >= 1 and maxIterations >= 1.
void writeMatrix(const Matrix& matrix, int32_t size, int32_t maxIterations, const ColorMode& mode,
                 uint8_t* pixelBuffer);

// Writes the picture of the counts as a BMP file into the opened file, a few
// rows at a time through the buffer, each coloured straight into the file's
// layout, so that the whole picture never exists in memory, and commits it;
// the file is exactly the one of writeMatrix's pixels. Returns as
// writeBmpRows does.
int writeMatrixBmp(OutputFile& file, const Matrix& matrix, int32_t maxIterations, const ColorMode& mode,
                   BmpWriteBuffer& buffer, ColourTable& table);
