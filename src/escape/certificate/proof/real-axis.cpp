// The certified real interval of a real constant. Proof that a state
// (x, y) with y a zero (+0 or -0) and |x| <= B never escapes, for any
// number of steps of the plain loop, when the constant has cImag a zero,
// 0 <= B <= 2, c >= -B and fl(fl(B * B) + c) <= B (c = cReal; fl is the
// rounding of one double operation to nearest, which is monotone: a <= b
// gives fl(a) <= fl(b)).
//
// 1. The loop's operations on such a state, in its order, from |x| <= B
//    (so x is finite) and y = +-0:
//    - sx = fl(x * x): the exact square x^2 rounded, >= 0, and never -0
//      (a product of two values of one sign is +0 when it is zero);
//    - sy = fl(y * y) = +0: (+0)(+0) and (-0)(-0) are both +0;
//    - the test sx + sy > 4: sx + (+0) = sx exactly (+0 + +0 = +0 too);
//    - p = fl(y * x): a finite x times a zero is a zero (of either sign);
//    - p + p: the sum of two zeros of one sign is that zero;
//    - y' = (p + p) + cImag: a zero plus a zero is a zero (-0 only when both
//      are -0, in round to nearest);
//    - x' = (sx - sy) + cReal = fl(sx - (+0)) + c = fl(sx + c), since
//      sx - (+0) = sx exactly (+0 - +0 = +0).
//    So y' is again a zero and x' = fl(fl(x * x) + c): the state stays on
//    the real axis and moves by the rounded real map.
// 2. The interval is kept. From |x| <= B, x^2 <= B^2 exactly, so
//    0 <= fl(x * x) <= fl(B * B) by monotonicity (0 = fl(0)). Adding the
//    double c and rounding again keeps the order:
//    c = fl(0 + c) <= x' = fl(fl(x * x) + c) <= fl(fl(B * B) + c) <= B, and
//    c >= -B. So |x'| <= B, and by 1. the next state is again of the form.
// 3. No test passes. At every state of the orbit (by 2. each has |x| <= B
//    and y a zero), the test compares sx = fl(x * x) <= fl(B * B) <= 4 with
//    4: B <= 2 gives B^2 <= 4 exactly, and 4 is a double, so fl(B * B) <= 4.
//    sx > 4 is false, and the point never escapes: the plain loop runs it to
//    its limit, count 0, unlimited recursion 1.
//
// The checks below are those conditions with the plain loop's operations
// (the build rounds every operation as written, with no fused multiply-add).
// A NaN constant or bound fails every comparison, and so no interval.
#include "escape/certificate/proof/real-axis.h"

#include "escape/certificate/proof/proof.h"

bool realIntervalHolds(double bound, double cReal, double cImag)
{
    if (!(cImag == 0.0) || !(bound >= 0.0 && bound <= 2.0) || !(cReal >= -bound)) {
        return false;
    }
    const double square = bound * bound;
    const double image = square + cReal;
    return image <= bound;
}

bool enterRealInterval(CertifiedInteriors& interiors, double bound)
{
    if (!realIntervalHolds(bound, interiors.cReal, interiors.cImag)) {
        return false;
    }
    interiors.realAxisBound = bound;
    return true;
}
