// The balls' attempts: which radii an attempt follows around a state, which
// of them it drops on the way, when it looks for a disc certified before to
// chain to, and the first attempt of a view along its first orbit. Every
// choice here only decides which discs are tried (search/search.h).
#include <cmath>
#include <cstdint>
#include <new>

#include "escape/certificate/proof/proof.h"
#include "escape/certificate/search/search.h"
#include "escape/reference.h"

namespace {

constexpr int chunkSteps = certificateChunkSteps;
// The radii an attempt may follow (the disc index's smallest class of cells
// needs them at least 2^-56).
constexpr double largestRadius = 0x1p-3;
constexpr double smallestRadius = 0x1p-56;
// An attempt looks for a certified disc to chain to after every few chunks.
// Once one of its radii is chained, the larger ones are followed on for this
// many steps more, to chain too: a larger disc decides more points, but one
// followed to the limit would cost as much as the first disc of the view.
constexpr int64_t chainEveryChunks = 4;
constexpr int64_t followOnSteps = int64_t{1} << 18;
// After this many steps an attempt follows only its largest live radii; a
// radius that has grown over growthSteps steps makes way for the next one.
// Both are these times the odd part of the period of the cycle the orbit
// creeps towards (returnPeriod): a disc's bound differs from one point of a
// cycle to the next by the stretch of the steps between them (by 3.5 and
// 0.11 at two points of the 3-cycle of c = -1.75), so its growth is
// measured over whole periods. Chunks of 64 steps and blocks of 4 make every
// count of steps a multiple of 2, 4, 8 ... already.
constexpr int64_t searchSteps = 4096;
constexpr int64_t growthSteps = 1024;
// The periods looked for.
constexpr int returnStepsMax = 12;
constexpr int keptRadii = 2;
// The states of the first orbit that are certified, after 2^firstRung ..
// 2^lastRung steps; in a parabolic basin whose orbits take blocks of a whole
// turn of at least deepRotations rotations, after up to 2^turnLastRung
// steps: there the orbits creep so slowly (at root 3/8 like t^(-1/8)) that
// many of the view's points start deeper than the state after 2^18 steps,
// and never reach its disc. (With fewer rotations the two rungs more cost
// more than they spare: the period-2 bulb's root 1/4 at size 200 1.34 s
// against 1.28 s, and views just outside the roots 1/3 and 2/5 at size 48
// 3% and 4% more.)
constexpr int firstRung = 10;
constexpr int lastRung = 18;
constexpr int turnLastRung = 20;
constexpr int deepRotations = 8;

// One attempt around a state: its radii and their bounds (proof/proof.h),
// the chunk of the centre orbit being followed, and what it has spent.
struct Attempt {
    BallAttempt ball;
    double earlier[certificateRadii] = {};  // the radius growthSteps steps before
    int64_t searchSteps = ::searchSteps;    // for the period of the cycle
    int64_t growthSteps = ::growthSteps;
    double work = 0;
    int64_t followOnUntil = INT64_MAX;  // the larger radii are followed on this far
};

// How far the orbit of (x, y) moves in two steps.
double twoStepDistance(const CertifiedInteriors& interiors, double x, double y)
{
    double zx = x;
    double zy = y;
    for (int step = 0; step < 2; ++step) {
        plainStep(zx, zy, zx * zx, zy * zy, interiors.cReal, interiors.cImag);
    }
    return std::hypot(zx - x, zy - y);
}

// The period of the cycle the orbit of (x, y) creeps towards, as far as its
// next returnStepsMax states show it: the number of steps after which it
// comes back nearest to (x, y). (Any answer is sound: it only chooses when
// radii are dropped.)
int returnPeriod(const CertifiedInteriors& interiors, double x, double y)
{
    double zx = x;
    double zy = y;
    double least = INFINITY;
    int period = 1;
    for (int step = 1; step <= returnStepsMax; ++step) {
        plainStep(zx, zy, zx * zx, zy * zy, interiors.cReal, interiors.cImag);
        const double distance = std::hypot(zx - x, zy - y);
        if (distance < least) {
            least = distance;
            period = step;
        }
    }
    return period;
}

// The searchSteps and growthSteps of an attempt around (x, y).
void choosePeriods(Attempt& a, const CertifiedInteriors& interiors, double x, double y)
{
    int odd = returnPeriod(interiors, x, y);
    while (odd % 2 == 0) {
        odd /= 2;
    }
    a.searchSteps = searchSteps * odd;
    a.growthSteps = growthSteps * odd;
    // Each step's own rounding bound costs a few operations a step; around
    // cycles of period 1, 2 and 4 the discs that hold are limited by other
    // terms, and took the same radii with it.
    a.ball.ownRounding = odd > 1;
}

// The radii the attempt around (x, y) starts with. Near a slow cycle the disc that
// certifies is, roughly, between the distance the orbit moves in two steps
// and the distance to the cycle; the radii span that from the top, each an
// eighth of the one before. (Any radius is sound; this only chooses which
// ones to try.)
void chooseRadii(Attempt& a, const CertifiedInteriors& interiors, double x, double y)
{
    const double top =
        std::fmin(largestRadius, std::fmax(smallestRadius * 0x1p27, 0x1p27 * twoStepDistance(interiors, x, y)));
    double initial[certificateRadii];
    for (int i = 0; i < certificateRadii; ++i) {
        initial[i] = std::fmax(smallestRadius, std::ldexp(top, -3 * i));
    }
    startBallAttempt(a.ball, interiors, x, y, initial);
}

// A disc that has grown over the last growthSteps steps is widening faster
// than the orbit closes in on its cycle, and will fail in the end: the next
// smaller radius takes over early. (Dropping a radius is always sound; it
// only saves the work of following it, and keeps the ones that hold within
// the few followed at once.) `followed` steps are behind.
void dropGrowingRadii(Attempt& a, int64_t followed)
{
    if (followed % a.growthSteps != 0) {
        return;
    }
    BallAttempt& r = a.ball;
    while (followed > a.growthSteps && r.last - r.alive > 1 && r.radius[r.alive].value > a.earlier[r.alive]) {
        dropLargestBallRadius(r);
    }
    for (int i = r.alive; i < r.last; ++i) {
        a.earlier[i] = r.radius[i].value;
    }
}

// Chaining: once a live disc lies in a certified one, it is certified too,
// and so are the smaller ones (proof/chaining.cpp). If it is the largest,
// the attempt is done (true); otherwise the larger ones are followed on, with
// this one to fall back on. `followed` steps are behind.
bool chainAttempt(Attempt& a, const CertifiedInteriors& interiors, int64_t followed)
{
    const int larger = chainBallAttempt(interiors, a.ball);
    if (larger < 0) {
        return false;
    }
    a.followOnUntil = followed + followOnSteps;
    return larger == 0;
}

// The first orbit of a view, run on alone in the plain loop's arithmetic: the
// steps it ran, whether it escaped, and its states after 2^firstRung ..
// 2^turnLastRung steps, as far as it ran.
struct FirstOrbit {
    double rungX[turnLastRung + 1];
    double rungY[turnLastRung + 1];
    int64_t steps;
    bool escaped;
};

FirstOrbit runFirstOrbit(const CertifiedInteriors& interiors, double x, double y)
{
    FirstOrbit orbit{};
    double zx = x;
    double zy = y;
    int64_t t = 0;
    for (; t < interiors.limit; ++t) {
        if (t >= (int64_t{1} << firstRung) && t <= (int64_t{1} << turnLastRung) && (t & (t - 1)) == 0) {
            orbit.rungX[__builtin_ctzll(static_cast<uint64_t>(t))] = zx;
            orbit.rungY[__builtin_ctzll(static_cast<uint64_t>(t))] = zy;
        }
        const double sx = zx * zx;
        const double sy = zy * zy;
        if (sx + sy > 4) {
            orbit.escaped = true;
            break;
        }
        plainStep(zx, zy, sx, sy, interiors.cReal, interiors.cImag);
    }
    orbit.steps = t;
    return orbit;
}

// What the attempt at rung j may spend, with `left` of the budget left (the
// orbit's start takes firstRung: the first rung lies as many steps on).
// Where the deepest disc is one of a whole turn (a parabolic basin), it was
// granted the whole limit and left the shallower rungs nothing, so every
// point was decided only once it reached it, 2^18 iterations in; there the
// orbit reaches the next deeper rung's centre after 2^j steps, an attempt
// chains after about as many, and it is granted at least twice that at the
// dearest step (every radius followed, to the third order). The balls'
// basins keep their budget: there the deepest disc costs little, and more
// for the rungs only lengthened the attempts that fail.
double rungWork(const CertifiedInteriors& interiors, double left, int j)
{
    if (interiors.parabolicDiscs == 0) {
        return left;
    }
    return std::fmax(left, static_cast<double>(int64_t{1} << (j + 1)) * (certificateRadii + 1) * dearestStepWork);
}

// The rungs of the first orbit below the limit, up to 2^last steps.
int rungsBelow(int32_t limit, int last)
{
    int rungs = 0;
    while (rungs < last - firstRung + 1 && (int64_t{1} << (firstRung + rungs)) < limit) {
        ++rungs;
    }
    return rungs;
}

}  // namespace

double certifyDisc(CertifiedInteriors& interiors, double x, double y, double maxWork)
{
    // Near a cycle that turns an orbit back only after a number of steps that
    // 4 does not divide, the blocks of a whole turn contract discs that no
    // four-step block does.
    if (const int turn = parabolicTurnSteps(interiors, x, y); turn > 0) {
        return certifyParabolicDisc(interiors, x, y, maxWork, turn);
    }
    ++interiors.attempts;
    static_assert(sizeof(Attempt) + 64 <= attemptMemoryBytes && alignof(Attempt) <= 64);
    Attempt& a = *new (attemptMemoryOf(interiors, sizeof(Attempt))) Attempt{};
    chooseRadii(a, interiors, x, y);
    choosePeriods(a, interiors, x, y);
    bool done = false;
    for (int64_t start = 0; !done; start += chunkSteps) {
        if (start >= a.searchSteps) {
            keepBallRadii(a.ball, keptRadii);
        }
        done = followBallChunk(a.ball, interiors, a.work);
        const int64_t followed = start + chunkSteps;
        if (a.work * radiusStepWork > maxWork || followed >= a.followOnUntil) {
            done = true;
        }
        dropGrowingRadii(a, followed);
        // Looked up every few chunks, so the lookups stay a small part of the
        // work.
        if (!done && interiors.discCount > 0 && (start / chunkSteps) % chainEveryChunks == 0) {
            done = chainAttempt(a, interiors, followed);
        }
    }
    interiors.workSpent += a.work * radiusStepWork;
    const double certified = enterBallDisc(interiors, a.ball);
    if (certified == 0) {
        ++interiors.failedAttempts;
    }
    return certified;
}

double certifyAlongOrbit(CertifiedInteriors& interiors, double x, double y, double maxWork)
{
    // The orbit is run on alone first: on a view whose points escape late it
    // escapes, and the attempt fails for a small part of what following discs
    // would cost.
    const FirstOrbit orbit = runFirstOrbit(interiors, x, y);
    const double spentBefore = interiors.workSpent;
    interiors.workSpent += static_cast<double>(orbit.steps) * centreStepWork;
    if (orbit.escaped) {
        ++interiors.attempts;
        ++interiors.failedAttempts;
        return 0;
    }
    // Deep in a slow basin the discs that certify are larger, for longer, and
    // every later orbit passes them; deepest first, each shallower one then
    // needs only to reach the one below it. When the deepest disc fails, the
    // orbit is most likely one that escapes after all, later than the limit:
    // the shallower ones would fail too, each after a long way.
    int last = lastRung;
    if (orbit.steps > (int64_t{1} << lastRung) &&
        parabolicTurnRotations(interiors, orbit.rungX[lastRung], orbit.rungY[lastRung]) >= deepRotations) {
        last = turnLastRung;
    }
    const int deepest = firstRung + rungsBelow(interiors.limit, last) - 1;
    for (int j = deepest; j >= firstRung; --j) {
        const double left = maxWork - (interiors.workSpent - spentBefore);
        const double radius = certifyDisc(interiors, orbit.rungX[j], orbit.rungY[j], rungWork(interiors, left, j));
        if (radius == 0 && j == deepest) {
            return 0;
        }
    }
    return certifyDisc(interiors, x, y, rungWork(interiors, maxWork - (interiors.workSpent - spentBefore), firstRung));
}
