#include "file/bmp.h"

#include <cassert>
#include <cerrno>
#include <limits>
#include <new>

namespace {

constexpr int headerBytes = 54;
// The buffer holds as many rows as fit in this, and at least one.
constexpr int64_t writeBufferBytes = int64_t{1} << 20;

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

int64_t rowSizeOf(int32_t width)
{
    return 4 * ((3 * int64_t{width} + 3) / 4);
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

}  // namespace

// In 64 bits no product can overflow.
bool bmpSizesFit(int32_t width, int32_t height)
{
    const int64_t rowSize = rowSizeOf(width);
    const int64_t imageSize = rowSize * height;
    return fits_int32(rowSize) && fits_int32(imageSize) && fits_int32(imageSize + headerBytes);
}

bool createBmpWriteBuffer(BmpWriteBuffer& buffer, int32_t width, int32_t height)
{
    buffer = BmpWriteBuffer{};
    const int64_t rowSize = rowSizeOf(width);
    if (rowSize < 0) {
        return false;
    }
    const int64_t fitting = rowSize > 0 ? writeBufferBytes / (bmpRowGroup * rowSize) : 1;
    const int64_t needed = (int64_t{height} + bmpRowGroup - 1) / bmpRowGroup;
    const int64_t groups = fitting < needed ? fitting : needed;
    const int64_t rows = bmpRowGroup * (groups > 1 ? groups : 1);
    const int64_t bytes = rows * rowSize;
    // Zeroed: the padding of every row stays zero from here on.
    buffer.bytes.reset(new (std::nothrow) uint8_t[bytes > 0 ? static_cast<size_t>(bytes) : 1]());
    if (buffer.bytes == nullptr) {
        return false;
    }
    buffer.rowSize = rowSize;
    buffer.rows = rows;
    return true;
}

namespace {

bool writeHeader(OutputFile& file, int32_t width, int32_t height)
{
    const int64_t imageSize = rowSizeOf(width) * height;
    uint8_t header[headerBytes];
    fill_header(header, width, height, static_cast<int32_t>(imageSize), static_cast<int32_t>(imageSize + headerBytes));
    return file.write(header, headerBytes);
}

// Groups of buffer.rows picture rows, starting at multiples of it, from the
// bottom of the picture up. A height of 0 or below has no rows; a width of 0
// or below has rows of no pixels: only their padding, if any, is written.
bool writeRows(OutputFile& file, int32_t width, int32_t height, BmpRowSource& source, BmpWriteBuffer& buffer)
{
    if (height <= 0) {
        return true;
    }
    const int64_t rowSize = buffer.rowSize;
    for (int64_t first = (int64_t{height} - 1) / buffer.rows * buffer.rows; first >= 0; first -= buffer.rows) {
        const int64_t end = first + buffer.rows < height ? first + buffer.rows : height;
        if (width > 0) {
            // Picture row end - 1 is stored first, row first last.
            source.fillRows(BmpRows{
                .firstRow = buffer.bytes.get() + (end - 1 - first) * rowSize,
                .rowStride = -static_cast<ptrdiff_t>(rowSize),
                .first = static_cast<int32_t>(first),
                .end = static_cast<int32_t>(end),
            });
        }
        if (!file.write(buffer.bytes.get(), static_cast<size_t>((end - first) * rowSize))) {
            return false;
        }
    }
    return true;
}

}  // namespace

int writeBmpRows(OutputFile& file, int32_t width, int32_t height, BmpRowSource& source, BmpWriteBuffer& buffer)
{
    assert(file.isOpen());
    if (!bmpSizesFit(width, height)) {
        file.abandon();
        errno = EFBIG;
        return 0;
    }
    assert(buffer.bytes != nullptr && buffer.rowSize == rowSizeOf(width) && buffer.rows % bmpRowGroup == 0);
    file.reserve(static_cast<size_t>(rowSizeOf(width) * (height > 0 ? height : 0) + headerBytes));
    if (!writeHeader(file, width, height) || !writeRows(file, width, height, source, buffer)) {
        file.abandon();
        return 0;
    }
    return file.commit() ? 1 : 0;
}
