#include "file/interruption.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <unistd.h>

namespace {

// The signals that come from outside the process and end it by default. The
// real-time signals, whose default is to end it too, are added at run time:
// their numbers are known only then.
constexpr int fromOutside[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The signals a fault raises in the process itself. They may come while the
// stack is exhausted, so their handler runs on a stack of its own.
constexpr int faults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// The alternate stack: static, so that a run with a small stack limit needs
// none of its own for it. Large enough for the handler and the signal frame
// with the widest vector registers the machine saves.
alignas(64) char alternateStack[64 * 1024];

// Read by the handler, so written only with the signals held (the path) or
// as single sig_atomic_t values.
char temporaryPath[PATH_MAX];
volatile std::sig_atomic_t haveTemporary = 0;
const volatile std::sig_atomic_t* volatile progressShown = nullptr;
volatile std::sig_atomic_t progressFd = -1;
volatile std::sig_atomic_t pictureInPlace = 0;

bool isFault(int signal)
{
    for (const int fault : faults) {
        if (signal == fault) {
            return true;
        }
    }
    return false;
}

// Only async-signal-safe calls: unlink, write, sigaction, sigprocmask, raise.
void interrupted(int signal)
{
    const int savedErrno = errno;
    if (pictureInPlace != 0 && !isFault(signal)) {
        // The run's work is done: the signal ends nothing that is not
        // already complete.
        return;
    }
    if (haveTemporary != 0) {
        unlink(temporaryPath);
        haveTemporary = 0;
    }
    if (progressShown != nullptr && *progressShown != 0) {
        static const char erase[] = "\r\033[K";
        const ssize_t ignored = write(progressFd, erase, sizeof erase - 1);
        static_cast<void>(ignored);
    }
    // End by the same signal: restore its default action, and let it through
    // once this handler returns. A fault that returned instead would only
    // fault again, now with the default action.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    errno = savedErrno;
}

sigset_t handledSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : fromOutside) {
        sigaddset(&set, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&set, signal);
    }
    for (const int signal : faults) {
        sigaddset(&set, signal);
    }
    return set;
}

// Installs the handler for the signal unless the caller ignores it. A fault
// cannot be ignored: a real one ends the process whatever the disposition,
// so its handler is installed in every case, and the temporary file goes
// with it.
void handle(int signal, const struct sigaction& action)
{
    struct sigaction before {};
    if (isFault(signal) || (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)) {
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

void installInterruptionHandlers()
{
    // A process that installs the handlers starts with no picture in place,
    // even a child forked after its parent committed one.
    pictureInPlace = 0;
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = interrupted;
    action.sa_flags = SA_ONSTACK;
    // While one handler runs, every other handled signal waits.
    action.sa_mask = handledSet();
    for (const int signal : fromOutside) {
        handle(signal, action);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        handle(signal, action);
    }
    for (const int signal : faults) {
        handle(signal, action);
    }

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void removeOnInterruption(const char* path)
{
    haveTemporary = 0;
    if (path != nullptr && std::strlen(path) < sizeof temporaryPath) {
        std::strcpy(temporaryPath, path);
        haveTemporary = 1;
    }
}

void pictureIsInPlace()
{
    pictureInPlace = 1;
}

void eraseOnInterruption(const volatile std::sig_atomic_t* shown, int fd)
{
    progressShown = nullptr;
    progressFd = fd;
    progressShown = shown;
}

InterruptionsHeld::InterruptionsHeld()
{
    const sigset_t set = handledSet();
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

InterruptionsHeld::~InterruptionsHeld()
{
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}
