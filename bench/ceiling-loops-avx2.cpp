// The ceiling loops on AVX2: four doubles a vector, 16 registers, the test's
// mask a vector subtracted from the count, the branch on a movemask. Built
// with -mavx2 only, so no multiply-add can be emitted.
#include "ceiling-loops.inc"

CeilingLoops ceilingLoopsAvx2()
{
    return makeCeilingLoops<MaskVectorSet<4>>("avx2");
}
