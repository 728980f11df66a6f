// The engine around the kernels: the view's coordinates, the points that are
// exact mirrors of others, the working memory, and the copies of mirrored
// counts after the kernel has run.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "escape/certificate/interiors.h"
#include "escape/certificate/proof/proof.h"
#include "escape/certificate/search/real-axis.h"
#include "escape/certificate/search/search.h"
#include "escape/escape.h"

namespace {

uint64_t bitsOf(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// mirror[i] = j when coordinate j is bitwise the negative of coordinate i and
// i is in turn the first such index for j, or -1. The pairing is checked on the
// computed coordinates themselves; nothing assumes the grid is symmetric.
void findMirrors(const double* coordinates, int32_t size, int32_t* mirror)
{
    std::fill(mirror, mirror + size, -1);
    for (int32_t i = 1; i < size; ++i) {
        if (!(coordinates[i] >= coordinates[i - 1])) {
            return;  // NaNs, or no order to search in: no pairs
        }
    }
    const auto firstWithBits = [&](double x) -> int32_t {
        const double* it = std::lower_bound(coordinates, coordinates + size, x);
        for (; it != coordinates + size && *it == x; ++it) {
            if (bitsOf(*it) == bitsOf(x)) {
                return static_cast<int32_t>(it - coordinates);
            }
        }
        return -1;
    };
    for (int32_t i = 0; i < size; ++i) {
        const int32_t j = firstWithBits(-coordinates[i]);
        if (j >= 0 && firstWithBits(-coordinates[j]) == i) {
            mirror[i] = j;
        }
    }
}

// Carves arrays out of one block, each on a cache line of its own. Run once
// with no block to measure it.
// The alignment of every piece of the engine's memory.
constexpr size_t carverAlignment = 64;

struct Carver {
    unsigned char* block;
    size_t used;

    template <typename T>
    T* take(size_t count)
    {
        const size_t at = (used + carverAlignment - 1) / carverAlignment * carverAlignment;
        used = at + count * sizeof(T);
        return block == nullptr ? nullptr : reinterpret_cast<T*>(block + at);
    }
};

void carve(EscapeMemory& memory, Carver& carver)
{
    const size_t side = static_cast<size_t>(memory.size);
    const size_t tileEntries = side * escapeTileRows;
    const size_t pointEntries = tileEntries + escapePointSlack;
    memory.xs = carver.take<double>(side);
    memory.ys = carver.take<double>(side);
    memory.mirrorA = carver.take<int32_t>(side);
    memory.mirrorB = carver.take<int32_t>(side);
    memory.copyColumns = carver.take<int32_t>(side);
    EscapeWorkspace& work = memory.work;
    work.queueCell = carver.take<int64_t>(tileEntries);
    work.queueK = carver.take<int64_t>(pointEntries);
    work.queueX = carver.take<double>(pointEntries);
    work.queueY = carver.take<double>(pointEntries);
    work.pointX = carver.take<double>(pointEntries);
    work.pointY = carver.take<double>(pointEntries);
    work.pointCell = carver.take<int64_t>(pointEntries);
    work.escapes = carver.take<int64_t>(pointEntries);
    memory.interiors = carver.take<CertifiedInteriors>(1);
}

}  // namespace

namespace {

// The smallest fl(v * v) over the coordinates of one axis of a view, or NaN
// when a coordinate is NaN.
double smallestSquare(int32_t size, double step, double origin)
{
    double smallest = std::numeric_limits<double>::infinity();
    for (int32_t i = 0; i < size && smallest == smallest; ++i) {
        const double v = viewCoordinate(i, step, origin);
        const double square = v * v;
        smallest = square < smallest || square != square ? square : smallest;
    }
    return smallest;
}

}  // namespace

// The test of line b's points is fl(fl(x * x) + fl(y * y)) > 4. Rounding is
// monotone, so when it holds with the smallest fl(x * x) of the view it holds
// for every x. A NaN anywhere makes the smallest square NaN, and then no line
// is left out (a NaN start never escapes).
LineRange linesWithCounts(const EscapeView& view)
{
    assert(view.size >= 1);
    const ViewGeometry geometry = viewGeometry(view);
    const double smallestSquareX = smallestSquare(view.size, geometry.step, geometry.left);
    LineRange lines{0, 0};
    bool found = false;
    for (int32_t b = 0; b < view.size; ++b) {
        const double y = viewCoordinate(b, geometry.step, geometry.top);
        if (!(smallestSquareX + y * y > 4.0)) {
            lines.first = found ? lines.first : b;
            lines.end = b + 1;
            found = true;
        }
    }
    return lines;
}

size_t escapeMemoryBytes(int32_t size)
{
    assert(size >= 0);
    EscapeMemory memory;
    memory.size = size;
    Carver measure{nullptr, 0};
    carve(memory, measure);
    // Room to start the carving at an aligned address.
    return measure.used + carverAlignment - 1;
}

int createEscapeMemory(EscapeMemory& memory, int32_t size)
{
    assert(size >= 0);
    memory = EscapeMemory{};
    memory.size = size;
    // Zeroed as a whole: the point arrays are read past their last live point
    // and must hold harmless values there. The carver aligns its pieces to 64
    // bytes from where it starts, which is aligned to 64 here: new[] itself
    // promises only 16, and the certificates' vector code loads its working
    // memory with aligned 64-byte loads.
    memory.block.reset(new (std::nothrow) unsigned char[escapeMemoryBytes(size)]());
    if (memory.block == nullptr) {
        memory = EscapeMemory{};
        return 0;
    }
    const auto start = reinterpret_cast<uintptr_t>(memory.block.get());
    Carver carver{memory.block.get() + (carverAlignment - start % carverAlignment) % carverAlignment, 0};
    carve(memory, carver);
    assert(reinterpret_cast<uintptr_t>(memory.interiors) % alignof(CertifiedInteriors) == 0);
    memory.interiors = new (memory.interiors) CertifiedInteriors;
    return 1;
}

namespace {

// The start coordinates of the view's rows and columns.
void placePoints(EscapeMemory& memory, const EscapeView& view, const ViewGeometry& geometry)
{
    for (int32_t i = 0; i < view.size; ++i) {
        memory.xs[i] = viewCoordinate(i, geometry.step, geometry.left);
        memory.ys[i] = viewCoordinate(i, geometry.step, geometry.top);
    }
}

// Pairs the points with their exact negatives, and returns how many points
// are copies of another.
//
// count(z) = count(-z) exactly: negation is exact, and (-x)(-x), (-y)(-y)
// and (-y)(-x) are bitwise the values for z, so both orbits agree from the
// first iterate on. The pairing of each axis has no fixed point (-x never has
// the bits of x), so the points with a mirror on both axes fall into pairs,
// and one of each pair is a copy.
int64_t pairMirrors(EscapeMemory& memory)
{
    const int32_t size = memory.size;
    findMirrors(memory.xs, size, memory.mirrorA);
    findMirrors(memory.ys, size, memory.mirrorB);
    const auto paired = [size](const int32_t* mirror) {
        return static_cast<int64_t>(std::count_if(mirror, mirror + size, [](int32_t m) { return m >= 0; }));
    };
    return paired(memory.mirrorA) * paired(memory.mirrorB) / 2;
}

// Fills in the counts of the copies from their sources. A copy's source is
// never a copy itself, so any order will do: this one follows the lines in
// memory, and visits only the lines that have copies: line b takes its
// entries from line mirrorB[b], read backwards where the view is centred on 0.
template <typename Count>
void copyMirroredCounts(const EscapeMemory& memory, Count* lines)
{
    const size_t side = static_cast<size_t>(memory.size);
    const int32_t* const mirrorA = memory.mirrorA;
    const int32_t* const mirrorB = memory.mirrorB;
    int32_t* const copyColumns = memory.copyColumns;
    int32_t columns = 0;
    for (int32_t a = 0; a < memory.size; ++a) {
        copyColumns[columns] = a;
        columns += mirrorA[a] >= 0;
    }
    for (int32_t b = 0; b < memory.size; ++b) {
        assert(mirrorB[b] != b);
        if (mirrorB[b] < 0 || mirrorB[b] > b) {
            continue;
        }
        const Count* const source = lines + static_cast<size_t>(mirrorB[b]) * side;
        Count* const entries = lines + static_cast<size_t>(b) * side;
        for (int32_t i = 0; i < columns; ++i) {
            const int32_t a = copyColumns[i];
            entries[a] = source[mirrorA[a]];
        }
    }
}

}  // namespace

Statistics computeEscapeLines(const EscapeKernel& kernel, const EscapeView& view, EscapeMemory& memory,
                              const CountLines& lines, const ProgressHook* progress, const EscapeOptions& options)
{
    assert(view.size >= 1 && memory.size == view.size);
    assert((lines.countBytes == 4 || (lines.countBytes == 2 && view.limit <= 65536)) && lines.first != nullptr);
    // The long phase asks the discs only where orbits can run long; the first
    // phase asks them in every view, and may find its own in views of a small
    // limit, where an attempt is cheap.
    const bool useCertificates = options.useCertificates && view.limit >= certificatesFromLimit;
    if (options.useCertificates) {
        startCertifiedInteriors(*memory.interiors, view.cReal, view.cImag, view.limit, options.verifyCertificates);
    }
    const ViewGeometry geometry = viewGeometry(view);
    placePoints(memory, view, geometry);
    if (useCertificates) {
        certifyRealAxis(*memory.interiors);
        certifyRotationDomains(*memory.interiors, memory.xs, memory.ys, view.size, options.rotationDiscsWithinBudget);
    }
    const int64_t copies = options.useMirror ? pairMirrors(memory) : 0;
    const int64_t side = view.size;
    const EscapeJob job{
        .cReal = view.cReal,
        .cImag = view.cImag,
        .size = view.size,
        .limit = view.limit,
        .xs = memory.xs,
        .ys = memory.ys,
        .mirrorA = options.useMirror ? memory.mirrorA : nullptr,
        .mirrorB = options.useMirror ? memory.mirrorB : nullptr,
        .pointsTotal = side * side - copies,
        .lines = lines,
        .progress = progress,
        .work = memory.work,
        .interiors = useCertificates ? memory.interiors : nullptr,
        .firstPhaseDiscs = options.useCertificates ? memory.interiors : nullptr,
        .smallestSquareX = smallestSquare(view.size, geometry.step, geometry.left),
    };
    const Statistics statistics = kernel.run(job);
    if (copies > 0) {
        if (lines.countBytes == 2) {
            copyMirroredCounts(memory, static_cast<uint16_t*>(lines.first));
        } else {
            copyMirroredCounts(memory, static_cast<int32_t*>(lines.first));
        }
    }
    return statistics;
}
