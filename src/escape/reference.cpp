#include "escape/reference.h"

int32_t escapeCountReference(double zx, double zy, double cReal, double cImag, int32_t limit)
{
    int32_t k = 0;
    for (;;) {
        const double sx = zx * zx;
        const double sy = zy * zy;
        if (sx + sy > 4.0) {
            return k;
        }
        // The squares of the test are reused by the step.
        plainStep(zx, zy, sx, sy, cReal, cImag);
        ++k;
        if (k >= limit) {
            return -1;
        }
    }
}

Statistics computeEscapeReference(const EscapeView& view, int32_t* const* rowTable)
{
    Statistics statistics;
    const ViewGeometry geometry = viewGeometry(view);
    for (int32_t b = 0; b < view.size; ++b) {
        for (int32_t a = 0; a < view.size; ++a) {
            const double zx = viewCoordinate(a, geometry.step, geometry.left);
            const double zy = viewCoordinate(b, geometry.step, geometry.top);
            const int32_t k = escapeCountReference(zx, zy, view.cReal, view.cImag, view.limit);
            if (k < 0) {
                statistics.unlimitedRecursion = 1;
                continue;
            }
            rowTable[b][a] = k;
            if (k > statistics.maxIterations) {
                statistics.maxIterations = k;
            }
        }
    }
    return statistics;
}
