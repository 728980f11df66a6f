// The search for the certified real interval: bounds near the repelling
// fixed point, where the real Julia set ends, each checked by the proof room.
#include "escape/certificate/search/real-axis.h"

#include <algorithm>
#include <cmath>

#include "escape/certificate/proof/real-axis.h"

namespace {

// Units in the last place tried on either side of the computed fixed point:
// where the map's slope there, 2B, is well above 1, the rounding of the check
// (a few units of B^2 + c) is made good within a few units of B.
constexpr int unitsAbove = 4;
constexpr int unitsBelow = 12;
// Below those, bounds between 1/2 (the middle of the two fixed points) and
// the fixed point, ever nearer to 1/2: for c just below 1/4 the two fixed
// points merge, the slope nears 1 and the bound must keep a wider distance.
constexpr int towardsHalfMax = 60;

}  // namespace

void certifyRealAxis(CertifiedInteriors& interiors)
{
    const double c = interiors.cReal;
    if (!(interiors.cImag == 0.0) || !(c >= -2.0 && c <= 0.5)) {
        return;
    }
    const double discriminant = 1.0 - 4.0 * c;
    const double fixed = discriminant >= 0.0 ? (1.0 + std::sqrt(discriminant)) / 2.0 : 0.5;
    double bound = fixed;
    for (int i = 0; i < unitsAbove; ++i) {
        bound = std::nextafter(bound, 3.0);
    }
    bound = std::min(bound, 2.0);
    for (int i = 0; i <= unitsAbove + unitsBelow; ++i) {
        if (enterRealInterval(interiors, bound)) {
            return;
        }
        bound = std::nextafter(bound, 0.0);
    }
    for (int j = towardsHalfMax; j >= 1; --j) {
        if (enterRealInterval(interiors, 0.5 + (fixed - 0.5) * (1.0 - std::ldexp(1.0, -j)))) {
            return;
        }
    }
    enterRealInterval(interiors, 0.5);
}
