// The one way code built for several instruction sets is chosen at run time:
// a table of targets, widest first, each the same computation built for one
// set, with the check of whether this CPU runs it; the first one it runs is
// taken, once per table. The kernels (escape/dispatch.cpp) and the shadowed
// discs' steps (certificate/proof/shadow-targets.cpp) are such tables.
//
// Wide instructions enter only through the code of a target: a kernel's file
// built with the set's flags, or a function with the set's target attribute.
// Nothing else is built with them, and what a target builds in (the vector
// helpers, always inlined) takes the target's instructions only there, so no
// wide instruction can reach a caller on a CPU without it. So a header that a
// file built with wide flags includes holds plain records and declarations
// only: an inline function defined there could be emitted from that file and
// then picked by the linker for every caller, which would crash on CPUs
// without the set.
#pragma once

#include <cstddef>

// The feature checks the tables name. __builtin_cpu_supports reads the CPU's
// feature bits and checks that the operating system saves the wide registers.
bool runsAvx512();
bool runsAvx2();
bool runsAnywhere();

// One target: its name, whether this CPU runs it, and the code.
template <class Code> struct Target {
    const char* name;
    bool (*supported)();
    Code run;
};

// The first target of the table that this CPU runs; the last one of every
// table runs anywhere.
template <class Code, std::size_t count> const Target<Code>& widestTarget(const Target<Code> (&targets)[count])
{
    for (const Target<Code>& target : targets) {
        if (target.supported()) {
            return target;
        }
    }
    return targets[count - 1];
}
