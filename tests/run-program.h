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

// Runs the program with the arguments (without the program name). When
// addressSpaceLimit is not 0, the child's address space is limited to that many
// bytes before the program starts.
ProgramResult runJuliaset(const std::vector<std::string>& arguments, uint64_t addressSpaceLimit = 0);

// A fresh, empty directory for one test, removed with its contents at exit.
std::string makeScratchDirectory();

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// Runs the program with standard error on a pseudo-terminal; err holds the
// bytes the terminal received.
ProgramResult runJuliasetOnTerminal(const std::vector<std::string>& arguments);
