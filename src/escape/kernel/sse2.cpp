// The escape kernel for SSE2, the x86-64 baseline: two doubles per vector.
#define ESCAPE_KERNEL_NAME escapeKernelSse2
#define ESCAPE_LANES 2
#define ESCAPE_VECTORS 4
#define ESCAPE_PLAIN_COMPRESS  // no lane permutation: compress lane by lane

#include <emmintrin.h>

#include "escape/kernel/lanes.inc"

namespace {

int laneBits(LaneMask m)
{
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m));
}

}  // namespace

#include "escape/kernel/kernel.inc"
