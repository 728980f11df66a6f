// The progress line: shown on a terminal during a long computation, erased
// before the statistics, and never added when standard error is not a terminal.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "run-program.h"

namespace {

// A multi-colour render of the parabolic c = 1/4: most points run to the
// 16777216-iteration limit, so it computes for well over a second.
std::vector<std::string> longRender(const std::string& path)
{
    return {"0.25", "0", path, "10", "0", "0", "24"};
}

TEST(Progress, TerminalSeesOneSelfUpdatingLineThatIsErased)
{
    const std::string path = makeScratchDirectory() + "/long.bmp";
    const ProgramResult r = runJuliasetOnTerminal(longRender(path));
    ASSERT_EQ(r.status, 0) << r.err;
    // Every redraw starts with a carriage return and clears the rest of the
    // line; the last thing is the erase; nothing ever moves to a new line.
    const std::regex draw(R"(\r *[0-9]+\.[0-9]% of points done, [0-9]+:[0-9]{2} elapsed, about ([0-9]+:[0-9]{2}|\?) left\x1b\[K)");
    EXPECT_TRUE(std::regex_search(r.err, draw)) << r.err;
    EXPECT_EQ(r.err.find('\n'), std::string::npos) << r.err;
    ASSERT_GE(r.err.size(), 4u);
    EXPECT_EQ(r.err.substr(r.err.size() - 4), "\r\x1b[K");
    const std::string withoutDraws = std::regex_replace(r.err, draw, "");
    EXPECT_EQ(withoutDraws, "\r\x1b[K") << "only draws and the final erase reach the terminal";
    // Standard output is as always: banner and statistics.
    EXPECT_EQ(r.out.rfind("Julia-Menge 0.250000 + 0.000000i into file ", 0), 0u);
    EXPECT_NE(r.out.find("\nTime: "), std::string::npos);
}

TEST(Progress, NotATerminalGetsNoExtraByte)
{
    const std::string path = makeScratchDirectory() + "/long.bmp";
    const ProgramResult r = runJuliaset(longRender(path));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::regex output(
        "Julia-Menge 0\\.250000 \\+ 0\\.000000i into file [^\\n]+\\n"
        "Time: [0-9]+\\.[0-9]{6}s Max iterations [0-9]+ - unlimited recursion: 1\\n");
    EXPECT_TRUE(std::regex_match(r.out, output)) << r.out;
}

}  // namespace
