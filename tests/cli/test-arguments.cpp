// The command line's seven arguments, converted into the run's parameters.
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// A command line of the program and its seven arguments, kept while the
// parameters point into it.
struct CommandLine {
    // These strings own the characters that argv points into, so they must not change once the
    // constructor has run.
    std::vector<std::string> words;
    std::vector<char*> argv;

    explicit CommandLine(std::vector<std::string> arguments) : words(std::move(arguments))
    {
        // Goes in before any pointer is taken, as inserting moves the strings. With the program
        // name at index 0, argument n is argv[n], which makes the file name argv[3].
        words.insert(words.begin(), "juliaset");
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
    }
    RunParameters converted() { return convertArguments(argv.data()); }
};

// The strings die with the temporary on return, so callers may read the numbers but must not
// follow imageFileName, which can point into them.
RunParameters converted(std::vector<std::string> arguments)
{
    return CommandLine(std::move(arguments)).converted();
}

// Each argument lands in its own field, in command-line order: values that
// all differ show a field taken from its neighbour.
TEST(ConvertArguments, EachArgumentInItsField)
{
    CommandLine line({"-0.8", "0.156", "picture.bmp", "11", "0.25", "-0.5", "300"});
    const RunParameters p = line.converted();
    EXPECT_EQ(p.cReal, -0.8);
    EXPECT_EQ(p.cImag, 0.156);
    // Both sides are char pointers, so this compares addresses, not text: a copy of the name would
    // fail.
    EXPECT_EQ(p.imageFileName, line.argv[3]) << "the file name is the argument itself";
    EXPECT_EQ(p.colorSchema, 11);
    EXPECT_EQ(p.xOffset, 0.25);
    EXPECT_EQ(p.yOffset, -0.5);
    EXPECT_EQ(p.size, 300);
}

TEST(ConvertArguments, IntegersKeepTheLow32BitsOfTheSaturatedValue)
{
    struct Case {
        std::string text;
        int32_t value;
    };
    // The low half of 2^63 - 1 is all ones, hence -1; that of -2^63 is all zeros, hence 0.
    const Case cases[] = {
        {"4294967297", 1},                // 2^32 + 1
        {"4294967295", -1},               // 2^32 - 1
        {"99999999999999999999", -1},     // saturates at 2^63 - 1
        {"-9223372036854775809", 0},      // saturates at -2^63
        {"  +12abc", 12},
        {"abc", 0},
        {"-7", -7},
    };
    for (const Case& c : cases) {
        // The same text stands as colour schema and as size, so one conversion covers both integer
        // fields.
        const RunParameters p = converted({"0", "0", "x.bmp", c.text, "0", "0", c.text});
        EXPECT_EQ(p.colorSchema, c.value) << c.text;
        EXPECT_EQ(p.size, c.value) << c.text;
    }
}

// The integers are decimal whatever they start with: a leading 0 is no
// octal prefix and 0x no hexadecimal one (the conversion stops at the x).
TEST(ConvertArguments, IntegersAreDecimalWhateverTheirPrefix)
{
    struct Case {
        std::string text;
        int32_t value;
    };
    const Case cases[] = {
        {"010", 10}, {"08", 8}, {"-010", -10}, {"0x1F", 0}, {"0X10", 0}, {"  0x7", 0}, {"0b11", 0},
    };
    for (const Case& c : cases) {
        const RunParameters p = converted({"0", "0", "x.bmp", c.text, "0", "0", c.text});
        EXPECT_EQ(p.colorSchema, c.value) << c.text;
        EXPECT_EQ(p.size, c.value) << c.text;
    }
    // A schema of 0x1F is 0, and so becomes 14.
    RunParameters parameters = converted({"0", "0", "x.bmp", "0x1F", "0", "0", "010"});
    testing::internal::CaptureStdout();
    replaceColorSchemaZero(parameters, stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(parameters.colorSchema, 14);
    EXPECT_EQ(parameters.size, 10);
}

TEST(ReplaceColorSchemaZero, ZeroBecomesFourteenWithItsMessage)
{
    CommandLine line({"0", "0", "x.bmp", "0", "0", "0", "8"});
    RunParameters parameters = line.converted();
    testing::internal::CaptureStdout();
    replaceColorSchemaZero(parameters, stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: colorSchema 0 does not make sense, I will use 14 instead\n");
    EXPECT_EQ(parameters.colorSchema, 14);
}

TEST(ReplaceColorSchemaZero, OtherSchemasStayAsTheyAreWithoutAWord)
{
    for (const int32_t schema : {14, 1, -1, 16, INT32_MIN}) {
        RunParameters parameters{.colorSchema = schema};
        testing::internal::CaptureStdout();
        replaceColorSchemaZero(parameters, stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << schema;
        EXPECT_EQ(parameters.colorSchema, schema);
    }
}

}  // namespace
