/*
 * Runs z = z^2 + c point by point in plain doubles; computeEscape falls back to this when its
 * working memory cannot be allocated.
 */
#include "escape.h"

int32_t escapeCountReference(double zx, double zy, double cReal, double cImag, int32_t limit)
{
    int32_t k = 0;
    for (;;) {
        const double sx = zx * zx;
        const double sy = zy * zy;
        if (sx + sy > 4.0) {
            return k;
        }
        // Both new values come from the old zx and zy; the squares are reused.
        const double p = zy * zx;
        zy = (p + p) + cImag;
        zx = (sx - sy) + cReal;
        ++k;
        // The iterate numbered limit is never tested: from (1, 1) with c = 0 the orbit goes to (0,
        // 2), then (-4, 0), which returns 2 for limit 3 but -1 for limit 2.
        if (k >= limit) {
            return -1;
        }
    }
}

Statistics computeEscapeReference(const EscapeView& view, int32_t* const* rowTable)
{
    Statistics statistics;
    const double step = 2.0 / view.size;
    const double left = view.xOffset - 1.0;
    const double top = view.yOffset - 1.0;
    for (int32_t b = 0; b < view.size; ++b) {
        for (int32_t a = 0; a < view.size; ++a) {
            const double zx = static_cast<double>(a) * step + left;
            const double zy = static_cast<double>(b) * step + top;
            const int32_t k = escapeCountReference(zx, zy, view.cReal, view.cImag, view.limit);
            if (k < 0) {
                statistics.unlimitedRecursion = 1;
                // The entry is not written, so it reads 0 only if the caller zeroed the table.
                continue;
            }
            rowTable[a][b] = k;
            if (k > statistics.maxIterations) {
                statistics.maxIterations = k;
            }
        }
    }
    return statistics;
}
