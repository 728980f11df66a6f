#include "run/run-memory.h"

#include "escape/escape.h"
#include "file/bmp.h"
#include "memory/memory-limit.h"
#include "picture/matrix.h"
#include "run/compute-matrix.h"

namespace {

// The file buffer holds about 1 MiB of rows, and never fewer than one group
// of rows (see createBmpWriteBuffer): at most this much.
uint64_t writeBufferBound(int32_t size)
{
    const uint64_t rowSize = 4 * ((3 * static_cast<uint64_t>(size) + 3) / 4);
    return (uint64_t{1} << 20) + static_cast<uint64_t>(bmpRowGroup) * rowSize;
}

// What the process takes on the way besides its buffers: the stack (the
// certificates' frames are tens of KiB), the C library's buffers and the
// system's own records of the process, and the page tables of the buffers,
// 8 bytes a page of 4 KiB, which the memory controller counts too.
constexpr uint64_t fixedMargin = uint64_t{2} << 20;

uint64_t pageTablesOf(uint64_t bytes)
{
    return bytes / 512 + 4096;
}

}  // namespace

uint64_t runMemoryTouched(const RunParameters& parameters, const ColorMode& mode)
{
    const int32_t size = parameters.size > 0 ? parameters.size : 0;
    const LineRange lines = countingLinesOf(parameters);
    const int32_t countBytes = countBytesFor(mode);
    uint64_t buffers = matrixLineBytes(size, countBytes, lines.first, lines.end);
    buffers += static_cast<uint64_t>(size) * sizeof(int32_t*);  // the rowTable
    buffers += size >= 1 ? escapeMemoryBytes(size) : 0;
    buffers += writeBufferBound(size) + sizeof(ColourTable);
    // The lines without memory are read when the picture is coloured: their
    // pages then map the shared zero page, which takes page tables too.
    const uint64_t mapped = buffers + matrixBytes(size, countBytes);
    return buffers + pageTablesOf(mapped) + fixedMargin;
}

bool runMemoryFits(const RunParameters& parameters, const ColorMode& mode, uint64_t left)
{
    return runMemoryTouched(parameters, mode) <= left;
}

bool runMemoryFitsUnderLimit(const RunParameters& parameters, const ColorMode& mode)
{
    return runMemoryFits(parameters, mode, memoryLeftUnderLimit());
}
