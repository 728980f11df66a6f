// The loops the ceiling benchmark times, one set per instruction set, each
// compiled in its own file with that set's flags and written on vectors of
// its width (see bench-loop-ceiling.cpp).
#pragma once

#include <array>
#include <cstdint>

// Independent vectors in flight: from 4 to 16.
constexpr int ceilingFewestVectors = 4;
constexpr int ceilingMostVectors = 16;
constexpr int ceilingVectorChoices = ceilingMostVectors - ceilingFewestVectors + 1;
// Iterations of one block of a loop, unrolled whole.
constexpr int ceilingBlockIterations = 8;

// The loops: the plain loop's step alone; with the escape test taken to a
// mask and counted every iteration, no branch; and with a branch every
// iteration on whether any lane of the group escaped too.
enum class CeilingLoop { bare, counted, branching };
constexpr int ceilingLoopCount = 3;

// Runs `blocks` blocks of a loop; returns a sum of the final states and
// counts, so that nothing is left out, or -1 once the branching loop sees an
// escape (it never does from the benchmark's starts).
typedef double (*CeilingLoopFunction)(int64_t blocks);

struct CeilingLoops {
    const char* name;
    int lanes;
    // [loop][vectors - ceilingFewestVectors]
    std::array<std::array<CeilingLoopFunction, ceilingVectorChoices>, ceilingLoopCount> run;
};

// Only to be run where the CPU has the set.
CeilingLoops ceilingLoopsAvx512();
CeilingLoops ceilingLoopsAvx2();
CeilingLoops ceilingLoopsSse2();
