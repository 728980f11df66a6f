#include "interruption.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <unistd.h>

namespace {

constexpr int interrupting[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Read by the handler, so written only with the signals held (the path) or
// as single sig_atomic_t values.
char temporaryPath[PATH_MAX];
volatile std::sig_atomic_t haveTemporary = 0;
const volatile std::sig_atomic_t* volatile progressShown = nullptr;
volatile std::sig_atomic_t progressFd = -1;

// Only async-signal-safe calls: unlink, write, sigaction, sigprocmask, raise.
void interrupted(int signal)
{
    const int savedErrno = errno;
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
    // once this handler returns.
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

sigset_t interruptingSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : interrupting) {
        sigaddset(&set, signal);
    }
    return set;
}

}  // namespace

void installInterruptionHandlers()
{
    struct sigaction action {};
    action.sa_handler = interrupted;
    // While one handler runs, the other interrupting signals wait.
    action.sa_mask = interruptingSet();
    for (const int signal : interrupting) {
        struct sigaction before {};
        sigaction(signal, nullptr, &before);
        // A signal the caller chose to ignore (nohup, a shell's background
        // job) stays ignored.
        if (before.sa_handler != SIG_IGN) {
            sigaction(signal, &action, nullptr);
        }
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

void eraseOnInterruption(const volatile std::sig_atomic_t* shown, int fd)
{
    progressShown = nullptr;
    progressFd = fd;
    progressShown = shown;
}

InterruptionsHeld::InterruptionsHeld()
{
    const sigset_t set = interruptingSet();
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

InterruptionsHeld::~InterruptionsHeld()
{
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}
