// The escape kernel for SSE2, the x86-64 baseline: two doubles per vector.
#include <emmintrin.h>

#include "escape-job.h"

#define ESCAPE_LANES 2
#define ESCAPE_VECTORS 4
#define ESCAPE_KERNEL_NAME escapeKernelSse2
#include "escape-kernel.inc"

namespace {
int laneBits(LaneMask m)
{
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m));
}

void compress(Vector v, int keep, double* out)
{
    compressByLanes(v, keep, out);
}
}  // namespace
