// A configuration of the generic kernel built for the tests only, from GCC
// vectors without any wide instruction-set flag, so that it runs on every
// machine. The build defines ESCAPE_LANES, ESCAPE_VECTORS,
// ESCAPE_FIRST_VECTORS, ESCAPE_FREE_VECTORS and ESCAPE_KERNEL_NAME, and may
// define ESCAPE_STARTS_FROM_ARRAYS. With 8 lanes and 4 vectors (7 and 5 in
// the first phase, the start states read back) it is the AVX-512 kernel in
// everything but its lane primitives.
#define ESCAPE_PLAIN_LANE_BITS
#define ESCAPE_PLAIN_COMPRESS
#include "escape/kernel/lanes.inc"

#include "escape/kernel/kernel.inc"
