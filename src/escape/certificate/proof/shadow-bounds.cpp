// The shadowed discs' bounds that hold for a whole attempt: the constants of
// every step, and each disc's powers of its domain (proof/shadow-bounds.h).
#include "escape/certificate/proof/shadow-bounds.h"

namespace shadowed {

StepConstants stepConstants(double cReal, double cImag, int order)
{
    const UpperBound eta = etaAbove(exactly(certifiedModulusMax), sumAbove(cReal, cImag));
    // gamma_(N+3) <= (N+3) u (1 + 2^-40) while (N+3) u < 2^-41.
    const UpperBound gamma = exactly(order + 3) * exactly(0x1p-53) * exactly(1 + 0x1p-40);
    return StepConstants{
        .fourLanes = false,
        .order = order,
        .cReal = cReal,
        .cImag = cImag,
        .twiceEta = twice(eta).value,
        .roundingFactor = twice(gamma).value,
        .truncationFactor = 1.0,
    };
}

void startLane(Discs& discs, int j, double r, double rho, int order)
{
    discs.radius[j] = r;
    discs.rho[j] = rho;
    UpperBound power = exactly(1);  // rho^(k-1)
    discs.power[0][j] = 1;
    discs.slope[0][j] = 0;
    for (int k = 1; k < orders; ++k) {
        discs.slope[k][j] = (exactly(k) * power).value;
        power = power * exactly(rho);
        discs.power[k][j] = power.value;
    }
    const UpperBound inverse = UpperBound{roundedUp(1 / rho)};
    discs.curvature[j] = (exactly(33.0 * order * (order - 1)) * (inverse * inverse)).value;
    discs.zeta[j] = 0;
    discs.alive[j] = r > 0 && r <= 0.5 ? 1 : 0;
}

}  // namespace shadowed
