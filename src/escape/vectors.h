// The one way the engine writes vectors: lanes of doubles (and of 64-bit
// masks) as the compilers' vector extensions, whose every operation is the
// scalar one lane by lane, rounded as written. The kernels (kernel/lanes.inc)
// and the certificates (certificate/proof/vectors.h) both take their lanes
// from here.
//
// Wide instructions enter only through code chosen at run time
// (escape/dispatch.h): these are types, and the helpers written on them are
// always built into their callers, so each takes the instructions of the
// function or file it is built into.
#pragma once

#include <cstdint>

// n lanes of doubles, and the masks that comparing them gives (all bits set
// where true).
template <int n> struct VectorTypes {
    typedef double Doubles __attribute__((vector_size(n * sizeof(double))));
    typedef int64_t Masks __attribute__((vector_size(n * sizeof(int64_t))));
};
template <int n> using Doubles = typename VectorTypes<n>::Doubles;
template <int n> using Masks = typename VectorTypes<n>::Masks;
