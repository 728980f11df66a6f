// A picture made the way a run makes it, in memory: the counts of a view and
// the pixels writeMatrix gives them.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "picture/colour.h"
#include "picture/matrix.h"
#include "run/compute-matrix.h"

struct Render {
    Matrix matrix;
    Statistics statistics;
    ColorMode mode;
    std::vector<uint8_t> pixels;  // the pixelBuffer: red, green, blue, top row first
};

Render render(double cReal, double cImag, int32_t colorSchema, double xOffset, double yOffset, int32_t size);

// The count of point [a][b] (a along the real axis, b along the imaginary):
// rowTable[b][a], in the matrix's width.
int32_t matrixCount(const Matrix& matrix, int32_t a, int32_t b);

// Sets the count of point [a][b] (a along the real axis, b along the
// imaginary), in the matrix's width.
void setMatrixCount(Matrix& matrix, int32_t a, int32_t b, int32_t count);

// The pixel of column a in picture row b, as red, green, blue.
std::vector<uint8_t> pixelAt(const Render& r, int32_t a, int32_t b);

// Makes a size x size matrix of counts from 0 to maxIterations that differ
// from entry to entry, in the width a run of the mode has.
void fillAtRandom(Matrix& m, int32_t size, int32_t maxIterations, const ColorMode& mode, std::mt19937& random);
