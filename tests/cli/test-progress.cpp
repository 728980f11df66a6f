// The progress line: drawn on a terminal during a long computation, no sooner
// than a second in and at most five times a second, erased before the
// statistics, and never added when standard error is not a terminal, whatever
// standard output is. The line and its display are tested on a clock the test
// moves; the program's own runs show that the run puts it on standard error.
#include "cli/progress.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/run-program.h"

namespace {

// A clock the test sets by hand.
struct ManualClock {
    timespec now{100, 0};

    void set(double seconds)
    {
        const long whole = static_cast<long>(seconds);
        now = {100 + whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9 + 0.5)};
    }
};

timespec readManual(void* context)
{
    return static_cast<ManualClock*>(context)->now;
}

// A progress line on a memory stream, started at 0 s on a manual clock.
struct Fixture {
    ManualClock clock;
    char* text = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&text, &length);
    ProgressLine line{};

    Fixture() { startProgress(line, stream, Clock{readManual, &clock}); }
    ~Fixture()
    {
        std::fclose(stream);
        std::free(text);
    }
    // What the line has written so far, and then forget it.
    std::string take()
    {
        std::fflush(stream);
        std::string written(text, length);
        std::rewind(stream);
        std::fflush(stream);
        return written;
    }
    void reportAt(double seconds, int64_t done, int64_t total)
    {
        clock.set(seconds);
        reportProgress(&line, done, total);
    }
};

TEST(ProgressLine, DrawsAfterASecondAndAtMostFiveTimesASecond)
{
    Fixture f;
    f.reportAt(0.0, 0, 1000);
    f.reportAt(0.999, 100, 1000);
    EXPECT_EQ(f.take(), "") << "nothing within the first second";
    f.reportAt(1.0, 250, 1000);
    EXPECT_EQ(f.take(), "\r 25.0% of points done, 0:01 elapsed, about 0:03 left\x1b[K");
    f.reportAt(1.199, 300, 1000);
    EXPECT_EQ(f.take(), "") << "no redraw within 0.2 s of the last";
    f.reportAt(1.2, 600, 1000);
    EXPECT_EQ(f.take(), "\r 60.0% of points done, 0:01 elapsed, about 0:01 left\x1b[K");
    endProgress(f.line);
    EXPECT_EQ(f.take(), "\r\x1b[K");
    endProgress(f.line);
    EXPECT_EQ(f.take(), "") << "erased once";
}

TEST(ProgressLine, NothingToEraseWhenNeverDrawn)
{
    Fixture f;
    f.reportAt(0.5, 10, 1000);
    endProgress(f.line);
    EXPECT_EQ(f.take(), "");
}

TEST(ProgressLine, DurationsAndUnknownTimeLeft)
{
    struct Case {
        double seconds;
        int64_t done;
        int64_t total;
        std::string line;
    };
    const Case cases[] = {
        {1.0, 0, 1000, "\r  0.0% of points done, 0:01 elapsed, about ? left\x1b[K"},
        {90.0, 500, 1000, "\r 50.0% of points done, 1:30 elapsed, about 1:30 left\x1b[K"},
        {3725.0, 1, 2, "\r 50.0% of points done, 1:02:05 elapsed, about 1:02:05 left\x1b[K"},
        {2.0, 7, 7, "\r100.0% of points done, 0:02 elapsed, about 0:00 left\x1b[K"},
        {2.0, 0, 0, "\r  0.0% of points done, 0:02 elapsed, about ? left\x1b[K"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.reportAt(c.seconds, c.done, c.total);
        EXPECT_EQ(f.take(), c.line) << c.seconds;
    }
}

// A clock that moves a quarter of a second at every reading: a computation
// that reports a few times looks to the line like one of seconds.
timespec readQuarterSteps(void* context)
{
    ManualClock& clock = *static_cast<ManualClock*>(context);
    const timespec now = clock.now;
    clock.now.tv_nsec += 250000000;
    if (clock.now.tv_nsec >= 1000000000) {
        clock.now.tv_nsec -= 1000000000;
        ++clock.now.tv_sec;
    }
    return now;
}

// A display on a terminal, reported to as a computation does, sees one line
// that redraws itself, from a second on and at most five times a second, and
// is erased at the end: nothing ever moves to a new line.
TEST(ProgressDisplay, ATerminalSeesOneSelfUpdatingLineThatIsErased)
{
    int controller = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(fcntl(controller, F_SETFL, O_NONBLOCK), 0);
    FILE* stream = fdopen(terminal, "w");
    ASSERT_NE(stream, nullptr);
    ManualClock clock;
    ProgressDisplay display;
    const ProgressHook* hook = startProgressDisplay(display, stream, Clock{readQuarterSteps, &clock});
    ASSERT_NE(hook, nullptr);
    for (int64_t done = 0; done < 12; ++done) {
        hook->report(hook->context, done, 12);  // at 0.25 s, 0.5 s, ... 3 s
    }
    endProgressDisplay(display);
    std::fclose(stream);
    const std::string received = readToEnd(controller);
    close(controller);
    const std::regex draw(R"(\r *[0-9]+\.[0-9]% of points done, [0-9]+:[0-9]{2} elapsed, about ([0-9]+:[0-9]{2}|\?) left\x1b\[K)");
    const std::ptrdiff_t draws = std::distance(std::sregex_iterator(received.begin(), received.end(), draw),
                                               std::sregex_iterator());
    // Drawn at 1 s, 1.25 s, ... 3 s: every report from the first second on is
    // at least a fifth of a second after the one before.
    EXPECT_EQ(draws, 9) << received;
    EXPECT_EQ(received.find('\n'), std::string::npos) << received;
    EXPECT_EQ(std::regex_replace(received, draw, ""), "\r\x1b[K") << "only draws and the final erase";
    EXPECT_EQ(received.find("\r 25.0% of points done, 0:01 elapsed, about 0:03 left\x1b[K"), 0u)
        << received;
}

// Anything that is not a terminal gets no byte, however long the computation
// runs: files, pipes and scripts see what they would see without the line.
TEST(ProgressDisplay, NoneOnAnythingButATerminal)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    FILE* toPipe = fdopen(ends[1], "w");
    FILE* toFile = std::tmpfile();
    ASSERT_TRUE(toPipe != nullptr && toFile != nullptr);
    for (FILE* stream : {toPipe, toFile}) {
        ManualClock clock;
        ProgressDisplay display;
        EXPECT_EQ(startProgressDisplay(display, stream, Clock{readQuarterSteps, &clock}), nullptr);
        endProgressDisplay(display);
        std::fflush(stream);
    }
    EXPECT_EQ(std::ftell(toFile), 0L);
    std::fclose(toPipe);
    std::fclose(toFile);
    char byte;
    EXPECT_EQ(read(ends[0], &byte, 1), 0) << "the pipe got a byte";
    close(ends[0]);
}

// c just outside the main cardioid: its points really escape, after about
// 10^7 iterations each, so no shortcut can make them quick. At size 32 the
// view computes for a second or so on the fastest machine we know; it is
// stretched past the progress line's first second by stopping it a moment,
// so that what the test sees does not depend on the machine's speed.
std::vector<std::string> stretchedRender(const std::string& path)
{
    return {"0.2500000000001", "0", path, "10", "0", "0", "32"};
}

TEST(Progress, TerminalSeesOneSelfUpdatingLineThatIsErased)
{
    const std::string directory = makeScratchDirectory();
    const std::string path = directory + "/long.bmp";
    const ProgramResult r = runJuliasetOnTerminal(stretchedRender(path), 0,
                                                  [&](int pid) { stretchComputation(pid, directory); });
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

// The progress line is for a person watching standard error: standard output
// on a terminal, with standard error in a file, gets the report as always and
// the file gets nothing.
TEST(Progress, StandardOutputOnATerminalDrawsNothing)
{
    const std::string directory = makeScratchDirectory();
    const std::string path = directory + "/long.bmp";
    const ProgramResult r = runJuliasetOnTerminal(
        stretchedRender(path), 0, [&](int pid) { stretchComputation(pid, directory); }, OnTerminal::standardOutput);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The terminal turns each newline into a carriage return and a newline.
    const std::regex output(
        "Julia-Menge 0\\.250000 \\+ 0\\.000000i into file [^\\r\\n]+\\r\\n"
        "Time: [0-9]+\\.[0-9]{6}s Max iterations [0-9]+ - unlimited recursion: 1\\r\\n");
    EXPECT_TRUE(std::regex_match(r.out, output)) << r.out;
    EXPECT_EQ(r.out.find("% of points done"), std::string::npos);
}

TEST(Progress, NotATerminalGetsNoExtraByte)
{
    const std::string directory = makeScratchDirectory();
    const std::string path = directory + "/long.bmp";
    RunningProgram program = startJuliaset(stretchedRender(path));
    stretchComputation(program.pid, directory);
    const ProgramResult r = finishJuliaset(program);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::regex output(
        "Julia-Menge 0\\.250000 \\+ 0\\.000000i into file [^\\n]+\\n"
        "Time: [0-9]+\\.[0-9]{6}s Max iterations [0-9]+ - unlimited recursion: 1\\n");
    EXPECT_TRUE(std::regex_match(r.out, output)) << r.out;
    // The stop made the computation take over a second of wall time.
    const std::string time = r.out.substr(r.out.find("Time: ") + 6);
    EXPECT_GT(std::stod(time), 1.0) << r.out;
}

}  // namespace
