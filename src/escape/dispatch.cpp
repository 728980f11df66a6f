// The kernels this build contains and the choice among them: the widest one
// the CPU runs, read once per run from its feature bits (escape/dispatch.h).
#include "escape/escape.h"

bool runsAnywhere()
{
    return true;
}

#if defined(__x86_64__)
bool runsAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

bool runsAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
bool runsAvx512()
{
    return false;
}

bool runsAvx2()
{
    return false;
}
#endif

#if defined(__x86_64__)
const EscapeKernel escapeKernels[escapeKernelCount] = {
    {.name = "avx512", .supported = runsAvx512, .run = escapeKernelAvx512},
    {.name = "avx2", .supported = runsAvx2, .run = escapeKernelAvx2},
    {.name = "sse2", .supported = runsAnywhere, .run = escapeKernelSse2},
};
#else
const EscapeKernel escapeKernels[escapeKernelCount] = {
    {.name = "portable", .supported = runsAnywhere, .run = escapeKernelPortable},
};
#endif

const EscapeKernel& dispatchedKernel()
{
    static const EscapeKernel& chosen = widestTarget(escapeKernels);
    return chosen;
}
