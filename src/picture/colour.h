// The colours of a picture: what a colour schema means, and the pixels of the
// escape counts, in the pixelBuffer's layout (writeMatrix) or in any other
// layout of rows, such as a picture file's (colourPictureRows).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

struct Matrix;  // picture/matrix.h

// What colorSchema resolves to.
struct ColorMode {
    int32_t colormax = 0;  // number of colour values, and the iteration limit
    bool singleColor = false;
    bool redOn = false;
    bool greenOn = false;
    bool blueOn = false;
};

// The colormax of each mode.
constexpr int32_t singleColourMax = 256;
constexpr int32_t multiColourMax = 16777216;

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

// The order of a pixel's three bytes: the pixelBuffer's, or the BMP file's.
enum class ChannelOrder { redGreenBlue, blueGreenRed };

// Where the pixels of picture rows [first, end) go: pixel a of row b is the 3
// bytes at firstRow + (b - first) * rowStride + 3a, in the channel order. The
// stride may be negative (a file that stores the bottom row first), and bytes
// between rows are left as they are.
struct PixelRows {
    uint8_t* firstRow;
    ptrdiff_t rowStride;
    int32_t first;
    int32_t end;
    ChannelOrder order;
};

// Colours the picture rows of out from their counts, exactly as writeMatrix
// colours them, using the table (filled here where it pays). Needs
// maxIterations >= 1 and 0 <= first < end <= matrix.size.
void colourPictureRows(const Matrix& matrix, int32_t maxIterations, const ColorMode& mode, const PixelRows& out,
                       ColourTable& table);
