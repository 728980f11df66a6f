// The certificates' vectors: the engine's lanes (escape/vectors.h), with the
// few operations the bounds need that the extensions do not give. Every
// operation is the scalar one lane by lane, rounded as written, so a bound
// computed in vectors is the same double as the one a scalar would compute. The shadowed discs' steps and the disc
// set's scan of its first discs both write vectors this way.
//
// Wide instructions enter only through functions marked with a target
// attribute and chosen at run time (escape/dispatch.h): these helpers are
// always built into their callers, so each takes the instructions of the
// function it is built into.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "escape/vectors.h"


// Eight lanes kept as two halves of four. g++ builds an eight-lane copy of a
// value held in registers through memory, lane by lane, where the widest
// vector is half of it, and each reload then stalls (docs/performance.md).
using Half = Doubles<4>;
using HalfMask = Masks<4>;
struct Halves {
    Half lo;
    Half hi;
};
struct HalvesMask {
    HalfMask lo;
    HalfMask hi;
};

// Each operation is the same one on both halves, so both forms of eight lanes
// compute the same doubles.
[[gnu::always_inline]] inline Halves operator+(Halves a, Halves b) { return {a.lo + b.lo, a.hi + b.hi}; }
[[gnu::always_inline]] inline Halves operator-(Halves a, Halves b) { return {a.lo - b.lo, a.hi - b.hi}; }
[[gnu::always_inline]] inline Halves operator*(Halves a, Halves b) { return {a.lo * b.lo, a.hi * b.hi}; }
[[gnu::always_inline]] inline Halves operator/(Halves a, Halves b) { return {a.lo / b.lo, a.hi / b.hi}; }
[[gnu::always_inline]] inline Halves operator+(Halves a, double b) { return {a.lo + b, a.hi + b}; }
[[gnu::always_inline]] inline Halves operator+(double a, Halves b) { return {a + b.lo, a + b.hi}; }
[[gnu::always_inline]] inline Halves operator-(double a, Halves b) { return {a - b.lo, a - b.hi}; }
[[gnu::always_inline]] inline Halves operator*(Halves a, double b) { return {a.lo * b, a.hi * b}; }
[[gnu::always_inline]] inline Halves operator*(double a, Halves b) { return {a * b.lo, a * b.hi}; }
[[gnu::always_inline]] inline Halves& operator+=(Halves& a, Halves b) { return a = a + b; }
[[gnu::always_inline]] inline HalvesMask operator<=(Halves a, Halves b) { return {a.lo <= b.lo, a.hi <= b.hi}; }
[[gnu::always_inline]] inline HalvesMask operator<=(Halves a, double b) { return {a.lo <= b, a.hi <= b}; }
[[gnu::always_inline]] inline HalvesMask operator>=(Halves a, double b) { return {a.lo >= b, a.hi >= b}; }
[[gnu::always_inline]] inline HalvesMask operator&(HalvesMask a, HalvesMask b) { return {a.lo & b.lo, a.hi & b.hi}; }
[[gnu::always_inline]] inline HalvesMask& operator&=(HalvesMask& a, HalvesMask b) { return a = a & b; }

// The mask type of a vector type, and how many lanes it holds.
template <class V> struct MaskOf {
    using Type = Masks<static_cast<int>(sizeof(V) / sizeof(double))>;
};
template <> struct MaskOf<Halves> {
    using Type = HalvesMask;
};
template <class V> constexpr int lanesOf = static_cast<int>(sizeof(V) / sizeof(double));

// Every lane x (plus 0, as sums start).
template <class V> [[gnu::always_inline]] inline V splat(double x)
{
    if constexpr (std::is_same_v<V, Halves>) {
        return {Half{} + x, Half{} + x};
    } else {
        return V{} + x;
    }
}

// The lanes of a vector from memory and back. Halves move half by half: g++
// copies a whole pair through the stack in pieces of 16 bytes, and reading a
// half back from two of them stalls.
template <class V, class T> [[gnu::always_inline]] inline V loadLanes(const T* from)
{
    static_assert(sizeof(T) == sizeof(double));
    V v;
    if constexpr (std::is_same_v<V, Halves> || std::is_same_v<V, HalvesMask>) {
        std::memcpy(&v.lo, from, sizeof v.lo);
        std::memcpy(&v.hi, from + lanesOf<Half>, sizeof v.hi);
    } else {
        std::memcpy(&v, from, sizeof v);
    }
    return v;
}

template <class V, class T> [[gnu::always_inline]] inline void storeLanes(T* to, const V& v)
{
    static_assert(sizeof(T) == sizeof(double));
    if constexpr (std::is_same_v<V, Halves> || std::is_same_v<V, HalvesMask>) {
        std::memcpy(to, &v.lo, sizeof v.lo);
        std::memcpy(to + lanesOf<Half>, &v.hi, sizeof v.hi);
    } else {
        std::memcpy(to, &v, sizeof v);
    }
}

// Square roots lane by lane, each correctly rounded, as a scalar's is: g++
// builds vector square roots of them.
template <class V> [[gnu::always_inline]] inline V sqrtLanes(V v)
{
    if constexpr (std::is_same_v<V, Halves>) {
        for (int j = 0; j < lanesOf<Half>; ++j) {
            v.lo[j] = __builtin_sqrt(v.lo[j]);
            v.hi[j] = __builtin_sqrt(v.hi[j]);
        }
    } else {
        for (int j = 0; j < lanesOf<V>; ++j) {
            v[j] = __builtin_sqrt(v[j]);
        }
    }
    return v;
}

// The magnitude of every lane: its sign bit cleared.
template <int n> [[gnu::always_inline]] inline Doubles<n> magnitudes(Doubles<n> v)
{
    return reinterpret_cast<Doubles<n>>(reinterpret_cast<Masks<n>>(v) & INT64_MAX);
}

// Where a <= b, lane by lane: all bits set in a lane only where a <= b, as
// the comparison says, and also clear where a and b are the same infinity
// (b - a is then a NaN). Computed by arithmetic, not by a comparison: g++
// splits a vector comparison into one per lane in a function built without
// the wide instructions, before that function is built into the wide one
// that calls it, while it leaves the arithmetic whole.
//   d = fl(b - a) + 0. Where b > a, both finite, d > 0 (the difference of
//   two doubles rounds to a double of its sign: where it is below the
//   smallest normal it is exact), up to +inf; where b = a, d = +0 (-0 - +0
//   is -0, and adding +0 makes it +0, and leaves every other difference as
//   it is, a NaN a NaN); where b < a, d < 0
//   (b - a < 0 rounds to a negative double, never to -0); with a NaN,
//   or infinities of the same sign, d is a NaN; where exactly one is
//   infinite, d is the infinity of the sign of b - a.
//   So a <= b holds where d, read as an unsigned integer, is at most the bits
//   of +inf, 0x7ff0000000000000: d - 0x7ff0000000000001 borrows, and d's own
//   top bit (the sign) is clear. Both are the top bit of
//   (d - 0x7ff0000000000001) & ~d, shifted down over the lane.
template <class V> [[gnu::always_inline]] inline typename MaskOf<V>::Type atMostLanes(V a, V b)
{
    if constexpr (std::is_same_v<V, Halves>) {
        return {atMostLanes(a.lo, b.lo), atMostLanes(a.hi, b.hi)};
    } else {
        typedef uint64_t Unsigned __attribute__((vector_size(sizeof(V))));
        const Unsigned d = reinterpret_cast<Unsigned>((b - a) + 0.0);
        const Unsigned borrow = d - 0x7ff0000000000001u;
        return reinterpret_cast<typename MaskOf<V>::Type>(borrow & ~d) >> 63;
    }
}

template <class V> [[gnu::always_inline]] inline auto atMostLanes(V a, double b) { return atMostLanes(a, splat<V>(b)); }
template <class V> [[gnu::always_inline]] inline auto atMostLanes(double a, V b) { return atMostLanes(splat<V>(a), b); }
