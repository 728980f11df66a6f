/*
 * Wraps the system clocks as Clock values, whose context goes unused and is therefore null, and
 * measures the time between two readings.
 */
#include "cli/clock.h"

#include <cstdint>

namespace {

template <clockid_t id>
timespec readClock(void*)
{
    timespec now{};
    clock_gettime(id, &now);
    return now;
}

}  // namespace

Clock monotonicClock()
{
    return {readClock<CLOCK_MONOTONIC>, nullptr};
}

Clock realTimeClock()
{
    return {readClock<CLOCK_REALTIME>, nullptr};
}

double secondsBetween(const timespec& from, const timespec& to)
{
    const int64_t wholeSeconds = static_cast<int64_t>(to.tv_sec) - static_cast<int64_t>(from.tv_sec);
    // Negative when the second's fraction wraps: from 1.9 s to 2.1 s gives 1 and -800000000, which
    // sum to 0.2.
    const int64_t nanoseconds = static_cast<int64_t>(to.tv_nsec) - static_cast<int64_t>(from.tv_nsec);
    return static_cast<double>(wholeSeconds) + static_cast<double>(nanoseconds) * 1e-9;
}
