// The progress line of long renders: one self-updating line on a terminal.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "cli/clock.h"
#include "escape/job.h"  // ProgressHook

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

// A run's progress line: shown only to a person at a terminal, so that files,
// pipes and scripts see exactly the same bytes as without it.
struct ProgressDisplay {
    ProgressLine line;
    ProgressHook hook;
};

// Starts a line on the stream when it is a terminal, timed by the clock.
// Returns the hook the computation reports to, or nullptr when the stream is
// not a terminal and nothing is shown.
const ProgressHook* startProgressDisplay(ProgressDisplay& display, FILE* stream, Clock clock = monotonicClock());

// Erases the line of a display that was started on a terminal, if it was drawn.
void endProgressDisplay(ProgressDisplay& display);
