/*
 * Runs the plain walk, storing escape counts straight into the caller's rows.
 */
#include "escape/reference.h"

Statistics computeEscapeReference(const EscapeView& view, int32_t* const* rowTable)
{
    return walkEscapeReference(view, [rowTable](int32_t a, int32_t b, int32_t k) { rowTable[b][a] = k; });
}
