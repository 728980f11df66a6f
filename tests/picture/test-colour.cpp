#include "picture/colour.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "picture/matrix.h"
#include "support/render.h"

namespace {

TEST(ColorMode, SchemaTable)
{
    struct Case {
        int32_t schema;
        bool single;
        int32_t colormax;
        bool red, green, blue;
    };
    // A schema of 0 never comes here in a run: the arguments replace it by 14.
    const Case cases[] = {
        {14, false, 16777216, true, true, true},
        {1, true, 256, false, false, false},         // single colour, no channel
        {3, true, 256, true, false, false},          // red
        {5, true, 256, false, true, false},          // green
        {9, true, 256, false, false, true},          // blue
        {11, true, 256, true, false, true},          // red and blue
        {15, true, 256, true, true, true},           // grey
        {10, false, 16777216, true, false, true},    // multi colour
        {16, false, 16777216, false, false, false},  // only bits above 3
        {-1, true, 256, true, true, true},           // two's complement: all bits
        {-2, false, 16777216, true, true, true},
        {-15, true, 256, false, false, false},       // ...11110001
        {INT32_MIN, false, 16777216, false, false, false},
    };
    for (const Case& c : cases) {
        const ColorMode mode = resolveColorMode(c.schema);
        EXPECT_EQ(mode.singleColor, c.single) << c.schema;
        EXPECT_EQ(mode.colormax, c.colormax) << c.schema;
        EXPECT_EQ(mode.redOn, c.red) << c.schema;
        EXPECT_EQ(mode.greenOn, c.green) << c.schema;
        EXPECT_EQ(mode.blueOn, c.blue) << c.schema;
    }
}

TEST(WriteMatrix, SingleColourChannels)
{
    // c = 0, size 2 gives count 2 = maxIterations at the top-left pixel: level 254.
    struct Case {
        int32_t schema;
        std::vector<uint8_t> pixel;
    };
    const Case cases[] = {{11, {254, 0, 254}}, {3, {254, 0, 0}}, {5, {0, 254, 0}}, {9, {0, 0, 254}},
                          {1, {0, 0, 0}},      {-1, {254, 254, 254}}};
    for (const Case& c : cases) {
        const Render r = render(0.0, 0.0, c.schema, 0.0, 0.0, 2);
        EXPECT_EQ(pixelAt(r, 0, 0), c.pixel) << c.schema;
        EXPECT_EQ(pixelAt(r, 1, 1), (std::vector<uint8_t>{0, 0, 0})) << c.schema;
    }
}

// A matrix holding the given counts, one per entry, in a size x 1 layout
// (entry [a][0], the top picture row).
Matrix countsMatrix(const std::vector<int32_t>& counts, int32_t countBytes = 4)
{
    Matrix m;
    const int32_t size = static_cast<int32_t>(counts.size());
    EXPECT_EQ(createMatrix(m, size, countBytes), 1);
    for (int32_t a = 0; a < size; ++a) {
        setMatrixCount(m, a, 0, counts[static_cast<size_t>(a)]);
    }
    return m;
}

TEST(WriteMatrix, MultiColourBitDealing)
{
    // maxIterations 16777215 makes scale exactly 1, so color = count - 0.01
    // truncated: count c gives color c - 1.
    struct Case {
        int32_t color;
        uint8_t red, green, blue;
    };
    const Case cases[] = {{0, 0, 0, 0},       {7, 1, 1, 1},          {8, 2, 0, 0},        {100, 4, 0, 3},
                          {1, 1, 0, 0},       {2, 0, 1, 0},          {4, 0, 0, 1},        {1 << 21, 128, 0, 0},
                          {1 << 22, 0, 128, 0}, {1 << 23, 0, 0, 128}, {16777214, 254, 255, 255},
                          {16777215, 255, 255, 255}};
    std::vector<int32_t> counts;
    for (const Case& c : cases) {
        counts.push_back(c.color + 1);
    }
    const int32_t size = static_cast<int32_t>(counts.size());
    const Matrix m = countsMatrix(counts);
    const ColorMode mode = resolveColorMode(10);
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size) * 3, 0xAB);
    writeMatrix(m, size, 16777215, mode, pixels.data());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(pixels[i * 3], c.red) << c.color;
        EXPECT_EQ(pixels[i * 3 + 1], c.green) << c.color;
        EXPECT_EQ(pixels[i * 3 + 2], c.blue) << c.color;
    }
    // Every other picture row holds count 0: black.
    for (size_t i = static_cast<size_t>(size) * 3; i < pixels.size(); ++i) {
        ASSERT_EQ(pixels[i], 0);
    }
}

TEST(WriteMatrix, ScalingTopsOutBelowTheLastColour)
{
    // A count equal to maxIterations gives colormax - 2 in both modes.
    const Matrix m = countsMatrix({37, 0, 1});
    for (int32_t schema : {15, 14}) {
        const ColorMode mode = resolveColorMode(schema);
        std::vector<uint8_t> pixels(27, 0xAB);
        writeMatrix(m, 3, 37, mode, pixels.data());
        if (mode.singleColor) {
            EXPECT_EQ(pixels[0], 254);
            EXPECT_EQ(pixels[6], static_cast<uint8_t>(static_cast<int32_t>(255.0 / 37 - 0.01)));
        } else {
            // 16777214 deals out as (254, 255, 255).
            EXPECT_EQ((std::vector<uint8_t>{pixels[0], pixels[1], pixels[2]}), (std::vector<uint8_t>{254, 255, 255}));
        }
        EXPECT_EQ(pixels[3] | pixels[4] | pixels[5], 0);
    }
}

// The colour of one count, computed the plain way, straight from the rules:
// scale, minus 0.01, truncation, then the channels or the bit dealing.
std::vector<uint8_t> plainPixel(int32_t count, int32_t maxIterations, const ColorMode& mode)
{
    const double scale = static_cast<double>(mode.colormax - 1) / maxIterations;
    const int32_t color = static_cast<int32_t>(static_cast<double>(count) * scale - 0.01);
    if (mode.singleColor) {
        const uint8_t level = static_cast<uint8_t>(color);
        return {mode.redOn ? level : uint8_t{0}, mode.greenOn ? level : uint8_t{0}, mode.blueOn ? level : uint8_t{0}};
    }
    std::vector<uint8_t> pixel(3, 0);
    for (int bit = 0; bit < 24; ++bit) {
        if ((color >> bit) & 1) {
            pixel[static_cast<size_t>(bit % 3)] |= static_cast<uint8_t>(1 << (bit / 3));
        }
    }
    return pixel;
}

TEST(WriteMatrix, EveryPixelOfSizesAcrossTheTiles)
{
    // Each row's colours are computed in groups of 16 columns; sizes below,
    // at and past a group's edge, with counts that differ in every entry, check every pixel
    // of every row and column in both modes. Pictures with small counts, and
    // more pixels than counts, take their pixels from a table of every count's
    // pixel, the others compute each: both sides of those edges (a largest
    // count of 4096, size 64 for 4095) are here.
    std::mt19937 random(7);
    for (const int32_t size : {1, 2, 15, 16, 17, 31, 33, 50, 64, 65}) {
        for (const auto& [schema, maxIterations] : {std::pair{11, 255}, std::pair{10, 9999999}, std::pair{15, 1},
                                                    std::pair{5, 200}, std::pair{10, 4095}, std::pair{12, 4096},
                                                    std::pair{6, 37}}) {
            const ColorMode mode = resolveColorMode(schema);
            Matrix m;
            ASSERT_NO_FATAL_FAILURE(fillAtRandom(m, size, maxIterations, mode, random));
            setMatrixCount(m, size - 1, size - 1, maxIterations);
            std::vector<uint8_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size) * 3, 0xAB);
            writeMatrix(m, size, maxIterations, mode, pixels.data());
            for (int32_t b = 0; b < size; ++b) {
                for (int32_t a = 0; a < size; ++a) {
                    const size_t at = (static_cast<size_t>(b) * static_cast<size_t>(size) + static_cast<size_t>(a)) * 3;
                    const std::vector<uint8_t> got{pixels[at], pixels[at + 1], pixels[at + 2]};
                    ASSERT_EQ(got, plainPixel(matrixCount(m, a, b), maxIterations, mode))
                        << "size " << size << " schema " << schema << " column " << a << " row " << b;
                }
            }
        }
    }
}

// Rows coloured into any layout write their own pixels and nothing else: a
// guard byte after every row, the last one included, keeps its value, in
// both channel orders and both directions of the rows (a file stores the
// bottom row first). The pixels are writeMatrix's, bytes in the order's
// place.
TEST(ColourPictureRows, NoByteBesideTheRowsPixelsIsWritten)
{
    constexpr uint8_t guard = 0xA5;
    std::mt19937 random(5);
    for (const int32_t size : {1, 2, 15, 16, 17, 33}) {
        for (const auto& [schema, maxIterations] : {std::pair{11, 255}, std::pair{10, 9999999}, std::pair{15, 7}}) {
            const ColorMode mode = resolveColorMode(schema);
            Matrix m;
            ASSERT_NO_FATAL_FAILURE(fillAtRandom(m, size, maxIterations, mode, random));
            std::vector<uint8_t> plain(static_cast<size_t>(size) * static_cast<size_t>(size) * 3);
            writeMatrix(m, size, maxIterations, mode, plain.data());
            std::unique_ptr<ColourTable> table;
            ASSERT_TRUE(createColourTable(table));
            const ptrdiff_t stride = 3 * static_cast<ptrdiff_t>(size) + 1;
            for (const ChannelOrder order : {ChannelOrder::redGreenBlue, ChannelOrder::blueGreenRed}) {
                for (const bool bottomFirst : {false, true}) {
                    std::vector<uint8_t> bytes(static_cast<size_t>(stride * size), guard);
                    uint8_t* const top = bytes.data() + (bottomFirst ? stride * (size - 1) : 0);
                    const PixelRows out{.firstRow = top,
                                        .rowStride = bottomFirst ? -stride : stride,
                                        .first = 0,
                                        .end = size,
                                        .order = order};
                    colourPictureRows(m, maxIterations, mode, out, *table);
                    for (int32_t b = 0; b < size; ++b) {
                        const uint8_t* row = top + b * out.rowStride;
                        ASSERT_EQ(row[3 * size], guard) << "size " << size << " schema " << schema << " row " << b;
                        for (int32_t a = 0; a < size; ++a) {
                            const uint8_t* expected = plain.data() + (static_cast<size_t>(b) * static_cast<size_t>(size) + static_cast<size_t>(a)) * 3;
                            const bool swapped = order == ChannelOrder::blueGreenRed;
                            ASSERT_EQ(row[3 * a], expected[swapped ? 2 : 0]) << size << " " << a << "," << b;
                            ASSERT_EQ(row[3 * a + 1], expected[1]) << size << " " << a << "," << b;
                            ASSERT_EQ(row[3 * a + 2], expected[swapped ? 0 : 2]) << size << " " << a << "," << b;
                        }
                    }
                }
            }
        }
    }
}

TEST(WriteMatrixDeathTest, RangeCheckNamesTheCondition)
{
    // A count above maxIterations is an internal error that must stop the run.
    const Matrix m = countsMatrix({3});
    const ColorMode singleMode = resolveColorMode(15);
    const ColorMode multiMode = resolveColorMode(10);
    uint8_t pixels[3];
    EXPECT_DEATH(writeMatrix(m, 1, 1, singleMode, pixels), "writeMatrix.*color >= 0 && color <= 255");
    const Matrix narrow = countsMatrix({3}, 2);
    EXPECT_DEATH(writeMatrix(narrow, 1, 1, singleMode, pixels), "writeMatrix.*color >= 0 && color <= 255");
    const Matrix big = countsMatrix({2});
    EXPECT_DEATH(writeMatrix(big, 1, 1, multiMode, pixels), "writeMatrix.*color >= 0 && color <= colormax");
    // In a picture coloured from its table, eight pixels at a time, such a
    // count among counts of the table stops the run just the same, wherever
    // it lies in its eight, and so does a negative one (in 32 bits).
    for (const size_t at : {size_t{0}, size_t{11}, size_t{23}}) {
        for (const int32_t wrong : {3, -1}) {
            std::vector<int32_t> counts(24, 1);
            counts[at] = wrong;
            for (const int32_t width : wrong < 0 ? std::vector<int32_t>{4} : std::vector<int32_t>{4, 2}) {
                const Matrix line = countsMatrix(counts, width);
                std::vector<uint8_t> row(3 * counts.size() * counts.size());
                EXPECT_DEATH(writeMatrix(line, static_cast<int32_t>(counts.size()), 2, singleMode, row.data()),
                             "writeMatrix.*color >= 0 && color <= 255")
                    << "count " << wrong << " at " << at << ", width " << width;
            }
        }
    }
}

}  // namespace
