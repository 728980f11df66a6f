/*
 * Takes a view through the steps from parameters to pixels in memory, and gives tests access to
 * single counts and pixels. The colour mode comes first, because it decides the width of the
 * matrix's counts, and the colouring comes last, because it needs the largest count from the
 * statistics.
 */
#include "support/render.h"

#include <gtest/gtest.h>

#include <cstddef>

Render render(double cReal, double cImag, int32_t colorSchema, double xOffset, double yOffset, int32_t size)
{
    Render r;
    const RunParameters parameters{
        .cReal = cReal,
        .cImag = cImag,
        .imageFileName = "unused.bmp",
        .colorSchema = colorSchema,
        .xOffset = xOffset,
        .yOffset = yOffset,
        .size = size,
    };
    r.mode = resolveColorMode(parameters.colorSchema);
    EXPECT_EQ(createMatrix(r.matrix, size, countBytesFor(r.mode)), 1);
    EscapeMemory memory;
    EXPECT_EQ(createEscapeMemory(memory, size), 1);
    r.statistics = computeMatrix(parameters, r.mode, r.matrix, memory);
    // The filler is not zero, so a byte that writeMatrix left out would not pass for black.
    r.pixels.assign(static_cast<size_t>(size) * static_cast<size_t>(size) * 3, 0xAB);
    writeMatrix(r.matrix, size, r.statistics.maxIterations, r.mode, r.pixels.data());
    return r;
}

int32_t matrixCount(const Matrix& matrix, int32_t a, int32_t b)
{
    EXPECT_TRUE(0 <= a && a < matrix.size && 0 <= b && b < matrix.size) << a << "," << b;
    return matrix.countBytes == 2 ? matrix.narrowRowTable[static_cast<size_t>(b)][a]
                                  : matrix.rowTable[static_cast<size_t>(b)][a];
}

void setMatrixCount(Matrix& matrix, int32_t a, int32_t b, int32_t count)
{
    if (matrix.countBytes == 2) {
        // Stops before the cast could wrap a count, as 65536 would become 0.
        ASSERT_TRUE(0 <= count && count <= UINT16_MAX) << count;
        matrix.narrowRowTable[static_cast<size_t>(b)][a] = static_cast<uint16_t>(count);
    } else {
        matrix.rowTable[static_cast<size_t>(b)][a] = count;
    }
}

std::vector<uint8_t> pixelAt(const Render& r, int32_t a, int32_t b)
{
    // In a picture of size 1000, column 2 of row 1 starts at byte (1000 + 2) * 3 = 3006.
    const size_t at = (static_cast<size_t>(b) * static_cast<size_t>(r.matrix.size) + static_cast<size_t>(a)) * 3;
    return {r.pixels[at], r.pixels[at + 1], r.pixels[at + 2]};
}

void fillAtRandom(Matrix& m, int32_t size, int32_t maxIterations, const ColorMode& mode, std::mt19937& random)
{
    // Both ends are included, so 0 and maxIterations can be drawn.
    std::uniform_int_distribution<int32_t> counts(0, maxIterations);
    ASSERT_EQ(createMatrix(m, size, countBytesFor(mode)), 1);
    for (int32_t a = 0; a < size; ++a) {
        for (int32_t b = 0; b < size; ++b) {
            setMatrixCount(m, a, b, counts(random));
        }
    }
}
