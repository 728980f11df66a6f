#include "picture/matrix.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/run-program.h"
#include "file/bmp.h"
#include "escape/reference.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Render {
    Matrix matrix;
    Statistics statistics;
    ColorMode mode;
    std::vector<uint8_t> pixels;
};

Render render(double cReal, double cImag, int32_t colorSchema, double xOffset, double yOffset, int32_t size)
{
    Render r;
    RunParameters parameters{cReal, cImag, "unused.bmp", colorSchema, xOffset, yOffset, size};
    r.mode = resolveColorMode(parameters.colorSchema);
    EXPECT_EQ(createMatrix(r.matrix, size), 1);
    EscapeMemory memory;
    EXPECT_EQ(createEscapeMemory(memory, size), 1);
    r.statistics = computeMatrix(parameters, r.mode, r.matrix, memory);
    r.pixels.assign(static_cast<size_t>(size) * static_cast<size_t>(size) * 3, 0xAB);
    writeMatrix(r.matrix, size, r.statistics.maxIterations, r.mode, r.pixels.data());
    return r;
}

std::vector<uint8_t> pixelAt(const Render& r, int32_t a, int32_t b)
{
    const size_t at = (static_cast<size_t>(b) * static_cast<size_t>(r.matrix.size) + static_cast<size_t>(a)) * 3;
    return {r.pixels[at], r.pixels[at + 1], r.pixels[at + 2]};
}

TEST(ColorMode, SchemaTable)
{
    struct Case {
        int32_t schema;
        int32_t schemaAfter;
        bool single;
        int32_t colormax;
        bool red, green, blue;
    };
    const Case cases[] = {
        {0, 14, false, 16777216, true, true, true},     // replaced by 14
        {1, 1, true, 256, false, false, false},         // single colour, no channel
        {11, 11, true, 256, true, false, true},         // red and blue
        {15, 15, true, 256, true, true, true},          // grey
        {10, 10, false, 16777216, true, false, true},   // multi colour
        {16, 16, false, 16777216, false, false, false}, // only bits above 3
        {-1, -1, true, 256, true, true, true},          // two's complement: all bits
        {-2, -2, false, 16777216, true, true, true},
        {-15, -15, true, 256, false, false, false},     // ...11110001
        {INT32_MIN, INT32_MIN, false, 16777216, false, false, false},
    };
    for (const Case& c : cases) {
        int32_t schema = c.schema;
        const ColorMode mode = resolveColorMode(schema);
        EXPECT_EQ(schema, c.schemaAfter) << c.schema;
        EXPECT_EQ(mode.singleColor, c.single) << c.schema;
        EXPECT_EQ(mode.colormax, c.colormax) << c.schema;
        EXPECT_EQ(mode.redOn, c.red) << c.schema;
        EXPECT_EQ(mode.greenOn, c.green) << c.schema;
        EXPECT_EQ(mode.blueOn, c.blue) << c.schema;
    }
}

TEST(ComputeMatrix, TwoByTwoWorkedExample)
{
    // Points (-1,-1), (0,-1), (-1,0), (0,0) for c = 0. (-1,-1) runs through
    // -1-i, 2i (|z|^2 = 4 is not > 4) and -4, so it escapes with count 2.
    const Render r = render(0.0, 0.0, 15, 0.0, 0.0, 2);
    EXPECT_EQ(r.matrix.rowTable.get()[0][0], 2);
    EXPECT_EQ(r.matrix.rowTable.get()[1][0], 0);
    EXPECT_EQ(r.matrix.rowTable.get()[0][1], 0);
    EXPECT_EQ(r.matrix.rowTable.get()[1][1], 0);
    EXPECT_EQ(r.statistics.maxIterations, 2);
    EXPECT_EQ(r.statistics.unlimitedRecursion, 1);
    const std::vector<uint8_t> expected = {254, 254, 254, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(r.pixels, expected);
}

TEST(ComputeMatrix, RowTableRowsAreRealAxisColumnsImaginary)
{
    // c = 0: a point escapes at once exactly when it starts outside radius 2.
    // With centre (1.5, 0) and size 4 the samples are x = 0.5, 1, 1.5, 2 and
    // y = -1, -0.5, 0, 0.5: only x = 2 with y != 0 starts outside.
    const Render r = render(0.0, 0.0, 15, 1.5, 0.0, 4);
    for (int32_t a = 0; a < 4; ++a) {
        for (int32_t b = 0; b < 4; ++b) {
            const double x = 0.5 * (a + 1);
            const double y = -1.0 + 0.5 * b;
            const bool outside = x * x + y * y > 4.0;
            if (outside) {
                EXPECT_EQ(r.matrix.rowTable.get()[a][b], 0) << a << "," << b;
            } else if (x * x + y * y > 1.0) {
                EXPECT_GT(r.matrix.rowTable.get()[a][b], 0) << a << "," << b;
            }
        }
    }
    EXPECT_EQ(r.matrix.rowTable.get()[3][0], 0);
    EXPECT_EQ(r.matrix.rowTable.get()[3][2], 1);  // 2 + 0i: |z|^2 = 4, then 4 escapes
}

// How many of the pages that hold [begin, begin + bytes) have memory.
size_t residentPages(const void* begin, size_t bytes)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin) / page * page;
    const size_t length = reinterpret_cast<uintptr_t>(begin) + bytes - first;
    std::vector<unsigned char> resident((length + page - 1) / page);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(first), length, resident.data()), 0);
    size_t count = 0;
    for (const unsigned char r : resident) {
        count += r & 1;
    }
    return count;
}

// Whether asking for a block's pages gives them memory here: an emulator may
// take the request and do nothing, which is harmless but leaves nothing to see.
bool populatingGivesMemory()
{
    const size_t bytes = 4 * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* block = mapZeroedMemory(bytes);
    populateZeroedMemory(block, bytes);
    const bool resident = residentPages(block, bytes) == 4;
    unmapZeroedMemory(block, bytes);
    return resident;
}

// A view whose real parts run from 1.5 to 3.5: only its first quarter of rows
// can hold a count. The other rows get no memory when the matrix is made, and none while
// it is computed, and the counts are still the plain loop's.
TEST(CreateMatrixForView, RowsWithoutCountsGetNoMemory)
{
    constexpr int32_t size = 1024;
    RunParameters parameters{-0.8, 0.156, "unused.bmp", 11, 2.5, 0.0, size};
    const ColorMode mode = resolveColorMode(parameters.colorSchema);
    Matrix matrix;
    ASSERT_EQ(createMatrixForView(matrix, parameters, mode), 1);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t rowBytes = size * sizeof(int32_t);
    const size_t halfBytes = size / 2 * rowBytes;
    const bool populating = populatingGivesMemory();
    // Rows from 512 on lie in other huge pages than the counting rows (the
    // first 257), which have all their memory.
    EXPECT_EQ(residentPages(matrix.rowTable[size / 2], halfBytes), 0u);
    if (populating) {
        EXPECT_EQ(residentPages(matrix.rowTable[0], 256 * rowBytes), 256 * rowBytes / page);
    }
    EscapeMemory memory;
    ASSERT_EQ(createEscapeMemory(memory, size), 1);
    const Statistics statistics = computeMatrix(parameters, mode, matrix, memory);
    EXPECT_EQ(residentPages(matrix.rowTable[size / 2], halfBytes), 0u);

    // A matrix made without a view has memory everywhere.
    Matrix expected;
    ASSERT_EQ(createMatrix(expected, size), 1);
    if (populating) {
        EXPECT_EQ(residentPages(expected.rowTable[size / 2], halfBytes), halfBytes / page);
    } else {
        std::printf("this system takes requests for memory without giving it: not checked\n");
    }
    const EscapeView view{parameters.cReal, parameters.cImag, parameters.xOffset, parameters.yOffset, size, 256};
    EXPECT_EQ(rowsWithCounts(view).end, 257);
    const Statistics reference = computeEscapeReference(view, expected.rowTable.get());
    EXPECT_EQ(statistics.maxIterations, reference.maxIterations);
    EXPECT_GT(statistics.maxIterations, 1) << "some points must count";
    EXPECT_EQ(statistics.unlimitedRecursion, reference.unlimitedRecursion);
    size_t wrong = 0;
    for (size_t i = 0; i < static_cast<size_t>(size) * size; ++i) {
        wrong += matrix.block[i] != expected.block[i];
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(ComputeMatrix, SizeOneComputesTheLowCorner)
{
    // The one point is (xOffset - 1, yOffset - 1) = (-1, -1), as in the 2 x 2 case.
    const Render r = render(0.0, 0.0, 15, 0.0, 0.0, 1);
    EXPECT_EQ(r.matrix.rowTable.get()[0][0], 2);
    EXPECT_EQ(r.statistics.maxIterations, 2);
    EXPECT_EQ(r.statistics.unlimitedRecursion, 0);
    EXPECT_EQ(pixelAt(r, 0, 0), (std::vector<uint8_t>{254, 254, 254}));
}

TEST(ComputeMatrix, SpecialViews)
{
    struct Case {
        const char* name;
        double cReal, cImag, xOffset, yOffset;
        int32_t schema;
        int32_t unlimited;
    };
    const Case cases[] = {
        {"window outside radius 2", -0.8, 0.156, 5.0, 5.0, 11, 0},
        {"NaN centre", -0.8, 0.156, nan, 0.0, 15, 1},
        {"NaN centre, multi colour", 0.0, 0.0, 0.0, nan, 10, 1},
    };
    for (const Case& c : cases) {
        const Render r = render(c.cReal, c.cImag, c.schema, c.xOffset, c.yOffset, 8);
        EXPECT_EQ(r.statistics.maxIterations, 1) << c.name;
        EXPECT_EQ(r.statistics.unlimitedRecursion, c.unlimited) << c.name;
        for (int32_t a = 0; a < 8; ++a) {
            for (int32_t b = 0; b < 8; ++b) {
                EXPECT_EQ(r.matrix.rowTable.get()[a][b], 0) << c.name;
            }
        }
        EXPECT_EQ(r.pixels, std::vector<uint8_t>(r.pixels.size(), 0)) << c.name;
    }
}

TEST(ComputeMatrix, NaNConstantLetsOnlyOutsidePointsEscape)
{
    // Centre (1, 1), size 4: samples 0, 0.5, 1, 1.5 on both axes. Outside
    // radius 2 (count 0) are those with x^2 + y^2 > 4; all others never escape.
    const Render r = render(nan, 0.5, 15, 1.0, 1.0, 4);
    EXPECT_EQ(r.statistics.unlimitedRecursion, 1);
    EXPECT_EQ(r.statistics.maxIterations, 1);
    for (int32_t a = 0; a < 4; ++a) {
        for (int32_t b = 0; b < 4; ++b) {
            EXPECT_EQ(r.matrix.rowTable.get()[a][b], 0);
        }
    }
}

TEST(ComputeMatrix, RoundingAsWrittenNotFused)
{
    // Edge points of c = -0.8 + 0.156i whose counts change when the iteration
    // is computed with fused multiply-adds. The expected counts are those of the
    // loop with every operation rounded separately.
    struct Point {
        int32_t a, b, count;
    };
    const Point points[] = {{27, 15, 626}, {28, 20, 1801}, {11, 27, 602}, {45, 29, 809}, {18, 30, 480},
                            {46, 34, 480}, {19, 35, 809},  {53, 37, 602}, {36, 44, 1801}, {37, 49, 626}};
    const double cReal = -0.8;
    const double cImag = 0.156;
    const Render r = render(cReal, cImag, 10, 0.0, 0.0, 64);
    for (const Point& p : points) {
        EXPECT_EQ(r.matrix.rowTable.get()[p.a][p.b], p.count) << p.a << "," << p.b;

        // The same point with each multiply-add fused, as a contracting
        // compiler would do: it must give another count, or the case would not
        // show anything.
        double zx = p.a * (2.0 / 64) - 1.0;
        double zy = p.b * (2.0 / 64) - 1.0;
        int32_t fused = 0;
        while (fused < 16777216) {
            const double sy = zy * zy;
            if (std::fma(zx, zx, sy) > 4.0) {
                break;
            }
            const double nextY = std::fma(zy + zy, zx, cImag);
            zx = std::fma(zx, zx, -sy) + cReal;
            zy = nextY;
            ++fused;
        }
        EXPECT_NE(fused, p.count) << p.a << "," << p.b;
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
// (entry [a][0]).
Matrix countsMatrix(const std::vector<int32_t>& counts)
{
    Matrix m;
    const int32_t size = static_cast<int32_t>(counts.size());
    EXPECT_EQ(createMatrix(m, size), 1);
    for (int32_t a = 0; a < size; ++a) {
        m.rowTable.get()[a][0] = counts[static_cast<size_t>(a)];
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
    int32_t schema = 10;
    const ColorMode mode = resolveColorMode(schema);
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
        int32_t s = schema;
        const ColorMode mode = resolveColorMode(s);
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

// A matrix of counts from 0 to maxIterations that differ from entry to entry.
void fillAtRandom(Matrix& m, int32_t size, int32_t maxIterations, std::mt19937& random)
{
    std::uniform_int_distribution<int32_t> counts(0, maxIterations);
    ASSERT_EQ(createMatrix(m, size), 1);
    for (int32_t a = 0; a < size; ++a) {
        for (int32_t b = 0; b < size; ++b) {
            m.rowTable.get()[a][b] = counts(random);
        }
    }
}

TEST(WriteMatrix, EveryPixelOfSizesAcrossTheTiles)
{
    // The picture is mapped in tiles of rows; sizes below, at and past a
    // tile's edge, with counts that differ in every entry, check every pixel
    // of every row and column in both modes. Pictures with small counts, and
    // more pixels than counts, take their pixels from a table of every count's
    // pixel, the others compute each: both sides of those edges (a largest
    // count of 4096, size 64 for 4095) are here.
    std::mt19937 random(7);
    for (const int32_t size : {1, 2, 15, 16, 17, 31, 33, 50, 64, 65}) {
        for (const auto& [schema0, maxIterations] : {std::pair{11, 255}, std::pair{10, 9999999}, std::pair{15, 1},
                                                     std::pair{5, 200}, std::pair{10, 4095}, std::pair{12, 4096},
                                                     std::pair{6, 37}}) {
            int32_t schema = schema0;
            const ColorMode mode = resolveColorMode(schema);
            Matrix m;
            ASSERT_NO_FATAL_FAILURE(fillAtRandom(m, size, maxIterations, random));
            m.rowTable.get()[size - 1][size - 1] = maxIterations;
            std::vector<uint8_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size) * 3, 0xAB);
            writeMatrix(m, size, maxIterations, mode, pixels.data());
            for (int32_t b = 0; b < size; ++b) {
                for (int32_t a = 0; a < size; ++a) {
                    const size_t at = (static_cast<size_t>(b) * static_cast<size_t>(size) + static_cast<size_t>(a)) * 3;
                    const std::vector<uint8_t> got{pixels[at], pixels[at + 1], pixels[at + 2]};
                    ASSERT_EQ(got, plainPixel(m.rowTable.get()[a][b], maxIterations, mode))
                        << "size " << size << " schema " << schema << " column " << a << " row " << b;
                }
            }
        }
    }
}

// The picture file is coloured a few rows at a time, straight into the
// writer's buffer in the file's layout. For sizes at and across the bands and
// the writer's groups of rows (size 1000 has three), in both modes, the file
// must be exactly the one written from writeMatrix's whole picture.
TEST(WriteMatrixBmp, SameFileAsTheWholePicture)
{
    std::mt19937 random(11);
    const std::string directory = makeScratchDirectory();
    for (const int32_t size : {1, 2, 15, 16, 17, 33, 1000}) {
        for (int32_t schema : {11, 10}) {
            const ColorMode mode = resolveColorMode(schema);
            const int32_t maxIterations = mode.singleColor ? 255 : 9999999;
            Matrix m;
            ASSERT_NO_FATAL_FAILURE(fillAtRandom(m, size, maxIterations, random));
            std::vector<uint8_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size) * 3);
            writeMatrix(m, size, maxIterations, mode, pixels.data());
            const std::string whole = directory + "/whole.bmp";
            const std::string banded = directory + "/banded.bmp";
            ASSERT_EQ(write_bmp(whole.c_str(), size, size, pixels.data()), 1);
            BmpWriteBuffer buffer;
            ASSERT_TRUE(createBmpWriteBuffer(buffer, size, size));
            std::unique_ptr<ColourTable> table;
            ASSERT_TRUE(createColourTable(table));
            OutputFile file;
            ASSERT_TRUE(file.open(banded.c_str()));
            ASSERT_EQ(writeMatrixBmp(file, m, size, maxIterations, mode, buffer, *table), 1);
            EXPECT_TRUE(readFile(banded) == readFile(whole)) << "size " << size << " schema " << schema;
        }
    }
}

TEST(WriteMatrixDeathTest, RangeCheckNamesTheCondition)
{
    // A count above maxIterations is an internal error that must stop the run.
    const Matrix m = countsMatrix({3});
    int32_t single = 15;
    int32_t multi = 10;
    const ColorMode singleMode = resolveColorMode(single);
    const ColorMode multiMode = resolveColorMode(multi);
    uint8_t pixels[3];
    EXPECT_DEATH(writeMatrix(m, 1, 1, singleMode, pixels), "writeMatrix.*color >= 0 && color <= 255");
    const Matrix big = countsMatrix({2});
    EXPECT_DEATH(writeMatrix(big, 1, 1, multiMode, pixels), "writeMatrix.*color >= 0 && color <= colormax");
}

}  // namespace
