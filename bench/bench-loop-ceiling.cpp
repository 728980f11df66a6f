// How far the escape kernel is from what its iterations alone cost on this
// CPU. Its stages spend most of their time in one loop: the iteration with no
// escape test and no count, six AVX2 vectors of points held in registers. Run
// bare, with nothing else around it, that loop is the kernel's ceiling as the
// kernel is written: every other part of the kernel (tests, counts, packing
// the live points, writing the counts) comes on top of it, and only the points
// a kernel never iterates (the copies of mirrored points, points decided by
// certified discs or found in a cycle) take it past. (A loop written another
// way could go a little further: doing p + p as p * 2 in every other vector,
// the same rounding, shares the work better between the adders and the
// multipliers, and made the bare loop about 5% faster here, but not the
// kernel.)
//
// In alternating rounds, in one process, on the dense view of juliaset_bench
// (c = -0.8 + 0.156i, size 1000, limit 256, where no point is decided early):
// - the plain loop, per iteration it performs;
// - the dispatched kernel, per iteration the plain loop performs;
// - the bare loop, per lane and iteration.
// Prints the medians and each one's ratio to the plain loop.
//
// ./build/juliaset_bench_ceiling [ROUNDS]
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <vector>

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

// The iterations the plain loop performs on the view, and its time for them.
double plainLoopSeconds(int64_t& iterations)
{
    const ViewGeometry geometry = viewGeometry(denseView);
    iterations = 0;
    const timespec start = now();
    for (int32_t b = 0; b < denseView.size; ++b) {
        for (int32_t a = 0; a < denseView.size; ++a) {
            const double zx = viewCoordinate(a, geometry.step, geometry.left);
            const double zy = viewCoordinate(b, geometry.step, geometry.top);
            const int32_t count = escapeCountReference(zx, zy, denseView.cReal, denseView.cImag, denseView.limit);
            iterations += count < 0 ? denseView.limit : count;
        }
    }
    return secondsBetween(start, now());
}

double kernelSeconds(Matrix& matrix, EscapeMemory& memory)
{
    const size_t side = static_cast<size_t>(denseView.size);
    const CountLines lines = matrixLines(matrix);
    std::memset(lines.first, 0, side * side * static_cast<size_t>(matrix.countBytes));
    const timespec start = now();
    computeEscapeLines(dispatchedKernel(), denseView, memory, lines, nullptr);
    return secondsBetween(start, now());
}

constexpr int bareVectors = 6;
constexpr int64_t bareIterations = 24;

// The kernel's iteration without the test, as in its stages: the same double
// operations on six vectors of four lanes, `blocks` times 24 iterations. The
// orbits start near the attracting cycle of c = -0.12 + 0.75i, where they stay
// finite and never come near the subnormals, so every operation runs at full
// speed. Returns the sum of the final states, so nothing is left out.
__attribute__((target("avx2"))) double bareLoop(int64_t blocks)
{
    typedef double Vector __attribute__((vector_size(32)));
    Vector zx[bareVectors];
    Vector zy[bareVectors];
    for (int v = 0; v < bareVectors; ++v) {
        for (int l = 0; l < 4; ++l) {
            zx[v][l] = 0.001 * (4 * v + l);
            zy[v][l] = 0.002;
        }
    }
    const Vector cReal = Vector{} - 0.12;
    const Vector cImag = Vector{} + 0.75;
    for (int64_t block = 0; block < blocks; ++block) {
#pragma GCC unroll 24
        for (int64_t j = 0; j < bareIterations; ++j) {
#pragma GCC unroll 8
            for (int v = 0; v < bareVectors; ++v) {
                const Vector sx = zx[v] * zx[v];
                const Vector sy = zy[v] * zy[v];
                plainStep(zx[v], zy[v], sx, sy, cReal, cImag);
                // Held in registers, as in the kernel: no regrouping of the
                // iterations across vectors.
                __asm__("" : "+x"(zx[v]));
                __asm__("" : "+x"(zy[v]));
            }
        }
    }
    double sum = 0;
    for (int v = 0; v < bareVectors; ++v) {
        for (int l = 0; l < 4; ++l) {
            sum += zx[v][l] + zy[v][l];
        }
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!__builtin_cpu_supports("avx2")) {
        std::fprintf(stderr, "this CPU has no AVX2: the bare loop needs it\n");
        return 1;
    }
    const int rounds = argc >= 2 ? std::atoi(argv[1]) : 7;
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
    // About as many lane-iterations as the view's plain loop performs.
    constexpr int64_t blocks = 2000000;
    const double laneIterations = static_cast<double>(blocks * bareIterations * bareVectors * 4);

    std::vector<double> plain;
    std::vector<double> kernel;
    std::vector<double> bare;
    double sink = 0;
    for (int round = 0; round < rounds; ++round) {
        int64_t iterations = 0;
        const double plainTime = plainLoopSeconds(iterations);
        plain.push_back(plainTime / static_cast<double>(iterations) * 1e9);
        kernel.push_back(kernelSeconds(matrix, memory) / static_cast<double>(iterations) * 1e9);
        const timespec start = now();
        sink += bareLoop(blocks);
        bare.push_back(secondsBetween(start, now()) / laneIterations * 1e9);
    }
    const double plainNs = median(plain);
    const double kernelNs = median(kernel);
    const double bareNs = median(bare);
    std::printf("%d alternating rounds, medians; the dense view -0.8 0.156, size 1000, limit 256\n\n", rounds);
    std::printf("%-52s %12s %8s\n", "", "ns/iteration", "ratio");
    std::printf("%-52s %12.3f %7.1fx\n", "plain loop", plainNs, 1.0);
    std::printf("%-52s %12.3f %7.1fx\n", "kernel, per iteration of the plain loop", kernelNs, plainNs / kernelNs);
    std::printf("%-52s %12.3f %7.1fx\n", "bare loop: 6 vectors, no test, no count (ceiling)", bareNs, plainNs / bareNs);
    std::printf("\nkernel: %s, at %.0f%% of the ceiling (it leaves out the mirrored copies)\n",
                dispatchedKernel().name, 100.0 * bareNs / kernelNs);
    volatile double kept = sink;
    static_cast<void>(kept);
    return 0;
}
