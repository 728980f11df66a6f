// Speed of the dispatched escape kernel against the plain loop, measured in one
// run, and the cost of each stage of a whole run. Prints time per point and the
// ratio for every view.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "escape/certificate/interiors.h"
#include "escape/certificate/proof/proof.h"
#include "escape/escape.h"
#include "escape/reference.h"
#include "cli/progress.h"
#include "picture/matrix.h"
#include "run/compute-matrix.h"
#include "file/bmp.h"
#include "support/write-bmp.h"

namespace {

struct View {
    const char* name;
    EscapeView view;
    int32_t plainStride;  // the plain loop samples every plainStride-th point on both axes
};

const View views[] = {
    {"1 dense single colour", {-0.8, 0.156, 0.0, 0.0, 1000, 256}, 1},
    {"2 interior single colour", {-0.12, 0.75, 0.0, 0.0, 1000, 256}, 1},
    {"3 interior multi colour", {-1.0, 0.0, 0.0, 0.0, 400, 16777216}, 25},
    {"4 slowly converging multi colour", {0.25, 0.0, 0.0, 0.0, 32, 16777216}, 4},
};

// The plain loop over a lattice of the view's own points: every stride-th
// point in both directions, computed exactly as computeEscapeReference does.
void plainLoop(benchmark::State& state, const View& v)
{
    const EscapeView& view = v.view;
    const ViewGeometry geometry = viewGeometry(view);
    int64_t points = 0;
    for (auto _ : state) {
        int64_t sum = 0;
        points = 0;
        for (int32_t b = 0; b < view.size; b += v.plainStride) {
            for (int32_t a = 0; a < view.size; a += v.plainStride) {
                const double zx = viewCoordinate(a, geometry.step, geometry.left);
                const double zy = viewCoordinate(b, geometry.step, geometry.top);
                sum += escapeCountReference(zx, zy, view.cReal, view.cImag, view.limit);
                ++points;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["points"] = static_cast<double>(points);
}

// The counts of a view in the width a run gives them, and the engine's
// working memory, made once for every repetition.
struct KernelRun {
    Matrix counts;
    EscapeMemory memory;
    size_t bytes = 0;
};

void prepare(KernelRun& run, const EscapeView& view)
{
    const size_t side = static_cast<size_t>(view.size);
    const int32_t countBytes = view.limit <= singleColourMax ? 2 : 4;
    if (!createMatrix(run.counts, view.size, countBytes) || !createEscapeMemory(run.memory, view.size)) {
        std::fputs("no memory for the benchmark\n", stderr);
        std::exit(1);
    }
    run.bytes = side * side * static_cast<size_t>(countBytes);
}

// The engine computes into zeroed lines, as a run's are: they are cleared
// between repetitions, outside the timing.
Statistics computeOnce(benchmark::State& state, KernelRun& run, const EscapeView& view, const ProgressHook* progress,
                       const EscapeOptions& options = {})
{
    const CountLines lines = matrixLines(run.counts);
    state.PauseTiming();
    std::memset(lines.first, 0, run.bytes);
    state.ResumeTiming();
    return computeEscapeLines(dispatchedKernel(), view, run.memory, lines, progress, options);
}

void kernel(benchmark::State& state, const View& v)
{
    KernelRun run;
    prepare(run, v.view);
    for (auto _ : state) {
        const Statistics statistics = computeOnce(state, run, v.view, nullptr);
        benchmark::DoNotOptimize(statistics);
    }
    state.counters["points"] = static_cast<double>(v.view.size) * v.view.size;
}

// The engine with certificates against the same engine without them, on
// multi-colour views of size 200: three parabolic basins, two leaky views
// whose points really escape after millions of iterations (where no disc can
// hold), and view 1 (single colour, where certificates never start).
const View certificateViews[] = {
    {"c = 1/4", {0.25, 0.0, 0.0, 0.0, 200, 16777216}, 1},
    {"c = -3/4", {-0.75, 0.0, 0.0, 0.0, 200, 16777216}, 1},
    {"c = -5/4", {-1.25, 0.0, 0.0, 0.0, 200, 16777216}, 1},
    {"leaky c = 1/4 + 1e-13", {0.2500000000001, 0.0, 0.0, 0.0, 200, 16777216}, 1},
    {"leaky Siegel", {-0.390541, -0.586788, 0.0, 0.0, 200, 16777216}, 1},
    {"view 1", {-0.8, 0.156, 0.0, 0.0, 1000, 256}, 1},
};

void kernelWithOptions(benchmark::State& state, const View& v, bool certificates)
{
    KernelRun run;
    prepare(run, v.view);
    for (auto _ : state) {
        const EscapeOptions options{.useMirror = true, .useCertificates = certificates, .verifyCertificates = false};
        const Statistics statistics = computeOnce(state, run, v.view, nullptr, options);
        benchmark::DoNotOptimize(statistics);
    }
    state.counters["points"] = static_cast<double>(v.view.size) * v.view.size;
}

// The dense view with the progress hook a terminal run uses: it reads the clock
// once per batch of blocks (and never draws within a second).
void kernelWithProgress(benchmark::State& state, const View& v)
{
    KernelRun run;
    prepare(run, v.view);
    FILE* sink = std::fopen("/dev/null", "w");
    ProgressLine line{};
    const ProgressHook hook{reportProgress, &line};
    for (auto _ : state) {
        startProgress(line, sink);
        const Statistics statistics = computeOnce(state, run, v.view, &hook);
        benchmark::DoNotOptimize(statistics);
    }
    std::fclose(sink);
    state.counters["points"] = static_cast<double>(v.view.size) * v.view.size;
}

// A whole run at size 4000 of the dense view: computation, colour mapping and
// file output, each timed on its own.
constexpr int32_t wholeSize = 4000;

struct WholeRun {
    Matrix matrix;
    EscapeMemory memory;
    Statistics statistics;
    ColorMode mode;
    std::unique_ptr<uint8_t[]> pixels;
    std::string path;
};

WholeRun& wholeRun()
{
    static WholeRun run = [] {
        WholeRun r;
        int32_t schema = 11;
        r.mode = resolveColorMode(schema);
        createMatrix(r.matrix, wholeSize, countBytesFor(r.mode));
        createEscapeMemory(r.memory, wholeSize);
        r.pixels.reset(new uint8_t[static_cast<size_t>(wholeSize) * wholeSize * 3]);
        char path[] = "/tmp/juliaset-bench-XXXXXX";
        const int fd = mkstemp(path);
        close(fd);
        r.path = path;
        return r;
    }();
    return run;
}

RunParameters wholeParameters()
{
    return RunParameters{-0.8, 0.156, "", 11, 0.0, 0.0, wholeSize};
}

void wholeCompute(benchmark::State& state)
{
    WholeRun& r = wholeRun();
    for (auto _ : state) {
        state.PauseTiming();
        std::memset(matrixLines(r.matrix).first, 0,
                    static_cast<size_t>(wholeSize) * wholeSize * static_cast<size_t>(r.matrix.countBytes));
        state.ResumeTiming();
        r.statistics = computeMatrix(wholeParameters(), r.mode, r.matrix, r.memory);
    }
    state.counters["points"] = static_cast<double>(wholeSize) * wholeSize;
}

void wholeColour(benchmark::State& state)
{
    WholeRun& r = wholeRun();
    for (auto _ : state) {
        writeMatrix(r.matrix, wholeSize, r.statistics.maxIterations, r.mode, r.pixels.get());
    }
    state.counters["points"] = static_cast<double>(wholeSize) * wholeSize;
}

void wholeWrite(benchmark::State& state)
{
    WholeRun& r = wholeRun();
    for (auto _ : state) {
        if (!write_bmp(r.path.c_str(), wholeSize, wholeSize, r.pixels.get())) {
            state.SkipWithError("write_bmp failed");
        }
    }
    state.counters["points"] = static_cast<double>(wholeSize) * wholeSize;
}

// Collects the time per point of every run, to print the ratios at the end.
// Of repeated runs it keeps the fastest: on a shared machine other work only
// ever adds time, so the fastest repetition is the closest to the code's own
// speed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nsPerPoint;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto points = run.counters.find("points");
            if (run.run_type == Run::RT_Iteration && points != run.counters.end() && run.iterations > 0) {
                const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
                const double ns = seconds * 1e9 / points->second.value;
                const auto [it, added] = nsPerPoint.emplace(run.run_name.function_name, ns);
                if (!added && ns < it->second) {
                    it->second = ns;
                }
            }
        }
    }
};

// One attempt of the shadowed discs: eight radii, from 0.2 down, around the
// fixed point of the golden-mean Siegel disk, with a model of the given
// order, followed for 2^20 steps. Reports the time of one step.
void shadowedAttempt(benchmark::State& state, int order)
{
    static CertifiedInteriors interiors;
    startCertifiedInteriors(interiors, -0x1.8fe9f2255b8dfp-2, -0x1.2c6f76ef7cad3p-1, 1 << 24, false);
    ShadowPlan plan{};
    plan.x = -0.36868443903916;
    plan.y = -0.337745147130762;
    plan.order = order;
    plan.steps = int64_t{1} << 20;
    double r = 0.2;
    for (double& radius : plan.radii) {
        radius = r;
        r *= 0.8;
    }
    double certified = 0;
    for (auto _ : state) {
        certified = followShadowDiscs(interiors, plan).radius;
        benchmark::ClobberMemory();
    }
    state.SetLabel("radius " + std::to_string(certified));
    state.counters["per step"] = benchmark::Counter(static_cast<double>(plan.steps),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// Repetitions of the views that take well under a second a run, each of
// about minTime seconds. Their order is shuffled among all benchmarks, so a
// burst of other work on the machine cannot hit every repetition of one view
// and none of another.
constexpr int repetitions = 10;
constexpr double minTime = 0.2;

}  // namespace

int main(int argc, char** argv)
{
    for (const View& v : views) {
        const bool slow = v.view.limit > 256;
        auto* plain = benchmark::RegisterBenchmark((std::string("plain/") + v.name).c_str(), plainLoop, v);
        auto* fast = benchmark::RegisterBenchmark((std::string("kernel/") + v.name).c_str(), kernel, v);
        for (auto* b : {plain, fast}) {
            b->Unit(benchmark::kMillisecond)->UseRealTime();
            if (slow) {
                b->Iterations(1);
            } else {
                b->Repetitions(repetitions)->MinTime(minTime);
            }
        }
    }
    for (const View& v : certificateViews) {
        for (const bool certificates : {true, false}) {
            auto* b = benchmark::RegisterBenchmark(
                (std::string(certificates ? "with certificates/" : "without certificates/") + v.name).c_str(),
                kernelWithOptions, v, certificates);
            b->Unit(benchmark::kMillisecond)->UseRealTime();
            if (v.view.limit > 256) {
                b->Iterations(1);
            } else {
                b->Repetitions(repetitions)->MinTime(minTime);
            }
        }
    }
    benchmark::RegisterBenchmark("progress/1 dense single colour", kernelWithProgress, views[0])
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(repetitions)
        ->MinTime(minTime);
    benchmark::RegisterBenchmark("whole/5 compute", wholeCompute)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("whole/5 colour mapping", wholeColour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("whole/5 file writing", wholeWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

    for (const int order : {8, 16, 24}) {
        benchmark::RegisterBenchmark(("shadowed disc/golden mean, order " + std::to_string(order)).c_str(),
                                     shadowedAttempt, order)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }

    // Flags given on the command line come later and take precedence.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nkernel: %s\n", dispatchedKernel().name);
    std::printf("%-36s %14s %14s %10s\n", "view", "plain ns/pt", "kernel ns/pt", "ratio");
    for (const View& v : views) {
        const auto plain = reporter.nsPerPoint.find(std::string("plain/") + v.name);
        const auto fast = reporter.nsPerPoint.find(std::string("kernel/") + v.name);
        if (plain != reporter.nsPerPoint.end() && fast != reporter.nsPerPoint.end()) {
            std::printf("%-36s %14.2f %14.2f %9.1fx\n", v.name, plain->second, fast->second,
                        plain->second / fast->second);
        }
    }
    std::printf("\n%-36s %14s %14s %10s\n", "certificates (size 200; view 1: 1000)", "with ms", "without ms", "ratio");
    for (const View& v : certificateViews) {
        const auto with = reporter.nsPerPoint.find(std::string("with certificates/") + v.name);
        const auto without = reporter.nsPerPoint.find(std::string("without certificates/") + v.name);
        if (with != reporter.nsPerPoint.end() && without != reporter.nsPerPoint.end()) {
            const double points = static_cast<double>(v.view.size) * v.view.size;
            std::printf("%-36s %14.1f %14.1f %9.2fx\n", v.name, with->second * points * 1e-6,
                        without->second * points * 1e-6, without->second / with->second);
        }
    }
    const auto bare = reporter.nsPerPoint.find(std::string("kernel/") + views[0].name);
    const auto hooked = reporter.nsPerPoint.find(std::string("progress/") + views[0].name);
    if (bare != reporter.nsPerPoint.end() && hooked != reporter.nsPerPoint.end()) {
        std::printf("\nprogress hook on view 1: %.2f ns/pt with, %.2f without (%+.1f%%)\n", hooked->second,
                    bare->second, 100.0 * (hooked->second / bare->second - 1.0));
    }
    const char* stages[] = {"whole/5 compute", "whole/5 colour mapping", "whole/5 file writing"};
    double total = 0.0;
    for (const char* stage : stages) {
        const auto it = reporter.nsPerPoint.find(stage);
        total += it != reporter.nsPerPoint.end() ? it->second : 0.0;
    }
    if (total > 0.0) {
        std::printf("\nwhole run, size %d, dense single colour:\n", wholeSize);
        for (const char* stage : stages) {
            const double ns = reporter.nsPerPoint[stage];
            std::printf("  %-26s %8.2f ns/pt %6.1f%%\n", stage + 8, ns, 100.0 * ns / total);
        }
    }
    std::remove(wholeRun().path.c_str());
    benchmark::Shutdown();
    return 0;
}
