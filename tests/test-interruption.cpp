// Signals during a run, through the built binary: what the run leaves behind
// and how it ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "run-program.h"

namespace {

// c just outside the main cardioid: its points escape only after about 10^7
// iterations, so the computation runs for seconds.
std::vector<std::string> slowView(const std::string& path)
{
    return {"0.2500000000001", "0", path, "10", "0", "0", "24"};
}

std::vector<std::string> directoryNames(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Waits up to about a minute for the file to hold text; the program prints it
// at once, so only a program that never prints it makes this wait long.
bool waitForText(const std::string& path, const std::string& text)
{
    for (int i = 0; i < 6000; ++i) {
        if (readFile(path).find(text) != std::string::npos) {
            return true;
        }
        usleep(10000);
    }
    return false;
}

// A signal during the computation ends the run by that signal, leaves no
// picture, and a log that keeps the banner printed before the computation.
TEST(Interruption, SignalsDuringTheComputationEndTheRunBySignalAndKeepTheLog)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        const std::string directory = makeScratchDirectory();
        const std::string log = directory + "/log";
        const std::string path = directory + "/slow.bmp";
        RunningProgram program = startJuliaset(slowView(path), standardOutputTo(log));
        const std::string banner = "Julia-Menge 0.250000 + 0.000000i into file " + path + "\n";
        const bool printed = waitForText(log, banner);
        kill(program.pid, signal);
        const ProgramResult r = finishJuliaset(program);
        ASSERT_TRUE(printed) << "the banner never reached the log";
        EXPECT_EQ(r.signal, signal) << "status " << r.status;
        EXPECT_EQ(readFile(log), banner);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(directoryNames(directory), std::vector<std::string>{"log"});
    }
}

// Ctrl-C on a terminal erases the progress line before the process ends.
TEST(Interruption, AnInterruptedRunErasesItsProgressLine)
{
    const std::string path = makeScratchDirectory() + "/slow.bmp";
    const ProgramResult r = runJuliasetOnTerminal(slowView(path), SIGINT);
    EXPECT_EQ(r.signal, SIGINT);
    ASSERT_NE(r.err.find("% of points done"), std::string::npos) << r.err;
    const std::string erase = "\r\033[K";
    ASSERT_GE(r.err.size(), erase.size());
    EXPECT_EQ(r.err.substr(r.err.size() - erase.size()), erase) << r.err;
    EXPECT_FALSE(fileExists(path));
}

// SIGTERM while a large picture is being written over an old one: the old one
// survives byte for byte, and no temporary file is left.
TEST(Interruption, AKillDuringTheWriteKeepsTheOldPicture)
{
    const std::string directory = makeScratchDirectory();
    const std::string path = directory + "/picture.bmp";
    ASSERT_EQ(runJuliaset({"-0.8", "0.156", path, "11", "0", "0", "50"}).status, 0);
    const std::string old = readFile(path);

    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, directory.c_str(), IN_CREATE), 0);
    // Centre 5 + 5i: every point escapes at once, so the run goes straight on
    // to writing 48 MB.
    RunningProgram program = startJuliaset({"-0.8", "0.156", path, "11", "5", "5", "4000"});
    // The first file created in the directory is the temporary one.
    alignas(inotify_event) char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    kill(program.pid, SIGTERM);
    const ProgramResult r = finishJuliaset(program);
    close(watch);
    ASSERT_GT(got, 0);
    EXPECT_EQ(r.signal, SIGTERM) << "the write ended before the signal came, status " << r.status;
    EXPECT_TRUE(readFile(path) == old);
    EXPECT_EQ(directoryNames(directory), std::vector<std::string>{"picture.bmp"});
}

}  // namespace
