// The escape kernel for AVX-512F: eight doubles per vector, with more registers
// for more vectors in flight. The build disables contraction, so the FMA
// instructions that AVX-512F includes are never used for the escape loop.
#include <immintrin.h>

#include "escape-job.h"

#define ESCAPE_LANES 8
#define ESCAPE_VECTORS 4
#define ESCAPE_KERNEL_NAME escapeKernelAvx512
#include "escape-kernel.inc"

namespace {
int laneBits(LaneMask m)
{
    const __m512i bits = reinterpret_cast<__m512i>(m);
    return _mm512_test_epi64_mask(bits, bits);
}

void compress(Vector v, int keep, double* out)
{
    compressByLanes(v, keep, out);
}
}  // namespace
