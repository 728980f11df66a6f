// The progress line: drawn on a terminal during a long computation, no sooner
// than a second in and at most five times a second, erased before the
// statistics, and never added when standard error is not a terminal, whatever
// standard output is. The line and its display are tested on a clock the test
// moves; the run's computation with its line in tests/run, and the program's
// own run, interrupted at its first line, shows that the line goes to
// standard error (tests/file).
#include "cli/progress.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "support/run-program.h"
#include "support/progress-line.h"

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
    // A quarter of a second at every reading.
    SteppingClock clock{.stepNanoseconds = 250000000};
    ProgressDisplay display;
    const ProgressHook* hook = startProgressDisplay(display, stream, clockOf(clock));
    ASSERT_NE(hook, nullptr);
    for (int64_t done = 0; done < 12; ++done) {
        hook->report(hook->context, done, 12);  // at 0.25 s, 0.5 s, ... 3 s
    }
    endProgressDisplay(display);
    std::fclose(stream);
    const std::string received = readToEnd(controller);
    close(controller);
    // Drawn at 1 s, 1.25 s, ... 3 s: every report from the first second on is
    // at least a fifth of a second after the one before.
    EXPECT_EQ(drawsIn(received), 9) << received;
    EXPECT_EQ(received.find('\n'), std::string::npos) << received;
    EXPECT_EQ(std::regex_replace(received, progressDraw, ""), "\r\x1b[K") << "only draws and the final erase";
    EXPECT_EQ(received.find("\r 25.0% of points done, 0:01 elapsed, about 0:03 left\x1b[K"), 0u)
        << received;
}

// Anything that is not a terminal gets no byte, however long the computation
// runs: files, pipes and scripts see what they would see without the line.
TEST(ProgressDisplay, NoneOnAnythingButATerminal)
{
    expectNothingOnAPipeOrAFile([](std::FILE* stream) {
        SteppingClock clock{.stepNanoseconds = 250000000};
        ProgressDisplay display;
        EXPECT_EQ(startProgressDisplay(display, stream, clockOf(clock)), nullptr);
        endProgressDisplay(display);
    });
}

}  // namespace
