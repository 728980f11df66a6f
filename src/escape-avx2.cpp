// The escape kernel for AVX2: four doubles per vector. Built with -mavx2 only
// (no -mfma), so no fused multiply-add can even be emitted.
#include <immintrin.h>

#include "escape-job.h"

#define ESCAPE_LANES 4
#define ESCAPE_VECTORS 3
#define ESCAPE_KERNEL_NAME escapeKernelAvx2
#include "escape-kernel.inc"

namespace {
int laneBits(LaneMask m)
{
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(m));
}
}  // namespace
