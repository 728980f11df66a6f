/*
 * Bridges computeEscapeLines, which fills one contiguous array of counts, and callers that reach
 * their lines through a table of pointers. The overload without an EscapeMemory makes one and
 * hands on to the other.
 */
#include "support/compute-escape.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

Statistics computeEscape(const EscapeKernel& kernel, const EscapeView& view, EscapeMemory& memory,
                         int32_t* const* rowTable, const ProgressHook* progress, const EscapeOptions& options)
{
    const size_t side = static_cast<size_t>(view.size);
    // The trailing () zeroes the counts before the engine runs, and nothrow turns a failed
    // allocation into the null tested below.
    const std::unique_ptr<int32_t[]> lines(new (std::nothrow) int32_t[side * side]());
    if (lines == nullptr) {
        std::fputs("computeEscape: no memory for the counts\n", stderr);
        std::abort();
    }
    const Statistics statistics =
        computeEscapeLines(kernel, view, memory, CountLines{.first = lines.get(), .countBytes = 4}, progress, options);
    for (size_t b = 0; b < side; ++b) {
        std::copy(lines.get() + b * side, lines.get() + (b + 1) * side, rowTable[b]);
    }
    return statistics;
}

Statistics computeEscape(const EscapeKernel& kernel, const EscapeView& view, int32_t* const* rowTable,
                         const ProgressHook* progress, const EscapeOptions& options)
{
    EscapeMemory memory;
    if (!createEscapeMemory(memory, view.size)) {
        std::fputs("computeEscape: no working memory\n", stderr);
        std::abort();
    }
    return computeEscape(kernel, view, memory, rowTable, progress, options);
}
