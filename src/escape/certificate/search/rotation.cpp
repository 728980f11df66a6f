// Rotation domains: noticing that a view's constant has a cycle whose
// multiplier has modulus 1 (a fixed point or a 2-cycle by formula, a longer
// cycle from the orbits of the view's points), and placing shadowed discs
// (proof/shadow-bounds.h) across the domain that rotates around it.
// Every choice here only decides which discs are tried; a wrong guess costs
// the time of a short attempt, never a count.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

#include "escape/certificate/proof/proof.h"
#include "escape/certificate/search/search.h"
#include "escape/reference.h"

namespace {

using Complex = std::complex<double>;

// The first attempt around the cycle's point: a short one, which a disc
// around a point of the Julia set (a parabolic or repelling point) fails.
constexpr int64_t probeSteps = int64_t{1} << 13;
constexpr double probeRadius = 0x1p-5;

// The attempts across the domain: the order of their models, the radii of
// the first one (each the one before times firstRatio), how far the discs go
// out, and how many at most. Each disc after the first is placed where the
// one before ends, overlapping it by a quarter of the radius it is expected
// to certify (the one before times the ratio of the last two, at first
// nextShare); its radii span that guess by guessRatio, three above it. A
// disc that certifies less than three quarters of its guess leaves a gap,
// and each gap costs a disc to fill: the overlap is a quarter rather than a
// tenth for that (docs/performance.md). The discs near the point certify
// more than half of the one before.
constexpr int order = 16;
constexpr double firstRadius = 0.25;
constexpr double firstRatio = 0.8;
constexpr double nextShare = 0.6;
constexpr double shareMin = 0.25;
constexpr double shareMax = 0.7;
constexpr double guessRatio = 0.9;
constexpr int aboveGuess = 3;
constexpr double overlap = 0.75;
constexpr double smallestRadius = 0x1p-16;
constexpr int discsMax = 32;
constexpr int64_t chainEvery = 4096;
constexpr int retriesMax = 3;
// After this many steps an attempt follows only its four largest radii still
// certified: of the radii that fail, most fail by then, and the largest to
// hold is among the largest left (docs/performance.md).
constexpr int64_t narrowAfter = int64_t{1} << 20;

// What the discs may cost. A step of an attempt costs about as much as
// shadowStepWork() lane-iterations of the kernels. The discs spare the work
// of most of the view's points that run long (those still running after
// sampleSteps steps, counted on a grid of sampleSide^2 of the view's points,
// each of which would otherwise run to the limit): the ray below stops where
// the next disc would spare less than it costs, so the fewer the points the
// sooner. The discs are certified when discsExpected of them, about as many
// as the ray takes where they break even, cost less than sparedShare of that
// work. So a view takes about as long with the discs as without at the size
// where they start, and its time grows with its size on either side (the
// golden-mean view breaks even near size 120, with 7 discs that spare about
// 92%; with eleven discs to cost at most half of the work, as before, it got
// none below about size 300, and took twice as long at size 240 as at 1000).
constexpr double discsExpected = 7;
constexpr double sparedShare = 0.9;
constexpr int32_t sampleSide = 24;
// The discs near the domain's edge are small, and each decides fewer points:
// about radiusShare r of the points that run long (a disc centred on the edge
// of the one before decided about 50 r; one placed where it ends covers
// nearly twice the curves). The ray stops where the next disc would decide
// less than it costs (the other stop rules tried are in docs/performance.md).
// The last discs of the golden-mean ray decide more than the discs further
// in: at size 1000, leaving out the disc of radius 8.1e-5 or the one of
// 2.3e-5 cost 8.1 s and 2.9 s more (about 170 r and 240 r of the points that
// run long, counting a disc at 0.69 s); with 95 r the ray stopped one disc
// short at size 600, where that disc spares about 0.7 s.
constexpr double radiusShare = 150;
constexpr double edgeGain = 1;
constexpr int32_t sampleSteps = 4096;

// A cycle whose multiplier is a root of unity of low order is parabolic: no
// domain rotates around it, its basin's orbits creep towards it along
// petals, and discs placed as across a rotation domain only spend the view's
// time (35 s of 37 s at the root of the cardioid's 2/5 bulb, size 200); the
// blocks of a whole turn (search/parabolic-attempts.cpp) decide such views.
// The rotation numbers of Siegel discs lie far from every fraction of a
// small denominator: the golden mean's lambda^q is 0.05 or more from 1 for
// every q up to 64.
constexpr int parabolicOrderMax = 64;
constexpr double parabolicCloseness = 1e-6;

bool isParabolicMultiplier(Complex multiplier)
{
    const Complex turn = multiplier / std::abs(multiplier);
    Complex power = 1;
    for (int q = 1; q <= parabolicOrderMax; ++q) {
        power *= turn;
        if (std::abs(power - 1.0) < parabolicCloseness) {
            return true;
        }
    }
    return false;
}

struct NeutralPoint {
    Complex centre;
    Complex away;  // a unit direction away from the critical point 0
};

// The point of the neutral cycle through z (of the given period) whose
// domain's component is the smallest: the discs are placed along a ray in
// one component, and every orbit of the domain passes through all of them.
// The discs that hold end at about the same radius in every component, so
// the smallest one is covered with the fewest (on the golden mean's rabbit
// 3-cycle: 9 discs, against 14 and 16 in the others). One step maps a
// component onto the next, stretched by about |2z| at its point.
NeutralPoint neutralPointAt(Complex c, Complex z, int period)
{
    Complex smallest = z;
    double size = 1;
    double smallestSize = 1;
    for (int k = 1; k < period; ++k) {
        size *= 2 * std::abs(z);
        z = z * z + c;
        if (size < smallestSize) {
            smallest = z;
            smallestSize = size;
        }
    }
    return NeutralPoint{.centre = smallest, .away = smallest / std::abs(smallest)};
}

// The fixed points and the 2-cycle of z^2 + c whose multiplier is neutral.
int neutralPoints(Complex c, double margin, NeutralPoint (&points)[3])
{
    int count = 0;
    const auto note = [&](Complex z, Complex multiplier, int period) {
        if (std::abs(std::abs(multiplier) - 1) < margin && std::abs(z) > 0 && !isParabolicMultiplier(multiplier)) {
            points[count++] = neutralPointAt(c, z, period);
        }
    };
    // z = z^2 + c: z = (1 -+ sqrt(1 - 4c)) / 2, multiplier 2z.
    const Complex root = std::sqrt(1.0 - 4.0 * c);
    note((1.0 - root) / 2.0, 1.0 - root, 1);
    note((1.0 + root) / 2.0, 1.0 + root, 1);
    // The 2-cycle: z^2 + z + c + 1 = 0, multiplier 4(1 + c).
    const Complex cycleRoot = std::sqrt(-3.0 - 4.0 * c);
    note((-1.0 + cycleRoot) / 2.0, 4.0 * (1.0 + c), 2);
    return count;
}

// Cycles of longer periods have no formula; they are found from an orbit of
// the view that runs long. Deep in a rotation domain of period p such an
// orbit turns around the cycle's point in its component, and Newton's method
// on f^p(z) - z from its state converges to that point: there f^p is about a
// rotation by the multiplier lambda, so f^p(z) - z is about (lambda - 1)(z -
// point), whose derivative lambda - 1 stays away from 0 for an irrational
// rotation. Periods 3 to cyclePeriodMax are tried, shortest first; the first
// whose cycle is neutral is the one (a quadratic map has at most one cycle
// that is not repelling, and a multiple of its period finds the same points).
constexpr int cyclePeriodMin = 3;
constexpr int cyclePeriodMax = 16;
constexpr int newtonStepsMax = 40;
// The sample's orbits that seed the search, at most.
constexpr int seedsMax = 2;

// f^p(z) and its derivative.
void iterateWithDerivative(Complex c, int period, Complex& z, Complex& derivative)
{
    derivative = 1;
    for (int k = 0; k < period; ++k) {
        derivative = 2.0 * z * derivative;
        z = z * z + c;
    }
}

// A point of a cycle of exactly this period reached by Newton's method from
// the seed, when its multiplier's modulus is within margin of 1.
bool neutralCycleFrom(Complex c, Complex seed, int period, double margin, Complex& point)
{
    Complex z = seed;
    for (int i = 0; i < newtonStepsMax; ++i) {
        Complex image = z;
        Complex derivative;
        iterateWithDerivative(c, period, image, derivative);
        const Complex change = (image - z) / (derivative - 1.0);
        if (!std::isfinite(change.real()) || !std::isfinite(change.imag()) || std::abs(z) > 2) {
            return false;
        }
        z -= change;
        if (std::abs(change) <= 0x1p-50 * (1 + std::abs(z))) {
            break;
        }
    }
    Complex image = z;
    Complex multiplier;
    iterateWithDerivative(c, period, image, multiplier);
    if (std::abs(image - z) > 0x1p-40 || std::abs(std::abs(multiplier) - 1) >= margin ||
        isParabolicMultiplier(multiplier)) {
        return false;
    }
    // Of exactly this period: no earlier return to the point.
    Complex w = z;
    for (int k = 1; k < period; ++k) {
        w = w * w + c;
        if (std::abs(w - z) <= 0x1p-30) {
            return false;
        }
    }
    point = z;
    return std::abs(z) > 0;
}

ShadowPlan planAt(Complex centre, double top, double ratio, int64_t steps)
{
    ShadowPlan plan{};
    plan.x = centre.real();
    plan.y = centre.imag();
    plan.order = order;
    double r = top;
    for (double& radius : plan.radii) {
        radius = r;
        r *= ratio;
    }
    plan.steps = steps;
    plan.chainEvery = chainEvery;
    plan.narrowAfter = narrowAfter;
    return plan;
}

// Discs along the ray from the point away from the critical point, each
// reaching back into the one before, as large as they certify: every
// invariant curve of the domain that the ray crosses within them passes
// through one, so every orbit on it enters one. The curves are about circles
// around the point, so a disc covers those of the distances its diameter
// spans along the ray: placed where the one before ends, rather than centred
// on its edge, each covers nearly twice as many, and the ray reaches as far
// with about 40% fewer discs. A disc that certifies less than its place
// needs leaves a gap of curves, which the next one goes back to fill.
void certifyAlongRay(CertifiedInteriors& interiors, const NeutralPoint& point, double longPoints)
{
    // The curves up to `reach` from the point cross a disc; the next disc
    // is expected to certify about `guess`.
    double reach = 0;
    double guess = 0;
    double last = 0;
    double share = nextShare;
    // A disc beyond a gap: where it starts and ends along the ray, and its
    // radius (gapEnd 0: none).
    double gapStart = 0;
    double gapEnd = 0;
    double gapRadius = 0;
    for (int d = 0; d < discsMax; ++d) {
        const double distance = d == 0 ? 0 : reach + overlap * guess;
        const Complex centre = point.centre + distance * point.away;
        double top = d == 0 ? firstRadius : guess / std::pow(guessRatio, aboveGuess);
        const double ratio = d == 0 ? firstRatio : guessRatio;
        // The radii of one attempt span a factor of 2 to 5; where none of
        // them holds, the next smaller ones are tried, a few times.
        ShadowOutcome outcome{};
        for (int tries = 0; tries < retriesMax && top >= smallestRadius && outcome.radius == 0; ++tries) {
            outcome = certifyShadowedDisc(interiors, planAt(centre, top, ratio, interiors.limit), smallestRadius);
            interiors.attempts += 1;
            interiors.failedAttempts += outcome.radius == 0;
            top *= std::pow(ratio, shadowRadii);
        }
        const double r = outcome.radius;
        if (r < smallestRadius) {
            return;
        }
        interiors.rotationDiscs += 1;
        if (d > 0 && distance - r > reach) {
            // A gap: the next disc fills it, with about this radius.
            gapStart = distance - r;
            gapEnd = distance + r;
            gapRadius = r;
            guess = r;
        } else if (gapEnd > 0 && distance + r >= gapStart) {
            // The gap is filled: the ray goes on from the disc beyond it.
            reach = std::max(gapEnd, distance + r);
            last = gapRadius;
            guess = share * gapRadius;
            gapEnd = 0;
        } else {
            reach = std::max(reach, distance + r);
            if (d >= 2 && last > 0) {
                share = std::clamp(r / last, shareMin, shareMax);
            }
            last = r;
            guess = share * r;
        }
        if (radiusShare * guess * longPoints < edgeGain * shadowStepWork()) {
            return;  // the next disc would not pay
        }
    }
}

// A grid of sampleSide^2 of the view's points, each run for sampleSteps
// steps of the plain loop: how many of those visited still run, and the
// states of the first seedsMax that do. With `whole` every point is visited,
// otherwise the walk ends at the last seed.
struct ViewSample {
    int32_t visited;
    int32_t running;
    int seeds;
    Complex seed[seedsMax];
};

ViewSample sampleView(const CertifiedInteriors& interiors, const double* xs, const double* ys, int32_t size,
                      bool whole)
{
    ViewSample sample{};
    const int32_t side = size < sampleSide ? size : sampleSide;
    for (int32_t i = 0; i < side; ++i) {
        for (int32_t j = 0; j < side; ++j) {
            const int32_t a = static_cast<int32_t>((int64_t{2 * i + 1} * size) / (2 * side));
            const int32_t b = static_cast<int32_t>((int64_t{2 * j + 1} * size) / (2 * side));
            double x = xs[a];
            double y = ys[b];
            sample.visited += 1;
            if (escapeCountReferenceAt(x, y, interiors.cReal, interiors.cImag, sampleSteps) >= 0) {
                continue;
            }
            sample.running += 1;
            if (sample.seeds < seedsMax) {
                sample.seed[sample.seeds++] = Complex(x, y);
            }
            if (!whole && sample.seeds == seedsMax) {
                return sample;
            }
        }
    }
    return sample;
}

// A neutral cycle of period cyclePeriodMin or more that the sample's orbits
// lead to: one of its points, or false.
bool neutralCycleOfSample(Complex c, const ViewSample& sample, double margin, NeutralPoint& point)
{
    for (int period = cyclePeriodMin; period <= cyclePeriodMax; ++period) {
        for (int s = 0; s < sample.seeds; ++s) {
            Complex z;
            if (neutralCycleFrom(c, sample.seed[s], period, margin, z)) {
                point = neutralPointAt(c, z, period);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void certifyRotationDomains(CertifiedInteriors& interiors, const double* xs, const double* ys, int32_t size,
                            bool withinBudget, double margin)
{
    const Complex c(interiors.cReal, interiors.cImag);
    NeutralPoint neutral[3];
    int count = neutralPoints(c, margin, neutral);
    if (count == 0 && size > 0) {
        // Only a view with orbits that run long can hold a rotation domain;
        // the walk stops at the first few, so that a view without any (or
        // one drawn to an attracting cycle) pays a few of them.
        count = neutralCycleOfSample(c, sampleView(interiors, xs, ys, size, false), margin, neutral[0]) ? 1 : 0;
    }
    if (count == 0) {
        return;
    }
    double longPoints = HUGE_VAL;
    if (withinBudget) {
        const ViewSample sample = sampleView(interiors, xs, ys, size, true);
        longPoints = static_cast<double>(sample.running) / sample.visited * static_cast<double>(size) * size;
        if (discsExpected * shadowStepWork() > sparedShare * longPoints) {
            return;
        }
    }
    for (int p = 0; p < count; ++p) {
        ShadowPlan probe = planAt(neutral[p].centre, probeRadius, firstRatio, probeSteps);
        probe.chainEvery = 0;
        if (followShadowDiscs(interiors, probe).radius > 0) {
            certifyAlongRay(interiors, neutral[p], longPoints);
        }
    }
}

double shadowStepWork()
{
    // The widest kernel runs a lane-iteration in less than half the time
    // where it has AVX-512: on an AMD Zen 5 a step in one vector of eight
    // lanes of about 41 ns against 0.1 ns, on an AMD Zen 3 a step in two
    // halves of four of 125 ns (measured before the steps' latest changes)
    // against 0.3 ns (docs/performance.md).
    return shadowStepsInOneVector() ? 416 : 420;
}
