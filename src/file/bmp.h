// The uncompressed 24-bit BMP file: its header, and its rows in the file's own
// layout (bottom-up, blue-green-red, padded to 4 bytes), written a few rows at
// a time from a source that fills them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "file/output-file.h"

// Whether a picture of the sizes can be stored: its row size, image size and
// file size must all fit the header's signed 32-bit fields.
bool bmpSizesFit(int32_t width, int32_t height);

// Where a stored pixel keeps each of its three channels.
struct BmpChannels {
    static constexpr int red = 2;
    static constexpr int green = 1;
    static constexpr int blue = 0;
};

// The rows of the file's buffer that hold picture rows [first, end): picture
// row b starts at firstRow + (b - first) * rowStride, its pixels 3 bytes each
// as BmpChannels places them. The file stores the bottom row first, so the
// stride is negative. The padding after each row's pixels is zero already and
// must stay so.
struct BmpRows {
    uint8_t* firstRow;  // picture row `first`
    ptrdiff_t rowStride;
    int32_t first;
    int32_t end;
};

// What fills the picture rows of the file.
class BmpRowSource {
public:
    // Fills every pixel of the rows.
    virtual void fillRows(const BmpRows& rows) = 0;

protected:
    ~BmpRowSource() = default;
};

// The rows of the file a few at a time: obtained before a run's computation,
// so that writing the picture needs no memory of its own.
// The buffer holds a multiple of this many rows, and its groups of rows
// start at multiples of it, so that a source can work in bands of that many.
constexpr int64_t bmpRowGroup = 16;

struct BmpWriteBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    int64_t rowSize = 0;
    int64_t rows = 0;  // rows the buffer holds: a multiple of bmpRowGroup
};

// Obtains the buffer for pictures of the width, of about 1 MiB, but
// with no more groups of rows than a picture of the height needs (any height
// can still be written through it). Returns false when the memory cannot be
// had or the width gives a negative row size.
bool createBmpWriteBuffer(BmpWriteBuffer& buffer, int32_t width, int32_t height);

// Writes the file into the opened output file with a buffer made for its
// width, asking the source for the rows, buffer.rows at a time from the bottom
// of the picture, and writing each group at once, then commits it. Returns 1
// when the whole file was written, closed and put in place, 0 otherwise, with
// errno telling why; the file is then abandoned, and a failed file never
// replaces the target (see output-file.h).
int writeBmpRows(OutputFile& file, int32_t width, int32_t height, BmpRowSource& source, BmpWriteBuffer& buffer);
