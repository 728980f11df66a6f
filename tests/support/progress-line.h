// What the tests of the progress line share: a clock that steps, and the form
// of one drawing of the line.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <iterator>
#include <regex>
#include <string>

#include "cli/clock.h"

// A clock that moves by a fixed step at every reading: a computation that
// reports a few times looks to the line like one of seconds, however fast the
// machine, and the test takes milliseconds.
struct SteppingClock {
    long stepNanoseconds;
    timespec now{100, 0};
    int readings = 0;
};

inline timespec readSteppingClock(void* context)
{
    SteppingClock& clock = *static_cast<SteppingClock*>(context);
    const timespec now = clock.now;
    clock.now.tv_nsec += clock.stepNanoseconds;
    clock.now.tv_sec += clock.now.tv_nsec / 1000000000;
    clock.now.tv_nsec %= 1000000000;
    ++clock.readings;
    return now;
}

inline Clock clockOf(SteppingClock& clock)
{
    return Clock{readSteppingClock, &clock};
}

// One drawing of the line: a carriage return, the line, and the erase to the
// end of the line.
inline const std::regex progressDraw(
    R"(\r *[0-9]+\.[0-9]% of points done, [0-9]+:[0-9]{2} elapsed, about ([0-9]+:[0-9]{2}|\?) left\x1b\[K)");

// How many drawings of the line the text holds.
inline std::ptrdiff_t drawsIn(const std::string& text)
{
    return std::distance(std::sregex_iterator(text.begin(), text.end(), progressDraw), std::sregex_iterator());
}

// Hands the use a stream on a pipe and then one on a file, and checks that
// neither got a byte: files, pipes and scripts see what they would see
// without the line.
inline void expectNothingOnAPipeOrAFile(const std::function<void(std::FILE* stream)>& use)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* toPipe = fdopen(ends[1], "w");
    std::FILE* toFile = std::tmpfile();
    ASSERT_TRUE(toPipe != nullptr && toFile != nullptr);
    for (std::FILE* stream : {toPipe, toFile}) {
        use(stream);
        std::fflush(stream);
    }
    EXPECT_EQ(std::ftell(toFile), 0L) << "the file got a byte";
    std::fclose(toPipe);
    std::fclose(toFile);
    char byte;
    EXPECT_EQ(read(ends[0], &byte, 1), 0) << "the pipe got a byte";
    close(ends[0]);
}
