// The escape kernel for AVX-512F: eight doubles per vector, with more registers
// for more vectors in flight. The build disables contraction, so the FMA
// instructions that AVX-512F includes are never used for the escape loop.
//
// Only the lane primitives here are specific to AVX-512 (a mask to bits,
// packing the chosen lanes, and the comparisons and the counted test, which
// go through mask registers); the rest is the generic kernel, which the tests
// also run in this configuration (8 lanes, 4 vectors, 7 and 5 in the first
// phase) with the plain primitives, built without wide flags, on any
// machine.
#define ESCAPE_KERNEL_NAME escapeKernelAvx512
#define ESCAPE_LANES 8
// Vectors in flight: 4 in the long phase, 7 in the first phase's stages with
// tests (the first stage, and the escaped points run again), whose count and
// mask need fewer registers here than elsewhere, and 5 in those without,
// which hold each vector's state and its state half way. Both fit because the
// stages read the start states back rather than hold them. Against 6 and 4:
// 5 in the stages without tests 3-4% off the dense views (6 or 8 gave nothing
// or less), then 7 in those with tests 1-2% more (8 gave 2% less).
#define ESCAPE_VECTORS 4
#define ESCAPE_FIRST_VECTORS 7
#define ESCAPE_FREE_VECTORS 5
#define ESCAPE_STARTS_FROM_ARRAYS
#define ESCAPE_MASK_COMPARES

#include <immintrin.h>

#include "escape/kernel/lanes.inc"

namespace {

int laneBits(LaneMask m)
{
    const __m512i bits = reinterpret_cast<__m512i>(m);
    return _mm512_test_epi64_mask(bits, bits);
}

// The comparisons write a mask register, taken straight to bits. The ordered
// forms, like the vector operators: a lane with a NaN is in neither.
int bitsAbove(Vector a, Vector b)
{
    return _mm512_cmp_pd_mask(reinterpret_cast<__m512d>(a), reinterpret_cast<__m512d>(b), _CMP_GT_OQ);
}

int bitsAtMost(Vector a, Vector b)
{
    return _mm512_cmp_pd_mask(reinterpret_cast<__m512d>(a), reinterpret_cast<__m512d>(b), _CMP_LE_OQ);
}

int bitsEqual(LaneMask a, LaneMask b)
{
    return _mm512_cmpeq_epi64_mask(reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b));
}

int bitsLess(LaneMask a, LaneMask b)
{
    return _mm512_cmplt_epi64_mask(reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b));
}

int bitsNaN(Vector a, Vector b)
{
    return _mm512_cmp_pd_mask(reinterpret_cast<__m512d>(a), reinterpret_cast<__m512d>(b), _CMP_UNORD_Q);
}

// One masked add, where the plain form takes the mask to a vector first.
LaneMask countAtMost(LaneMask count, Vector a, Vector b)
{
    const __m512i counts = reinterpret_cast<__m512i>(count);
    const __mmask8 within =
        _mm512_cmp_pd_mask(reinterpret_cast<__m512d>(a), reinterpret_cast<__m512d>(b), _CMP_LE_OQ);
    return reinterpret_cast<LaneMask>(_mm512_mask_add_epi64(counts, within, counts, _mm512_set1_epi64(1)));
}

// One permutation per set of kept lanes: the kept lanes' indices first, as
// bytes (2 KiB in all).
constexpr auto compressTable = makeCompressTable<uint8_t, 1>();

// The zero-masking forms with every lane chosen are the plain instructions;
// GCC's unmasked forms pass an undefined vector, which its warnings flag.
constexpr __mmask8 everyLane = 0xff;

__m512i compressIndex(int keep)
{
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(compressTable.index[keep]));
    return _mm512_maskz_cvtepu8_epi64(everyLane, bytes);
}

// Packed by a permutation from the table, then stored whole: on the Zen 5 a
// compress instruction whose result is stored took about 1.4 ns a vector,
// three times a permutation and its store (and the compressing store to
// memory is slower still on many of these CPUs). The contract allows writing
// all eight values.
void compress(Vector v, int keep, double* out)
{
    _mm512_storeu_pd(out, _mm512_maskz_permutexvar_pd(everyLane, compressIndex(keep), reinterpret_cast<__m512d>(v)));
}

void compress(LaneMask v, int keep, int64_t* out)
{
    _mm512_storeu_si512(out, _mm512_maskz_permutexvar_epi64(everyLane, compressIndex(keep), reinterpret_cast<__m512i>(v)));
}

}  // namespace

#include "escape/kernel/kernel.inc"
