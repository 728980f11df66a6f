// The real axis of a real constant: an interval [-B, B] of real states that
// the plain loop's rounded step keeps inside itself, so that a state in it
// never escapes (the proof is in proof/real-axis.cpp). For c = -2 the whole
// Julia set [-2, 2] is such an interval, and every real point of the view
// would otherwise run to the limit.
#pragma once

#include <cmath>

#include "escape/certificate/interiors.h"

// Whether [-bound, bound] on the real axis is kept inside itself by the plain
// loop's step for the constant, with no state in it escaping: checked with
// the plain loop's own operations, as the proof asks.
bool realIntervalHolds(double bound, double cReal, double cImag);

// Enters [-bound, bound] as the view's certified real interval when
// realIntervalHolds proves it, and returns whether it did. The set then
// decides every state (x, +-0) with |x| <= bound.
bool enterRealInterval(CertifiedInteriors& interiors, double bound);

// Whether the state (x, y) lies on the certified real interval: y is a zero
// of either sign and |x| <= the interval's bound (-1 when there is none, which
// no |x| passes; a NaN fails both tests).
inline bool onCertifiedRealInterval(const CertifiedInteriors& interiors, double x, double y)
{
    return y == 0.0 && std::fabs(x) <= interiors.realAxisBound;
}
