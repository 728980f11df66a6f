// The kernels' questions: whether a point is decided by a disc, when an
// attempt at a new disc is worth its cost (the work budget), and the record
// of what the discs decide.
#include "escape/certificate/budget.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "escape/certificate/disc-index.h"
#include "escape/certificate/interiors.h"
#include "escape/reference.h"

namespace {

// A point is offered as a centre once it has run this many iterations.
constexpr int64_t offerAfter = 4096;
// Attempts may spend this much work, plus a share of the work done and a
// share of the work that decided points were spared.
constexpr double freeWork = 0x1p31;
constexpr double workShare = 0.015;
constexpr double workShareOfSaved = 0.03;
// The budget an attempt starts with at least, once a disc is certified.
constexpr double attemptWorkAtLeast = 0x1p24;

// The first phase's attempts: only where an attempt follows at most this many
// steps, at most this many per view, and none more after this many failed
// while no disc was found (a view with no attracting cycle).
constexpr int32_t firstPhaseLimitMax = 1024;
constexpr int64_t firstPhaseAttemptsMax = 12;
constexpr int64_t firstPhaseFailuresMax = 6;

// A disc of the first phase is on trial for the first firstPhaseTrialPoints
// points it is asked about, and stays only when it decides at least one in
// firstPhaseShareMin of them. Asking a disc about a point costs about as much
// as one iteration of it (eight vector operations for a vector of points,
// against seven), and a point it decides is spared at most 1024 iterations:
// no more than the limit, and in views where the long phase asks every disc,
// it does so from 1024 iterations on. So a disc that decides fewer than one
// point in 1024 costs more than it can spare, at any limit. Which disc decides
// a point depends on the order they are asked in, so only the points no
// earlier disc held count.
constexpr int64_t firstPhaseShareMin = 1024;

// An allowance for an attempt that runs the whole limit: 4 radiusStepWork per
// step of the limit, `times` over.
double wholeLimitWork(const CertifiedInteriors& interiors, int times)
{
    return static_cast<double>(interiors.limit) * 4 * radiusStepWork * times;
}

// Tries to certify a disc around the state of a point that no disc decides,
// when the budget allows an attempt. Views where discs decide points may
// spend more: there the discs spare far more work than they cost. A disc that
// decides little (a few orbits of a Siegel disc, say) earns little.
bool certifyWithinBudget(CertifiedInteriors& interiors, double x, double y, int64_t workDone)
{
    // A quadratic map has at most one cycle that is not repelling: where a
    // rotation domain was certified, there is no attracting or parabolic
    // cycle for a disc of these attempts to be drawn to.
    if (interiors.rotationDiscs > 0) {
        return false;
    }
    const double allowed = freeWork + workShare * static_cast<double>(workDone) +
                           workShareOfSaved * interiors.workSaved - interiors.workSpent;
    // An attempt cut short by the budget proves nothing, so none starts with
    // less than it may need: the first one must run the whole limit, later
    // ones may end early in a disc certified before.
    const double needed = interiors.discCount == 0 ? wholeLimitWork(interiors, 1) : attemptWorkAtLeast;
    if (allowed < needed) {
        return false;
    }
    return (interiors.discCount == 0 ? certifyAlongOrbit(interiors, x, y, allowed)
                                     : certifyDisc(interiors, x, y, allowed)) > 0;
}

}  // namespace

bool certifiedNeverEscapes(CertifiedInteriors& interiors, double x, double y, int64_t k, int64_t workDone)
{
    if (interiors.discCount == 0 && k < offerAfter) {
        return false;
    }
    const int ahead = interiors.rotationDiscs > 0 ? rotationAskAhead(k) : askAhead;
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
    if (interiors.limit > firstPhaseLimitMax || interiors.attempts >= firstPhaseAttemptsMax ||
        (interiors.discCount == 0 && interiors.failedAttempts >= firstPhaseFailuresMax) ||
        inCertifiedDisc(interiors, x, y)) {
        return false;
    }
    // The whole limit is within the allowance, so an attempt is never cut short.
    return certifyDisc(interiors, x, y, wholeLimitWork(interiors, certificateRadii + 1)) > 0;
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
