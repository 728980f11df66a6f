// The certificates' answers to the kernels (certificate/interiors.h): a point
// is decided when its state, or one of the next few, lies in a certified disc
// (proof/membership.cpp); otherwise the search may try a new disc around it,
// within its budget (search/budget.cpp). What the discs decide is recorded,
// and in verification mode checked by the plain loop.
#include "escape/certificate/interiors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "escape/certificate/proof/proof.h"
#include "escape/certificate/proof/real-axis.h"
#include "escape/certificate/search/search.h"
#include "escape/reference.h"

bool certifiedNeverEscapes(CertifiedInteriors& interiors, double x, double y, int64_t k, int64_t workDone)
{
    // A real state on the certified real interval stays on it and never
    // escapes (proof/real-axis.cpp).
    if (onCertifiedRealInterval(interiors, x, y)) {
        ++interiors.realAxisDecided;
        recordDecided(interiors, 1, k);
        if (interiors.verify) {
            verifyDecidedState(interiors, x, y, k);
        }
        return true;
    }
    if (interiors.discCount == 0 && k < offerAfter) {
        return false;
    }
    const int ahead = interiors.rotationDiscs > 0 ? rotationAskAhead(k) : interiors.questionAhead;
    bool decided = interiors.discCount > 0 && inCertifiedDiscSoon(interiors, x, y, ahead);
    if (!decided && k >= offerAfter) {
        decided = certifyWithinBudget(interiors, x, y, workDone);
    }
    if (decided) {
        recordDecided(interiors, 1, k);
        if (interiors.verify) {
            verifyDecidedState(interiors, x, y, k);
        }
    }
    return decided;
}

bool offerFirstPhaseState(CertifiedInteriors& interiors, double x, double y)
{
    return certifyFirstPhaseDisc(interiors, x, y);
}

void recordDecided(CertifiedInteriors& interiors, int64_t points, int64_t k)
{
    interiors.decided += points;
    interiors.workSaved += static_cast<double>(points) * static_cast<double>(interiors.limit - k);
}

void recordFirstPhaseTrial(CertifiedInteriors& interiors, int32_t d, int64_t asked, int64_t decided)
{
    interiors.firstPhaseAsked[d] += asked;
    interiors.firstPhaseDecided[d] += decided;
    if (interiors.firstPhaseAsked[d] >= firstPhaseTrialPoints) {
        interiors.firstPhaseRetired[d] =
            interiors.firstPhaseDecided[d] * firstPhaseShareMin < interiors.firstPhaseAsked[d];
    }
}

void verifyDecidedState(const CertifiedInteriors& interiors, double x, double y, int64_t k)
{
    const int32_t left = interiors.limit - static_cast<int32_t>(k);
    if (left > 0 && escapeCountReference(x, y, interiors.cReal, interiors.cImag, left) >= 0) {
        std::fprintf(stderr, "certificate check: the state (%a, %a) after %lld iterations escapes\n", x, y,
                     static_cast<long long>(k));
        std::abort();
    }
}
