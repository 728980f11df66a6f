// The escape kernel for any other machine: GCC vectors of two doubles, which
// the compiler maps onto whatever the target has, or onto scalar code, with
// the lane primitives in their plain form.
#define ESCAPE_KERNEL_NAME escapeKernelPortable
#define ESCAPE_LANES 2
#define ESCAPE_VECTORS 4
#define ESCAPE_PLAIN_LANE_BITS
#define ESCAPE_PLAIN_COMPRESS

#include "escape/kernel/lanes.inc"
#include "escape/kernel/kernel.inc"
