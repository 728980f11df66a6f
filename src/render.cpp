#include "render.h"

#include <array>
#include <cassert>
#include <new>

#include "escape.h"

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

int createMatrix(Matrix& matrix, int32_t size)
{
    assert(size >= 0);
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
    populateZeroedMemory(matrix.block.get(), bytes);
    for (size_t a = 0; a < side; ++a) {
        matrix.rowTable[a] = matrix.block.get() + a * side;
    }
    return 1;
}

Statistics computeMatrix(const RunParameters& parameters, const ColorMode& mode, Matrix& matrix,
                         EscapeMemory& memory, const ProgressHook* progress)
{
    assert(parameters.size >= 1 && matrix.size == parameters.size && memory.size == parameters.size);
    const EscapeView view{parameters.cReal, parameters.cImag, parameters.xOffset,
                          parameters.yOffset, parameters.size,  mode.colormax};
    return computeEscape(dispatchedKernel(), view, memory, matrix.rowTable.get(), progress);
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

}  // namespace

void writeMatrix(const Matrix& matrix, int32_t size, int32_t maxIterations, const ColorMode& mode,
                 uint8_t* pixelBuffer)
{
    assert(size >= 1 && maxIterations >= 1);
    const int32_t colormax = mode.colormax;
    const double scale = static_cast<double>(colormax - 1) / maxIterations;
    const size_t side = static_cast<size_t>(size);
    // Every pixel depends only on its own count, so visiting the picture in tiles
    // of rows gives exactly the bytes of a plain row-by-row walk.
    for (int32_t b0 = 0; b0 < size; b0 += mappingRows) {
        const int32_t b1 = b0 + mappingRows < size ? b0 + mappingRows : size;
        for (int32_t a = 0; a < size; ++a) {
            const int32_t* counts = matrix.rowTable[static_cast<size_t>(a)];
            for (int32_t b = b0; b < b1; ++b) {
                const int32_t color = static_cast<int32_t>(static_cast<double>(counts[b]) * scale - 0.01);
                uint8_t* pixel = pixelBuffer + (static_cast<size_t>(b) * side + static_cast<size_t>(a)) * 3;
                if (mode.singleColor) {
                    assert(color >= 0 && color <= 255);
                    pixel[0] = mode.redOn ? static_cast<uint8_t>(color) : 0;
                    pixel[1] = mode.greenOn ? static_cast<uint8_t>(color) : 0;
                    pixel[2] = mode.blueOn ? static_cast<uint8_t>(color) : 0;
                } else {
                    assert(color >= 0 && color <= colormax);
                    const uint32_t bits = static_cast<uint32_t>(color);
                    const uint32_t packed = dealing[0][bits & 0xFF] | dealing[1][(bits >> 8) & 0xFF] |
                                            dealing[2][(bits >> 16) & 0xFF];
                    pixel[0] = static_cast<uint8_t>(packed);
                    pixel[1] = static_cast<uint8_t>(packed >> 8);
                    pixel[2] = static_cast<uint8_t>(packed >> 16);
                }
            }
        }
    }
}
