// What the program says about itself: which command lines ask for the help or
// the version, the usage lines that stay as they always were, and the help.
#include "cli/help.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the printer writes, as text.
std::string printed(const std::function<void(std::FILE*)>& print)
{
    char* text = nullptr;
    size_t length = 0;
    std::FILE* stream = open_memstream(&text, &length);
    print(stream);
    std::fclose(stream);
    std::string result(text, length);
    std::free(text);
    return result;
}

InformationRequest requestOf(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "juliaset");
    std::vector<char*> argv;
    for (std::string& word : arguments) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return informationRequest(static_cast<int>(arguments.size()), argv.data());
}

TEST(InformationRequest, OnlyALoneHelpOrVersionIsARequest)
{
    struct Case {
        std::vector<std::string> arguments;
        InformationRequest request;
    };
    const Case cases[] = {
        {{"--help"}, InformationRequest::help},
        {{"-h"}, InformationRequest::help},
        {{"--version"}, InformationRequest::version},
        {{}, InformationRequest::none},
        {{"--help", "extra"}, InformationRequest::none},
        {{"--version", "--help"}, InformationRequest::none},
        {{"--HELP"}, InformationRequest::none},
        {{"-help"}, InformationRequest::none},
        {{"--helpful"}, InformationRequest::none},
        {{"-hv"}, InformationRequest::none},
        {{"--versions"}, InformationRequest::none},
        {{"-v"}, InformationRequest::none},
        {{"-"}, InformationRequest::none},
        {{""}, InformationRequest::none},
        // Seven arguments are a run, whatever the first one is (it reads as 0).
        {{"--help", "0.156", "x.bmp", "11", "0", "0", "10"}, InformationRequest::none},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) {
            shown += " '" + argument + "'";
        }
        EXPECT_EQ(requestOf(c.arguments), c.request) << shown;
    }
}

TEST(Help, TheUsageLinesAreThoseOfEveryWrongArgumentCount)
{
    EXPECT_EQ(printed(printUsage),
              "Syntax: <Program> <Value of C (real)> <Value of C(complex part)> <ImageFileName> <ColorSchema> "
              "<x-offset> <y-offset> <size>\n"
              " ColorSchema: <R|G|B> = 2 | 4 | 8  i.e. value of 10 is Purple\n"
              "              add 1 to use single color, otherwise multicolor\n");
}

// The help begins with the usage lines, unchanged, and goes on with more
// text that fits a terminal 80 columns wide.
TEST(Help, TheUsageLinesThenTextThatFitsATerminal)
{
    const std::string usage = printed(printUsage);
    const std::string help = printed(printHelp);
    ASSERT_GT(help.size(), usage.size() + 500);
    EXPECT_EQ(help.substr(0, usage.size()), usage);
    EXPECT_EQ(help.back(), '\n');
    std::istringstream lines(help.substr(usage.size()));
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 88u) << line;
        EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    }
}

// The words a reader needs from the help: the seven arguments in order, the
// centre of a view 2 units wide, the size range, the two kinds of schema.
TEST(Help, SaysWhatTheArgumentsMean)
{
    const std::string help = printed(printHelp);
    const std::vector<std::string> needed = {
        "juliaset <c real> <c imaginary> <file> <colour schema> <x centre> <y centre> <size>",
        "the centre of the view, which is always 2 units wide",
        "0 to 26754",
        "11 is purple",
        "multi colour",
        "Exit status:",
        "convert bmp:- julia.png",
    };
    for (const std::string& words : needed) {
        EXPECT_NE(help.find(words), std::string::npos) << words;
    }
    EXPECT_EQ(help.find("offset", printed(printUsage).size()), std::string::npos)
        << "x and y are the centre, not an offset";
}

TEST(Help, TheVersionIsTheProjects)
{
    EXPECT_EQ(printed(printVersion), std::string("juliaset ") + JULIASET_VERSION + "\n");
}

}  // namespace
