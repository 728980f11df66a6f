// Runs the built juliaset binary and captures what it did.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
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
    // A limit on the child's stack in bytes, or 0.
    uint64_t stackLimit = 0;
    // The user the child runs as (it needs root to switch), or -1: unchanged.
    // Such a run starts a copy of the program that the user can reach (see
    // programForUser).
    int user = -1;
    // A memory control group (its directory) the child joins, or empty.
    std::string controlGroup;
    // Signals the child starts with ignored, as nohup leaves SIGHUP.
    std::vector<int> ignoredSignals;
    // Descriptors the child gets: each pair (ours, its number in the child).
    std::vector<std::pair<int, int>> descriptors;
    // Standard output opened for appending, not truncated.
    bool appendStandardOutput = false;
    // The directory the child starts in, or empty: the test's own.
    std::string workingDirectory;
    // Descriptors the child starts with closed, such as standard output.
    std::vector<int> closedDescriptors;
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

// The copy of the program that runs as the user, in a directory anyone may
// enter, made once; empty when the user cannot run it even there (the
// temporary directory itself out of the user's reach). A test that runs the
// program as another user skips, saying why, when this is empty.
std::string programForUser(int user);

// Whether the user may execute the file, or search the directory, at the
// path: asked of the system as that user (without root's groups).
bool userCanReach(int user, const std::string& path);

// Runs the program and waits for its end.
ProgramResult runJuliaset(const std::vector<std::string>& arguments, const RunOptions& options = {});

// A fresh, empty directory for one test, removed with its contents at exit.
std::string makeScratchDirectory();

std::string readFile(const std::string& path);

// Everything left to read on the descriptor (a pipe, say) until its end.
std::string readToEnd(int fd);
bool fileExists(const std::string& path);

// Runs the program with standard error on a pseudo-terminal and standard
// output in a file; err holds the bytes the terminal received. The signal is
// sent once the terminal has received the first progress line; a program
// that has drawn none after a minute is killed (SIGKILL).
ProgramResult runJuliasetOnTerminal(const std::vector<std::string>& arguments, int interruptingSignal);

// Waits, up to about a minute, for the program's temporary picture file to
// appear in the directory; the program makes it before its computation.
bool waitForTemporaryFile(const std::string& directory);

// Whether a started program has ended (and waits to be reaped by
// finishJuliaset), read from its state in /proc: this works alike under an
// emulator.
bool hasEnded(int pid);

// Sends the signal to a started program until it ends, for about a minute
// at most. One is enough for the program itself; an emulator may lose a
// signal that comes while the program holds its signals back for a moment.
// False when the signal cannot be sent at all: an emulator cannot pass on
// the highest real-time signals.
bool signalUntilItEnds(int pid, int signal);

// Names of the directory's entries, sorted.
std::vector<std::string> directoryNames(const std::string& directory);
