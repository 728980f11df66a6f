#include "run/run-memory.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "escape/certificate/interiors.h"
#include "escape/escape.h"
#include "picture/matrix.h"
#include "run/compute-matrix.h"

namespace {

RunParameters viewOf(double cReal, double cImag, int32_t schema, double xOffset, double yOffset, int32_t size)
{
    return RunParameters{.cReal = cReal,
                         .cImag = cImag,
                         .imageFileName = "unused.bmp",
                         .colorSchema = schema,
                         .xOffset = xOffset,
                         .yOffset = yOffset,
                         .size = size};
}

// Everything a run touches is counted: its matrix's counting lines in the
// mode's width, the engine's memory, the file buffer, and a margin that stays
// small beside them.
TEST(RunMemory, CountsEveryBufferTheRunTouches)
{
    struct Case {
        RunParameters parameters;
        uint64_t matrixBytes;  // of the lines that count
    };
    const Case cases[] = {
        {viewOf(5, 5, 10, 0, 0, 8000), 256000000},     // multi colour: 4 bytes a count
        {viewOf(5, 5, 11, 0, 0, 20000), 800000000},    // single colour: 2 bytes
        {viewOf(0.25, 0, 10, 0, 0, 1000), 4000000},
        {viewOf(-0.8, 0.156, 11, 5, 5, 8000), 0},      // no line can count
        {viewOf(-0.8, 0.156, 11, 0, 2.5, 1000), 257 * 1000 * 2},  // a quarter of the lines
    };
    for (const Case& c : cases) {
        const ColorMode mode = resolveColorMode(c.parameters.colorSchema);
        const int32_t size = c.parameters.size;
        const uint64_t buffers = c.matrixBytes + escapeMemoryBytes(size) + (uint64_t{1} << 20);
        const uint64_t touched = runMemoryTouched(c.parameters, mode);
        EXPECT_GT(touched, buffers) << size;
        EXPECT_LT(touched, buffers + (uint64_t{8} << 20) + c.matrixBytes / 100) << size;
        EXPECT_TRUE(runMemoryFits(c.parameters, mode, touched)) << size;
        EXPECT_FALSE(runMemoryFits(c.parameters, mode, touched - 1)) << size;
    }
}

// The engine's memory is measured as it is made.
TEST(RunMemory, TheEnginesMemoryIsWhatItsBlockTakes)
{
    for (const int32_t size : {1, 700, 8000}) {
        const size_t bytes = escapeMemoryBytes(size);
        EXPECT_GT(bytes, static_cast<size_t>(size) * escapeTileRows * 8 * sizeof(double)) << size;
        EscapeMemory memory;
        ASSERT_EQ(createEscapeMemory(memory, size), 1);
        // The last array carved from the block ends at its end, less what
        // the block's start needed to be aligned (less than 64 bytes).
        const unsigned char* end = reinterpret_cast<const unsigned char*>(memory.interiors + 1);
        const ptrdiff_t used = end - memory.block.get();
        EXPECT_LE(used, static_cast<ptrdiff_t>(bytes)) << size;
        EXPECT_GT(used, static_cast<ptrdiff_t>(bytes) - 64) << size;
    }
}

}  // namespace
