// A picture made the way a run makes it, in memory: the counts of a view and
// the pixels writeMatrix gives them.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/colour.h"
#include "picture/matrix.h"

struct Render {
    Matrix matrix;
    Statistics statistics;
    ColorMode mode;
    std::vector<uint8_t> pixels;  // the pixelBuffer: red, green, blue, top row first
};

Render render(double cReal, double cImag, int32_t colorSchema, double xOffset, double yOffset, int32_t size);

// Sets the count of point [a][b] (a along the real axis, b along the
// imaginary), in the matrix's width.
void setMatrixCount(Matrix& matrix, int32_t a, int32_t b, int32_t count);

// The pixel of column a in picture row b, as red, green, blue.
std::vector<uint8_t> pixelAt(const Render& r, int32_t a, int32_t b);
