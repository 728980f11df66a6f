#include "picture/colour.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "picture/matrix.h"

// The range checks of writeMatrix are part of the product: they must stay active
// in every build, Release included.
#ifdef NDEBUG
#error "juliaset must be built with assertions enabled"
#endif

ColorMode resolveColorMode(int32_t colorSchema)
{
    // Bits are tested on the two's-complement value, so -1 is odd with every
    // channel bit set.
    const uint32_t bits = static_cast<uint32_t>(colorSchema);
    const bool singleColor = (bits & 1u) != 0;
    return ColorMode{
        .colormax = singleColor ? singleColourMax : multiColourMax,
        .singleColor = singleColor,
        .redOn = (bits & 2u) != 0,
        .greenOn = (bits & 4u) != 0,
        .blueOn = (bits & 8u) != 0,
    };
}

bool createColourTable(std::unique_ptr<ColourTable>& table)
{
    table.reset(new (std::nothrow) ColourTable);
    return table != nullptr;
}

namespace {

// Where each channel of a pixel lies in its 3 bytes: the pixelBuffer's
// order, and the BMP file's.
struct RedGreenBlue {
    static constexpr int red = 0;
    static constexpr int green = 1;
    static constexpr int blue = 2;
};
struct BlueGreenRed {
    static constexpr int red = 2;
    static constexpr int green = 1;
    static constexpr int blue = 0;
};

// The byte of a pixel that holds channel 0 (red), 1 (green) or 2 (blue).
template <class Channels>
constexpr int channelByte(int channel)
{
    return channel == 0 ? Channels::red : channel == 1 ? Channels::green : Channels::blue;
}

// The multi-colour dealing: bit 3n of color goes to bit n of red, bit 3n + 1 to
// bit n of green, bit 3n + 2 to bit n of blue. dealing[j][v] is what byte j of
// color, of value v, contributes, each channel packed in the byte the layout
// gives it (byte 0 | byte 1 << 8 | byte 2 << 16).
template <class Channels>
constexpr std::array<std::array<uint32_t, 256>, 3> makeDealing()
{
    std::array<std::array<uint32_t, 256>, 3> table{};
    for (size_t j = 0; j < 3; ++j) {
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t packed = 0;
            for (int t = 0; t < 8; ++t) {
                if ((v >> t) & 1u) {
                    const int bit = 8 * static_cast<int>(j) + t;
                    packed |= 1u << (8 * channelByte<Channels>(bit % 3) + bit / 3);
                }
            }
            table[j][v] = packed;
        }
    }
    return table;
}

template <class Channels>
constexpr auto dealing = makeDealing<Channels>();

// Counts whose colours are computed together, in vector registers, before
// their pixels are stored.
constexpr int32_t colouredTogether = 16;

// What the colour of a count becomes: in single colour, the level times
// `channels`, which has a 1 in the byte of each channel that is on; in multi
// colour, the dealt bits. Taken by value, so that the pixel stores, which may
// alias anything, do not make the compiler read the mode again.
struct PixelColours {
    uint32_t channels;
    int32_t colormax;
};

// The channel bytes of a colour, packed as byte 0 | byte 1 << 8 | byte 2 << 16.
template <bool singleColor, class Channels>
uint32_t writeMatrixPixel(int32_t color, PixelColours colours)
{
    if constexpr (singleColor) {
        assert(color >= 0 && color <= 255);
        return static_cast<uint32_t>(color) * colours.channels;
    } else {
        const int32_t colormax = colours.colormax;
        assert(color >= 0 && color <= colormax);
        const uint32_t bits = static_cast<uint32_t>(color);
        return dealing<Channels>[0][bits & 0xFF] | dealing<Channels>[1][(bits >> 8) & 0xFF] |
               dealing<Channels>[2][(bits >> 16) & 0xFF];
    }
}

// The colour of a count: the same double operations for every count, then
// truncation.
inline int32_t colorValue(int32_t count, double scale)
{
    return static_cast<int32_t>(static_cast<double>(count) * scale - 0.01);
}

// How a band of rows is coloured: the scale, the colours and the table.
struct Colouring {
    double scale;
    PixelColours colours;
    const ColourTable& table;
};

// The packed pixel of each of `n` counts (at most colouredTogether) into
// `packed`. Computed, the colours are computed together, the same double
// operations in the same order for each, which the compiler does in vector
// registers. Tabled, a count above the table's largest (an internal error)
// has its colour computed and checked like any other, so the check names it.
template <bool singleColor, class Channels, bool tabled, typename Count>
[[gnu::always_inline]] inline void packPixels(const Count* counts, int32_t n, const Colouring& colouring,
                                              uint32_t* packed)
{
    const double scale = colouring.scale;
    const PixelColours colours = colouring.colours;
    if constexpr (tabled) {
        const ColourTable& table = colouring.table;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t count = static_cast<uint32_t>(counts[i]);
            packed[i] = __builtin_expect(count <= table.largest, 1)
                            ? table.pixel[count]
                            : writeMatrixPixel<singleColor, Channels>(colorValue(static_cast<int32_t>(counts[i]), scale),
                                                                      colours);
        }
    } else {
        int32_t colors[colouredTogether];
        if (n == colouredTogether) {
            for (int32_t i = 0; i < colouredTogether; ++i) {
                colors[i] = colorValue(static_cast<int32_t>(counts[i]), scale);
            }
        } else {
            for (int32_t i = 0; i < n; ++i) {
                colors[i] = colorValue(static_cast<int32_t>(counts[i]), scale);
            }
        }
        for (int32_t i = 0; i < n; ++i) {
            packed[i] = writeMatrixPixel<singleColor, Channels>(colors[i], colours);
        }
    }
}

// Counts side by side, unsigned, in 16 bytes of the compiler's vectors: an
// SSE2 or NEON register, or plain words where there are none.
typedef uint16_t NarrowCountLanes __attribute__((vector_size(16)));
typedef uint32_t CountLanes __attribute__((vector_size(16)));

// Whether any of 8 counts lies beyond the largest, compared unsigned, so that
// a negative one (an internal error too) does as well: a vector comparison
// for each 16 bytes of counts.
template <typename Count>
[[gnu::always_inline]] inline bool anyBeyond(const Count* counts, uint32_t largest)
{
    using Unsigned = std::make_unsigned_t<Count>;
    using Lanes = std::conditional_t<sizeof(Count) == 2, NarrowCountLanes, CountLanes>;
    constexpr size_t vectors = 8 * sizeof(Count) / sizeof(Lanes);
    uint64_t any = 0;
    for (size_t v = 0; v < vectors; ++v) {
        Lanes lanes;
        std::memcpy(&lanes, reinterpret_cast<const unsigned char*>(counts) + v * sizeof lanes, sizeof lanes);
        // The table's largest entry is below tabledCounts: it fits any count.
        const auto beyond = lanes > static_cast<Unsigned>(largest);
        uint64_t words[2];
        std::memcpy(words, &beyond, sizeof words);
        any |= words[0] | words[1];
    }
    return any != 0;
}

// Takes the pixels of 8 counts from the table and stores their 24 bytes in
// three stores of 8 (little-endian machines only). False, with nothing
// stored, when a count lies beyond the table.
template <typename Count>
[[gnu::always_inline]] inline bool colourEightFromTable(const Count* counts, const ColourTable& table,
                                                        uint8_t* pixel)
{
    if (__builtin_expect(anyBeyond(counts, table.largest), 0)) {
        return false;
    }
    uint32_t count[8];
    for (int i = 0; i < 8; ++i) {
        count[i] = static_cast<uint32_t>(counts[i]);
    }
    uint64_t p[8];
    for (int i = 0; i < 8; ++i) {
        p[i] = table.pixel[count[i]];
    }
    // Each word stored on its own: built in an array and copied at once, the
    // words would go through the stack, and a 16-byte load of two 8-byte
    // stores waits for both to reach the cache.
    const uint64_t first = p[0] | p[1] << 24 | p[2] << 48;
    const uint64_t second = p[2] >> 16 | p[3] << 8 | p[4] << 32 | p[5] << 56;
    const uint64_t third = p[5] >> 8 | p[6] << 16 | p[7] << 40;
    std::memcpy(pixel, &first, 8);
    std::memcpy(pixel + 8, &second, 8);
    std::memcpy(pixel + 16, &third, 8);
    return true;
}

// How far ahead of the pixel being coloured its line's counts are fetched.
constexpr int32_t countsAhead = 1024;

// Colours one picture row from its line of counts, both read and written
// from left to right. On little-endian machines, tabled pixels go out 8 at a
// time in three 8-byte words; otherwise each pixel but the last is stored as
// four bytes, the fourth being the next pixel's first, written again with
// that pixel; the last pixel of the row has no next one.
template <bool singleColor, class Channels, bool tabled, typename Count>
void colourLine(const Count* counts, int32_t size, const Colouring& colouring, uint8_t* pixel)
{
    constexpr bool wide = std::endian::native == std::endian::little;
    int32_t a = 0;
    if constexpr (tabled && wide) {
        // A count beyond the table ends the run of eights: the loop below
        // checks it.
        while (a + 8 <= size && colourEightFromTable(counts + a, colouring.table, pixel)) {
            // The line's next counts, a few KiB ahead: the next page's too,
            // which the processor's own prefetching does not cross into.
            // Only an address: past the last line it names no count.
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(counts + a) +
                                                             countsAhead * sizeof(Count)));
            a += 8;
            pixel += 24;
        }
    }
    uint32_t packed[colouredTogether];
    for (; a < size; a += colouredTogether) {
        const int32_t n = size - a < colouredTogether ? size - a : colouredTogether;
        packPixels<singleColor, Channels, tabled>(counts + a, n, colouring, packed);
        const bool lastGroup = a + n == size;
        const int32_t wideOnes = wide ? (lastGroup ? n - 1 : n) : 0;
        for (int32_t i = 0; i < wideOnes; ++i, pixel += 3) {
            std::memcpy(pixel, &packed[i], 4);
        }
        for (int32_t i = wideOnes; i < n; ++i, pixel += 3) {
            pixel[0] = static_cast<uint8_t>(packed[i]);
            pixel[1] = static_cast<uint8_t>(packed[i] >> 8);
            pixel[2] = static_cast<uint8_t>(packed[i] >> 16);
        }
    }
}

// Colours the picture rows of out, each from its line of counts. The lines
// are read in the order they lie in memory, whichever way the rows are laid
// out (a file stores the bottom row first): the counts of the rows come from
// memory in one forward sweep, while the rows being written stay in the
// cache.
// Every pixel depends only on its own count, so any order of the pixels gives
// exactly the bytes of a plain row-by-row walk.
template <bool singleColor, class Channels, bool tabled, typename Count>
void colourRows(const Count* const* rowTable, int32_t size, const Colouring& colouring, const PixelRows& out)
{
    for (int32_t b = out.first; b < out.end; ++b) {
        colourLine<singleColor, Channels, tabled>(rowTable[b], size, colouring,
                                                  out.firstRow + (b - out.first) * out.rowStride);
    }
}

template <bool singleColor, class Channels>
void fillColourTable(ColourTable& table, int32_t maxIterations, double scale, PixelColours colours)
{
    for (int32_t count = 0; count <= maxIterations; ++count) {
        table.pixel[static_cast<size_t>(count)] =
            writeMatrixPixel<singleColor, Channels>(colorValue(count, scale), colours);
    }
    table.largest = static_cast<uint32_t>(maxIterations);
}

template <bool singleColor, class Channels, typename Count>
void colourLines(const Count* const* rowTable, int32_t size, int32_t maxIterations, double scale, PixelColours colours,
              const PixelRows& out, ColourTable& table)
{
    // The picture file is coloured a group of rows at a time, and each group
    // makes its own table: only where it has more pixels than the table has
    // entries, so the table never costs more than computing the pixels would.
    const int64_t pixels = int64_t{out.end - out.first} * size;
    const bool tabled = maxIterations < tabledCounts && pixels > maxIterations;
    if (tabled) {
        fillColourTable<singleColor, Channels>(table, maxIterations, scale, colours);
    }
    const Colouring colouring{.scale = scale, .colours = colours, .table = table};
    if (tabled) {
        colourRows<singleColor, Channels, true>(rowTable, size, colouring, out);
    } else {
        colourRows<singleColor, Channels, false>(rowTable, size, colouring, out);
    }
}

// Colours the picture rows of out from the matrix's lines, in their width.
template <bool singleColor, class Channels>
void colourCounts(const Matrix& matrix, int32_t maxIterations, double scale, PixelColours colours, const PixelRows& out,
               ColourTable& table)
{
    if (matrix.countBytes == 2) {
        colourLines<singleColor, Channels>(matrix.narrowRowTable.get(), matrix.size, maxIterations, scale, colours, out,
                                        table);
    } else {
        colourLines<singleColor, Channels>(matrix.rowTable.get(), matrix.size, maxIterations, scale, colours, out,
                                        table);
    }
}

// Colours the picture rows of out, in the channel order.
template <class Channels>
void colourRowsInOrder(const Matrix& matrix, int32_t maxIterations, const ColorMode& mode, const PixelRows& out,
             ColourTable& table)
{
    assert(matrix.size >= 1 && maxIterations >= 1 && out.first >= 0 && out.first < out.end &&
           out.end <= matrix.size);
    const double scale = static_cast<double>(mode.colormax - 1) / maxIterations;
    const uint32_t red = mode.redOn ? 1u : 0u;
    const uint32_t green = mode.greenOn ? 1u : 0u;
    const uint32_t blue = mode.blueOn ? 1u : 0u;
    const PixelColours colours{
        .channels = red << (8 * Channels::red) | green << (8 * Channels::green) | blue << (8 * Channels::blue),
        .colormax = mode.colormax,
    };
    if (mode.singleColor) {
        colourCounts<true, Channels>(matrix, maxIterations, scale, colours, out, table);
    } else {
        colourCounts<false, Channels>(matrix, maxIterations, scale, colours, out, table);
    }
}

}  // namespace

void writeMatrix(const Matrix& matrix, int32_t size, int32_t maxIterations, const ColorMode& mode,
                 uint8_t* pixelBuffer)
{
    assert(size >= 1 && size == matrix.size && maxIterations >= 1);
    const std::unique_ptr<ColourTable> table(new ColourTable);
    const PixelRows out{
        .firstRow = pixelBuffer,
        .rowStride = 3 * static_cast<ptrdiff_t>(size),
        .first = 0,
        .end = size,
        .order = ChannelOrder::redGreenBlue,
    };
    colourPictureRows(matrix, maxIterations, mode, out, *table);
}

void colourPictureRows(const Matrix& matrix, int32_t maxIterations, const ColorMode& mode, const PixelRows& out,
                       ColourTable& table)
{
    if (out.order == ChannelOrder::blueGreenRed) {
        colourRowsInOrder<BlueGreenRed>(matrix, maxIterations, mode, out, table);
    } else {
        colourRowsInOrder<RedGreenBlue>(matrix, maxIterations, mode, out, table);
    }
}
