// The escape kernel for any other machine: the compiler maps the two-double
// vectors onto whatever the target has, or onto scalar code.
#include "escape-job.h"

#define ESCAPE_LANES 2
#define ESCAPE_VECTORS 4
#define ESCAPE_KERNEL_NAME escapeKernelPortable
#include "escape-kernel.inc"

namespace {
int laneBits(LaneMask m)
{
    int bits = 0;
    for (int l = 0; l < lanes; ++l) {
        bits |= (m[l] != 0) << l;
    }
    return bits;
}

void compress(Vector v, int keep, double* out)
{
    compressByLanes(v, keep, out);
}
}  // namespace
