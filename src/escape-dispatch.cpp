#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "escape.h"

namespace {

[[maybe_unused]] bool always()
{
    return true;
}

#if defined(__x86_64__)
// __builtin_cpu_supports reads the CPU's feature bits and checks that the
// operating system saves the wide registers.
bool hasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

bool hasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const EscapeKernel kernels[] = {
    {"avx512", hasAvx512, escapeKernelAvx512},
    {"avx2", hasAvx2, escapeKernelAvx2},
    {"sse2", always, escapeKernelSse2},
};
#else
const EscapeKernel kernels[] = {
    {"portable", always, escapeKernelPortable},
};
#endif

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

bool isCopy(const int32_t* mirrorA, const int32_t* mirrorB, int32_t a, int32_t b)
{
    const int32_t ma = mirrorA[a];
    const int32_t mb = mirrorB[b];
    return ma >= 0 && mb >= 0 && (mb < b || (mb == b && ma < a));
}

}  // namespace

const EscapeKernel* escapeKernels(int& count)
{
    count = static_cast<int>(std::size(kernels));
    return kernels;
}

const EscapeKernel* findEscapeKernel(const char* name)
{
    for (const EscapeKernel& kernel : kernels) {
        if (std::strcmp(kernel.name, name) == 0) {
            return &kernel;
        }
    }
    return nullptr;
}

const EscapeKernel& dispatchedKernel()
{
    static const EscapeKernel* const chosen = [] {
        for (const EscapeKernel& kernel : kernels) {
            if (kernel.supported()) {
                return &kernel;
            }
        }
        return &kernels[std::size(kernels) - 1];
    }();
    return *chosen;
}

Statistics computeEscape(const EscapeKernel& kernel, const EscapeView& view, int32_t* const* rowTable,
                         const ProgressHook* progress, bool useMirror)
{
    const int32_t size = view.size;
    const size_t side = static_cast<size_t>(size);
    // O(size) working memory: the coordinates of the rows and columns, their
    // mirror pairing, and the kernel's working space (a tile of rows, its
    // points in the first phase and the queue of those left).
    std::unique_ptr<double[]> xs(new (std::nothrow) double[side]);
    std::unique_ptr<double[]> ys(new (std::nothrow) double[side]);
    std::unique_ptr<int32_t[]> mirrorA(new (std::nothrow) int32_t[side]);
    std::unique_ptr<int32_t[]> mirrorB(new (std::nothrow) int32_t[side]);
    std::unique_ptr<int32_t[]> copyRows(new (std::nothrow) int32_t[side]);
    const size_t tileEntries = side * escapeTileRows;
    const size_t pointEntries = tileEntries + escapePointSlack;
    std::unique_ptr<int32_t[]> tile(new (std::nothrow) int32_t[tileEntries]);
    std::unique_ptr<int32_t[]> queueA(new (std::nothrow) int32_t[tileEntries]);
    std::unique_ptr<int32_t[]> queueB(new (std::nothrow) int32_t[tileEntries]);
    std::unique_ptr<int64_t[]> queueK(new (std::nothrow) int64_t[tileEntries]);
    std::unique_ptr<double[]> queueX(new (std::nothrow) double[tileEntries]);
    std::unique_ptr<double[]> queueY(new (std::nothrow) double[tileEntries]);
    // The point arrays are read a whole group of vectors at a time, past the
    // last live point, so they start out all zero.
    std::unique_ptr<double[]> pointX(new (std::nothrow) double[pointEntries]());
    std::unique_ptr<double[]> pointY(new (std::nothrow) double[pointEntries]());
    std::unique_ptr<int64_t[]> pointCell(new (std::nothrow) int64_t[pointEntries]());
    std::unique_ptr<int64_t[]> escapes(new (std::nothrow) int64_t[pointEntries]);
    if (!xs || !ys || !mirrorA || !mirrorB || !copyRows || !tile || !queueA || !queueB || !queueK || !queueX || !queueY ||
        !pointX || !pointY || !pointCell || !escapes) {
        return computeEscapeReference(view, rowTable);
    }
    // The same operations as the plain loop: index to double, times step,
    // plus left or top.
    const double step = 2.0 / size;
    const double left = view.xOffset - 1.0;
    const double top = view.yOffset - 1.0;
    for (int32_t i = 0; i < size; ++i) {
        xs[i] = static_cast<double>(i) * step + left;
        ys[i] = static_cast<double>(i) * step + top;
    }

    // count(z) = count(-z) exactly: negation is exact, and (-x)(-x), (-y)(-y)
    // and (-y)(-x) are bitwise the values for z, so both orbits agree from the
    // first iterate on.
    // The pairing of each axis has no fixed point (-x never has the bits of
    // x), so the points with a mirror on both axes fall into pairs, and one of
    // each pair is a copy.
    int64_t copies = 0;
    if (useMirror) {
        findMirrors(xs.get(), size, mirrorA.get());
        findMirrors(ys.get(), size, mirrorB.get());
        const int64_t pairedA = std::count_if(mirrorA.get(), mirrorA.get() + size, [](int32_t m) { return m >= 0; });
        const int64_t pairedB = std::count_if(mirrorB.get(), mirrorB.get() + size, [](int32_t m) { return m >= 0; });
        copies = pairedA * pairedB / 2;
    }

    const EscapeJob job{view.cReal,
                        view.cImag,
                        size,
                        view.limit,
                        xs.get(),
                        ys.get(),
                        useMirror ? mirrorA.get() : nullptr,
                        useMirror ? mirrorB.get() : nullptr,
                        static_cast<int64_t>(side) * static_cast<int64_t>(side) - copies,
                        rowTable,
                        progress,
                        tile.get(),
                        queueA.get(),
                        queueB.get(),
                        queueK.get(),
                        queueX.get(),
                        queueY.get(),
                        pointX.get(),
                        pointY.get(),
                        pointCell.get(),
                        escapes.get()};
    const Statistics statistics = kernel.run(job);

    // A copy's source is never a copy itself, so any order will do: this one
    // follows the matrix in memory (rowTable[a] holds the entries of all b),
    // and visits only the rows and columns that have copies.
    if (copies > 0) {
        int32_t rows = 0;
        for (int32_t b = 0; b < size; ++b) {
            copyRows[rows] = b;
            rows += mirrorB[b] >= 0 && mirrorB[b] <= b;
        }
        for (int32_t a = 0; a < size; ++a) {
            if (mirrorA[a] < 0) {
                continue;
            }
            const int32_t* const source = rowTable[mirrorA[a]];
            int32_t* const entries = rowTable[a];
            for (int32_t i = 0; i < rows; ++i) {
                const int32_t b = copyRows[i];
                if (isCopy(mirrorA.get(), mirrorB.get(), a, b)) {
                    entries[b] = source[mirrorB[b]];
                }
            }
        }
    }
    return statistics;
}
