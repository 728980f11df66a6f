// The work budget: when an attempt at a new disc is worth its cost, for the
// kernels' long phase and for their first phase.
#include <cstdint>

#include "escape/certificate/proof/proof.h"
#include "escape/certificate/search/search.h"

namespace {

// Attempts may spend this much work, plus a share of the work done and a
// share of the work that decided points were spared.
constexpr double freeWork = 0x1p31;
constexpr double workShare = 0.015;
constexpr double workShareOfSaved = 0.03;
// The budget an attempt starts with at least, once a disc is certified.
constexpr double attemptWorkAtLeast = 0x1p24;
// No attempt is made after this many failed in a row since the last disc.
// The budget is a share of the work the decided points were spared, and it
// is spent whatever the attempts achieve: at the rabbit's root at size 1000,
// once the discs held every point they could decide, points that hover
// beside the parabolic point were offered again and again, and 4,796 failed
// attempts took 90% of the view's 23.4 s (18.2 s with this rule, the same
// points decided). Views of size 200 never fail so often in a row.
constexpr int64_t failuresInARowMax = 256;

// The first phase's attempts: only where an attempt follows at most this many
// steps, at most this many per view, and none more after this many failed
// while no disc was found (a view with no attracting cycle).
constexpr int32_t firstPhaseLimitMax = 1024;
constexpr int64_t firstPhaseAttemptsMax = 12;
constexpr int64_t firstPhaseFailuresMax = 6;

// An allowance for an attempt that runs the whole limit: 4 radiusStepWork per
// step of the limit, `times` over.
double wholeLimitWork(const CertifiedInteriors& interiors, int times)
{
    return static_cast<double>(interiors.limit) * 4 * radiusStepWork * times;
}

}  // namespace

// Views where discs decide points may spend more: there the discs spare far
// more work than they cost. A disc that decides little (a few orbits of a
// Siegel disc, say) earns little.
bool certifyWithinBudget(CertifiedInteriors& interiors, double x, double y, int64_t workDone)
{
    // A quadratic map has at most one cycle that is not repelling: where a
    // rotation domain was certified, there is no attracting or parabolic
    // cycle for a disc of these attempts to be drawn to.
    if (interiors.rotationDiscs > 0) {
        return false;
    }
    if (interiors.discCount > 0 && interiors.failedAttempts - interiors.failedAtLastDisc >= failuresInARowMax) {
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

bool certifyFirstPhaseDisc(CertifiedInteriors& interiors, double x, double y)
{
    if (interiors.limit > firstPhaseLimitMax || interiors.attempts >= firstPhaseAttemptsMax ||
        (interiors.discCount == 0 && interiors.failedAttempts >= firstPhaseFailuresMax) ||
        inCertifiedDisc(interiors, x, y)) {
        return false;
    }
    // The whole limit is within the allowance, so an attempt is never cut short.
    return certifyDisc(interiors, x, y, wholeLimitWork(interiors, certificateRadii + 1)) > 0;
}
