// The attempts by blocks of a whole turn of a cycle (proof/parabolic-blocks.h):
// when an attempt takes them, how long its blocks are, and which radii it
// follows and drops. Every choice here only decides which discs are tried.
#include <cmath>
#include <cstdint>
#include <new>

#include "escape/certificate/proof/parabolic-blocks.h"
#include "escape/certificate/proof/proof.h"
#include "escape/certificate/search/search.h"
#include "escape/reference.h"

namespace {

// The steps within which the nearest return of an orbit is looked for: a
// parabolic cycle of period n and multiplier a primitive q-th root of unity
// turns an orbit near it back to its start after qn steps.
constexpr int turnStepsMax = parabolicBlockMax;
// Blocks are taken when the derivative of the turn's map along the orbit
// has at least this modulus: near a parabolic (or a weakly attracting) cycle
// it is about 1, near a strongly attracting one, whose discs the four-step
// blocks contract at once, it is small.
constexpr double neutralTurnMin = 0.5;
// Views of at most this limit (single colour, and the first phase's own
// attempts) keep the four-step blocks: an attempt there follows few steps.
constexpr int32_t firstPhaseOnlyLimit = 1024;
// As for the balls (search/balls.cpp): after this many turns only the
// largest keptRadii radii are followed, and a radius whose bound grew over
// growthTurns turns makes way for the next one; a certified disc to chain to
// is looked for about every chainSteps steps, and once one of the radii is
// chained the larger ones are followed on for followOnSteps steps more.
constexpr int64_t searchTurns = 4096;
constexpr int64_t growthTurns = 1024;
constexpr int keptRadii = 2;
constexpr int64_t chainSteps = 256;
constexpr int64_t followOnSteps = int64_t{1} << 18;
// A step of these attempts, per radius followed and once more for the
// centre, costs about this many lane-iterations of the widest kernel: about
// 60 ns a step with two radii on an AMD Zen 5 (94 ns with the third
// coefficient), against 0.14 ns a lane-iteration of the AVX-512 kernel. (The
// balls' radiusStepWork is a fifth of that: counted so, these attempts spent
// five times the budget.)
constexpr double turnStepWork = 140.0;
constexpr double thirdOrderStepWork = dearestStepWork;
// Attempts around turns of at least this many rotations keep the third
// Taylor coefficient.
constexpr int thirdOrderRotations = 4;

// The radii an attempt starts with. The disc that holds is a part of the
// distance w to the cycle, which the search does not know; the orbit's
// nearest return within a turn is about w |lambda^j - 1|, so the radii start
// at a share of that, each 2^-1.5 of the one before.
constexpr double largestRadius = 0x1p-3;
constexpr double smallestRadius = 0x1p-56;
constexpr double topShare = 0.5;
constexpr double radiusSpacing = 1.5;

// A cycle whose points lie further apart than this is not taken for one of
// the kind: near the 3-cycle of c = -1.75 (multiplier 1, points 1.2 and more
// apart) the four-step blocks with each step's own rounding hold discs the
// turn's blocks do not reach.
constexpr double nearMax = 0.25;
// Within this many times the nearest return after a divisor of the turn's
// steps, the orbit is taken as back beside its start (at root 3/8 it is
// 1.85 w after one step and 1.41 w after two; at the period-2 bulb's 1/4,
// after one step, beside the other point of the cycle, 200 w away).
constexpr double besideShare = 4;

// The orbit of (x, y) over a turn: the steps of its nearest return within
// turnStepsMax, the modulus of the derivative of that many steps along it,
// and its nearest return after a number of steps that divides the turn's (a
// turn of q rotations of a cycle of period n comes back near its start every
// n steps, within about the distance to the cycle).
struct Turn {
    int steps = 1;
    double stretch = 1;
    double near = INFINITY;
    int period = 1;  // the divisor of the nearest return: n
    // The turn's steps over the first divisor after which the orbit is back
    // beside its start, within besideShare times that nearest return: after
    // the other divisors it lies beside another point of the cycle, much
    // further off. So q, or 1 when no divisor is.
    int rotations = 1;
};

Turn turnOf(const CertifiedInteriors& interiors, double x, double y)
{
    double zx[turnStepsMax + 1];
    double zy[turnStepsMax + 1];
    zx[0] = x;
    zy[0] = y;
    double least = INFINITY;
    double stretch = 1;
    Turn turn;
    for (int step = 1; step <= turnStepsMax; ++step) {
        stretch *= 2 * std::hypot(zx[step - 1], zy[step - 1]);
        zx[step] = zx[step - 1];
        zy[step] = zy[step - 1];
        plainStep(zx[step], zy[step], zx[step] * zx[step], zy[step] * zy[step], interiors.cReal, interiors.cImag);
        const double distance = std::hypot(zx[step] - x, zy[step] - y);
        if (distance < least) {
            least = distance;
            turn.steps = step;
            turn.stretch = stretch;
        }
    }
    for (int k = 1; k < turn.steps; ++k) {
        const double distance = std::hypot(zx[k] - x, zy[k] - y);
        if (turn.steps % k == 0 && distance < turn.near) {
            turn.near = distance;
            turn.period = k;
        }
    }
    for (int k = 1; k < turn.steps; ++k) {
        if (turn.steps % k == 0 && std::hypot(zx[k] - x, zy[k] - y) <= besideShare * turn.near) {
            turn.rotations = turn.steps / k;
            break;
        }
    }
    return turn;
}

// Whether blocks of the turn's steps suit the orbit, rather than the
// four-step blocks: periods that divide 4 are theirs.
bool turnBlocksSuit(const Turn& turn)
{
    return 4 % turn.steps != 0 && turn.stretch >= neutralTurnMin && turn.near <= nearMax;
}

struct Attempt {
    ParabolicAttempt disc;
    double earlier[certificateRadii] = {};  // the radius growthTurns turns before
    double work = 0;
    int64_t followOnUntil = INT64_MAX;
};

}  // namespace

int parabolicTurnSteps(const CertifiedInteriors& interiors, double x, double y)
{
    // At the first phase's small limits the four-step blocks serve.
    if (interiors.limit <= firstPhaseOnlyLimit) {
        return 0;
    }
    const Turn turn = turnOf(interiors, x, y);
    return turnBlocksSuit(turn) ? turn.steps : 0;
}

int parabolicTurnRotations(const CertifiedInteriors& interiors, double x, double y)
{
    if (interiors.limit <= firstPhaseOnlyLimit) {
        return 0;
    }
    const Turn turn = turnOf(interiors, x, y);
    return turnBlocksSuit(turn) ? turn.rotations : 0;
}

double certifyParabolicDisc(CertifiedInteriors& interiors, double x, double y, double maxWork, int turnSteps)
{
    ++interiors.attempts;
    static_assert(sizeof(Attempt) + 64 <= attemptMemoryBytes && alignof(Attempt) <= 64);
    Attempt& a = *new (attemptMemoryOf(interiors, sizeof(Attempt))) Attempt{};
    const Turn turn = turnOf(interiors, x, y);
    double initial[certificateRadii];
    const double top = std::fmin(largestRadius, turn.near * topShare);
    for (int i = 0; i < certificateRadii; ++i) {
        initial[i] = std::fmax(smallestRadius, top * std::exp2(-radiusSpacing * i));
    }
    // The turn's q rotations: from q = 4 on, the expansion to the third
    // order lets discs of a part of the distance to the cycle hold; at
    // q = 3 the second order holds discs of about w/9, at two thirds of the
    // cost a step, and decides the views sooner.
    const int order = turnSteps / turn.period >= thirdOrderRotations ? 3 : 2;
    const double stepWork = order == 3 ? thirdOrderStepWork : turnStepWork;
    startParabolicAttempt(a.disc, interiors, x, y, initial, turnSteps, order);
    const int64_t blockSteps = a.disc.blockSteps;
    const int64_t chainEvery = chainSteps / blockSteps > 0 ? chainSteps / blockSteps : 1;
    ParabolicAttempt& d = a.disc;
    // The first disc of a view is granted the whole limit (search/budget.cpp
    // grants it when it grants the attempt): cut short, it would prove
    // nothing. Its orbit was run to the limit alone first, and did not escape.
    const bool first = interiors.discCount == 0;
    for (int64_t blocks = 0;; ++blocks) {
        if (blocks == searchTurns) {
            keepParabolicRadii(d, keptRadii);
        }
        if (followParabolicBlock(d, interiors, a.work) || (!first && a.work * stepWork > maxWork) ||
            d.followed >= a.followOnUntil) {
            break;
        }
        const int64_t turns = blocks + 1;
        if (turns % growthTurns == 0) {
            while (turns > growthTurns && d.last - d.alive > 1 && d.radius[d.alive].value > a.earlier[d.alive]) {
                dropLargestParabolicRadius(d);
            }
            for (int i = d.alive; i < d.last; ++i) {
                a.earlier[i] = d.radius[i].value;
            }
        }
        if (interiors.discCount > 0 && turns % chainEvery == 0) {
            const int larger = chainParabolicAttempt(interiors, d);
            if (larger == 0) {
                break;
            }
            if (larger > 0) {
                a.followOnUntil = d.followed + followOnSteps;
            }
        }
    }
    interiors.workSpent += a.work * stepWork;
    const double certified = enterParabolicDisc(interiors, d);
    if (certified == 0) {
        ++interiors.failedAttempts;
    } else {
        ++interiors.parabolicDiscs;
        // The kernels ask about a point where its lanes stop, at counts that
        // differ by whole blocks of their iterations, so a point of the
        // basin is always met at the same phase of the turn, and the next
        // three states may never reach the petal the discs lie in: at root
        // 3/8 (turns of 8 steps) the discs decided 6,229 points of the view
        // at size 200 so, and 13,051 with a whole turn ahead, which meets
        // every phase (the period-2 bulb's root 1/4: 3,317 and 5,664).
        if (blockSteps - 1 > interiors.questionAhead) {
            interiors.questionAhead = static_cast<int32_t>(blockSteps - 1);
        }
    }
    return certified;
}
