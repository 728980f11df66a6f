// What a run undoes when a signal ends it: every signal whose default action
// ends the process removes the temporary picture file and erases a progress
// line on the terminal, and then ends the process by the same signal, so its
// exit status still says what happened. The faults (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT from a failed assertion, SIGTRAP, SIGSYS) are handled on an
// alternate stack, so that a run whose stack is exhausted still cleans up.
// SIGXFSZ is ignored: a write beyond the file size limit then fails with EFBIG
// and takes the ordinary error path. A signal from outside that the caller
// ignores (nohup, a shell's background job) stays ignored; the faults are
// handled whatever the caller's disposition, as a real fault cannot be
// ignored. Once the picture is in place, a signal from outside no longer
// ends the run: its work is complete, and it ends as it would have.
#pragma once

#include <csignal>

// Installs the handlers and the alternate stack; called once, early in main.
void installInterruptionHandlers();

// The temporary file a signal removes (the path is copied), or none when
// nullptr. Call it with the signals held, so that a file and its registration
// come and go together.
void removeOnInterruption(const char* path);

// The picture is complete in its place: from now on a signal from outside,
// and one held back until now, is let go without ending the run. Call it
// with the signals held, right after the picture took its place.
void pictureIsInPlace();

// The progress line a signal erases while *shown is set, drawn on the file
// descriptor fd, or none when shown is nullptr.
void eraseOnInterruption(const volatile std::sig_atomic_t* shown, int fd);

// Holds back every handled signal while it lives; one that arrives meanwhile
// is handled when it ends. The fault signals are held too, as another process
// may send them: the regions held are a few system calls, which cannot fault.
class InterruptionsHeld {
public:
    InterruptionsHeld();
    ~InterruptionsHeld();
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

private:
    sigset_t previous_;
};
