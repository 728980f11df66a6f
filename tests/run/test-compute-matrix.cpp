#include "run/compute-matrix.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "escape/reference.h"
#include "file/interruption.h"
#include "support/render.h"
#include "support/run-program.h"
#include "support/progress-line.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ComputeMatrix, TwoByTwoWorkedExample)
{
    // Points (-1,-1), (0,-1), (-1,0), (0,0) for c = 0. (-1,-1) runs through
    // -1-i, 2i (|z|^2 = 4 is not > 4) and -4, so it escapes with count 2.
    const Render r = render(0.0, 0.0, 15, 0.0, 0.0, 2);
    EXPECT_EQ(matrixCount(r.matrix, 0, 0), 2);
    EXPECT_EQ(matrixCount(r.matrix, 1, 0), 0);
    EXPECT_EQ(matrixCount(r.matrix, 0, 1), 0);
    EXPECT_EQ(matrixCount(r.matrix, 1, 1), 0);
    EXPECT_EQ(r.statistics.maxIterations, 2);
    EXPECT_EQ(r.statistics.unlimitedRecursion, 1);
    const std::vector<uint8_t> expected = {254, 254, 254, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(r.pixels, expected);
}

TEST(ComputeMatrix, FirstIndexIsRealAxisSecondImaginary)
{
    // c = 0: a point escapes at once exactly when it starts outside radius 2.
    // With centre (1.5, 0) and size 4 the samples are x = 0.5, 1, 1.5, 2 and
    // y = -1, -0.5, 0, 0.5: only x = 2 with y != 0 starts outside.
    const Render r = render(0.0, 0.0, 15, 1.5, 0.0, 4);
    for (int32_t a = 0; a < 4; ++a) {
        for (int32_t b = 0; b < 4; ++b) {
            const double x = 0.5 * (a + 1);
            const double y = -1.0 + 0.5 * b;
            const bool outside = x * x + y * y > 4.0;
            if (outside) {
                EXPECT_EQ(matrixCount(r.matrix, a, b), 0) << a << "," << b;
            } else if (x * x + y * y > 1.0) {
                EXPECT_GT(matrixCount(r.matrix, a, b), 0) << a << "," << b;
            }
        }
    }
    EXPECT_EQ(matrixCount(r.matrix, 3, 0), 0);
    EXPECT_EQ(matrixCount(r.matrix, 3, 2), 1);  // 2 + 0i: |z|^2 = 4, then 4 escapes
}

// How many of the pages that hold [begin, begin + bytes) have memory.
size_t residentPages(const void* begin, size_t bytes)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin) / page * page;
    const size_t length = reinterpret_cast<uintptr_t>(begin) + bytes - first;
    std::vector<unsigned char> resident((length + page - 1) / page);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(first), length, resident.data()), 0);
    size_t count = 0;
    for (const unsigned char r : resident) {
        count += r & 1;
    }
    return count;
}

// Whether asking for a block's pages gives them memory here: an emulator may
// take the request and do nothing, which is harmless but leaves nothing to see.
bool populatingGivesMemory()
{
    const size_t bytes = 4 * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* block = mapZeroedMemory(bytes);
    populateZeroedRange(block, bytes, 0, bytes);
    const bool resident = residentPages(block, bytes) == 4;
    unmapZeroedMemory(block, bytes);
    return resident;
}

// A view whose imaginary parts run from 1.5 to 3.5: only its first quarter of
// lines (picture rows) can hold a count. The other lines get no memory when
// the matrix is made, and none while it is computed, and the counts are still
// the plain loop's. Single colour: 16-bit counts.
TEST(CreateMatrixForView, LinesWithoutCountsGetNoMemory)
{
    constexpr int32_t size = 1024;
    // With c = 1.5 + 0.156i some points there escape only after a few
    // iterations.
    const RunParameters parameters{
        .cReal = 1.5,
        .cImag = 0.156,
        .imageFileName = "unused.bmp",
        .colorSchema = 11,
        .xOffset = 0.0,
        .yOffset = 2.5,
        .size = size,
    };
    const ColorMode mode = resolveColorMode(parameters.colorSchema);
    Matrix matrix;
    ASSERT_EQ(createMatrixForView(matrix, parameters, mode), 1);
    ASSERT_EQ(matrix.countBytes, 2);
    ASSERT_EQ(matrix.block, nullptr);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t lineBytes = size * sizeof(uint16_t);
    const size_t halfBytes = size / 2 * lineBytes;
    const bool populating = populatingGivesMemory();
    // Lines from 512 on lie in other pages than the counting lines (the first
    // 257), which have all their memory.
    EXPECT_EQ(residentPages(matrix.narrowRowTable[size / 2], halfBytes), 0u);
    if (populating) {
        EXPECT_EQ(residentPages(matrix.narrowRowTable[0], 256 * lineBytes), 256 * lineBytes / page);
    }
    EscapeMemory memory;
    ASSERT_EQ(createEscapeMemory(memory, size), 1);
    const Statistics statistics = computeMatrix(parameters, mode, matrix, memory);
    EXPECT_EQ(residentPages(matrix.narrowRowTable[size / 2], halfBytes), 0u);

    // A matrix made without a view has memory everywhere.
    Matrix expected;
    ASSERT_EQ(createMatrix(expected, size), 1);
    const size_t wideHalfBytes = size / 2 * size * sizeof(int32_t);
    if (populating) {
        EXPECT_EQ(residentPages(expected.rowTable[size / 2], wideHalfBytes), wideHalfBytes / page);
    } else {
        std::printf("this system takes requests for memory without giving it: not checked\n");
    }
    const EscapeView view{.cReal = parameters.cReal,
                          .cImag = parameters.cImag,
                          .xOffset = parameters.xOffset,
                          .yOffset = parameters.yOffset,
                          .size = size,
                          .limit = 256};
    EXPECT_EQ(linesWithCounts(view).end, 257);
    // The plain loop's counts, in the same order: rowTable[b][a].
    const Statistics reference = computeEscapeReference(view, expected.rowTable.get());
    EXPECT_EQ(statistics.maxIterations, reference.maxIterations);
    EXPECT_GT(statistics.maxIterations, 1) << "some points must count";
    EXPECT_EQ(statistics.unlimitedRecursion, reference.unlimitedRecursion);
    size_t wrong = 0;
    for (int32_t a = 0; a < size; ++a) {
        for (int32_t b = 0; b < size; ++b) {
            wrong += matrixCount(matrix, a, b) != expected.rowTable[static_cast<size_t>(b)][a];
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// The counts lie line by line, in picture order: entry [a][b] is b x size + a
// counts into the block, in 16 bits in single colour and 32 in multi colour,
// and the rowTable's entry b starts line b.
TEST(ComputeMatrix, LinesHoldPictureRowsInTheModesWidth)
{
    for (const int32_t schema : {15, 14}) {
        const Render r = render(-0.8, 0.156, schema, 0.3, -0.2, 24);
        const bool single = r.mode.singleColor;
        ASSERT_EQ(r.matrix.countBytes, single ? 2 : 4);
        const EscapeView view{.cReal = -0.8, .cImag = 0.156, .xOffset = 0.3, .yOffset = -0.2, .size = 24,
                              .limit = r.mode.colormax};
        const ViewGeometry geometry = viewGeometry(view);
        int32_t counting = 0;
        for (int32_t b = 0; b < 24; ++b) {
            for (int32_t a = 0; a < 24; ++a) {
                const int32_t plain = escapeCountReference(viewCoordinate(a, geometry.step, geometry.left),
                                                           viewCoordinate(b, geometry.step, geometry.top), view.cReal,
                                                           view.cImag, view.limit);
                const size_t at = static_cast<size_t>(b) * 24 + static_cast<size_t>(a);
                const int32_t stored = single ? r.matrix.narrowBlock[at] : r.matrix.block[at];
                ASSERT_EQ(stored, plain < 0 ? 0 : plain) << schema << ": " << a << "," << b;
                counting += plain > 0;
            }
            if (single) {
                EXPECT_EQ(r.matrix.narrowRowTable[static_cast<size_t>(b)], r.matrix.narrowBlock.get() + b * 24);
            } else {
                EXPECT_EQ(r.matrix.rowTable[static_cast<size_t>(b)], r.matrix.block.get() + b * 24);
            }
        }
        EXPECT_GT(counting, 100) << schema;
    }
}

// Multi colour, where the certificates and the long phase run, for c outside
// the disc of radius 2, where no orbit stays bounded but those of a set of
// no area: every count and both statistics are the plain loop's.
TEST(ComputeMatrix, MultiColourForAConstantOutsideTheDiscIsThePlainLoop)
{
    struct Case {
        double cReal, cImag;
        int32_t schema;
    };
    const Case cases[] = {{-2.2, 0.0, 14}, {0.0, 2.1, 10}, {1.5, -1.5, 12}, {-2.0000001, 0.0, 14}};
    constexpr int32_t size = 200;
    for (const Case& c : cases) {
        const Render r = render(c.cReal, c.cImag, c.schema, 0.0, 0.0, size);
        ASSERT_FALSE(r.mode.singleColor);
        Matrix expected;
        ASSERT_EQ(createMatrix(expected, size), 1);
        const Statistics reference = computeEscapeReference(
            EscapeView{.cReal = c.cReal, .cImag = c.cImag, .xOffset = 0.0, .yOffset = 0.0, .size = size,
                       .limit = multiColourMax},
            expected.rowTable.get());
        EXPECT_EQ(r.statistics.maxIterations, reference.maxIterations) << c.cReal << " " << c.cImag;
        EXPECT_EQ(r.statistics.unlimitedRecursion, reference.unlimitedRecursion) << c.cReal << " " << c.cImag;
        EXPECT_GT(reference.maxIterations, 1) << "some points must take several iterations";
        size_t wrong = 0;
        for (int32_t b = 0; b < size; ++b) {
            for (int32_t a = 0; a < size; ++a) {
                wrong += matrixCount(r.matrix, a, b) != expected.rowTable[static_cast<size_t>(b)][a];
            }
        }
        EXPECT_EQ(wrong, 0u) << c.cReal << " " << c.cImag;
    }
}

TEST(ComputeMatrix, SizeOneComputesTheLowCorner)
{
    // The one point is (xOffset - 1, yOffset - 1) = (-1, -1), as in the 2 x 2 case.
    const Render r = render(0.0, 0.0, 15, 0.0, 0.0, 1);
    EXPECT_EQ(matrixCount(r.matrix, 0, 0), 2);
    EXPECT_EQ(r.statistics.maxIterations, 2);
    EXPECT_EQ(r.statistics.unlimitedRecursion, 0);
    EXPECT_EQ(pixelAt(r, 0, 0), (std::vector<uint8_t>{254, 254, 254}));
}

// A single pixel lies at (xOffset - 1, yOffset - 1): with the offsets (1, 0)
// that is 0 - i, which escapes after 2 iterations, and with (0, 1) it is
// -1 + 0i, which takes 135. Each run must give the plain loop's count of its
// own point, not of the other.
TEST(ComputeMatrix, TheOffsetsAreTheRealAndTheImaginaryCentre)
{
    struct Case {
        double xOffset, yOffset;
        int32_t count;
    };
    const Case cases[] = {{1.0, 0.0, 2}, {0.0, 1.0, 135}};
    for (const Case& c : cases) {
        const Render r = render(-0.8, 0.156, 15, c.xOffset, c.yOffset, 1);
        int32_t reference = -1;
        int32_t* const rows[] = {&reference};
        computeEscapeReference(EscapeView{.cReal = -0.8,
                                          .cImag = 0.156,
                                          .xOffset = c.xOffset,
                                          .yOffset = c.yOffset,
                                          .size = 1,
                                          .limit = 256},
                               rows);
        EXPECT_EQ(reference, c.count) << c.xOffset << ", " << c.yOffset;
        EXPECT_EQ(matrixCount(r.matrix, 0, 0), c.count) << c.xOffset << ", " << c.yOffset;
        EXPECT_EQ(r.statistics.maxIterations, c.count);
    }
}

TEST(ComputeMatrix, SpecialViews)
{
    struct Case {
        const char* name;
        double cReal, cImag, xOffset, yOffset;
        int32_t schema;
        int32_t unlimited;
    };
    const Case cases[] = {
        {"window outside radius 2", -0.8, 0.156, 5.0, 5.0, 11, 0},
        {"NaN centre", -0.8, 0.156, nan, 0.0, 15, 1},
        {"NaN centre, multi colour", 0.0, 0.0, 0.0, nan, 10, 1},
    };
    for (const Case& c : cases) {
        const Render r = render(c.cReal, c.cImag, c.schema, c.xOffset, c.yOffset, 8);
        EXPECT_EQ(r.statistics.maxIterations, 1) << c.name;
        EXPECT_EQ(r.statistics.unlimitedRecursion, c.unlimited) << c.name;
        for (int32_t a = 0; a < 8; ++a) {
            for (int32_t b = 0; b < 8; ++b) {
                EXPECT_EQ(matrixCount(r.matrix, a, b), 0) << c.name;
            }
        }
        EXPECT_EQ(r.pixels, std::vector<uint8_t>(r.pixels.size(), 0)) << c.name;
    }
}

TEST(ComputeMatrix, NaNConstantLetsOnlyOutsidePointsEscape)
{
    // Centre (1, 1), size 4: samples 0, 0.5, 1, 1.5 on both axes. Outside
    // radius 2 (count 0) are those with x^2 + y^2 > 4; all others never escape.
    const Render r = render(nan, 0.5, 15, 1.0, 1.0, 4);
    EXPECT_EQ(r.statistics.unlimitedRecursion, 1);
    EXPECT_EQ(r.statistics.maxIterations, 1);
    for (int32_t a = 0; a < 4; ++a) {
        for (int32_t b = 0; b < 4; ++b) {
            EXPECT_EQ(matrixCount(r.matrix, a, b), 0);
        }
    }
}

TEST(ComputeMatrix, RoundingAsWrittenNotFused)
{
    // Edge points of c = -0.8 + 0.156i whose counts change when the iteration
    // is computed with fused multiply-adds. The expected counts are those of the
    // loop with every operation rounded separately.
    struct Point {
        int32_t a, b, count;
    };
    const Point points[] = {{27, 15, 626}, {28, 20, 1801}, {11, 27, 602}, {45, 29, 809}, {18, 30, 480},
                            {46, 34, 480}, {19, 35, 809},  {53, 37, 602}, {36, 44, 1801}, {37, 49, 626}};
    const double cReal = -0.8;
    const double cImag = 0.156;
    const Render r = render(cReal, cImag, 10, 0.0, 0.0, 64);
    for (const Point& p : points) {
        EXPECT_EQ(matrixCount(r.matrix, p.a, p.b), p.count) << p.a << "," << p.b;

        // The same point with each multiply-add fused, as a contracting
        // compiler would do: it must give another count, or the case would not
        // show anything.
        double zx = p.a * (2.0 / 64) - 1.0;
        double zy = p.b * (2.0 / 64) - 1.0;
        int32_t fused = 0;
        while (fused < 16777216) {
            const double sy = zy * zy;
            if (std::fma(zx, zx, sy) > 4.0) {
                break;
            }
            const double nextY = std::fma(zy + zy, zx, cImag);
            zx = std::fma(zx, zx, -sy) + cReal;
            zy = nextY;
            ++fused;
        }
        EXPECT_NE(fused, p.count) << p.a << "," << p.b;
    }
}

// A run's computation with its progress line, on the stream and the clock
// given; the counts are compared with computeMatrix's own.
struct ProgressRun {
    RunParameters parameters{
        .cReal = -0.8,
        .cImag = 0.156,
        .imageFileName = "unused.bmp",
        .colorSchema = 12,
        .xOffset = 0.0,
        .yOffset = 0.0,
        .size = 64,
    };
    ColorMode mode = resolveColorMode(parameters.colorSchema);
    Matrix matrix;
    Statistics statistics;

    void compute(std::FILE* stream, Clock clock)
    {
        ASSERT_EQ(createMatrix(matrix, parameters.size, countBytesFor(mode)), 1);
        EscapeMemory memory;
        ASSERT_EQ(createEscapeMemory(memory, parameters.size), 1);
        statistics = computeMatrixWithProgress(parameters, mode, matrix, memory, stream, clock);
    }

    // The counts and statistics are computeMatrix's without a line.
    void expectPlainCounts() const
    {
        const Render plain = render(parameters.cReal, parameters.cImag, parameters.colorSchema, parameters.xOffset,
                                    parameters.yOffset, parameters.size);
        EXPECT_EQ(statistics.maxIterations, plain.statistics.maxIterations);
        EXPECT_EQ(statistics.unlimitedRecursion, plain.statistics.unlimitedRecursion);
        for (int32_t b = 0; b < parameters.size; ++b) {
            for (int32_t a = 0; a < parameters.size; ++a) {
                ASSERT_EQ(matrixCount(matrix, a, b), matrixCount(plain.matrix, a, b)) << a << "," << b;
            }
        }
    }
};

// On a terminal, with a clock that moves a second at every reading, the
// engine's reports draw the line during the computation, the last of them at
// every point done, and the line is erased at its end: one self-updating
// line, nothing ever moved to a new line, and the counts as without it.
TEST(ComputeMatrixWithProgress, ATerminalSeesTheLineDrawnAndErased)
{
    int controller = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(fcntl(controller, F_SETFL, O_NONBLOCK), 0);
    std::FILE* stream = fdopen(terminal, "w");
    ASSERT_NE(stream, nullptr);
    SteppingClock clock{.stepNanoseconds = 1000000000};
    ProgressRun run;
    run.compute(stream, clockOf(clock));
    std::fclose(stream);
    const std::string received = readToEnd(controller);
    close(controller);
    EXPECT_GE(drawsIn(received), 2) << received;
    EXPECT_NE(received.find("\r100.0% of points done"), std::string::npos) << received;
    EXPECT_EQ(received.find('\n'), std::string::npos) << received;
    EXPECT_EQ(std::regex_replace(received, progressDraw, ""), "\r\x1b[K") << "only draws and the final erase";
    run.expectPlainCounts();
}

// Anything that is not a terminal gets no byte, however long the computation
// looks on the clock, and the clock is not even read.
TEST(ComputeMatrixWithProgress, NothingOnAnythingButATerminal)
{
    expectNothingOnAPipeOrAFile([](std::FILE* stream) {
        SteppingClock clock{.stepNanoseconds = 1000000000};
        ProgressRun run;
        run.compute(stream, clockOf(clock));
        EXPECT_EQ(clock.readings, 0);
        run.expectPlainCounts();
    });
}

// A stepping clock that interrupts the process at its third reading: at the
// engine's second report, after the first drew the line.
timespec readThenInterrupt(void* context)
{
    if (static_cast<SteppingClock*>(context)->readings == 2) {
        raise(SIGINT);
    }
    return readSteppingClock(context);
}

// Ctrl-C during the computation ends the run by the signal, and the line
// drawn on the terminal is erased last. In a child process of the tests.
TEST(ComputeMatrixWithProgress, AnInterruptionErasesTheLine)
{
    int controller = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(controller);
        installInterruptionHandlers();
        std::FILE* stream = fdopen(terminal, "w");
        SteppingClock clock{.stepNanoseconds = 1000000000};
        ProgressRun run;
        run.compute(stream, Clock{readThenInterrupt, &clock});
        _exit(100);
    }
    close(terminal);
    const std::string received = readToEnd(controller);
    close(controller);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_EQ(drawsIn(received), 1) << received;
    EXPECT_EQ(std::regex_replace(received, progressDraw, ""), "\r\x1b[K") << received;
    ASSERT_GE(received.size(), 4u);
    EXPECT_EQ(received.substr(received.size() - 4), "\r\x1b[K") << "not erased last";
}

}  // namespace
