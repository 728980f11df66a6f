// What a run undoes when a signal interrupts it: SIGINT, SIGTERM, SIGHUP and
// SIGPIPE remove the temporary picture file and erase a progress line on the
// terminal, and then end the process by the same signal, so its exit status
// still says what happened. SIGXFSZ is ignored: a write beyond the file size
// limit then fails with EFBIG and takes the ordinary error path.
#pragma once

#include <csignal>

// Installs the handlers; called once, early in main.
void installInterruptionHandlers();

// The temporary file a signal removes (the path is copied), or none when
// nullptr. Call it with the signals held, so that a file and its registration
// come and go together.
void removeOnInterruption(const char* path);

// The progress line a signal erases while *shown is set, drawn on the file
// descriptor fd, or none when shown is nullptr.
void eraseOnInterruption(const volatile std::sig_atomic_t* shown, int fd);

// Holds back the interrupting signals while it lives; one that arrives
// meanwhile is handled when it ends.
class InterruptionsHeld {
public:
    InterruptionsHeld();
    ~InterruptionsHeld();
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

private:
    sigset_t previous_;
};
