// The run's picture file: the matrix's counts coloured straight into the BMP
// writer's buffer, a few rows at a time.
#pragma once

#include <cstdint>

#include "file/bmp.h"
#include "file/output-file.h"
#include "picture/colour.h"
#include "picture/matrix.h"

// Writes the picture of the counts as a BMP file into the opened file, a few
// rows at a time through the buffer, each coloured straight into the file's
// layout, so that the whole picture never exists in memory, and commits it;
// the file is exactly the one of writeMatrix's pixels. Returns as
// writeBmpRows does.
int writeMatrixBmp(OutputFile& file, const Matrix& matrix, int32_t maxIterations, const ColorMode& mode,
                   BmpWriteBuffer& buffer, ColourTable& table);
