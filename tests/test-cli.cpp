// The command line, through the built binary: exit status, messages and file.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "run-program.h"

namespace {

const std::string usage =
    "Syntax: <Program> <Value of C (real)> <Value of C(complex part)> <ImageFileName> <ColorSchema> "
    "<x-offset> <y-offset> <size>\n"
    " ColorSchema: <R|G|B> = 2 | 4 | 8  i.e. value of 10 is Purple\n"
    "              add 1 to use single color, otherwise multicolor\n";

// Group 1 is the iteration limit and group 2 the recursion flag. The time varies between runs, so
// only its form is checked, with an optional minus sign. The pattern includes the newline because
// lines() keeps it.
const std::regex statisticsLine(R"(Time: -?[0-9]+\.[0-9]{6}s Max iterations ([0-9]+) - unlimited recursion: ([01])\n)");

// Reads a little-endian header field from its highest byte down, so the bytes 46 00 00 00 (hex)
// give 70. The cast to uint8_t keeps bytes from 0x80 up from being sign-extended, and at() throws
// when the file is too short.
uint32_t le32(const std::string& file, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(file.at(offset + static_cast<size_t>(i)));
    }
    return value;
}

// Splits the output into lines, each with its newline.
std::vector<std::string> lines(const std::string& text)
{
    // A last line without a newline is kept as it is, so "a\nb" gives "a\n" and "b", and empty
    // text gives no lines. Line counts in the tests therefore also notice unfinished output.
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t stop = end == std::string::npos ? text.size() : end + 1;
        result.push_back(text.substr(start, stop - start));
        start = stop;
    }
    return result;
}

// Tries none, one too few and one too many of the seven arguments. The usage text belongs on
// standard output even though the exit status is 1, and standard error stays empty.
TEST(CommandLine, WrongArgumentCountPrintsUsage)
{
    const std::string directory = makeScratchDirectory();
    const std::string path = directory + "/u.bmp";
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-0.8", "0.156", path, "11", "0", "0"},
        {"-0.8", "0.156", path, "11", "0", "0", "8", "extra"},
    };
    for (const auto& arguments : cases) {
        const ProgramResult r = runJuliaset(arguments);
        EXPECT_EQ(r.status, 1) << arguments.size();
        EXPECT_EQ(r.out, usage) << arguments.size();
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(fileExists(path));
    }
}

// With c = 0 the run is small enough to check whole: both output lines and each byte after the
// header.
TEST(CommandLine, RunPrintsBannerAndStatisticsAndWritesThePicture)
{
    const std::string path = makeScratchDirectory() + "/run.bmp";
    const ProgramResult r = runJuliaset({"0", "0", path, "15", "0", "0", "2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    EXPECT_EQ(out[0], "Julia-Menge 0.000000 + 0.000000i into file " + path + "\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(out[1], match, statisticsLine)) << out[1];
    EXPECT_EQ(match[1], "2");
    EXPECT_EQ(match[2], "1");
    // The 2 x 2 example: the top-left pixel (254, 254, 254) is stored in the
    // second stored row, as blue, green, red.
    const std::string file = readFile(path);
    // Two pixels take 6 bytes, padded to a multiple of 4 as BMP rows are: 54 + 2 * 8 = 70.
    ASSERT_EQ(file.size(), 70u);
    // The explicit length is needed because the literal starts with a zero byte, where a plain
    // conversion would stop. The first 8 bytes are the bottom row; then come the top-left pixel, a
    // black pixel and 2 bytes of padding.
    const std::string expected("\0\0\0\0\0\0\0\0\xFE\xFE\xFE\0\0\0\0\0", 16);
    EXPECT_EQ(file.substr(54), expected);
}

// The plus in the banner is fixed text, so a negative imaginary part shows as "+ -0.156000i". A
// change that tidies the sign would break this expected output.
TEST(CommandLine, BannerShowsNegativeImaginaryPartAfterThePlus)
{
    const std::string path = makeScratchDirectory() + "/neg.bmp";
    const ProgramResult r = runJuliaset({"-0.8", "-0.156", path, "11", "0", "0", "4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.out).at(0), "Julia-Menge -0.800000 + -0.156000i into file " + path + "\n");
}

// Schema 0 is replaced, not refused: the exit status stays 0 and the complaint is an additional
// first line on standard output, which makes three lines.
TEST(CommandLine, ColorSchemaZeroIsComplainedAboutBeforeTheBanner)
{
    const std::string path = makeScratchDirectory() + "/zero.bmp";
    const ProgramResult r = runJuliaset({"0", "0", path, "0", "0", "0", "2"});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    EXPECT_EQ(out[0], "Error: colorSchema 0 does not make sense, I will use 14 instead\n");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(out[1].rfind("Julia-Menge ", 0), 0u);
    // Multi colour: count 2 = maxIterations gives colour 16777214, (254, 255, 255).
    const std::string file = readFile(path);
    ASSERT_EQ(file.size(), 70u);
    // Offset 62 is 54 + 8, the start of the second stored row and so the top-left pixel. 16777214
    // is 0xFFFFFE with red in the low byte, stored as blue FF, green FF, red FE.
    EXPECT_EQ(file.substr(62, 3), "\xFF\xFF\xFE");
}

// Numbers are read as far as they make sense: leading spaces and a plus sign are accepted,
// trailing text is ignored, and text without a number counts as 0. Hexadecimal and infinite values
// are valid for c. A size beyond 32 bits keeps its low bits, so 2^32 + 2 gives a width of 2.
TEST(CommandLine, LenientConversions)
{
    struct Case {
        std::vector<std::string> numbers;  // cReal, cImag, schema, xOffset, yOffset, size
        std::string banner;                // the numbers part of the banner
        uint32_t width;
    };
    const std::vector<Case> cases = {
        {{"  -0.5xyz", "1e-1", "11", "0", "0", "12abc"}, "-0.500000 + 0.100000i", 12},
        {{"abc", "0x1p-2", "15", "0", "0", "abc"}, "0.000000 + 0.250000i", 0},
        {{"0", "0", "15", "0", "0", "4294967298"}, "0.000000 + 0.000000i", 2},  // 2^32 + 2
        {{"inf", "-infinity", "15", "0", "0", " +3"}, "inf + -infi", 3},
    };
    for (const Case& c : cases) {
        const std::string path = makeScratchDirectory() + "/lenient.bmp";
        const ProgramResult r = runJuliaset(
            {c.numbers[0], c.numbers[1], path, c.numbers[2], c.numbers[3], c.numbers[4], c.numbers[5]});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines(r.out).at(0), "Julia-Menge " + c.banner + " into file " + path + "\n");
        const std::string file = readFile(path);
        // Even size 0 leaves a 54-byte header, so the width field at offset 18 can be read without
        // at() throwing.
        ASSERT_GE(file.size(), 54u);
        EXPECT_EQ(le32(file, 18), c.width) << c.numbers[5];
    }
}

// A value outside the 64-bit range is first clamped to its nearest end and only then cut to 32
// bits. The order matters: 99999999999999999999 becomes 2^63 - 1, whose low bits are all ones, so
// each channel bit is set.
TEST(CommandLine, SchemaKeepsTheLow32BitsOfTheSaturatedValue)
{
    // Size 1 with c = 0 has the one point (-1, -1), count 2 = maxIterations.
    struct Case {
        std::string schema;
        std::string storedPixel;  // blue, green, red
    };
    // Pixels holding zero bytes need a std::string with a length. In 11 = 8 + 2 + 1 the 8 selects
    // blue, the 2 red and the 1 single colour, which leaves green at 0.
    const Case cases[] = {
        {"99999999999999999999", "\xFE\xFE\xFE"},        // 2^63 - 1: low bits -1, grey
        {"4294967297", std::string("\0\0\0", 3)},         // 2^32 + 1 is 1: no channel
        {"4294967307", std::string("\xFE\0\xFE", 3)},                   // 2^32 + 11 is 11: red and blue
        {"-9223372036854775809", "\xFF\xFF\xFE"},        // -2^63: low bits 0, so 14, multi colour
    };
    for (const Case& c : cases) {
        const std::string path = makeScratchDirectory() + "/sat.bmp";
        const ProgramResult r = runJuliaset({"0", "0", path, c.schema, "0", "0", "1"});
        EXPECT_EQ(r.status, 0);
        const std::string file = readFile(path);
        // One pixel takes 3 bytes and 1 of padding, so 54 + 4 = 58. Only the pixel itself is
        // compared.
        ASSERT_EQ(file.size(), 58u);
        EXPECT_EQ(file.substr(54, 3), c.storedPixel) << c.schema;
    }
}

// Size 0 is a valid request, unlike a negative one. No point is computed, yet the statistics line
// still appears, with an iteration limit of 1 and the recursion flag 0.
TEST(CommandLine, SizeZeroWritesAHeaderOnlyPicture)
{
    const std::string path = makeScratchDirectory() + "/zero.bmp";
    const ProgramResult r = runJuliaset({"-0.8", "0.156", path, "11", "0", "0", "0"});
    EXPECT_EQ(r.status, 0);
    std::smatch match;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_TRUE(std::regex_match(out[1], match, statisticsLine)) << out[1];
    EXPECT_EQ(match[1], "1");
    EXPECT_EQ(match[2], "0");
    const std::string file = readFile(path);
    ASSERT_EQ(file.size(), 54u);
    // The header fields must agree with the empty picture: the file size at offset 2 is the header
    // alone, and the width at 18 and height at 22 are both 0.
    EXPECT_EQ(le32(file, 2), 54u);
    EXPECT_EQ(le32(file, 18), 0u);
    EXPECT_EQ(le32(file, 22), 0u);
}

// At 26754 a row is padded to 80264 bytes and the file has 2147383110, below 2^31 = 2147483648; at
// 26755 the rows of 80268 bytes pass it. 4294967295 is 2^32 - 1, whose low 32 bits are -1.
TEST(CommandLine, SizesOutOfRangeAreRefused)
{
    // 26754 is the largest side whose file stays below 2^31 bytes.
    for (const std::string size : {"-1", "-3", "26755", "2147483647", "4294967295"}) {
        const std::string path = makeScratchDirectory() + "/refused.bmp";
        const ProgramResult r = runJuliaset({"-0.8", "0.156", path, "0", "0", "0", size});
        EXPECT_EQ(r.status, 1) << size;
        // The schema here is 0, which would otherwise be complained about on standard output.
        // Empty output shows that the size is checked before that complaint and before the banner.
        EXPECT_EQ(r.out, "") << size;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find("between 0 and 26754"), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(path)) << size;
    }
}

TEST(CommandLine, WriteFailuresAreReportedWithExitStatusOne)
{
    const std::string directory = makeScratchDirectory();
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {{directory + "/missing/p.bmp", "No such file or directory"},
                               {directory, "Is a directory"}};
    // The device gives a full disk on demand, but not every system has it, so the case is added
    // only where it exists.
    if (fileExists("/dev/full")) {
        cases.push_back({"/dev/full", "No space left on device"});
    }
    for (const Case& c : cases) {
        // Size 64 fails while the rows are written; size 2 only when the file
        // is closed.
        for (const char* size : {"64", "2"}) {
            const ProgramResult r = runJuliaset({"-0.8", "0.156", c.path, "11", "0", "0", size});
            EXPECT_EQ(r.status, 1) << c.path << " size " << size;
            EXPECT_EQ(r.err, "Error: can't write picture file " + c.path + ": " + c.reason + "\n");
            // The picture is written last, so a failed write comes after a finished computation
            // and loses neither line of output.
            EXPECT_EQ(lines(r.out).size(), 2u) << "banner and statistics still come first";
        }
    }
    // The program must not create a missing parent directory to make the path work.
    EXPECT_FALSE(fileExists(directory + "/missing"));
}

TEST(CommandLine, MemoryThatCannotBeHadIsReported)
{
#if defined(JULIASET_SANITIZED)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
    if (programIsEmulated) {
        GTEST_SKIP() << "the emulator reserves more address space than the limit allows";
    }
    // Size 8000: the matrix takes 256 MB and the picture 192 MB. The first
    // limit leaves no room for the matrix, the second none for the picture.
    struct Case {
        uint64_t limit;
        const char* what;
        size_t outLines;
    };
    // 100 MiB is less than the matrix alone. 400 MiB, about 419 MB, holds the 256 MB matrix but
    // not the 448 MB of both. The last number tells when memory ran out: after the banner (1 line)
    // or after the statistics too (2).
    const Case cases[] = {{100u << 20, "matrix", 1}, {400u << 20, "picture", 2}};
    for (const Case& c : cases) {
        const std::string path = makeScratchDirectory() + "/memory.bmp";
        // Centre 5 + 5i: every point escapes at once, so the run is quick.
        const ProgramResult r = runJuliaset({"-0.8", "0.156", path, "11", "5", "5", "8000"}, c.limit);
        EXPECT_EQ(r.status, 1) << c.what << " " << r.err;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
        EXPECT_EQ(lines(r.out).size(), c.outLines) << r.out;
        EXPECT_FALSE(fileExists(path));
    }
#endif
}

}  // namespace
