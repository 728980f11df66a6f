// Whole runs as a user waits for them: fresh processes of juliaset and of its
// plain build, alternating, writing into the same folder. Prints, per view, the
// median wall time of the whole process, the computation time each reports,
// their ratios, and the peak memory of each. Checks that both wrote the same
// picture.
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
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
        }
        const double fw = median(fastWall);
        const double pw = median(plainWall);
        const double ft = median(fastTime);
        const double pt = median(plainTime);
        std::printf("%-38s %8.3fs %8.3fs %6.1fx | %8.3fs %8.3fs %6.1fx | %8.0f %8.0f\n", view.name, fw, pw, pw / fw,
                    ft, pt, ft > 0 ? pt / ft : 0.0, static_cast<double>(fastPeak) / 1024.0,
                    static_cast<double>(plainPeak) / 1024.0);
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
