/*
 * Writes a pixel buffer held in memory as a BMP file by handing its rows to the program's BMP
 * writer on request. One overload uses the caller's buffer, the other makes its own and forwards
 * to the first. Both check the sizes before anything else.
 */
#include "support/write-bmp.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "file/output-file.h"

namespace {

// The rows of a red-green-blue pixel buffer, top row first.
class PixelBufferRows final : public BmpRowSource {
public:
    PixelBufferRows(const uint8_t* pixels, int32_t width) : pixels_(pixels), width_(width) {}

    void fillRows(const BmpRows& rows) override
    {
        for (int32_t b = rows.first; b < rows.end; ++b) {
            uint8_t* stored = rows.firstRow + (b - rows.first) * rows.rowStride;
            // Source rows have no padding: at width 5, row 2 starts at byte 30.
            const uint8_t* pixel = pixels_ + 3 * static_cast<ptrdiff_t>(b) * width_;
            for (int32_t a = 0; a < width_; ++a, stored += 3, pixel += 3) {
                stored[BmpChannels::red] = pixel[0];
                stored[BmpChannels::green] = pixel[1];
                stored[BmpChannels::blue] = pixel[2];
            }
        }
    }

private:
    // Borrowed, so the pixels must outlive the write.
    const uint8_t* pixels_;
    int32_t width_;
};

}  // namespace

int write_bmp(const char* path, int32_t width, int32_t height, const uint8_t* pixels, BmpWriteBuffer& buffer)
{
    if (!bmpSizesFit(width, height)) {
        errno = EFBIG;
        return 0;
    }
    OutputFile file;
    if (!file.open(path)) {
        return 0;
    }
    PixelBufferRows rows(pixels, width);
    return writeBmpRows(file, width, height, rows, buffer);
}

int write_bmp(const char* path, int32_t width, int32_t height, const uint8_t* pixels)
{
    // Checked before allocating, so an oversized picture gives EFBIG, not ENOMEM.
    if (!bmpSizesFit(width, height)) {
        errno = EFBIG;
        return 0;
    }
    BmpWriteBuffer buffer;
    if (!createBmpWriteBuffer(buffer, width, height)) {
        std::fputs("Can't allocate memory for BMP file.\n", stderr);
        // Set after the message, since fputs may change errno.
        errno = ENOMEM;
        return 0;
    }
    return write_bmp(path, width, height, pixels, buffer);
}
