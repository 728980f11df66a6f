// Writes a buffer of red, green, blue pixels (top row first) as an uncompressed
// 24-bit BMP file.
#pragma once

#include <cstdint>

// Returns 1 when the whole file was written and closed, 0 otherwise. On 0, errno
// tells why, and a partly written regular file has been removed.
int write_bmp(const char* path, int32_t width, int32_t height, const uint8_t* pixels);
