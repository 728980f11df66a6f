#include "run/picture-file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/render.h"
#include "support/run-program.h"
#include "support/write-bmp.h"

namespace {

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
            ASSERT_NO_FATAL_FAILURE(fillAtRandom(m, size, maxIterations, mode, random));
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
            ASSERT_EQ(writeMatrixBmp(file, m, maxIterations, mode, buffer, *table), 1);
            EXPECT_TRUE(readFile(banded) == readFile(whole)) << "size " << size << " schema " << schema;
        }
    }
}

// The file stores each pixel as blue, green, red: a schema with one channel,
// or a multi colour whose channels differ, shows in which byte each channel
// lands. A 2 x 2 picture with one count at the top left (stored in the second
// row, 8 bytes from the first), whose colours come from the table (largest
// count 2) or are computed for each pixel (largest count 255, more than the
// pixels).
TEST(WriteMatrixBmp, EachChannelInItsByteOfTheFile)
{
    struct Case {
        int32_t schema;
        int32_t count;
        int32_t maxIterations;
        std::string stored;  // blue, green, red
    };
    const Case cases[] = {
        {3, 2, 2, std::string("\0\0\xFE", 3)},       {5, 2, 2, std::string("\0\xFE\0", 3)},
        {9, 2, 2, std::string("\xFE\0\0", 3)},       {3, 255, 255, std::string("\0\0\xFE", 3)},
        {5, 255, 255, std::string("\0\xFE\0", 3)},   {9, 255, 255, std::string("\xFE\0\0", 3)},
        {13, 2, 2, std::string("\xFE\xFE\0", 3)},    // green and blue
        {10, 101, 16777215, std::string("\3\0\4", 3)},  // colour 100: red 4, blue 3
        {10, 2, 2, std::string("\xFF\xFF\xFE", 3)},  // colour 16777214: red 254
    };
    const std::string directory = makeScratchDirectory();
    for (const Case& c : cases) {
        Matrix m;
        ASSERT_EQ(createMatrix(m, 2), 1);
        setMatrixCount(m, 0, 0, c.count);
        const ColorMode mode = resolveColorMode(c.schema);
        BmpWriteBuffer buffer;
        ASSERT_TRUE(createBmpWriteBuffer(buffer, 2, 2));
        std::unique_ptr<ColourTable> table;
        ASSERT_TRUE(createColourTable(table));
        const std::string path = directory + "/channels.bmp";
        OutputFile file;
        ASSERT_TRUE(file.open(path.c_str()));
        ASSERT_EQ(writeMatrixBmp(file, m, c.maxIterations, mode, buffer, *table), 1);
        const std::string bytes = readFile(path);
        ASSERT_EQ(bytes.size(), 70u);
        EXPECT_EQ(bytes.substr(54, 8), std::string(8, '\0')) << c.schema << ": the bottom row is black";
        EXPECT_EQ(bytes.substr(62, 3), c.stored) << c.schema << " count " << c.count;
        EXPECT_EQ(bytes.substr(65), std::string(5, '\0')) << c.schema;
    }
}

}  // namespace
