// Whole runs as a user waits for them: fresh processes of juliaset and of its
// plain build, alternating, writing into the same folder. Prints, per view, the
// median wall time of the whole process, the computation time each reports,
// their ratios, and the peak memory of each. Checks that both wrote the same
// picture.
//
// Each round also times the parts of a run in a fresh process of its own, made
// with the library calls the program makes, in its order: obtaining and
// populating the memory, the computation, colouring the picture (into the
// file's buffer, written to /dev/null), colouring and writing the picture file
// (writing is that less the colouring alone), and the exit, the release of the
// memory and the end of the process, until its parent has reaped it. It
// prints their medians, so that one sees where a whole run's time goes.
//
// Each program replaces its own picture of the view, written a round before,
// as a user re-running a view does. Replacing the picture the other program
// wrote a moment before would charge a run with the file system's work on
// that file (the old file may still be on its way to the disk when it is
// unlinked), which can cost more than the whole computation at size 2000.
//
//   juliaset_bench_whole_run JULIASET PLAIN [ROUNDS [FOLDER]]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "escape/escape.h"
#include "file/bmp.h"
#include "file/output-file.h"
#include "picture/colour.h"
#include "picture/matrix.h"
#include "run/compute-matrix.h"
#include "run/picture-file.h"

namespace {

struct View {
    const char* name;
    std::vector<std::string> arguments;  // c, file placeholder, schema, centre, size
};

const View views[] = {
    {"dense -0.8 0.156, schema 11, 2000", {"-0.8", "0.156", "", "11", "0", "0", "2000"}},
    {"interior -0.12 0.75, schema 15, 2000", {"-0.12", "0.75", "", "15", "0", "0", "2000"}},
    {"dense -0.8 0.156, schema 11, 8000", {"-0.8", "0.156", "", "11", "0", "0", "8000"}},
    {"no iterations 5 5, schema 11, 16000", {"-0.8", "0.156", "", "11", "5", "5", "16000"}},
    {"one iteration c 5 5, schema 11, 16000", {"5", "5", "", "11", "0", "0", "16000"}},
    {"one iteration c 5 5, schema 10, 16000", {"5", "5", "", "10", "0", "0", "16000"}},
};

struct Run {
    double wall = 0;      // seconds, the whole process
    double reported = 0;  // seconds, the Time: line
    long peakKb = 0;      // maximum resident set
};

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Run runOnce(const std::string& binary, std::vector<std::string> arguments, const std::string& picture,
            const std::string& log)
{
    arguments[2] = picture;
    std::fflush(stdout);
    const double start = now();
    const pid_t child = fork();
    if (child == 0) {
        std::FILE* out = std::freopen(log.c_str(), "w", stdout);
        static_cast<void>(out);
        std::vector<char*> argv;
        std::string program = binary;
        argv.push_back(program.data());
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Run run;
    run.wall = now() - start;
    run.peakKb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", binary.c_str());
        std::exit(1);
    }
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Time: ", 0) == 0) {
            run.reported = std::strtod(line.c_str() + 6, nullptr);
        }
    }
    return run;
}

// The parts of a run, in seconds: what partsOnce measures.
constexpr int partCount = 5;
const char* const partNames[partCount] = {"populate", "compute", "colour", "write", "exit"};
using Parts = std::array<double, partCount>;

// The child's side of partsOnce: a run's sequence, each part timed, the times
// sent through the pipe. Exits at once after the last, as main returns.
[[noreturn]] void runParts(std::vector<std::string> arguments, const std::string& picture, int pipe)
{
    arguments[2] = picture;
    std::vector<char*> argv{nullptr};
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    RunParameters parameters = convertArguments(argv.data());
    const ColorMode mode = resolveColorMode(parameters.colorSchema);
    double marks[partCount];
    const double start = now();
    Matrix matrix;
    EscapeMemory escape;
    BmpWriteBuffer buffer;
    std::unique_ptr<ColourTable> table;
    OutputFile file;
    if (!createMatrixForView(matrix, parameters, mode) || !createEscapeMemory(escape, parameters.size) ||
        !createBmpWriteBuffer(buffer, parameters.size, parameters.size) || !createColourTable(table) ||
        !file.open(picture.c_str())) {
        _exit(1);
    }
    marks[0] = now();
    const Statistics statistics = computeMatrix(parameters, mode, matrix, escape);
    marks[1] = now();
    OutputFile sink;
    if (!sink.open("/dev/null") || !writeMatrixBmp(sink, matrix, statistics.maxIterations, mode, buffer, *table)) {
        _exit(1);
    }
    marks[2] = now();
    if (!writeMatrixBmp(file, matrix, statistics.maxIterations, mode, buffer, *table)) {
        _exit(1);
    }
    marks[3] = now();
    const Parts parts{marks[0] - start, marks[1] - marks[0], marks[2] - marks[1],
                      (marks[3] - marks[2]) - (marks[2] - marks[1]), marks[3]};
    if (write(pipe, parts.data(), sizeof parts) != static_cast<ssize_t>(sizeof parts)) {
        _exit(1);
    }
    std::exit(0);  // the memory is released as main's would be, on return
}

// The parts of one run of the view in a fresh process (see the top of the
// file); exit is from the end of writing until the process is reaped.
Parts partsOnce(const std::vector<std::string>& arguments, const std::string& picture)
{
    int ends[2];
    if (pipe(ends) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        runParts(arguments, picture, ends[1]);
    }
    close(ends[1]);
    Parts parts{};
    const ssize_t got = read(ends[0], parts.data(), sizeof parts);
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const double reaped = now();
    if (got != static_cast<ssize_t>(sizeof parts) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the parts of a run failed\n");
        std::exit(1);
    }
    parts[4] = reaped - parts[4];
    return parts;
}

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s JULIASET PLAIN [ROUNDS [FOLDER]]\n", argv[0]);
        return 2;
    }
    const std::string fast = argv[1];
    const std::string plain = argv[2];
    const int rounds = argc >= 4 ? std::atoi(argv[3]) : 3;
    std::string folder = argc >= 5 ? argv[4] : "";
    if (folder.empty()) {
        char pattern[] = "/tmp/juliaset-whole-run-XXXXXX";
        folder = mkdtemp(pattern);
    }
    const std::string log = folder + "/log";

    std::printf("%d alternating rounds of fresh processes, in %s; medians\n\n", rounds, folder.c_str());
    std::printf("%-38s %9s %9s %7s | %9s %9s %7s | %8s %8s\n", "view", "juliaset", "plain", "whole", "Time",
                "plain", "compute", "peak MB", "plain");
    const std::string fastPicture = folder + "/juliaset.bmp";
    const std::string plainPicture = folder + "/plain.bmp";
    bool same = true;
    for (const View& view : views) {
        std::vector<double> fastWall, plainWall, fastTime, plainTime;
        std::vector<double> partTimes[partCount];
        long fastPeak = 0;
        long plainPeak = 0;
        for (int round = 0; round < rounds; ++round) {
            const Run f = runOnce(fast, view.arguments, fastPicture, log);
            const Run p = runOnce(plain, view.arguments, plainPicture, log);
            if (round == 0 && contents(plainPicture) != contents(fastPicture)) {
                same = false;
                std::fprintf(stderr, "%s: the pictures differ\n", view.name);
            }
            fastWall.push_back(f.wall);
            plainWall.push_back(p.wall);
            fastTime.push_back(f.reported);
            plainTime.push_back(p.reported);
            fastPeak = std::max(fastPeak, f.peakKb);
            plainPeak = std::max(plainPeak, p.peakKb);
            const Parts parts = partsOnce(view.arguments, fastPicture);
            for (int i = 0; i < partCount; ++i) {
                partTimes[i].push_back(parts[static_cast<size_t>(i)]);
            }
        }
        const double fw = median(fastWall);
        const double pw = median(plainWall);
        const double ft = median(fastTime);
        const double pt = median(plainTime);
        std::printf("%-38s %8.3fs %8.3fs %6.1fx | %8.3fs %8.3fs %6.1fx | %8.0f %8.0f\n", view.name, fw, pw, pw / fw,
                    ft, pt, ft > 0 ? pt / ft : 0.0, static_cast<double>(fastPeak) / 1024.0,
                    static_cast<double>(plainPeak) / 1024.0);
        std::printf("%-38s", "  parts of a juliaset run:");
        for (int i = 0; i < partCount; ++i) {
            std::printf(" %s %.3fs", partNames[i], median(partTimes[i]));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::remove(fastPicture.c_str());
    std::remove(plainPicture.c_str());
    std::remove(log.c_str());
    if (argc < 5) {
        rmdir(folder.c_str());
    }
    return same ? 0 : 1;
}
