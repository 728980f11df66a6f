// The escape kernel for AVX-512F: eight doubles per vector, with more registers
// for more vectors in flight. The build disables contraction, so the FMA
// instructions that AVX-512F includes are never used for the escape loop.
//
// Only the two lane primitives here are specific to AVX-512; the rest is the
// generic kernel, which the tests also run in this configuration (8 lanes, 4
// vectors) built without wide flags, on any machine.
#define ESCAPE_KERNEL_NAME escapeKernelAvx512
#define ESCAPE_LANES 8
#define ESCAPE_VECTORS 4

#include <immintrin.h>

#include "escape/kernel/lanes.inc"

namespace {

int laneBits(LaneMask m)
{
    const __m512i bits = reinterpret_cast<__m512i>(m);
    return _mm512_test_epi64_mask(bits, bits);
}

// Packed in a register, then stored whole: the compressing store to memory
// is far slower on many of these CPUs, and the contract allows writing all
// eight values.
void compress(Vector v, int keep, double* out)
{
    const __m512d packed = _mm512_maskz_compress_pd(static_cast<__mmask8>(keep), reinterpret_cast<__m512d>(v));
    _mm512_storeu_pd(out, packed);
}

void compress(LaneMask v, int keep, int64_t* out)
{
    const __m512i packed = _mm512_maskz_compress_epi64(static_cast<__mmask8>(keep), reinterpret_cast<__m512i>(v));
    _mm512_storeu_si512(out, packed);
}

}  // namespace

#include "escape/kernel/kernel.inc"
