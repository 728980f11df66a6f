// Clocks and the seconds between two of their readings.
#pragma once

#include <ctime>

// A clock to read: the system's in a run, one the caller controls in tests.
struct Clock {
    timespec (*read)(void* context);
    void* context;
};

// The monotonic clock: it never jumps when the system time is set.
Clock monotonicClock();

// The real-time clock, the time of day: the clock a run's reported time is
// measured with.
Clock realTimeClock();

// to - from in seconds: the differences of the whole seconds and of the
// nanoseconds, each taken as a 64-bit integer, converted to double, and summed
// as seconds + nanoseconds * 1e-9.
double secondsBetween(const timespec& from, const timespec& to);
