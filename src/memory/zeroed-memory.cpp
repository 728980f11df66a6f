#include "memory/zeroed-memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

constexpr size_t hugePage = size_t{2} << 20;

size_t pageSize()
{
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// The block's length as mapped: whole huge pages for large blocks, whole
// pages for small ones, and at least one page.
size_t mappedLength(size_t bytes)
{
    const size_t unit = bytes >= hugePage ? hugePage : pageSize();
    const size_t length = (bytes + unit - 1) / unit * unit;
    return length > 0 ? length : unit;
}

}  // namespace

void* mapZeroedMemory(size_t bytes)
{
    const size_t length = mappedLength(bytes);
    if (length < bytes) {
        return nullptr;  // the rounding overflowed
    }
    if (length < hugePage) {
        void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    }
    // Huge pages need an aligned start: map one huge page more, and give the
    // unaligned head and the rest of the tail back.
    void* reserved = mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) {
        return nullptr;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(reserved);
    const uintptr_t aligned = (start + hugePage - 1) / hugePage * hugePage;
    if (aligned > start) {
        munmap(reserved, aligned - start);
    }
    const size_t tail = hugePage - (aligned - start);
    if (tail > 0) {
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    }
    void* block = reinterpret_cast<void*>(aligned);
    // Only a hint: without transparent huge pages the block works the same.
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

void unmapZeroedMemory(void* block, size_t bytes)
{
    if (block != nullptr) {
        munmap(block, mappedLength(bytes));
    }
}

void populateZeroedRange(void* block, size_t bytes, size_t from, size_t to)
{
    const size_t page = pageSize();
    const size_t length = mappedLength(bytes);
    const size_t start = from / page * page;
    const size_t end = to >= bytes ? length : (to + page - 1) / page * page;
    if (start >= end) {
        return;
    }
    unsigned char* const first = static_cast<unsigned char*>(block) + start;
    // The pages given memory now are base pages; the rest keeps the huge-page
    // hint, so that reading it before any write maps the shared zero page in
    // few faults. A huge page has to come from a free 2 MiB block, and on a
    // virtual machine that hands free memory back to its host those blocks are
    // the ones it has handed back: clearing one then waits for the host to
    // give all of it memory again (free page reporting), so the time huge
    // pages take varies widely, while base pages take a steady time. Only a
    // hint too: where it fails, the pages work the same.
    madvise(first, end - start, MADV_NOHUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    if (madvise(first, end - start, MADV_POPULATE_WRITE) == 0) {
        return;
    }
#endif
    // Older kernels: one write per page. The block is still zero, so writing
    // a zero changes nothing.
    volatile unsigned char* bytesOf = first;
    for (size_t offset = 0; offset < end - start; offset += page) {
        bytesOf[offset] = 0;
    }
}
