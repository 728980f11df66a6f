#include "cli/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, SecondsBetweenReadings)
{
    struct Case {
        timespec from;
        timespec to;
        double seconds;
    };
    const Case cases[] = {
        {{5, 0}, {5, 0}, 0.0},
        {{1, 900000000}, {2, 100000000}, 0.2},   // the nanoseconds go down
        {{10, 0}, {12, 500000000}, 2.5},
        {{2, 100000000}, {1, 900000000}, -0.2},  // a clock set back
        {{0, 0}, {4000000000, 0}, 4e9},          // past 32 bits of seconds
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(secondsBetween(c.from, c.to), c.seconds, 1e-12) << c.seconds;
    }
    // Clock readings are whole nanoseconds; the conversion must not lose them.
    EXPECT_EQ(secondsBetween({0, 0}, {0, 1}), 1e-9);
}

TEST(Clock, MonotonicClockNeverGoesBack)
{
    const Clock clock = monotonicClock();
    const timespec first = clock.read(clock.context);
    const timespec second = clock.read(clock.context);
    EXPECT_GE(secondsBetween(first, second), 0.0);
    EXPECT_GT(first.tv_sec + first.tv_nsec, 0) << "a real reading, not zeros";
}

// The real-time clock reads the time of day, not the time since boot that the
// monotonic clock counts: its reading lies between two of CLOCK_REALTIME's.
TEST(Clock, RealTimeClockReadsTheTimeOfDay)
{
    const Clock clock = realTimeClock();
    timespec before{};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &before), 0);
    const timespec reading = clock.read(clock.context);
    timespec after{};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &after), 0);
    EXPECT_GE(secondsBetween(before, reading), 0.0);
    EXPECT_GE(secondsBetween(reading, after), 0.0);
}

}  // namespace
