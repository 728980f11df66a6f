/*
 * Runs the program under test as a child process and gathers its exit status or signal and what it
 * wrote. The options are applied in the forked child before exec; output goes to temporary files
 * that are read once the child has been waited for, so a started run has to be finished to get its
 * result. The terminal variant instead reads a pseudo-terminal while the program runs and signals
 * it at its progress line. The program copy and the scratch directories are made on first use and
 * removed by static destructors at exit. Other helpers poll directories and /proc to follow a
 * running program.
 */
#include "support/run-program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string slurp(int fd)
{
    // The child wrote through a duplicate of this descriptor and so moved the shared offset to the
    // end; without the rewind nothing would be read.
    lseek(fd, 0, SEEK_SET);
    return readToEnd(fd);
}

struct ScratchRoot {
    std::filesystem::path path;
    ~ScratchRoot()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ignored);
        }
    }
};

ScratchRoot scratchRoot;

}  // namespace

bool userCanReach(int user, const std::string& path)
{
    const pid_t child = fork();
    if (child == 0) {
        // The change of identity stays in this child. Groups go first, since after setuid the
        // process may no longer change them.
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(user)) != 0 ||
            setuid(static_cast<uid_t>(user)) != 0) {
            _exit(2);
        }
        // _exit skips static destructors, which in this child would delete the parent's scratch
        // directories.
        _exit(access(path.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int wstatus = 0;
    return child > 0 && waitpid(child, &wstatus, 0) == child && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

namespace {

// A copy of the program in a fresh directory that anyone may enter, made
// once and removed at exit. The build tree may lie where only its owner can
// reach it (a checkout in root's home, mode 0700): a run as another user
// starts this copy instead.
struct ProgramCopy {
    ScratchRoot directory;
    std::string program;
    bool made = false;
};

ProgramCopy programCopy;

const std::string& programAnyUserCanRun()
{
    if (!programCopy.made) {
        // Set before the attempt, so a failed copy is not tried again and later calls return the
        // empty string too.
        programCopy.made = true;
        std::string pattern = (std::filesystem::temp_directory_path() / "juliaset-program-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            programCopy.directory.path = pattern;
            const std::filesystem::path copy = programCopy.directory.path / "juliaset";
            std::error_code error;
            std::filesystem::copy_file(JULIASET_BINARY, copy, error);
            // mkdtemp makes the directory with mode 0700, which would keep other users out.
            if (!error && chmod(pattern.c_str(), 0755) == 0 && chmod(copy.c_str(), 0755) == 0) {
                programCopy.program = copy.string();
            }
        }
    }
    return programCopy.program;
}

}  // namespace

std::string programForUser(int user)
{
    const std::string& program = programAnyUserCanRun();
    // An empty string stands both for a copy that could not be made and for one the user cannot
    // reach.
    return !program.empty() && userCanReach(user, program) ? program : std::string();
}

namespace {

// The emulator that runs the program in a cross-build, as words, or none.
std::vector<std::string> emulatorWords()
{
    std::vector<std::string> words;
#if defined(JULIASET_EMULATOR)
    std::istringstream line(JULIASET_EMULATOR);
    for (std::string word; line >> word;) {
        words.push_back(word);
    }
#endif
    return words;
}

// Starts the program with standard output to outFd and standard error to errFd.
pid_t start(const std::vector<std::string>& arguments, int outFd, int errFd, const RunOptions& options)
{
    // Chosen before the fork, so that the parent makes and remembers the copy; made in the child,
    // it would be unknown to the parent.
    std::string program = options.user >= 0 ? programAnyUserCanRun() : std::string(JULIASET_BINARY);
    const pid_t child = fork();
    if (child == 0) {
        if (!options.standardOutput.empty()) {
            // Opened before the chdir below, so a relative path counts from the test's own working
            // directory.
            outFd = open(options.standardOutput.c_str(),
                         O_WRONLY | O_CREAT | (options.appendStandardOutput ? O_APPEND : O_TRUNC), 0644);
        }
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        // Reads of standard input meet end of file at once and take nothing from the test's own
        // input.
        const int nullInput = open("/dev/null", O_RDONLY);
        dup2(nullInput, STDIN_FILENO);
        if (options.addressSpaceLimit != 0) {
            const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (options.fileSizeLimit != 0) {
            const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.stackLimit != 0) {
            const rlimit limit{options.stackLimit, options.stackLimit};
            setrlimit(RLIMIT_STACK, &limit);
        }
        // Ignored signals stay ignored across exec, whereas handlers would be reset.
        for (const int signal : options.ignoredSignals) {
            ::signal(signal, SIG_IGN);
        }
        for (const auto& [ours, theirs] : options.descriptors) {
            dup2(ours, theirs);
        }
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
            // Status 126 marks a set-up step that failed, 127 at the end an exec that failed.
            _exit(126);
        }
        // Runs ended by a signal such as SIGQUIT or SIGSEGV leave no core file.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (!options.controlGroup.empty()) {
            const int procs = open((options.controlGroup + "/cgroup.procs").c_str(), O_WRONLY);
            // Writing 0 to cgroup.procs moves the writing process itself. This comes before the
            // change of user, who may lack the right to do it.
            if (procs < 0 || write(procs, "0", 1) != 1) {
                _exit(126);
            }
            close(procs);
        }
        if (options.user >= 0) {
            if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.user)) != 0 ||
                setuid(static_cast<uid_t>(options.user)) != 0) {
                _exit(126);
            }
        }
        // Closed after the last open above, because open takes the lowest free number and could
        // otherwise fill a descriptor meant to be closed.
        for (const int fd : options.closedDescriptors) {
            close(fd);
        }
        std::vector<std::string> words = emulatorWords();
        words.push_back(program);
        words.insert(words.end(), arguments.begin(), arguments.end());
        // The pointers lead into the strings of words, so they are collected after the last
        // insertion, which could move them.
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

void wait(pid_t child, ProgramResult& result)
{
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.signal = WTERMSIG(wstatus);
    }
}

int temporaryFd()
{
    char pattern[] = "/tmp/juliaset-output-XXXXXX";
    const int fd = mkstemp(pattern);
    // The unlinked file lives on until its last descriptor is closed, so nothing is left to clean
    // up.
    unlink(pattern);
    return fd;
}

}  // namespace

RunningProgram startJuliaset(const std::vector<std::string>& arguments, const RunOptions& options)
{
    RunningProgram program;
    // The -1 tells finishJuliaset that standard output went to the caller's file and is not to be
    // collected.
    program.outFd = options.standardOutput.empty() ? temporaryFd() : -1;
    program.errFd = temporaryFd();
    program.pid = start(arguments, program.outFd, program.errFd, options);
    return program;
}

ProgramResult finishJuliaset(RunningProgram& program)
{
    ProgramResult result;
    // Waiting first makes the files complete, and unlike a pipe they cannot fill up and block the
    // program meanwhile.
    wait(program.pid, result);
    if (program.outFd >= 0) {
        result.out = slurp(program.outFd);
        close(program.outFd);
    }
    result.err = slurp(program.errFd);
    close(program.errFd);
    program = RunningProgram{};
    return result;
}

ProgramResult runJuliaset(const std::vector<std::string>& arguments, const RunOptions& options)
{
    RunningProgram program = startJuliaset(arguments, options);
    return finishJuliaset(program);
}

ProgramResult runJuliasetOnTerminal(const std::vector<std::string>& arguments, int interruptingSignal)
{
    ProgramResult result;
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return result;
    }
    const int fileFd = temporaryFd();
    const pid_t child = start(arguments, fileFd, slave, RunOptions{});
    // While the parent held this side too, the read below would never report the end.
    close(slave);
    // Read until the last holder of the terminal's other side is gone. A
    // program that draws no line within a minute is killed, so that a line
    // that never comes fails the test rather than holding it for as long as
    // the view takes.
    std::string received;
    char buffer[4096];
    ssize_t got = 1;
    bool sent = false;
    while (got > 0) {
        pollfd terminal{.fd = master, .events = POLLIN, .revents = 0};
        if (!sent && poll(&terminal, 1, 60000) == 0) {
            kill(child, SIGKILL);
            sent = true;
        }
        got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            received.append(buffer, static_cast<size_t>(got));
        }
        // The whole text is searched, because one read may end in the middle of the phrase.
        if (!sent && received.find("% of points done") != std::string::npos) {
            kill(child, interruptingSignal);
            sent = true;
        }
    }
    close(master);
    wait(child, result);
    result.err = received;
    result.out = slurp(fileFd);
    close(fileFd);
    return result;
}

std::string makeScratchDirectory()
{
    if (scratchRoot.path.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "juliaset-test-XXXXXX").string();
        scratchRoot.path = mkdtemp(pattern.data());
    }
    static int counter = 0;
    // Numbered from 1 under one root, so each call in a process gets a directory of its own.
    const std::filesystem::path directory = scratchRoot.path / std::to_string(++counter);
    std::filesystem::create_directory(directory);
    return directory.string();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string, which hasEnded relies on.
    text << in.rdbuf();
    return text.str();
}

std::string readToEnd(int fd)
{
    std::string text;
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

bool fileExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

std::vector<std::string> directoryNames(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting lets results be compared with a list.
    std::sort(names.begin(), names.end());
    return names;
}

bool waitForTemporaryFile(const std::string& directory)
{
    // 6000 rounds of 10 ms wait for about a minute.
    for (int i = 0; i < 6000; ++i) {
        for (const std::string& name : directoryNames(directory)) {
            // Searching backwards from position 0 can match just at the start, which makes this a
            // prefix test.
            if (name.rfind(".juliaset-", 0) == 0) {
                return true;
            }
        }
        usleep(10000);
    }
    return false;
}

bool hasEnded(int pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The state letter stands two places after the name's closing parenthesis: in "812 (juliaset)
    // S 1" that is index 13, the state index 15. The last parenthesis is taken, as the name may
    // contain one. No stat file means the process is gone, and a zombie (Z) has ended but not been
    // waited for.
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
           stat[close + 2] == 'X';
}

bool signalUntilItEnds(int pid, int signal)
{
    // An emulator may lose a signal that comes while the program holds its
    // signals back, around its temporary file's creation: there the program
    // is given a moment to pass that point first.
    if (programIsEmulated) {
        usleep(300000);
    }
    // Each attempt sends the signal again and then looks ten times, 10 ms apart, so 600 attempts
    // take about a minute.
    for (int attempt = 0; attempt < 600; ++attempt) {
        // EINVAL means the number is not a valid signal, so repeating is pointless; a process
        // already gone is left to hasEnded.
        if (kill(pid, signal) != 0 && errno == EINVAL) {
            return false;
        }
        for (int i = 0; i < 10; ++i) {
            if (hasEnded(pid)) {
                return true;
            }
            usleep(10000);
        }
    }
    return true;
}
