#include "memory/allocation-failure.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Enough for a few exception objects and the unwinding's own needs, and
// small enough to be had where little else can.
constexpr size_t reserveBytes = size_t{16} << 10;

void* reserve = nullptr;

const char noMemory[] = "Error: can't allocate memory\n";

// Called by operator new when the system has no memory for it. The first
// time it gives the reserve back and fails the allocation, so that the
// exception that reports it finds memory; the reserve is not used to satisfy
// the allocation itself, which would leave the next failure without it.
// Without a reserve (not even that could be had at the start) the exception
// could not be made, and the library would abort: the run ends here instead,
// with the usual line. That is only so at the very start, before the run has
// made anything it would have to remove.
void giveBackReserve()
{
    if (reserve == nullptr) {
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, noMemory, std::strlen(noMemory));
        _exit(1);
    }
    std::free(reserve);
    reserve = nullptr;
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

}  // namespace

bool keepRoomToReportAllocationFailures()
{
    if (reserve == nullptr) {
        reserve = std::malloc(reserveBytes);
    }
    std::set_new_handler(giveBackReserve);
    return reserve != nullptr;
}

bool allocationFailureReserveHeld()
{
    return reserve != nullptr;
}
