// The escape kernel for AVX-512F: eight doubles per vector, with more registers
// for more vectors in flight. The build disables contraction, so the FMA
// instructions that AVX-512F includes are never used for the escape loop.
//
// Only the two lane primitives here are specific to AVX-512; the rest is the
// generic kernel, which the tests also run in this configuration (8 lanes, 4
// vectors) built without wide flags, on any machine.
#include <immintrin.h>

#define ESCAPE_LANES 8
#define ESCAPE_PLAIN_COMPRESS  // no lane permutation: compress lane by lane
#include "escape-lanes.inc"

namespace {

int laneBits(LaneMask m)
{
    const __m512i bits = reinterpret_cast<__m512i>(m);
    return _mm512_test_epi64_mask(bits, bits);
}

}  // namespace

#define ESCAPE_VECTORS 4
#define ESCAPE_KERNEL_NAME escapeKernelAvx512
#include "escape-kernel.inc"
