// What keeps a failed allocation an ordinary failure. When the process is
// close to its address-space limit, the C++ library cannot report a failed
// allocation at all: the exception that says so needs memory of its own, and
// without it the library ends the process (std::terminate, SIGABRT), even
// inside new (std::nothrow), which works by catching that exception. A
// reserve taken at the start and given back at the first failure lets the
// exception be made: new (std::nothrow) then returns nullptr, and any other
// allocation throws std::bad_alloc, which the run reports as a failure.
#pragma once

// Takes the reserve and installs the handler that gives it back; called once,
// early in main. Returns false when not even the reserve can be had: the
// first failed allocation then ends the process with the usual memory line
// and status 1.
bool keepRoomToReportAllocationFailures();

// Whether the reserve is still held: no allocation has failed since it was
// taken.
bool allocationFailureReserveHeld();
