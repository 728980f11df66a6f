#include "write-bmp.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

constexpr int headerBytes = 54;

void put_le(uint8_t*& out, int bytes, uint32_t value)
{
    for (int i = 0; i < bytes; ++i) {
        *out++ = static_cast<uint8_t>(value >> (8 * i));
    }
}

bool fits_int32(int64_t value)
{
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// The 14-byte file header and the 40-byte BITMAPINFOHEADER, every field
// little-endian whatever the host, as (width in bytes, value) in file order.
void fill_header(uint8_t (&header)[headerBytes], int32_t width, int32_t height, int32_t imageSize,
                 int32_t fileSize)
{
    const struct {
        int bytes;
        uint32_t value;
    } fields[] = {
        {2, 0x4D42},                            // bfType "BM"
        {4, static_cast<uint32_t>(fileSize)},   // bfSize
        {4, 0},                                 // bfReserved1, bfReserved2
        {4, headerBytes},                       // bfOffBits
        {4, 40},                                // biSize
        {4, static_cast<uint32_t>(width)},      // biWidth
        {4, static_cast<uint32_t>(height)},     // biHeight: positive, rows bottom-up
        {2, 1},                                 // biPlanes
        {2, 24},                                // biBitCount
        {4, 0},                                 // biCompression: none
        {4, static_cast<uint32_t>(imageSize)},  // biSizeImage
        {4, 0},                                 // biXPelsPerMeter
        {4, 0},                                 // biYPelsPerMeter
        {4, 0},                                 // biClrUsed
        {4, 0},                                 // biClrImportant
    };
    uint8_t* out = header;
    for (const auto& field : fields) {
        put_le(out, field.bytes, field.value);
    }
}

// After a failure: removes the file when it is a regular one, so that no
// truncated picture stays behind, and leaves errno as the failure set it.
int discard(const char* path, bool regular, int error)
{
    if (regular) {
        std::remove(path);
    }
    errno = error;
    return 0;
}

int fail(FILE* file, const char* path, bool regular, int error)
{
    std::fclose(file);
    return discard(path, regular, error);
}

}  // namespace

int write_bmp(const char* path, int32_t width, int32_t height, const uint8_t* pixels)
{
    // In 64 bits no product can overflow; a picture whose sizes do not fit the
    // 32-bit header fields is refused before any file is made.
    const int64_t rowSize = 4 * ((3 * int64_t{width} + 3) / 4);
    const int64_t imageSize = rowSize * height;
    const int64_t fileSize = imageSize + headerBytes;
    if (!fits_int32(rowSize) || !fits_int32(imageSize) || !fits_int32(fileSize)) {
        errno = EFBIG;
        return 0;
    }

    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return 0;
    }
    struct stat info {};
    const bool regular = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);

    uint8_t header[headerBytes];
    fill_header(header, width, height, static_cast<int32_t>(imageSize), static_cast<int32_t>(fileSize));
    if (std::fwrite(header, 1, headerBytes, file) != headerBytes) {
        return fail(file, path, regular, errno);
    }

    uint8_t* row = rowSize >= 0 ? static_cast<uint8_t*>(std::malloc(rowSize > 0 ? static_cast<size_t>(rowSize) : 1)) : nullptr;
    if (row == nullptr) {
        std::fputs("Can't allocate memory for BMP file.\n", stderr);
        return fail(file, path, regular, ENOMEM);
    }
    const int64_t pixelBytes = 3 * int64_t{width};
    for (int64_t r = int64_t{height} - 1; r >= 0; --r) {
        const uint8_t* source = pixels + r * pixelBytes;
        for (int64_t i = 0; i < pixelBytes; i += 3) {
            row[i] = source[i + 2];
            row[i + 1] = source[i + 1];
            row[i + 2] = source[i];
        }
        for (int64_t i = pixelBytes; i < rowSize; ++i) {
            row[i] = 0;
        }
        if (std::fwrite(row, 1, static_cast<size_t>(rowSize), file) != static_cast<size_t>(rowSize)) {
            const int error = errno;
            std::free(row);
            return fail(file, path, regular, error);
        }
    }
    std::free(row);

    if (std::fclose(file) != 0) {
        return discard(path, regular, errno);
    }
    return 1;
}
