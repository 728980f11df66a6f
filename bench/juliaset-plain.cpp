// The plain build of juliaset, the baseline of the whole-run benchmark: the
// same program with the plain escape-time loop, the straightforward colour
// mapping (picture row by picture row) and the straightforward writer (one
// row buffer, one write per row through stdio). Its pictures are identical to
// juliaset's; only its speed differs.
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "cli/arguments.h"
#include "cli/clock.h"
#include "escape/escape.h"
#include "escape/reference.h"
#include "picture/colour.h"
#include "picture/matrix.h"

namespace {

// Fills pixels with three bytes per point, picture row b by picture row b. The table is indexed
// the other way round, rowTable[a][b], so the inner loop takes each value from a different table
// row. pixels must hold size * size * 3 bytes.
void plainColours(int32_t* const* rowTable, int32_t size, int32_t maxIterations, const ColorMode& mode,
                  uint8_t* pixels)
{
    // Stretches counts 0 .. maxIterations over 0 .. colormax - 1. With colormax 256 and
    // maxIterations 100 the scale is 2.55: count 100 gives 254.99 and is cut to 254, while count 0
    // gives -0.01, which the cast truncates towards zero to 0.
    const double scale = static_cast<double>(mode.colormax - 1) / maxIterations;
    for (int32_t b = 0; b < size; ++b) {
        for (int32_t a = 0; a < size; ++a) {
            const int32_t color = static_cast<int32_t>(static_cast<double>(rowTable[a][b]) * scale - 0.01);
            uint8_t* pixel = pixels + (static_cast<size_t>(b) * static_cast<size_t>(size) + static_cast<size_t>(a)) * 3;
            if (mode.singleColor) {
                assert(color >= 0 && color <= 255);
                pixel[0] = mode.redOn ? static_cast<uint8_t>(color) : 0;
                pixel[1] = mode.greenOn ? static_cast<uint8_t>(color) : 0;
                pixel[2] = mode.blueOn ? static_cast<uint8_t>(color) : 0;
            } else {
                assert(color >= 0 && color <= mode.colormax);
                uint8_t channel[3] = {0, 0, 0};
                // Deals the colour's bits out to the channels in turn: bit n goes to channel n %
                // 3, at position n / 3. Colour 11 (binary 1011) has bits 0, 1 and 3 set, so the
                // channels become 3, 1, 0.
                for (int bit = 0; bit < 24; ++bit) {
                    if ((static_cast<uint32_t>(color) >> bit) & 1u) {
                        channel[bit % 3] = static_cast<uint8_t>(channel[bit % 3] | (1u << (bit / 3)));
                    }
                }
                pixel[0] = channel[0];
                pixel[1] = channel[1];
                pixel[2] = channel[2];
            }
        }
    }
}

// Writes the low `bytes` bytes of value, least significant first, whatever the byte order of the
// machine: 0x4D42 in two bytes goes out as 0x42, 0x4D, the letters BM.
void put(FILE* file, int bytes, uint32_t value)
{
    for (int i = 0; i < bytes; ++i) {
        std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), file);
    }
}

// Writes a 24-bit BMP; returns 0 if the file can't be opened or closing it fails. With a height of
// 0 only the header is written.
int plainWrite(const char* path, int32_t width, int32_t height, const uint8_t* pixels)
{
    // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
    const int32_t rowSize = 4 * ((3 * width + 3) / 4);
    const int32_t imageSize = rowSize * height;
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return 0;
    }
    // Pairs of byte width and value, in file order. The widths add up to 14 + 40 = 54, the offset
    // at which the pixels start, so a changed field must keep that sum.
    const uint32_t fields[][2] = {{2, 0x4D42}, {4, static_cast<uint32_t>(imageSize + 54)}, {4, 0}, {4, 54},
                                  {4, 40}, {4, static_cast<uint32_t>(width)}, {4, static_cast<uint32_t>(height)},
                                  {2, 1}, {2, 24}, {4, 0}, {4, static_cast<uint32_t>(imageSize)}, {4, 0}, {4, 0},
                                  {4, 0}, {4, 0}};
    for (const auto& field : fields) {
        put(file, static_cast<int>(field[0]), field[1]);
    }
    std::vector<uint8_t> row(static_cast<size_t>(rowSize));
    // A positive height in the header means the bottom row is stored first, hence the downward
    // loop.
    for (int32_t r = height - 1; r >= 0; --r) {
        const uint8_t* source = pixels + static_cast<size_t>(r) * static_cast<size_t>(width) * 3;
        for (int32_t i = 0; i < width; ++i) {
            // The file stores blue, green, red, the reverse of the order in pixels.
            row[3 * static_cast<size_t>(i)] = source[3 * i + 2];
            row[3 * static_cast<size_t>(i) + 1] = source[3 * i + 1];
            row[3 * static_cast<size_t>(i) + 2] = source[3 * i];
        }
        for (int32_t i = 3 * width; i < rowSize; ++i) {
            row[static_cast<size_t>(i)] = 0;
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    return std::fclose(file) == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The program name and seven arguments. convertArguments gets no count, so this check has to
    // come before it.
    if (argc != 8) {
        std::fprintf(stderr, "usage: juliaset_plain c-real c-imag file schema x y size\n");
        return 1;
    }
    RunParameters parameters = convertArguments(argv);
    const ColorMode mode = resolveColorMode(parameters.colorSchema);
    std::printf("Julia-Menge %f + %fi into file %s\n", parameters.cReal, parameters.cImag, parameters.imageFileName);

    const int32_t size = parameters.size;
    const size_t side = static_cast<size_t>(size);
    // Zeroed, so an entry the walk does not set reads as 0. It is done before the clock starts, as
    // is the row table.
    int32_t* block = new int32_t[side * side]();
    int32_t** rowTable = new int32_t*[side > 0 ? side : 1];
    for (size_t a = 0; a < side; ++a) {
        rowTable[a] = block + a * side;
    }
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_REALTIME, &start);
    Statistics statistics;
    if (size >= 1) {
        const EscapeView view{parameters.cReal, parameters.cImag, parameters.xOffset,
                              parameters.yOffset, size,             mode.colormax};
        // The plain order of the counts: row a (real index a) of the block
        // holds the counts of column b, so successive points go one row apart.
        statistics = walkEscapeReference(view, [rowTable](int32_t a, int32_t b, int32_t k) { rowTable[a][b] = k; });
    }
    // The printed time covers the walk alone, not the colouring or the writing.
    clock_gettime(CLOCK_REALTIME, &end);
    std::printf("Time: %fs Max iterations %d - unlimited recursion: %d\n", secondsBetween(start, end),
                statistics.maxIterations, statistics.unlimitedRecursion);
    uint8_t* pixels = new uint8_t[side * side * 3 + 1];
    if (size >= 1) {
        // The colours are scaled by a result of the whole walk, so they can't be computed while it
        // is still running.
        plainColours(rowTable, size, statistics.maxIterations, mode, pixels);
    }
    const int written = plainWrite(parameters.imageFileName, size, size, pixels);
    delete[] pixels;
    delete[] rowTable;
    delete[] block;
    // plainWrite returns 1 for success, the exit status 0.
    return written ? 0 : 1;
}
