// The progress line of long renders: one self-updating line on a terminal.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "cli/clock.h"

struct ProgressLine {
    FILE* stream;
    Clock clock;
    timespec start;     // when the computation started
    timespec lastDraw;  // when the line was last drawn
    volatile std::sig_atomic_t shown;  // the line is on the screen (read by a signal handler)
};

// Starts a progress line on stream, timed by the clock from its reading now.
void startProgress(ProgressLine& line, FILE* stream, Clock clock = monotonicClock());

// The ProgressHook report function: context is a ProgressLine. It draws only
// once the computation has run for a second, and at most five times a second.
void reportProgress(void* context, int64_t pointsDone, int64_t pointsTotal);

// Erases the line if it was drawn.
void endProgress(ProgressLine& line);
