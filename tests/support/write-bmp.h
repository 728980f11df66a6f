// The BMP file of a buffer of red, green, blue pixels, top row first, as a
// whole picture in memory gives it: the reference the tests and benchmarks
// compare the program's own files with, written through the program's BMP
// writer.
#pragma once

#include <cstdint>

#include "file/bmp.h"

// Writes the pixels as a BMP file at path through the buffer, made for the
// width. Returns 1 on success, 0 with errno set otherwise. A picture whose
// sizes do not fit the header is refused before any file is made.
int write_bmp(const char* path, int32_t width, int32_t height, const uint8_t* pixels, BmpWriteBuffer& buffer);

// The same with a buffer of its own; when that cannot be had it says so on
// standard error and returns 0.
int write_bmp(const char* path, int32_t width, int32_t height, const uint8_t* pixels);
