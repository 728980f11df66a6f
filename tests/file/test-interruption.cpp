// Signals during a run, through the built binary and in a child process of
// the tests: what the run leaves behind and how it ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "file/interruption.h"
#include "file/output-file.h"
#include "support/run-program.h"

namespace {

// c just outside the main cardioid, at size 1000: its points escape only
// after about 10^7 iterations each, so the computation takes many minutes on
// any machine. Every test here ends it long before.
std::vector<std::string> minutesLongView(const std::string& path)
{
    return {"0.2500000000001", "0", path, "10", "0", "0", "1000"};
}

// What the program printed on standard error, less the note an emulator
// adds when the program ends by a signal that dumps core.
std::string withoutEmulatorNote(const std::string& err)
{
    if (programIsEmulated && err.rfind("qemu: uncaught target signal ", 0) == 0 && err.back() == '\n' &&
        err.find('\n') == err.size() - 1) {
        return "";
    }
    return err;
}

// Every signal whose default action ends the process, sent while the
// computation runs (the temporary file exists then): the run ends by that
// same signal, the temporary file is gone, the old picture is as it was, and
// the log keeps the banner printed before the computation.
TEST(Interruption, EveryFatalSignalRemovesTheTemporaryFileAndEndsTheRunByIt)
{
    const std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT,   SIGUSR1,  SIGUSR2,
                                      SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,   SIGSEGV,
                                      SIGBUS,  SIGILL,  SIGFPE,  SIGABRT, SIGTRAP,   SIGSYS,   SIGRTMIN,
                                      SIGRTMIN + 3, SIGRTMAX};
    const std::string directory = makeScratchDirectory();
    const std::string path = directory + "/picture.bmp";
    ASSERT_EQ(runJuliaset({"-0.8", "0.156", path, "11", "0", "0", "20"}).status, 0);
    const std::string old = readFile(path);
    const std::string log = directory + "/log";
    for (const int signal : signals) {
        RunningProgram program = startJuliaset(minutesLongView(path), standardOutputTo(log));
        const bool started = waitForTemporaryFile(directory);
        if (!signalUntilItEnds(program.pid, signal)) {
            kill(program.pid, SIGKILL);
            finishJuliaset(program);
            for (const std::string& name : directoryNames(directory)) {
                if (name.rfind(".juliaset-", 0) == 0) {
                    std::filesystem::remove(directory + "/" + name);
                }
            }
            EXPECT_TRUE(programIsEmulated) << strsignal(signal) << " could not be sent";
            continue;
        }
        const ProgramResult r = finishJuliaset(program);
        ASSERT_TRUE(started) << strsignal(signal) << ": no temporary file appeared";
        EXPECT_EQ(r.signal, signal) << strsignal(signal) << ", status " << r.status;
        EXPECT_EQ(readFile(log), "Julia-Menge 0.250000 + 0.000000i into file " + path + "\n") << strsignal(signal);
        EXPECT_EQ(withoutEmulatorNote(r.err), "") << strsignal(signal);
        EXPECT_EQ(directoryNames(directory), (std::vector<std::string>{"log", "picture.bmp"})) << strsignal(signal);
        EXPECT_TRUE(readFile(path) == old) << strsignal(signal);
    }
}

// A signal the caller ignores (nohup ignores SIGHUP) stays ignored. Pending
// signals are delivered lowest number first, so a run that handled SIGHUP
// would end by it before the SIGTERM sent after it.
TEST(Interruption, SignalsTheCallerIgnoresStayIgnored)
{
    for (const int ignored : {SIGHUP, SIGINT, SIGPIPE, SIGUSR1}) {
        const std::string directory = makeScratchDirectory();
        RunOptions options;
        options.ignoredSignals = {ignored};
        RunningProgram program = startJuliaset(minutesLongView(directory + "/p.bmp"), options);
        ASSERT_TRUE(waitForTemporaryFile(directory));
        kill(program.pid, ignored);
        signalUntilItEnds(program.pid, SIGTERM);
        const ProgramResult r = finishJuliaset(program);
        EXPECT_EQ(r.signal, SIGTERM) << strsignal(ignored) << " was not ignored";
        EXPECT_EQ(directoryNames(directory), std::vector<std::string>{});
    }
}

// Ctrl-C on a terminal erases the progress line before the process ends.
TEST(Interruption, AnInterruptedRunErasesItsProgressLine)
{
    const std::string path = makeScratchDirectory() + "/slow.bmp";
    const ProgramResult r = runJuliasetOnTerminal(minutesLongView(path), SIGINT);
    EXPECT_EQ(r.signal, SIGINT);
    ASSERT_NE(r.err.find("% of points done"), std::string::npos) << r.err;
    const std::string erase = "\r\033[K";
    ASSERT_GE(r.err.size(), erase.size());
    EXPECT_EQ(r.err.substr(r.err.size() - erase.size()), erase) << r.err;
    EXPECT_FALSE(fileExists(path));
}

// How a child process of the tests ended: its exit status, or the signal.
struct Ended {
    int status = -1;
    int signal = 0;
};

Ended endOf(pid_t child)
{
    int status = 0;
    Ended ended;
    if (waitpid(child, &status, 0) == child) {
        ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return ended;
}

// A clock the test sets: the progress line's reading of how long the
// computation has run.
timespec clockNow{};
timespec readClockNow(void*)
{
    return clockNow;
}

// What a signal leaves on the terminal's stream, with the computation's time
// on the progress line's clock when the signal comes: before the first
// second the line was never drawn and nothing is erased; after it, the line
// drawn is erased last. In a child process of the tests, on a pipe.
TEST(Interruption, AnInterruptionErasesTheProgressLineOnlyIfItWasDrawn)
{
    struct Case {
        long elapsedMilliseconds;
        bool drawn;
    };
    for (const Case c : {Case{400, false}, Case{999, false}, Case{1500, true}}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            installInterruptionHandlers();
            std::FILE* stream = fdopen(ends[1], "w");
            clockNow = {};
            ProgressLine line{};
            startProgress(line, stream, Clock{readClockNow, nullptr});
            eraseOnInterruption(&line.shown, ends[1]);
            clockNow.tv_sec = c.elapsedMilliseconds / 1000;
            clockNow.tv_nsec = c.elapsedMilliseconds % 1000 * 1000000;
            reportProgress(&line, 10, 100);
            std::fflush(stream);
            raise(SIGINT);
            _exit(100);
        }
        close(ends[1]);
        const std::string got = readToEnd(ends[0]);
        close(ends[0]);
        const Ended ended = endOf(child);
        EXPECT_EQ(ended.signal, SIGINT) << c.elapsedMilliseconds << " ms";
        if (c.drawn) {
            EXPECT_NE(got.find("% of points done"), std::string::npos) << got;
            ASSERT_GE(got.size(), 4u);
            EXPECT_EQ(got.substr(got.size() - 4), "\r\033[K") << c.elapsedMilliseconds << " ms: not erased";
        } else {
            EXPECT_EQ(got, "") << c.elapsedMilliseconds << " ms: an erase with nothing drawn";
        }
    }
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
    ASSERT_GE(inotify_add_watch(watch, directory.c_str(), IN_MODIFY), 0);
    // Centre 5 + 5i: every point escapes at once, so the run goes straight on
    // to writing 108 MB; the first write to the temporary file (the header)
    // says the writing has begun, and the rest of it is then still to come.
    RunningProgram program = startJuliaset({"-0.8", "0.156", path, "11", "5", "5", "6000"});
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

// A real fault cannot be ignored: it ends the process whatever the caller
// set. Its handler is installed all the same, so the temporary file goes.
TEST(Interruption, AFaultTheCallerIgnoresStillRemovesTheTemporaryFile)
{
    const std::string directory = makeScratchDirectory();
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGSEGV, SIG_IGN);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        installInterruptionHandlers();
        OutputFile file;
        if (!file.open((directory + "/p.bmp").c_str())) {
            _exit(100);
        }
        // A page that may not be touched: touching it faults.
        auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        page[0] = 1;
        _exit(101);
    }
    const Ended ended = endOf(child);
    EXPECT_EQ(ended.signal, SIGSEGV) << "status " << ended.status;
    EXPECT_EQ(directoryNames(directory), std::vector<std::string>{}) << "the temporary file was left";
}

// A signal that comes while the picture takes its place is held until the
// rename is done; the picture is then in place, and the run is not a failure.
TEST(Interruption, ASignalDuringTheRenameDoesNotFailACompletePicture)
{
    const std::string directory = makeScratchDirectory();
    const std::string path = directory + "/p.bmp";
    const pid_t child = fork();
    if (child == 0) {
        installInterruptionHandlers();
        OutputFile file;
        if (!file.open(path.c_str()) || !file.write("new", 3)) {
            _exit(100);
        }
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        // Pending while the picture is put in place, as one held back by the
        // rename would be.
        sigprocmask(SIG_BLOCK, &term, nullptr);
        raise(SIGTERM);
        const bool committed = file.commit();
        sigprocmask(SIG_UNBLOCK, &term, nullptr);
        _exit(committed ? 0 : 101);
    }
    const Ended ended = endOf(child);
    EXPECT_EQ(ended.signal, 0) << strsignal(ended.signal) << " ended a run whose picture was in place";
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(readFile(path), "new");
}

}  // namespace
