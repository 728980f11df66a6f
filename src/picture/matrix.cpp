#include "picture/matrix.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <cassert>
#include <new>

#include "escape/escape.h"
#include "picture/memory-limit.h"

// The range checks of writeMatrix are part of the product: they must stay active
// in every build, Release included.
#ifdef NDEBUG
#error "juliaset must be built with assertions enabled"
#endif

ColorMode resolveColorMode(int32_t& colorSchema)
{
    if (colorSchema == 0) {
        colorSchema = 14;
    }
    // Bits are tested on the two's-complement value, so -1 is odd with every
    // channel bit set.
    const uint32_t bits = static_cast<uint32_t>(colorSchema);
    ColorMode mode;
    mode.singleColor = (bits & 1u) != 0;
    mode.colormax = mode.singleColor ? singleColorMax : multiColorMax;
    mode.redOn = (bits & 2u) != 0;
    mode.greenOn = (bits & 4u) != 0;
    mode.blueOn = (bits & 8u) != 0;
    return mode;
}

namespace {

// The matrix with its rowTable, and real memory for rows [first, end).
int createMatrixRows(Matrix& matrix, int32_t size, int32_t first, int32_t end)
{
    assert(size >= 0 && 0 <= first && first <= end && end <= size);
    const size_t side = static_cast<size_t>(size);
    matrix.size = size;
    const size_t bytes = side * side * sizeof(int32_t);
    matrix.block = std::unique_ptr<int32_t[], ZeroedMemoryRelease>(static_cast<int32_t*>(mapZeroedMemory(bytes)),
                                                                   ZeroedMemoryRelease{bytes});
    matrix.rowTable.reset(new (std::nothrow) int32_t*[side]);
    if (matrix.block == nullptr || matrix.rowTable == nullptr) {
        matrix.block.reset();
        matrix.rowTable.reset();
        return 0;
    }
    const size_t rowBytes = side * sizeof(int32_t);
    // Under a memory limit of its control group, a process that touches more
    // than the limit leaves is killed while it touches the pages: refuse such
    // a matrix before touching any of it.
    const uint64_t touched = static_cast<uint64_t>(end - first) * rowBytes;
    if (touched > memoryLeftUnderLimit()) {
        matrix.block.reset();
        matrix.rowTable.reset();
        return 0;
    }
    populateZeroedRange(matrix.block.get(), bytes, static_cast<size_t>(first) * rowBytes,
                        static_cast<size_t>(end) * rowBytes);
    for (size_t a = 0; a < side; ++a) {
        matrix.rowTable[a] = matrix.block.get() + a * side;
    }
    return 1;
}

EscapeView escapeView(const RunParameters& parameters, const ColorMode& mode)
{
    return {parameters.cReal, parameters.cImag, parameters.xOffset,
            parameters.yOffset, parameters.size,  mode.colormax};
}

}  // namespace

int createMatrix(Matrix& matrix, int32_t size)
{
    return createMatrixRows(matrix, size, 0, size);
}

int createMatrixForView(Matrix& matrix, const RunParameters& parameters, const ColorMode& mode)
{
    if (parameters.size < 1) {
        return createMatrix(matrix, parameters.size);
    }
    const RowRange rows = rowsWithCounts(escapeView(parameters, mode));
    return createMatrixRows(matrix, parameters.size, rows.first, rows.end);
}

Statistics computeMatrix(const RunParameters& parameters, const ColorMode& mode, Matrix& matrix,
                         EscapeMemory& memory, const ProgressHook* progress)
{
    assert(parameters.size >= 1 && matrix.size == parameters.size && memory.size == parameters.size);
    return computeEscape(dispatchedKernel(), escapeView(parameters, mode), memory, matrix.rowTable.get(), progress);
}

namespace {

// The multi-colour dealing: bit 3n of color goes to bit n of red, bit 3n + 1 to
// bit n of green, bit 3n + 2 to bit n of blue. dealing[j][v] is what byte j of
// color, of value v, contributes, packed as red | green << 8 | blue << 16.
constexpr std::array<std::array<uint32_t, 256>, 3> makeDealing()
{
    std::array<std::array<uint32_t, 256>, 3> table{};
    for (size_t j = 0; j < 3; ++j) {
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t packed = 0;
            for (int t = 0; t < 8; ++t) {
                if ((v >> t) & 1u) {
                    const int bit = 8 * static_cast<int>(j) + t;
                    packed |= 1u << (8 * (bit % 3) + bit / 3);
                }
            }
            table[j][v] = packed;
        }
    }
    return table;
}

constexpr auto dealing = makeDealing();

// Picture rows the colour mapping handles together: their counts for one
// column sit side by side in one matrix row, so each cache line of counts is
// read once. (The escape engine's tile, escapeTileRows, is its own choice.)
constexpr int32_t mappingRows = 16;
// How many columns ahead the colour mapping asks for the counts it needs.
constexpr int32_t prefetchColumns = 24;

// Where the pixels of a band of picture rows go: pixel (b, a) at
// firstRow + (b - first) * rowStride + 3a, as red-green-blue or, in the BMP
// file's own order, blue-green-red.
struct PixelRows {
    uint8_t* firstRow;
    ptrdiff_t rowStride;
    int32_t first;
};

// What the colour of a count becomes: in single colour, the level times
// `channels`, which has a 1 in the byte of each channel that is on; in multi
// colour, the dealt bits. Taken by value, so that the pixel stores, which may
// alias anything, do not make the compiler read the mode again.
struct PixelColours {
    uint32_t channels;
    int32_t colormax;
};

// The channel bytes of a colour, packed as byte 0 | byte 1 << 8 | byte 2 << 16
// in the order of the layout.
template <bool singleColor, bool blueFirst>
uint32_t writeMatrixPixel(int32_t color, PixelColours colours)
{
    if constexpr (singleColor) {
        assert(color >= 0 && color <= 255);
        return static_cast<uint32_t>(color) * colours.channels;
    } else {
        const int32_t colormax = colours.colormax;
        assert(color >= 0 && color <= colormax);
        const uint32_t bits = static_cast<uint32_t>(color);
        const uint32_t packed =
            dealing[0][bits & 0xFF] | dealing[1][(bits >> 8) & 0xFF] | dealing[2][(bits >> 16) & 0xFF];
        return blueFirst ? (packed & 0xFF) << 16 | (packed & 0xFF00) | (packed >> 16) : packed;
    }
}

// The colour of a count: the same double operations for every count, then
// truncation.
inline int32_t countColor(int32_t count, double scale)
{
    return static_cast<int32_t>(static_cast<double>(count) * scale - 0.01);
}

// Colours the rows of column a: the counts in one matrix row, side by side.
// Computed, the colours are computed together, the same double operations in
// the same order for each, which the compiler does in vector registers.
// Tabled, a count above the table's largest (an internal error) has its colour
// computed and checked like any other, so the check names it. With `wide`,
// each pixel is stored as four bytes, the fourth being the next pixel's first,
// written again when its column comes; the last column has no next pixel.
template <bool singleColor, bool blueFirst, bool wide, bool tabled>
[[gnu::always_inline]] inline void writeMatrixColumn(const int32_t* counts, double scale, PixelColours colours,
                                                     const ColourTable& table, int32_t rows, uint8_t* pixel,
                                                     ptrdiff_t rowStride)
{
    int32_t colors[mappingRows];
    if constexpr (!tabled) {
        if (rows == mappingRows) {
            for (int32_t i = 0; i < mappingRows; ++i) {
                colors[i] = countColor(counts[i], scale);
            }
        } else {
            for (int32_t i = 0; i < rows; ++i) {
                colors[i] = countColor(counts[i], scale);
            }
        }
    }
    for (int32_t i = 0; i < rows; ++i, pixel += rowStride) {
        uint32_t packed;
        if constexpr (tabled) {
            const uint32_t count = static_cast<uint32_t>(counts[i]);
            packed = __builtin_expect(count <= table.largest, 1)
                         ? table.pixel[count]
                         : writeMatrixPixel<singleColor, blueFirst>(countColor(counts[i], scale), colours);
        } else {
            packed = writeMatrixPixel<singleColor, blueFirst>(colors[i], colours);
        }
        if constexpr (wide) {
            std::memcpy(pixel, &packed, 4);
        } else {
            pixel[0] = static_cast<uint8_t>(packed);
            pixel[1] = static_cast<uint8_t>(packed >> 8);
            pixel[2] = static_cast<uint8_t>(packed >> 16);
        }
    }
}

// Colours picture rows [first, first + rows) of every column, rows at most
// mappingRows. Every pixel depends only on its own count, so any order of
// the pixels gives exactly the bytes of a plain row-by-row walk.
template <bool singleColor, bool blueFirst, bool tabled>
void writeMatrixRows(const Matrix& matrix, int32_t size, double scale, PixelColours colours, const ColourTable& table,
                     int32_t rows, const PixelRows& out)
{
    assert(rows >= 1 && rows <= mappingRows);
    constexpr bool wide = std::endian::native == std::endian::little;
    int32_t* const* const rowTable = matrix.rowTable.get();
    uint8_t* const firstRow = out.firstRow;
    const ptrdiff_t rowStride = out.rowStride;
    const int32_t first = out.first;
    for (int32_t a = 0; a + 1 < size; ++a) {
        // Each column's counts lie in a matrix row of their own, a whole row
        // apart, where the hardware cannot guess the next address: ask for
        // the counts of a later column now, both cache lines they may span.
        if (a + prefetchColumns < size) {
            const int32_t* later = rowTable[a + prefetchColumns] + first;
            __builtin_prefetch(later);
            __builtin_prefetch(later + rows - 1);
        }
        writeMatrixColumn<singleColor, blueFirst, wide, tabled>(rowTable[a] + first, scale, colours, table, rows,
                                                                firstRow + 3 * static_cast<ptrdiff_t>(a), rowStride);
    }
    writeMatrixColumn<singleColor, blueFirst, false, tabled>(rowTable[size - 1] + first, scale, colours, table, rows,
                                                             firstRow + 3 * static_cast<ptrdiff_t>(size - 1),
                                                             rowStride);
}

template <bool singleColor, bool blueFirst>
void fillColourTable(ColourTable& table, int32_t maxIterations, double scale, PixelColours colours)
{
    for (int32_t count = 0; count <= maxIterations; ++count) {
        table.pixel[static_cast<size_t>(count)] =
            writeMatrixPixel<singleColor, blueFirst>(countColor(count, scale), colours);
    }
    table.largest = static_cast<uint32_t>(maxIterations);
}

template <bool singleColor, bool blueFirst>
void mapBands(const Matrix& matrix, int32_t size, int32_t maxIterations, double scale, PixelColours colours,
              int32_t first, int32_t end, const PixelRows& out, ColourTable& table)
{
    // The picture file is coloured a group of rows at a time, and each group
    // makes its own table: only where it has more pixels than the table has
    // entries, so the table never costs more than computing the pixels would.
    const int64_t pixels = int64_t{end - first} * size;
    const bool tabled = maxIterations < tabledCounts && pixels > maxIterations;
    if (tabled) {
        fillColourTable<singleColor, blueFirst>(table, maxIterations, scale, colours);
    }
    for (int32_t b0 = first; b0 < end; b0 += mappingRows) {
        const int32_t rows = end - b0 < mappingRows ? end - b0 : mappingRows;
        const PixelRows band{out.firstRow + (b0 - first) * out.rowStride, out.rowStride, b0};
        if (tabled) {
            writeMatrixRows<singleColor, blueFirst, true>(matrix, size, scale, colours, table, rows, band);
        } else {
            writeMatrixRows<singleColor, blueFirst, false>(matrix, size, scale, colours, table, rows, band);
        }
    }
}

// Colours picture rows [first, end) into out, in bands of mappingRows.
template <bool blueFirst>
void mapRows(const Matrix& matrix, int32_t size, int32_t maxIterations, const ColorMode& mode, int32_t first,
             int32_t end, PixelRows out, ColourTable& table)
{
    assert(size >= 1 && maxIterations >= 1 && first >= 0 && end <= size);
    const double scale = static_cast<double>(mode.colormax - 1) / maxIterations;
    const uint32_t red = mode.redOn ? 1u : 0u;
    const uint32_t green = mode.greenOn ? 1u : 0u;
    const uint32_t blue = mode.blueOn ? 1u : 0u;
    const PixelColours colours{blueFirst ? blue | green << 8 | red << 16 : red | green << 8 | blue << 16,
                               mode.colormax};
    if (mode.singleColor) {
        mapBands<true, blueFirst>(matrix, size, maxIterations, scale, colours, first, end, out, table);
    } else {
        mapBands<false, blueFirst>(matrix, size, maxIterations, scale, colours, first, end, out, table);
    }
}

}  // namespace

void writeMatrix(const Matrix& matrix, int32_t size, int32_t maxIterations, const ColorMode& mode,
                 uint8_t* pixelBuffer)
{
    assert(size >= 1 && maxIterations >= 1);
    const ptrdiff_t rowBytes = 3 * static_cast<ptrdiff_t>(size);
    const std::unique_ptr<ColourTable> table(new ColourTable);
    mapRows<false>(matrix, size, maxIterations, mode, 0, size, PixelRows{pixelBuffer, rowBytes, 0}, *table);
}

void writeMatrixFileRows(const Matrix& matrix, int32_t size, int32_t maxIterations, const ColorMode& mode,
                         int32_t first, int32_t end, uint8_t* rows, int64_t rowSize, ColourTable& table)
{
    assert(first < end);
    // Picture row end - 1 is stored first, row first last.
    uint8_t* const firstRow = rows + static_cast<ptrdiff_t>(end - 1 - first) * rowSize;
    mapRows<true>(matrix, size, maxIterations, mode, first, end, PixelRows{firstRow, -rowSize, first}, table);
}

namespace {

struct MatrixPicture {
    const Matrix* matrix;
    int32_t size;
    int32_t maxIterations;
    const ColorMode* mode;
    ColourTable* table;
};

void matrixRows(void* context, int32_t first, int32_t end, uint8_t* rows, int64_t rowSize)
{
    const MatrixPicture& picture = *static_cast<const MatrixPicture*>(context);
    writeMatrixFileRows(*picture.matrix, picture.size, picture.maxIterations, *picture.mode, first, end, rows,
                        rowSize, *picture.table);
}

}  // namespace

bool createColourTable(std::unique_ptr<ColourTable>& table)
{
    table.reset(new (std::nothrow) ColourTable);
    return table != nullptr;
}

int writeMatrixBmp(OutputFile& file, const Matrix& matrix, int32_t size, int32_t maxIterations,
                   const ColorMode& mode, BmpWriteBuffer& buffer, ColourTable& table)
{
    MatrixPicture picture{&matrix, size, maxIterations, &mode, &table};
    return writeBmpRows(file, size, size, matrixRows, &picture, buffer);
}
