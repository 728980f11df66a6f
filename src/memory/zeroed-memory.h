// Large blocks of zeroed memory straight from the system: anonymous mappings,
// so that no byte is cleared by the program and releasing is quick. The parts
// that are only read stay on transparent huge pages where the kernel offers
// them (reading them maps the zero page in few faults); the parts given memory
// ahead of use take base pages (see populateZeroedRange).
#pragma once

#include <cstddef>

// Maps at least bytes of zeroed memory, aligned for huge pages. Returns
// nullptr when the memory cannot be had.
void* mapZeroedMemory(size_t bytes);

// Releases a block that mapZeroedMemory gave for the same bytes.
void unmapZeroedMemory(void* block, size_t bytes);

// Touches the pages that hold bytes [from, to) of the block now, on base
// pages, so that the faults that give them real memory are not paid later, in
// a timed part of the run. The other pages get memory when they are first
// written; read before that, they read as zero without taking any.
void populateZeroedRange(void* block, size_t bytes, size_t from, size_t to);

// The deleter of a block held by a unique_ptr.
struct ZeroedMemoryRelease {
    size_t bytes = 0;
    void operator()(void* block) const { unmapZeroedMemory(block, bytes); }
};
