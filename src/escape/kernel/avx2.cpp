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
constexpr auto compressTable = makeCompressTable<int32_t, 2>();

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
