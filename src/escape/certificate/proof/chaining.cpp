// Chaining of the balls' discs: a disc of an attempt that lies inside a disc
// certified before is certified too (4. of the proof in proof/ball-steps.cpp).
#include <cstdint>

#include "escape/certificate/proof/proof.h"
#include "escape/reference.h"

int chainToCertified(const CertifiedInteriors& interiors, const CertificateBlockConstants& constants, double x,
                     double y, const UpperBound* radius, const double* initial, int count, double& certified,
                     int ahead)
{
    if (count <= 0) {
        return count;
    }
    // The discs of the next `ahead` steps are asked about too (one-step
    // discs, each reached through its test), since the certified discs may
    // all lie on the other side of a cycle. Every radius bound is monotone in
    // the radius, so the first radius inside is the largest.
    UpperBound later[certificateRadii];
    for (int i = 0; i < count; ++i) {
        later[i] = radius[i];
    }
    for (int j = 0;; ++j) {
        const double room = roomInCertifiedDisc(interiors, x, y);
        int inside = 0;
        while (inside < count && later[inside].value > room) {
            ++inside;
        }
        if (inside < count) {
            certified = initial[inside];
            return inside;
        }
        const UpperBound modulus = modulusAbove(x, y);
        if (j == ahead || !((modulus + later[0]).value <= certifiedModulusMax)) {
            return count;
        }
        for (int i = 0; i < count; ++i) {
            later[i] = oneStepRadius(later[i], modulus + modulus, constants.twiceEta);
        }
        plainStep(x, y, x * x, y * y, interiors.cReal, interiors.cImag);
    }
}

int chainLiveRadii(const CertifiedInteriors& interiors, const CertificateBlockConstants& constants, double x,
                   double y, const UpperBound* radius, const double* initial, int alive, int& last, double& chained,
                   int ahead)
{
    const int live = last - alive;
    const int inside =
        chainToCertified(interiors, constants, x, y, radius + alive, initial + alive, live, chained, ahead);
    if (inside == live) {
        return -1;
    }
    last = alive + inside;
    return inside;
}

double enterAttemptDisc(CertifiedInteriors& interiors, double x, double y, double certified, double chained)
{
    const double radius = certified > 0 ? certified : chained;
    if (radius > 0) {
        addCertifiedDisc(interiors, x, y, radius);
    }
    return radius;
}
