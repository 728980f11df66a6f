#include "memory/allocation-failure.h"

#include <cstdlib>
#include <new>

namespace {

// Enough for a few exception objects and the unwinding's own needs.
constexpr size_t reserveBytes = size_t{64} << 10;

void* reserve = nullptr;

// Called by operator new when the system has no memory for it. The first
// time it gives the reserve back and fails the allocation, so that the
// exception that reports it finds memory; the reserve is not used to satisfy
// the allocation itself, which would leave the next failure without it.
void giveBackReserve()
{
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
    if (reserve == nullptr) {
        return false;
    }
    std::set_new_handler(giveBackReserve);
    return true;
}

bool allocationFailureReserveHeld()
{
    return reserve != nullptr;
}
