// The ceiling loops on SSE2: two doubles a vector, 16 registers, the test's
// mask a vector subtracted from the count, the branch on a movemask.
#include "ceiling-loops.inc"

CeilingLoops ceilingLoopsSse2()
{
    return makeCeilingLoops<MaskVectorSet<2>>("sse2");
}
