// Every kernel of the build against the plain loop, on many views: the counts
// and the statistics must be identical.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "escape/escape.h"
#include "escape/reference.h"
#include "picture/matrix.h"
#include "support/compute-escape.h"
#include "escape/kernel/tested-kernels.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::string describe(const EscapeView& v)
{
    char text[200];
    std::snprintf(text, sizeof text, "c=%a%+ai centre=(%a, %a) size=%d limit=%d", v.cReal, v.cImag, v.xOffset,
                  v.yOffset, v.size, v.limit);
    return text;
}

// Runs the kernel with and without the mirror pairing and compares both with
// the plain loop; returns false (after reporting) at the first difference.
bool sameAsReference(const EscapeKernel& kernel, const EscapeView& view)
{
    Matrix expected;
    createMatrix(expected, view.size);
    const Statistics reference = computeEscapeReference(view, expected.rowTable.get());
    for (bool mirror : {true, false}) {
        Matrix got;
        createMatrix(got, view.size);
        const Statistics statistics = computeEscape(kernel, view, got.rowTable.get(), nullptr,
            EscapeOptions{.useMirror = mirror, .useCertificates = true, .verifyCertificates = true});
        EXPECT_EQ(statistics.maxIterations, reference.maxIterations) << describe(view) << " mirror " << mirror;
        EXPECT_EQ(statistics.unlimitedRecursion, reference.unlimitedRecursion)
            << describe(view) << " mirror " << mirror;
        const size_t side = static_cast<size_t>(view.size);
        for (size_t i = 0; i < side * side; ++i) {
            if (got.block[i] != expected.block[i]) {
                ADD_FAILURE() << describe(view) << " mirror " << mirror << ": entry [" << i % side << "]["
                              << i / side << "] is " << got.block[i] << ", plain loop gives "
                              << expected.block[i];
                return false;
            }
        }
        if (statistics.maxIterations != reference.maxIterations ||
            statistics.unlimitedRecursion != reference.unlimitedRecursion) {
            return false;
        }
    }
    return true;
}

class Kernel : public ::testing::TestWithParam<std::string> {
protected:
    const EscapeKernel& kernel()
    {
        const EscapeKernel* k = findTestedKernel(GetParam().c_str());
        EXPECT_NE(k, nullptr);
        return *k;
    }
    void SetUp() override
    {
        const EscapeKernel* k = findTestedKernel(GetParam().c_str());
        ASSERT_NE(k, nullptr);
        if (!k->supported()) {
            GTEST_SKIP() << "this CPU cannot run the " << k->name << " kernel";
        }
    }
};

std::vector<std::string> kernelNames()
{
    std::vector<std::string> names;
    for (const EscapeKernel* kernel : testedKernels()) {
        names.push_back(kernel->name);
    }
    return names;
}

TEST_P(Kernel, RandomViewsAndLimits)
{
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> plane(-1.6, 1.6);
    const int32_t sizes[] = {1, 2, 3, 5, 7, 9, 15, 17, 31, 33, 64, 100, 127, 201, 257};
    const int32_t limits[] = {1, 2, 3, 8, 9, 17, 100, 256, 256, 1000, 5000};
    for (int round = 0; round < 120; ++round) {
        EscapeView view{};
        view.cReal = plane(random);
        view.cImag = plane(random);
        // Half the views are centred on 0, where the mirror pairing applies.
        const bool centred = round % 2 == 0;
        view.xOffset = centred ? 0.0 : plane(random);
        view.yOffset = centred ? 0.0 : plane(random);
        view.size = sizes[random() % std::size(sizes)];
        view.limit = limits[random() % std::size(limits)];
        if (view.size > 100 && view.limit > 256) {
            view.limit = 256;
        }
        ASSERT_TRUE(sameAsReference(kernel(), view));
    }
}

TEST_P(Kernel, SpecialValuesInConstantAndCentre)
{
    const double specials[] = {nan, -nan, inf, -inf, 0.0, -0.0, 5e-324, -1e-310, DBL_MIN,
                               1e300, -DBL_MAX, 0.25, -2.0, 2.0};
    const double ordinary[] = {-0.8, 0.156};
    for (double special : specials) {
        for (int where = 0; where < 4; ++where) {
            EscapeView view{
                .cReal = ordinary[0],
                .cImag = ordinary[1],
                .xOffset = 0.0,
                .yOffset = 0.0,
                .size = 13,
                .limit = 64,
            };
            double* field[] = {&view.cReal, &view.cImag, &view.xOffset, &view.yOffset};
            *field[where] = special;
            ASSERT_TRUE(sameAsReference(kernel(), view)) << "special " << special << " at " << where;
        }
    }
}

TEST_P(Kernel, SlowAndPeriodicOrbitsWithSmallLimits)
{
    // Interiors with attracting cycles (found by the cycle check), the
    // parabolic c = 1/4 (slow convergence, no exact cycle), and dense edges.
    const EscapeView views[] = {
        {-1.0, 0.0, 0.0, 0.0, 40, 5000},        {-0.12, 0.75, 0.0, 0.0, 64, 256},
        {-0.12, 0.75, 0.0, 0.0, 41, 20000},     {0.25, 0.0, 0.0, 0.0, 24, 30000},
        {-0.8, 0.156, 0.0, 0.0, 200, 256},      {-0.8, 0.156, 0.1, -0.3, 99, 256},
        {0.0, 0.0, 0.0, 0.0, 50, 3000},         {-1.75, 0.0, 0.0, 0.0, 33, 10000},
        {0.28, 0.008, 0.0, 0.0, 30, 20000},     {-0.75, 0.0, 0.0, 0.0, 30, 4096},
        {-0.123, 0.745, 0.0, 0.0, 29, 16384},   {0.0, 1.0, 0.0, 0.0, 31, 2048},
    };
    for (const EscapeView& view : views) {
        ASSERT_TRUE(sameAsReference(kernel(), view));
    }
}

TEST_P(Kernel, LimitsAtTheEdgesOfTheStages)
{
    // Rows first run in fixed stages (the first phase) and hand the points
    // left to the long phase at a fixed count or when the tile runs short of
    // points; limits just below, at and above those counts, on views whose
    // interiors have cycles of period 1, 2, 3, 4 and 5 and none, exercise
    // every way a point can leave each phase. The stages end at 8, 24, every
    // 12 up to 96, then every 24; a last stage is shortened to 8, 12 or 16
    // iterations when that still reaches the limit (limits 1, 8, 9, 12, 13, 16
    // and 17 past a stage's end), and size 101 has enough points to meet them.
    // A point joins the first stage with its first iteration done, at count
    // 1, so limits 1 and 2 end the first stage at once or after one test.
    const double constants[][2] = {
        {-0.8, 0.156}, {-0.12, 0.75}, {-1.0, 0.0}, {-1.3107, 0.0}, {-0.5043, 0.5628}, {0.3, 0.0},
    };
    const int32_t limits[] = {1,   2,   7,   8,   9,   23,  24,  25,  35,  36,  37,  44,  45,  95,
                              96,  97,  104, 105, 108, 109, 112, 113, 119, 120, 121, 137, 241, 248,
                              249, 252, 253, 255, 256, 257, 263, 264, 265, 272, 273, 2000};
    const int32_t sizes[] = {11, 12, 13, 37, 48, 101};
    size_t index = 0;
    for (const auto& c : constants) {
        for (int32_t limit : limits) {
            const EscapeView view{
                .cReal = c[0],
                .cImag = c[1],
                .xOffset = 0.0,
                .yOffset = 0.0,
                .size = sizes[index++ % std::size(sizes)],
                .limit = limit,
            };
            ASSERT_TRUE(sameAsReference(kernel(), view));
        }
    }
}

TEST_P(Kernel, LongPhaseBlocksMeetTheLimit)
{
    // Views of at most 3 columns give a tile fewer points than any kernel's
    // first phase keeps in flight, so every point goes to the long phase's
    // lanes at count 1 and runs there in blocks of 32 iterations: counts 1,
    // 33, 65 ... at the blocks' ends. Limits just below, at and above those
    // counts make points escape at the last test before the limit, at the
    // limit (which counts as never escaping) and in a block that runs past
    // it. The constants give late escapes on the dense edge (-0.8 + 0.156i,
    // 0.3), the sticky scheme with orbits that come back inside the circle
    // (-2.05), and an interior with a cycle (-1); the centres put the few
    // points where their counts spread over the blocks.
    struct Case {
        double cReal, cImag, xOffset, yOffset;
    };
    const Case cases[] = {
        {-0.8, 0.156, 0.01, 0.02}, {-0.8, 0.156, 0.3, -0.1}, {0.3, 0.0, 1.0, 1.0},
        {0.3, 0.0005, 1.01, 1.0},  {-2.05, 0.0, 1.0, 1.0},  {-1.0, 0.0, 0.9, 1.0},
    };
    const int32_t limits[] = {2, 31, 32, 33, 34, 64, 65, 66, 97, 100, 255, 256, 257, 1024, 1025};
    for (const Case& c : cases) {
        for (int32_t size = 1; size <= 3; ++size) {
            for (int32_t limit : limits) {
                const EscapeView view{.cReal = c.cReal, .cImag = c.cImag, .xOffset = c.xOffset,
                                      .yOffset = c.yOffset, .size = size, .limit = limit};
                ASSERT_TRUE(sameAsReference(kernel(), view));
            }
        }
    }
}

TEST_P(Kernel, CountsEndAtTheFirstEscapeWhenOrbitsComeBack)
{
    // With |c| > 2 an orbit can come back inside the circle after escaping.
    // On these views some points escape late, in the first half of a long
    // stage, and pass the test again later in it; those later tests must
    // not count.
    const EscapeView views[] = {
        {-2.05, 0.0, 0.0, 0.0, 100, 256},
        {-2.05, 0.0, 0.0, 0.0, 150, 256},
    };
    for (const EscapeView& view : views) {
        ASSERT_TRUE(sameAsReference(kernel(), view));
    }
}

TEST_P(Kernel, OrbitsOnTheEscapeCircle)
{
    // The test is |z|^2 > 4, strictly. With c = -2 the real axis maps into
    // [-2, 2] for ever, and 0 -> -2 -> 2 -> 2 ... sits on the circle: those
    // points never escape. With c = 0, -1 - i reaches 2i, on the circle, and
    // escapes one step later. Size 1 goes straight to the long phase; the
    // others run the stages first. c = -2 is counted in the sticky scheme,
    // c = 0 in the growing one. The views centred on 3 + i and 1 + 3i start
    // at 2 and 2i, on the circle: they must not count as escaped at 0, in the
    // lanes (size 8) or one by one (size 4 on kernels of more lanes).
    const EscapeView views[] = {
        {-2.0, 0.0, 0.0, 0.0, 64, 256},  {-2.0, 0.0, 0.0, 0.0, 64, 2000}, {-2.0, 0.0, 1.0, 1.0, 1, 256},
        {-2.0, 0.0, 0.5, 0.0, 33, 300},  {0.0, 0.0, 0.0, 0.0, 2, 256},    {0.0, 0.0, 0.0, 0.0, 64, 256},
        {0.0, 0.0, 0.0, 0.0, 1, 256},    {0.0, 0.0, 3.0, 1.0, 8, 256},    {0.0, 0.0, 3.0, 1.0, 4, 256},
        {0.0, 0.0, 1.0, 3.0, 8, 256},
    };
    for (const EscapeView& view : views) {
        ASSERT_TRUE(sameAsReference(kernel(), view));
    }
}

TEST_P(Kernel, CyclesNeedBothCoordinatesToRepeat)
{
    // With c = -2, the real parts -1 and 2 are fixed points of x^2 - 2, and
    // stay bit for bit while a tiny imaginary part (2^-52 in the first row
    // of these views) doubles or quadruples every step, until the point
    // escapes some 30 to 50 steps later. A cycle check that compared the
    // real part alone would call those orbits periodic. The same with the
    // roles swapped: on the real axis the imaginary part stays 0 while the
    // real part moves and escapes (c = 0.3).
    const double above = 1.0 + 0x1p-52;
    const EscapeView views[] = {
        {-2.0, 0.0, 0.0, above, 1, 256},   {-2.0, 0.0, 1.0, above, 1, 256}, {-2.0, 0.0, 0.0, above, 16, 256},
        {-2.0, 0.0, 1.0, above, 64, 256},  {-2.0, 0.0, 0.0, above, 40, 1000}, {0.3, 0.0, 0.0, 0.0, 64, 256},
        {0.3, 0.0, 1.0, 1.0, 1, 256},
    };
    for (const EscapeView& view : views) {
        ASSERT_TRUE(sameAsReference(kernel(), view));
    }
}

TEST_P(Kernel, FullMultiColourLimitOnTinyWindows)
{
    const EscapeView views[] = {
        {-1.0, 0.0, 0.0, 0.0, 3, 16777216},
        {-0.12, 0.75, 0.3, 0.2, 2, 16777216},
        {-0.8, 0.156, 0.0, 0.0, 3, 16777216},
    };
    for (const EscapeView& view : views) {
        ASSERT_TRUE(sameAsReference(kernel(), view));
    }
}

// Views with matrix rows, or whole picture rows, outside the disc of radius 2:
// the kernel leaves out picture rows whose every point escapes at once and
// copies no all-zero part of the tile to the matrix. Centres on the real axis
// pair the picture rows.
TEST_P(Kernel, ViewsPartlyOrWhollyOutsideTheDisc)
{
    const double centres[][2] = {{5.0, 5.0}, {3.0, 3.0},  {2.2, 0.3},   {2.0, 0.0},
                                 {0.0, 2.5}, {-2.9, 0.0}, {0.3, -2.95}, {-2.5, 1.5}};
    const double constants[][2] = {{-0.8, 0.156}, {-0.12, 0.75}, {0.3, 0.6}};
    for (const auto& centre : centres) {
        for (const auto& c : constants) {
            for (const int32_t size : {1, 17, 64, 101}) {
                const EscapeView view{
                    .cReal = c[0],
                    .cImag = c[1],
                    .xOffset = centre[0],
                    .yOffset = centre[1],
                    .size = size,
                    .limit = 256,
                };
                ASSERT_TRUE(sameAsReference(kernel(), view));
            }
        }
    }
}

// Every piece of the working memory starts on a 64-byte boundary, whatever
// address the allocator gave the block: the kernels and the certificates
// load them with aligned vector loads.
TEST(EscapeMemory, EveryPieceIsAlignedForTheWidestVectors)
{
    for (const int32_t size : {1, 3, 17, 64, 333}) {
        EscapeMemory memory;
        ASSERT_EQ(createEscapeMemory(memory, size), 1);
        const void* pieces[] = {memory.xs, memory.ys, memory.mirrorA, memory.mirrorB, memory.copyColumns,
                                memory.work.queueCell, memory.work.queueK, memory.interiors};
        for (const void* piece : pieces) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % 64, 0u) << "size " << size;
        }
    }
}

// One working memory serves view after view, as in the benchmarks: nothing a
// view leaves in it may reach the next view's counts.
TEST_P(Kernel, WorkingMemoryServesViewAfterView)
{
    constexpr int32_t size = 64;
    EscapeMemory memory;
    ASSERT_EQ(createEscapeMemory(memory, size), 1);
    const EscapeView views[] = {{-0.8, 0.156, 0.0, 0.0, size, 256},  {-0.8, 0.156, 2.2, 0.3, size, 256},
                                {-0.8, 0.156, 5.0, 5.0, size, 256},  {-0.12, 0.75, 0.0, 0.0, size, 256},
                                {0.3, 0.1, 0.5, -0.2, size, 1000},   {-0.8, 0.156, 0.0, 2.5, size, 256}};
    for (const EscapeView& view : views) {
        Matrix expected;
        createMatrix(expected, size);
        const Statistics reference = computeEscapeReference(view, expected.rowTable.get());
        Matrix got;
        createMatrix(got, size);
        const Statistics statistics =
            computeEscape(kernel(), view, memory, got.rowTable.get(), nullptr,
                EscapeOptions{.useMirror = true, .useCertificates = true, .verifyCertificates = true});
        EXPECT_EQ(statistics.maxIterations, reference.maxIterations) << describe(view);
        EXPECT_EQ(statistics.unlimitedRecursion, reference.unlimitedRecursion) << describe(view);
        int32_t wrong = 0;
        for (size_t i = 0; i < static_cast<size_t>(size) * size; ++i) {
            wrong += got.block[i] != expected.block[i];
        }
        EXPECT_EQ(wrong, 0) << describe(view);
    }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, Kernel, ::testing::ValuesIn(kernelNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

struct ProgressRecord {
    std::vector<int64_t> done;
    int64_t total = -1;
};

void recordProgress(void* context, int64_t pointsDone, int64_t pointsTotal)
{
    auto* record = static_cast<ProgressRecord*>(context);
    record->done.push_back(pointsDone);
    record->total = pointsTotal;
}

TEST(Progress, ReportedWhileRowsFinishWithoutTheLanes)
{
    // Every point of c = 2 escapes within a few iterations, so the lanes for
    // long-running points never get one; progress must still be reported as
    // the rows are done, rising to the total, for the mirrored view and not.
    for (const bool mirror : {true, false}) {
        const EscapeView view{.cReal = 2.0, .cImag = 0.0, .xOffset = 0.0, .yOffset = 0.0, .size = 100, .limit = 256};
        Matrix counts;
        createMatrix(counts, view.size);
        ProgressRecord record;
        const ProgressHook hook{recordProgress, &record};
        computeEscape(dispatchedKernel(), view, counts.rowTable.get(), &hook,
            EscapeOptions{.useMirror = mirror, .useCertificates = true, .verifyCertificates = false});
        ASSERT_GE(record.done.size(), 100u / escapeTileRows) << "mirror " << mirror;
        for (size_t i = 1; i < record.done.size(); ++i) {
            EXPECT_LE(record.done[i - 1], record.done[i]);
        }
        EXPECT_EQ(record.done.back(), record.total) << "mirror " << mirror;
        if (mirror) {
            EXPECT_GT(record.total, 0);
            EXPECT_LT(record.total, 100 * 100) << "some points of a centred view are copies";
        } else {
            EXPECT_EQ(record.total, 100 * 100);
        }
    }
}

// Off-centre views pair some rows and columns with their negatives, among
// them row or column 0 (at centre (0, 0.5), the first row, y = -0.5, mirrors
// y = 0.5): every copy is filled in from its source, so the counts are the
// plain loop's, and the progress counts each computed point once, never
// passing the total.
TEST(Progress, MirroredViewsCountEveryComputedPointOnce)
{
    const double centres[][2] = {{0.0, 0.5}, {0.5, 0.0}, {0.5, 0.5}, {-0.5, -0.3}, {0.0, 0.0}};
    for (const auto& centre : centres) {
        const EscapeView view{
            .cReal = -0.8,
            .cImag = 0.156,
            .xOffset = centre[0],
            .yOffset = centre[1],
            .size = 100,
            .limit = 256,
        };
        Matrix counts;
        createMatrix(counts, view.size);
        ProgressRecord record;
        const ProgressHook hook{recordProgress, &record};
        const Statistics statistics = computeEscape(dispatchedKernel(), view, counts.rowTable.get(), &hook);
        Matrix expected;
        createMatrix(expected, view.size);
        const Statistics reference = computeEscapeReference(view, expected.rowTable.get());
        const size_t entries = static_cast<size_t>(view.size) * static_cast<size_t>(view.size);
        EXPECT_TRUE(std::equal(counts.block.get(), counts.block.get() + entries, expected.block.get()))
            << describe(view);
        EXPECT_EQ(statistics.maxIterations, reference.maxIterations) << describe(view);
        ASSERT_FALSE(record.done.empty()) << describe(view);
        for (const int64_t done : record.done) {
            EXPECT_LE(done, record.total) << describe(view);
        }
        EXPECT_LT(record.total, 100 * 100) << describe(view) << ": some points are copies";
    }
}

// The lines left out are exactly lines (picture rows) whose every point fails
// the loop's first test, and the range is tight: its first and last lines
// have a point that passes it. NaN coordinates never fail the test; infinite ones always do.
TEST(LinesWithCounts, LeavesOutOnlyLinesThatEscapeAtOnce)
{
    const double centres[][2] = {{0.0, 0.0}, {5.0, 5.0}, {2.2, 0.3},  {2.0, 0.0}, {0.0, 2.5},
                                 {-2.9, 0.0}, {nan, 0.0}, {0.0, nan}, {inf, 0.0}, {0.0, -inf}, {1e300, 0.0}};
    for (const auto& centre : centres) {
        for (const int32_t size : {1, 7, 64, 257}) {
            const EscapeView view{
                .cReal = -0.8,
                .cImag = 0.156,
                .xOffset = centre[0],
                .yOffset = centre[1],
                .size = size,
                .limit = 256,
            };
            const LineRange rows = linesWithCounts(view);
            ASSERT_LE(0, rows.first) << describe(view);
            ASSERT_LE(rows.first, rows.end) << describe(view);
            ASSERT_LE(rows.end, size) << describe(view);
            const ViewGeometry geometry = viewGeometry(view);
            std::vector<bool> passes(static_cast<size_t>(size));
            for (int32_t b = 0; b < size; ++b) {
                const double y = viewCoordinate(b, geometry.step, geometry.top);
                for (int32_t a = 0; a < size && !passes[static_cast<size_t>(b)]; ++a) {
                    const double x = viewCoordinate(a, geometry.step, geometry.left);
                    // With a limit of 1 the loop returns 0 exactly when its first test fails.
                    passes[static_cast<size_t>(b)] = escapeCountReference(x, y, view.cReal, view.cImag, 1) != 0;
                }
                if (passes[static_cast<size_t>(b)]) {
                    EXPECT_TRUE(rows.first <= b && b < rows.end) << describe(view) << " line " << b;
                }
            }
            if (rows.first < rows.end) {
                EXPECT_TRUE(passes[static_cast<size_t>(rows.first)]) << describe(view);
                EXPECT_TRUE(passes[static_cast<size_t>(rows.end - 1)]) << describe(view);
            }
        }
    }
}

#if defined(__x86_64__)
// The CPU's features as the system lists them (the flags of /proc/cpuinfo,
// which leaves out what the system does not save the registers of): a source
// of its own, so that the choice is checked, not computed again the same way.
bool cpuListsFeature(const std::string& flag)
{
    std::FILE* file = std::fopen("/proc/cpuinfo", "re");
    if (file == nullptr) {
        return false;
    }
    char line[8192];
    bool listed = false;
    while (!listed && std::fgets(line, sizeof line, file) != nullptr) {
        const std::string text(line);
        if (text.rfind("flags", 0) == 0) {
            listed = (text.substr(0, text.size() - 1) + " ").find(" " + flag + " ") != std::string::npos;
        }
    }
    std::fclose(file);
    return listed;
}
#endif

TEST(Dispatch, ChoosesTheWidestSupportedKernel)
{
    const EscapeKernel* kernels = escapeKernels;
    std::vector<std::string> names;
    for (const EscapeKernel& kernel : escapeKernels) {
        names.push_back(kernel.name);
    }
#if defined(__x86_64__)
    ASSERT_EQ(names, (std::vector<std::string>{"avx512", "avx2", "sse2"})) << "widest first";
    const bool avx512 = cpuListsFeature("avx512f");
    const bool avx2 = cpuListsFeature("avx2");
    EXPECT_EQ(kernels[0].supported(), avx512);
    EXPECT_EQ(kernels[1].supported(), avx2);
    EXPECT_TRUE(kernels[2].supported());
    const std::string expected = avx512 ? "avx512" : avx2 ? "avx2" : "sse2";
#else
    ASSERT_EQ(names, std::vector<std::string>{"portable"});
    EXPECT_TRUE(kernels[0].supported());
    const std::string expected = "portable";
#endif
    EXPECT_EQ(dispatchedKernel().name, expected);
    std::printf("dispatched kernel: %s\n", dispatchedKernel().name);
}

}  // namespace
