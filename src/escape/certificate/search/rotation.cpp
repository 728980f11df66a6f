// Rotation domains: noticing that a view's constant has a fixed point or a
// cycle of period 2 whose multiplier has modulus 1, and placing shadowed
// discs (proof/shadow-bounds.h) across the domain that rotates around it.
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
// shadowStepWork() lane-iterations of the kernels, and a domain takes about
// discsExpected attempts. The discs are certified when they cost at most this
// share of the work of the view's points that run long: those still running
// after sampleSteps steps, counted on a grid of sampleSide^2 of the view's
// points. Each of them would otherwise run to the limit.
constexpr double discsExpected = 11;
constexpr double longPointsShare = 0.5;
constexpr int32_t sampleSide = 24;
// The discs near the domain's edge are small, and each decides fewer points:
// about radiusShare r of the points that run long (a disc centred on the edge
// of the one before decided about 50 r; one placed where it ends covers
// nearly twice the curves). The ray stops where the next disc would decide
// less than it costs (the other stop rules tried are in docs/performance.md).
constexpr double radiusShare = 95;
constexpr double edgeGain = 1;
constexpr int32_t sampleSteps = 4096;

struct NeutralPoint {
    Complex centre;
    Complex away;  // a unit direction away from the critical point 0
};

// The fixed points and the 2-cycle of z^2 + c whose multiplier is neutral.
int neutralPoints(Complex c, double margin, NeutralPoint (&points)[3])
{
    int count = 0;
    const auto note = [&](Complex z, Complex multiplier) {
        if (std::abs(std::abs(multiplier) - 1) < margin && std::abs(z) > 0) {
            points[count++] = NeutralPoint{.centre = z, .away = z / std::abs(z)};
        }
    };
    // z = z^2 + c: z = (1 -+ sqrt(1 - 4c)) / 2, multiplier 2z.
    const Complex root = std::sqrt(1.0 - 4.0 * c);
    note((1.0 - root) / 2.0, 1.0 - root);
    note((1.0 + root) / 2.0, 1.0 + root);
    // The 2-cycle: z^2 + z + c + 1 = 0, multiplier 4(1 + c); one of its
    // points is enough, the discs' orbits pass the other.
    const Complex cycleRoot = std::sqrt(-3.0 - 4.0 * c);
    note((-1.0 + cycleRoot) / 2.0, 4.0 * (1.0 + c));
    return count;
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

// The share of the points of a grid over the view that still run after
// sampleSteps steps of the plain loop.
double longPointsShareOf(const CertifiedInteriors& interiors, const double* xs, const double* ys, int32_t size)
{
    const int32_t side = size < sampleSide ? size : sampleSide;
    int32_t running = 0;
    for (int32_t i = 0; i < side; ++i) {
        for (int32_t j = 0; j < side; ++j) {
            const int32_t a = static_cast<int32_t>((int64_t{2 * i + 1} * size) / (2 * side));
            const int32_t b = static_cast<int32_t>((int64_t{2 * j + 1} * size) / (2 * side));
            running += escapeCountReference(xs[a], ys[b], interiors.cReal, interiors.cImag, sampleSteps) < 0;
        }
    }
    return static_cast<double>(running) / (static_cast<double>(side) * side);
}

}  // namespace

void certifyRotationDomains(CertifiedInteriors& interiors, const double* xs, const double* ys, int32_t size,
                            bool withinBudget, double margin)
{
    NeutralPoint neutral[3];
    const int count = neutralPoints(Complex(interiors.cReal, interiors.cImag), margin, neutral);
    if (count == 0) {
        return;
    }
    double longPoints = HUGE_VAL;
    if (withinBudget) {
        longPoints = longPointsShareOf(interiors, xs, ys, size) * static_cast<double>(size) * size;
        if (discsExpected * shadowStepWork() > longPointsShare * longPoints) {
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
    // A step costs about as much in one vector of eight lanes (AVX-512) as in
    // two halves of four (AVX2), while the widest kernel runs a lane-iteration
    // in less than half the time where it has AVX-512 (docs/performance.md).
    return shadowStepsInOneVector() ? 1024 : 420;
}
