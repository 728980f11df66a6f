// The escape kernel for AVX2: four doubles per vector. Built with -mavx2 only
// (no -mfma), so no fused multiply-add can even be emitted.
#define ESCAPE_KERNEL_NAME escapeKernelAvx2
#define ESCAPE_LANES 4
// Vectors in flight: 3 in the long phase, 4 in the first phase's stages with
// tests, and 6 in those without (the most that fit in the 16 registers).
#define ESCAPE_VECTORS 3
#define ESCAPE_FIRST_VECTORS 4
#define ESCAPE_FREE_VECTORS 6

#include <immintrin.h>

#include "escape/kernel/lanes.inc"

namespace {

int laneBits(LaneMask m)
{
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(m));
}

// One permutation per set of kept lanes: the kept 64-bit lanes first, as
// pairs of 32-bit indices.
struct CompressTable {
    int32_t index[16][8];
};

constexpr CompressTable makeCompressTable()
{
    CompressTable table{};
    for (int keep = 0; keep < 16; ++keep) {
        int n = 0;
        for (int l = 0; l < 4; ++l) {
            if ((keep >> l) & 1) {
                table.index[keep][2 * n] = 2 * l;
                table.index[keep][2 * n + 1] = 2 * l + 1;
                ++n;
            }
        }
        for (; n < 4; ++n) {
            table.index[keep][2 * n] = 0;
            table.index[keep][2 * n + 1] = 1;
        }
    }
    return table;
}

constexpr CompressTable compressTable = makeCompressTable();

// The inverse: one permutation per set of filled lanes, the n-th filled lane
// taking value n, and the lanes' mask for the blend.
struct ExpandTable {
    int32_t index[16][8];
    int64_t lane[16][4];
};

constexpr ExpandTable makeExpandTable()
{
    ExpandTable table{};
    for (int fill = 0; fill < 16; ++fill) {
        int n = 0;
        for (int l = 0; l < 4; ++l) {
            const bool filled = (fill >> l) & 1;
            table.index[fill][2 * l] = filled ? 2 * n : 0;
            table.index[fill][2 * l + 1] = filled ? 2 * n + 1 : 1;
            table.lane[fill][l] = filled ? -1 : 0;
            n += filled;
        }
    }
    return table;
}

constexpr ExpandTable expandTable = makeExpandTable();

__m256i expandBits(__m256i v, int fill, const void* from)
{
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(expandTable.index[fill]));
    const __m256i lane = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(expandTable.lane[fill]));
    const __m256i spread = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(static_cast<const __m256i*>(from)), index);
    return _mm256_blendv_epi8(v, spread, lane);
}

Vector expand(Vector v, int fill, const double* from)
{
    return reinterpret_cast<Vector>(expandBits(reinterpret_cast<__m256i>(v), fill, from));
}

LaneMask expand(LaneMask v, int fill, const int64_t* from)
{
    return reinterpret_cast<LaneMask>(expandBits(reinterpret_cast<__m256i>(v), fill, from));
}

// The intrinsic store may alias any type, so both overloads share it.
void compressBits(__m256i v, int keep, void* out)
{
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(compressTable.index[keep]));
    _mm256_storeu_si256(static_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(v, index));
}

void compress(Vector v, int keep, double* out)
{
    compressBits(reinterpret_cast<__m256i>(v), keep, out);
}

void compress(LaneMask v, int keep, int64_t* out)
{
    compressBits(reinterpret_cast<__m256i>(v), keep, out);
}

}  // namespace

#include "escape/kernel/kernel.inc"
