// Upper bounds of non-negative real quantities in doubles, for the proofs of
// the certified discs: every operation on an UpperBound returns a double at
// least the exact result of the same operation on the values, so a chain of
// them bounds the exact quantity it follows from above, operation by
// operation. The bounds are rounded upward by hand (the plain loop's rounding
// mode stays round to nearest), and none of them needs a branch.
//
// The values are >= 0, finite or +infinity. +infinity is an upper bound of
// everything and stays one; 0 * infinity gives NaN, which fails every
// comparison, so a test of the form `bound <= limit` then fails too.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

struct UpperBound {
    double value;
};

// A double that is itself the quantity (or above it): an exact constant, the
// magnitude of a double.
constexpr UpperBound exactly(double v)
{
    return UpperBound{v};
}

inline UpperBound magnitudeOf(double v)
{
    return UpperBound{std::fabs(v)};
}

// An upper bound of the exact result of a rounded operation whose rounded
// result v is >= 0. Round to nearest is off by at most half a unit in the
// last place of v (at most 2^-1075 for a result that underflows). For a
// normal v, v (1 + 2^-51) is at least two units above v, so its rounding is
// at least one unit above v (rounding is monotone, and v plus one or two
// units rounds to at least v plus one unit, also across a power of 2); adding
// 2^-1074 and rounding again gives no less. For zero and the subnormals
// v (1 + 2^-51) rounds to v, and v + 2^-1074 is exact. An overflow gives
// +infinity, an upper bound too. Two operations, without a branch.
constexpr double roundedUp(double v)
{
    return v * (1.0 + 0x1p-51) + 0x1p-1074;
}

// a + b, a * b and sqrt(a), each bounded from above.
constexpr UpperBound operator+(UpperBound a, UpperBound b)
{
    return UpperBound{roundedUp(a.value + b.value)};
}

constexpr UpperBound operator*(UpperBound a, UpperBound b)
{
    return UpperBound{roundedUp(a.value * b.value)};
}

inline UpperBound sqrt(UpperBound a)
{
    return UpperBound{roundedUp(std::sqrt(a.value))};
}

// 2a, exactly: doubling a double is exact (a subnormal's too), or it
// overflows to +infinity.
constexpr UpperBound twice(UpperBound a)
{
    return UpperBound{a.value + a.value};
}

// |a - b| for doubles of any sign: fl(a - b) is the rounding of the exact
// difference and |fl(a - b)| that of its magnitude (round to nearest is
// symmetric), so the magnitude is bounded like any rounded result.
inline UpperBound distanceOf(double a, double b)
{
    return UpperBound{roundedUp(std::fabs(a - b))};
}

// The smaller of two upper bounds of the same quantity: a bound too.
constexpr UpperBound tighter(UpperBound a, UpperBound b)
{
    return UpperBound{a.value < b.value ? a.value : b.value};
}

// The next double below v, for v > 0 finite: a lower bound of the exact
// result of a rounded operation whose rounded result v is > 0. The exact
// result lies within half a unit of v on either side, the unit below v
// taken on the lower side (it is half the one above at a power of 2), so it
// is no less than the double below v.
inline double roundedDown(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits -= 1;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
