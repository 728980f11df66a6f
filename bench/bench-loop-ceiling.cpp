// How far each escape kernel is from what its iterations alone cost on this
// CPU. For every instruction set the CPU runs (AVX-512, AVX2, SSE2), written
// for that set's own registers, with its intrinsics (or, for the arithmetic
// of AVX2 and SSE2, the operators on vectors of their width by which the
// compilers define those intrinsics):
// - the bare step: the plain loop's operations in its order (sx = zx*zx,
//   sy = zy*zy, p = zy*zx, zy = (p + p) + cImag, zx = (sx - sy) + cReal) on N
//   independent vectors held in registers, for N = 4 to 16, with no test and
//   no count. The best N is the ceiling: the machine's floating-point pipes
//   full, and nothing a kernel can do beats it but iterating fewer points;
// - the step with the escape test every iteration: the same, and sx + sy <= 4
//   taken to a mask and counted (AVX-512 mask registers; on the others a
//   compare and an integer subtract), with no branch;
// - the same test, and a branch every iteration on whether any lane of the
//   group escaped (kortest on AVX-512, movemask on the others): what leaving a
//   loop as soon as a lane is done costs.
// A generic vector type wider than the hardware (8 doubles built for AVX2)
// would understate the limit: it splits every operation and spills, so every
// loop here is written on vectors of its set's width.
//
// Then the kernels of the same sets on two views at limit 256 where no point
// is decided early: the dense view of juliaset_bench (c = -0.8 + 0.156i, size
// 1000, centre 0) and the same off-centre (centre 0.1 + 0.05i, where no point
// has a mirror), each per iteration the plain loop performs on the view, and
// at what share of its set's ceiling that puts it. On the centred view the
// kernel computes only one point of each mirrored pair, which the plain loop
// computes twice.
//
// Everything runs in alternating rounds in one process; medians are printed.
// The orbits start near the attracting cycle of c = -0.12 + 0.75i, where they
// stay finite and never come near the subnormals, so every operation runs at
// full speed and no lane ever escapes.
//
// ./build/juliaset_bench_ceiling [ROUNDS]
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ceiling-loops.h"
#include "cli/clock.h"
#include "escape/escape.h"
#include "escape/reference.h"
#include "picture/matrix.h"
#include "run/compute-matrix.h"

namespace {

timespec now()
{
    const Clock clock = monotonicClock();
    return clock.read(clock.context);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

const EscapeView denseView{.cReal = -0.8, .cImag = 0.156, .xOffset = 0.0, .yOffset = 0.0, .size = 1000, .limit = 256};
const EscapeView offCentreView{
    .cReal = -0.8, .cImag = 0.156, .xOffset = 0.1, .yOffset = 0.05, .size = 1000, .limit = 256};

// The iterations the plain loop performs on the view, and its time for them.
double plainLoopSeconds(const EscapeView& view, int64_t& iterations)
{
    const ViewGeometry geometry = viewGeometry(view);
    iterations = 0;
    const timespec start = now();
    for (int32_t b = 0; b < view.size; ++b) {
        for (int32_t a = 0; a < view.size; ++a) {
            const double zx = viewCoordinate(a, geometry.step, geometry.left);
            const double zy = viewCoordinate(b, geometry.step, geometry.top);
            const int32_t count = escapeCountReference(zx, zy, view.cReal, view.cImag, view.limit);
            iterations += count < 0 ? view.limit : count;
        }
    }
    return secondsBetween(start, now());
}

double kernelSeconds(const EscapeKernel& kernel, const EscapeView& view, Matrix& matrix, EscapeMemory& memory)
{
    const size_t side = static_cast<size_t>(view.size);
    const CountLines lines = matrixLines(matrix);
    std::memset(lines.first, 0, side * side * static_cast<size_t>(matrix.countBytes));
    const timespec start = now();
    computeEscapeLines(kernel, view, memory, lines, nullptr);
    return secondsBetween(start, now());
}

// About 5 * 10^8 lane-iterations a loop: 35 ms at the limit.
constexpr double laneIterationsPerLoop = 5e8;

constexpr const char* loopNames[] = {"bare step", "test counted", "test and branch"};
constexpr int fewestVectors = ceilingFewestVectors;
constexpr int mostVectors = ceilingMostVectors;
constexpr int vectorChoices = ceilingVectorChoices;

// Nanoseconds per lane and iteration of one loop.
double loopNs(const CeilingLoops& set, int loop, int vectors, double& sink)
{
    const double perBlock = static_cast<double>(ceilingBlockIterations) * vectors * set.lanes;
    const int64_t blocks = static_cast<int64_t>(laneIterationsPerLoop / perBlock);
    const timespec start = now();
    sink += set.run[static_cast<size_t>(loop)][static_cast<size_t>(vectors - fewestVectors)](blocks);
    return secondsBetween(start, now()) / (static_cast<double>(blocks) * perBlock) * 1e9;
}

const EscapeKernel* kernelNamed(const char* name)
{
    for (const EscapeKernel& kernel : escapeKernels) {
        if (std::strcmp(kernel.name, name) == 0) {
            return &kernel;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    __builtin_cpu_init();
    const int rounds = argc >= 2 ? std::atoi(argv[1]) : 5;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: %s [ROUNDS]\n", argv[0]);
        return 1;
    }
    Matrix matrix;
    EscapeMemory memory;
    if (!createMatrix(matrix, denseView.size, 2) || !createEscapeMemory(memory, denseView.size)) {
        std::fprintf(stderr, "can't allocate memory\n");
        return 1;
    }
    std::vector<CeilingLoops> sets;
    if (__builtin_cpu_supports("avx512f")) {
        sets.push_back(ceilingLoopsAvx512());
    }
    if (__builtin_cpu_supports("avx2")) {
        sets.push_back(ceilingLoopsAvx2());
    }
    sets.push_back(ceilingLoopsSse2());
    const EscapeView* views[] = {&denseView, &offCentreView};
    constexpr int viewCount = 2;

    // [set][loop][N - fewestVectors] and [set][view] over the rounds.
    std::vector<std::array<std::array<std::vector<double>, vectorChoices>, ceilingLoopCount>> loopTimes(sets.size());
    std::vector<std::array<std::vector<double>, viewCount>> kernelTimes(sets.size());
    std::array<std::vector<double>, viewCount> plainTimes;
    double sink = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int v = 0; v < viewCount; ++v) {
            int64_t iterations = 0;
            const double plain = plainLoopSeconds(*views[v], iterations);
            plainTimes[static_cast<size_t>(v)].push_back(plain / static_cast<double>(iterations) * 1e9);
            for (size_t s = 0; s < sets.size(); ++s) {
                const EscapeKernel* kernel = kernelNamed(sets[s].name);
                if (kernel != nullptr) {
                    const double seconds = kernelSeconds(*kernel, *views[v], matrix, memory);
                    kernelTimes[s][static_cast<size_t>(v)].push_back(seconds / static_cast<double>(iterations) * 1e9);
                }
            }
        }
        for (size_t s = 0; s < sets.size(); ++s) {
            for (int loop = 0; loop < ceilingLoopCount; ++loop) {
                for (int n = fewestVectors; n <= mostVectors; ++n) {
                    loopTimes[s][static_cast<size_t>(loop)][static_cast<size_t>(n - fewestVectors)].push_back(
                        loopNs(sets[s], loop, n, sink));
                }
            }
        }
    }

    std::array<double, viewCount> plainNs{};
    for (int v = 0; v < viewCount; ++v) {
        plainNs[static_cast<size_t>(v)] = median(plainTimes[static_cast<size_t>(v)]);
    }
    std::printf("%d alternating rounds, medians. Plain loop: %.3f ns an iteration on the dense view -0.8 0.156, "
                "size 1000, limit 256; %.3f ns off-centre (0.1 0.05)\n",
                rounds, plainNs[0], plainNs[1]);
    std::printf("Loops: ns per lane-iteration (and x the plain loop on the dense view), N independent vectors\n\n");
    std::printf("%-7s %-16s", "set", "loop");
    for (int n = fewestVectors; n <= mostVectors; ++n) {
        std::printf(" %12d", n);
    }
    std::printf("\n");
    for (size_t s = 0; s < sets.size(); ++s) {
        double best[3] = {1e300, 1e300, 1e300};
        int bestN[3] = {0, 0, 0};
        for (int loop = 0; loop < ceilingLoopCount; ++loop) {
            std::printf("%-7s %-16s", sets[s].name, loopNames[loop]);
            for (int n = fewestVectors; n <= mostVectors; ++n) {
                const double ns = median(loopTimes[s][static_cast<size_t>(loop)][static_cast<size_t>(n - fewestVectors)]);
                if (ns < best[loop]) {
                    best[loop] = ns;
                    bestN[loop] = n;
                }
                std::printf(" %5.3f %5.1fx", ns, plainNs[0] / ns);
            }
            std::printf("\n");
        }
        std::printf("%-7s best: bare step %.4f ns (N = %d, %.1fx), test counted %.4f ns (N = %d, %.1fx), "
                    "test and branch %.4f ns (N = %d, %.1fx)\n",
                    sets[s].name, best[0], bestN[0], plainNs[0] / best[0], best[1], bestN[1], plainNs[0] / best[1],
                    best[2], bestN[2], plainNs[0] / best[2]);
        for (int v = 0; v < viewCount; ++v) {
            if (kernelTimes[s][static_cast<size_t>(v)].empty()) {
                continue;
            }
            const double ns = median(kernelTimes[s][static_cast<size_t>(v)]);
            const double plain = plainNs[static_cast<size_t>(v)];
            std::printf("%-7s kernel, %-10s %.4f ns per plain iteration, %5.1fx the plain loop, at %3.0f%% of the "
                        "bare step's best (%.1fx)\n",
                        sets[s].name, v == 0 ? "dense" : "off-centre", ns, plain / ns, 100.0 * (plain / ns) / (plain / best[0]),
                        plain / best[0]);
        }
        std::printf("\n");
    }
    std::printf("(the centred view's kernel figure includes its mirrored points, which it does not iterate)\n");
    volatile double kept = sink;
    static_cast<void>(kept);
    return 0;
}
