// Runs the built juliaset binary and captures what it did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramResult {
    int status = -1;      // exit status, or -1 when the program did not exit normally
    int signal = 0;       // the signal that ended it, if any
    std::string out;      // standard output
    std::string err;      // standard error
};

// Whether the program runs under an emulator (a cross-build), where limits on
// its address space also bind the emulator.
constexpr bool programIsEmulated =
#if defined(JULIASET_EMULATOR)
    true;
#else
    false;
#endif

// How the program is started.
struct RunOptions {
    // Limits on the child's address space and file size in bytes, or 0.
    uint64_t addressSpaceLimit = 0;
    uint64_t fileSizeLimit = 0;
    // A file to open as standard output, such as /dev/full or a log; its
    // output is then not captured. Empty: captured in ProgramResult::out.
    std::string standardOutput;
};

// Options with one field set and the others as they default.
inline RunOptions addressSpaceLimited(uint64_t bytes)
{
    RunOptions options;
    options.addressSpaceLimit = bytes;
    return options;
}

inline RunOptions fileSizeLimited(uint64_t bytes)
{
    RunOptions options;
    options.fileSizeLimit = bytes;
    return options;
}

inline RunOptions standardOutputTo(const std::string& path)
{
    RunOptions options;
    options.standardOutput = path;
    return options;
}

// A started program, to be waited for by finishJuliaset.
struct RunningProgram {
    int pid = -1;
    int outFd = -1;  // the captured standard output, or -1
    int errFd = -1;
};

// Starts the program with the arguments (without the program name).
RunningProgram startJuliaset(const std::vector<std::string>& arguments, const RunOptions& options = {});

// Waits for the program's end and collects what it printed.
ProgramResult finishJuliaset(RunningProgram& program);

// Runs the program and waits for its end.
ProgramResult runJuliaset(const std::vector<std::string>& arguments, const RunOptions& options = {});

// A fresh, empty directory for one test, removed with its contents at exit.
std::string makeScratchDirectory();

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// Runs the program with standard error on a pseudo-terminal; err holds the
// bytes the terminal received. When interruptingSignal is not 0, it is sent
// once the terminal has received the first progress line.
ProgramResult runJuliasetOnTerminal(const std::vector<std::string>& arguments, int interruptingSignal = 0);
