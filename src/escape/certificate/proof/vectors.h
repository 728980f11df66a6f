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
