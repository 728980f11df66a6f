// Writes a buffer of red, green, blue pixels (top row first) as an uncompressed
// 24-bit BMP file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "file/output-file.h"

// The rows of the file in its own layout (bottom-up, blue-green-red, padded to
// 4 bytes), a few at a time: obtained before a run's computation, so that
// writing the picture needs no memory of its own.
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

// Fills the stored rows of picture rows [first, end) in the file's layout:
// picture row b at rows + (end - 1 - b) * rowSize, as blue-green-red pixels.
// The padding after each row's pixels is zero already and must stay so.
using BmpRowSource = void (*)(void* context, int32_t first, int32_t end, uint8_t* rows, int64_t rowSize);

// Writes the file into the opened output file with a buffer made for its
// width, asking the source for the rows, buffer.rows at a time from the bottom
// of the picture, and writing each group at once, then commits it. Returns 1
// when the whole file was written, closed and put in place, 0 otherwise, with
// errno telling why; the file is then abandoned, and a failed file never
// replaces the target (see output-file.h).
int writeBmpRows(OutputFile& file, int32_t width, int32_t height, BmpRowSource source, void* context,
                 BmpWriteBuffer& buffer);

// writeBmpRows with the rows of a red-green-blue pixel buffer, top row first.
int writeBmp(const char* path, int32_t width, int32_t height, const uint8_t* pixels, BmpWriteBuffer& buffer);

// The same with a buffer of its own; when that cannot be had it says so on
// standard error and returns 0.
int write_bmp(const char* path, int32_t width, int32_t height, const uint8_t* pixels);
