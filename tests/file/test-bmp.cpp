#include "file/bmp.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/run-program.h"
#include "support/write-bmp.h"

namespace {

uint32_t le(const std::string& file, size_t offset, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(file.at(offset + static_cast<size_t>(i)));
    }
    return value;
}

std::vector<uint8_t> gradient(int32_t width, int32_t height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    return pixels;
}

struct HeaderCase {
    int32_t width;
    int32_t height;
    uint32_t rowSize;
};

class BmpHeader : public ::testing::TestWithParam<HeaderCase> {};

// Every header field, the bottom-up row order, the blue-green-red swap and the
// zero padding, for widths that need 0 to 3 padding bytes.
TEST_P(BmpHeader, FieldsRowsAndPadding)
{
    const HeaderCase c = GetParam();
    const std::string path = makeScratchDirectory() + "/p.bmp";
    const std::vector<uint8_t> pixels = gradient(c.width, c.height);
    ASSERT_EQ(write_bmp(path.c_str(), c.width, c.height, pixels.data()), 1);
    const std::string file = readFile(path);
    const uint32_t imageSize = c.rowSize * static_cast<uint32_t>(c.height);
    ASSERT_EQ(file.size(), 54 + imageSize);

    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(le(file, 2, 4), 54 + imageSize);  // bfSize
    EXPECT_EQ(le(file, 6, 4), 0u);              // bfReserved1, bfReserved2
    EXPECT_EQ(le(file, 10, 4), 54u);            // bfOffBits
    EXPECT_EQ(le(file, 14, 4), 40u);            // biSize
    EXPECT_EQ(le(file, 18, 4), static_cast<uint32_t>(c.width));
    EXPECT_EQ(le(file, 22, 4), static_cast<uint32_t>(c.height));
    EXPECT_EQ(le(file, 26, 2), 1u);   // biPlanes
    EXPECT_EQ(le(file, 28, 2), 24u);  // biBitCount
    EXPECT_EQ(le(file, 30, 4), 0u);   // biCompression
    EXPECT_EQ(le(file, 34, 4), imageSize);
    for (size_t offset = 38; offset < 54; offset += 4) {
        EXPECT_EQ(le(file, offset, 4), 0u) << "offset " << offset;
    }

    for (int32_t stored = 0; stored < c.height; ++stored) {
        const int32_t pictureRow = c.height - 1 - stored;
        const size_t base = 54 + static_cast<size_t>(stored) * c.rowSize;
        for (int32_t x = 0; x < c.width; ++x) {
            const size_t in = (static_cast<size_t>(pictureRow) * static_cast<size_t>(c.width) + static_cast<size_t>(x)) * 3;
            const size_t out = base + static_cast<size_t>(x) * 3;
            ASSERT_EQ(static_cast<uint8_t>(file[out]), pixels[in + 2]);
            ASSERT_EQ(static_cast<uint8_t>(file[out + 1]), pixels[in + 1]);
            ASSERT_EQ(static_cast<uint8_t>(file[out + 2]), pixels[in]);
        }
        for (size_t pad = static_cast<size_t>(c.width) * 3; pad < c.rowSize; ++pad) {
            ASSERT_EQ(file[base + pad], 0) << "padding of stored row " << stored;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BmpHeader,
                         ::testing::Values(HeaderCase{0, 0, 0}, HeaderCase{1, 1, 4}, HeaderCase{1, 3, 4},
                                           HeaderCase{2, 2, 8}, HeaderCase{3, 2, 12}, HeaderCase{4, 4, 12},
                                           HeaderCase{5, 1, 16}, HeaderCase{10, 10, 32}),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(WriteBmp, TwoByTwoByteLayout)
{
    // Top row red, green; bottom row blue, white.
    const uint8_t pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    const std::string path = makeScratchDirectory() + "/two.bmp";
    ASSERT_EQ(write_bmp(path.c_str(), 2, 2, pixels), 1);
    const std::string file = readFile(path);
    ASSERT_EQ(file.size(), 70u);
    const std::vector<uint8_t> expected = {0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                                           0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()), expected);
}

TEST(WriteBmp, ReplacesAnExistingFile)
{
    const std::string path = makeScratchDirectory() + "/old.bmp";
    FILE* old = std::fopen(path.c_str(), "wb");
    ASSERT_NE(old, nullptr);
    std::fputs(std::string(1000, 'x').c_str(), old);
    std::fclose(old);
    const uint8_t pixel[] = {1, 2, 3};
    ASSERT_EQ(write_bmp(path.c_str(), 1, 1, pixel), 1);
    EXPECT_EQ(readFile(path).size(), 58u);
}

// The file's blocks are allocated ahead of the writes, for exactly the file:
// a picture, new or replacing a larger one, takes no more of the disk than
// its own bytes need.
TEST(WriteBmp, APictureTakesTheBlocksOfItsBytesAlone)
{
    const std::string path = makeScratchDirectory() + "/blocks.bmp";
    const std::vector<uint8_t> large = gradient(1500, 1000);
    ASSERT_EQ(write_bmp(path.c_str(), 1500, 1000, large.data()), 1);
    const std::vector<uint8_t> pixels = gradient(701, 333);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(write_bmp(path.c_str(), 701, 333, pixels.data()), 1);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        const int64_t bytes = 54 + 2104 * 333;
        ASSERT_EQ(info.st_size, bytes);
        const int64_t block = info.st_blksize;
        EXPECT_LE(int64_t{info.st_blocks} * 512, (bytes + block - 1) / block * block + block) << round;
    }
}

TEST(WriteBmp, NegativeSizesKeepTheirHeaderOnlyFile)
{
    for (int32_t side : {-1, -2}) {
        const std::string path = makeScratchDirectory() + "/neg.bmp";
        ASSERT_EQ(write_bmp(path.c_str(), side, side, nullptr), 1) << side;
        const std::string file = readFile(path);
        ASSERT_EQ(file.size(), 54u);
        EXPECT_EQ(le(file, 18, 4), static_cast<uint32_t>(side));
        EXPECT_EQ(le(file, 22, 4), static_cast<uint32_t>(side));
        EXPECT_EQ(le(file, 2, 4), 54u);
    }
}

TEST(WriteBmp, NegativeRowSizeHasNoRowBuffer)
{
    const std::string path = makeScratchDirectory() + "/neg3.bmp";
    testing::internal::CaptureStderr();
    const int result = write_bmp(path.c_str(), -3, -3, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, "Can't allocate memory for BMP file.\n");
    EXPECT_FALSE(fileExists(path)) << "the incomplete file must be removed";
}

// The buffer holds whole groups of rows, about 1 MiB of them, but no more than
// the picture's height needs: a small picture does not pay for a large buffer.
TEST(BmpWriteBuffer, HoldsTheGroupsOfRowsThePictureNeeds)
{
    struct Case {
        int32_t width;
        int32_t height;
        int64_t rows;
    };
    const Case cases[] = {
        {1, 1, 16},        {100, 20, 32},   {100, 32, 32},    {100, 33, 48},  {2000, 17, 32},
        {2000, 2000, 160},  // 1 MiB holds 10 groups of 16 rows of 6000 bytes
        {0, 5, 16},        {7, 0, 16},      {26754, 26754, 16},
    };
    for (const Case& c : cases) {
        BmpWriteBuffer buffer;
        ASSERT_TRUE(createBmpWriteBuffer(buffer, c.width, c.height));
        EXPECT_EQ(buffer.rows, c.rows) << c.width << " x " << c.height;
    }
}

// A buffer made for a shorter picture writes a taller one in more groups, with
// the same bytes.
TEST(BmpWriteBuffer, WritesPicturesTallerThanItWasMadeFor)
{
    const int32_t width = 5;
    const int32_t height = 40;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    const std::string directory = makeScratchDirectory();
    ASSERT_EQ(write_bmp((directory + "/own.bmp").c_str(), width, height, pixels.data()), 1);
    BmpWriteBuffer buffer;
    ASSERT_TRUE(createBmpWriteBuffer(buffer, width, 3));
    ASSERT_EQ(buffer.rows, 16);
    ASSERT_EQ(write_bmp((directory + "/small.bmp").c_str(), width, height, pixels.data(), buffer), 1);
    EXPECT_TRUE(readFile(directory + "/small.bmp") == readFile(directory + "/own.bmp"));
}

// The row size, the image size and the file size must each fit a signed
// 32-bit field; each is computed without wrapping.
TEST(BmpSizesFit, EveryFieldFitsSigned32Bits)
{
    struct Case {
        int32_t width, height;
        bool fits;
    };
    const Case cases[] = {
        {26754, 26754, true},       // the largest square: 2,147,383,110 bytes
        {26755, 26755, false},      // the image alone is over 2^31
        {1, 536870898, true},       // 2^31 - 2 bytes with the header
        {1, 536870899, false},      // the image fits, the file with its header does not
        {21845, 32768, false},      // an image of exactly 2^31
        {21845, 65536, false},      // an image of 2^32: 54 bytes if the sum wrapped in 32 bits
        {21845, 65537, false},      // 2^32 + 65536: a small image if wrapped
        {INT32_MAX, 1, false},      // the row size itself is over 2^31
        {INT32_MIN, 1, false},
        {1, INT32_MAX, false},
        {-3, INT32_MAX, false},     // a negative row size times the height
        {0, INT32_MAX, true},       // rows of no bytes
        {-1, -1, true},
        {-2, 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bmpSizesFit(c.width, c.height), c.fits) << c.width << "x" << c.height;
    }
}

TEST(WriteBmp, RefusesSizesBeyondTheHeaderFieldsWithoutMakingAFile)
{
    struct Case {
        int32_t width, height;
        int expected;
    };
    // 26754 is the largest square side whose file stays below 2^31 bytes.
    const Case cases[] = {{26755, 26755, 0}, {INT32_MAX, 1, 0},  {INT32_MIN, 1, 0},     {1, INT32_MAX, 0},
                          {-3, INT32_MAX, 0}, {21845, 65536, 0}, {1, 536870899, 0}};
    for (const Case& c : cases) {
        // Passed, the sizes would have their rows read from the null pixels.
        ASSERT_FALSE(bmpSizesFit(c.width, c.height)) << c.width << "x" << c.height;
        const std::string path = makeScratchDirectory() + "/big.bmp";
        errno = 0;
        EXPECT_EQ(write_bmp(path.c_str(), c.width, c.height, nullptr), c.expected) << c.width << "x" << c.height;
        EXPECT_NE(errno, 0);
        EXPECT_FALSE(fileExists(path)) << c.width << "x" << c.height;
    }
}

TEST(WriteBmp, FailuresReturnZeroWithTheReasonAndLeaveNoFile)
{
    const std::string directory = makeScratchDirectory();
    const uint8_t pixels[12] = {};
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {{directory + "/missing/p.bmp", ENOENT}, {directory, EISDIR}};
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(write_bmp(c.path.c_str(), 2, 2, pixels), 0) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
    EXPECT_FALSE(fileExists(directory + "/missing"));
}

TEST(WriteBmp, FullDeviceIsAFailure)
{
    if (!fileExists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    // 64 x 64 fails while writing the rows; 2 x 2 fits the stream's buffer
    // and fails only when the file is closed.
    for (const int32_t side : {64, 2}) {
        const std::vector<uint8_t> pixels = gradient(side, side);
        errno = 0;
        EXPECT_EQ(write_bmp("/dev/full", side, side, pixels.data()), 0) << side;
        EXPECT_EQ(errno, ENOSPC) << side;
    }
    EXPECT_TRUE(fileExists("/dev/full")) << "a device is never removed";
}

TEST(WriteBmp, FullFileSystemRemovesThePartialFile)
{
    const std::string mountPoint = makeScratchDirectory();
    if (mount("juliaset-test", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    const std::string path = mountPoint + "/full.bmp";
    const std::vector<uint8_t> pixels = gradient(200, 200);
    errno = 0;
    const int result = write_bmp(path.c_str(), 200, 200, pixels.data());
    const int error = errno;
    const bool left = fileExists(path);
    umount2(mountPoint.c_str(), MNT_DETACH);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_FALSE(left);
}

}  // namespace
