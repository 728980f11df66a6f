/*
 * Draws a progress line that rewrites itself in place, and erases it at the end. Starting a
 * display on a terminal hands out a hook; each report through it reads the clock and redraws only
 * when enough time has passed. The line and its hook live in the caller's display, which must
 * outlast the computation.
 */
#include "cli/progress.h"

#include <unistd.h>

namespace {

constexpr double firstDrawAfter = 1.0;  // seconds
constexpr double redrawEvery = 0.2;     // seconds

// h:mm:ss, or m:ss below an hour.
void formatDuration(char* text, size_t size, double seconds)
{
    // Rounded before it is split, so 59.6 seconds gives 1:00, never 0:60.
    const long total = seconds > 0 ? static_cast<long>(seconds + 0.5) : 0;
    if (total >= 3600) {
        std::snprintf(text, size, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, size, "%ld:%02ld", total / 60, total % 60);
    }
}

}  // namespace

void startProgress(ProgressLine& line, FILE* stream, Clock clock)
{
    line.stream = stream;
    line.clock = clock;
    line.start = clock.read(clock.context);
    line.lastDraw = line.start;
    line.shown = 0;
}

void reportProgress(void* context, int64_t pointsDone, int64_t pointsTotal)
{
    ProgressLine& line = *static_cast<ProgressLine*>(context);
    const timespec now = line.clock.read(line.clock.context);
    const double elapsed = secondsBetween(line.start, now);
    if (elapsed < firstDrawAfter || (line.shown && secondsBetween(line.lastDraw, now) < redrawEvery)) {
        return;
    }
    line.lastDraw = now;
    // Set before the text is written, so a signal arriving during the draw already finds the line
    // marked as shown.
    line.shown = 1;
    const double share = pointsTotal > 0 ? static_cast<double>(pointsDone) / static_cast<double>(pointsTotal) : 0.0;
    char spent[32];
    char left[32];
    formatDuration(spent, sizeof spent, elapsed);
    if (pointsDone > 0) {
        // Assumes the remaining points take as long as the finished ones: 10 seconds at 25% leaves
        // 10 * 0.75 / 0.25 = 30.
        formatDuration(left, sizeof left, elapsed * (1.0 - share) / share);
    } else {
        std::snprintf(left, sizeof left, "?");
    }
    // Carriage return, the line, and erase to the end of the line.
    std::fprintf(line.stream, "\r%5.1f%% of points done, %s elapsed, about %s left\033[K", 100.0 * share, spent,
                 left);
    std::fflush(line.stream);
}

void endProgress(ProgressLine& line)
{
    if (line.shown) {
        std::fputs("\r\033[K", line.stream);
        std::fflush(line.stream);
        line.shown = 0;
    }
}

const ProgressHook* startProgressDisplay(ProgressDisplay& display, FILE* stream, Clock clock)
{
    // Leaves the hook's report null, which tells endProgressDisplay that nothing was started.
    display = ProgressDisplay{};
    if (isatty(fileno(stream)) != 1) {
        return nullptr;
    }
    startProgress(display.line, stream, clock);
    display.hook = ProgressHook{reportProgress, &display.line};
    return &display.hook;
}

void endProgressDisplay(ProgressDisplay& display)
{
    if (display.hook.report != nullptr) {
        endProgress(display.line);
    }
}
