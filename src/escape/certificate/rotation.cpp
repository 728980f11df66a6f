// Rotation domains: noticing that a view's constant has a fixed point or a
// cycle of period 2 whose multiplier has modulus 1, and placing shadowed
// discs (certificate/shadow.cpp) across the domain that rotates around it.
// Every choice here only decides which discs are tried; a wrong guess costs
// the time of a short attempt, never a count.
#include <cmath>
#include <complex>
#include <cstdint>

#include "escape/certificate/interiors.h"
#include "escape/certificate/shadow.h"

namespace {

using Complex = std::complex<double>;

// A cycle is taken as neutral when its multiplier's modulus is this close to
// 1: a constant rounded from a rotation domain's has it within 1e-15, while
// one that leaks within the limit of a picture is further off.
constexpr double neutralMargin = 0x1p-36;

// The first attempt around the cycle's point: a short one, which a disc
// around a point of the Julia set (a parabolic or repelling point) fails.
constexpr int64_t probeSteps = int64_t{1} << 13;
constexpr double probeRadius = 0x1p-5;

// The attempts across the domain: the order of their models, the radii of
// the first one (each the one before times radiusRatio), how far the discs
// go out, and how many at most.
constexpr int order = 16;
constexpr double firstRadius = 0.25;
constexpr double radiusRatio = 0.8;
constexpr double smallestRadius = 0x1p-9;
constexpr int discsMax = 12;
constexpr int64_t chainEvery = 4096;

// What the discs may cost: a step of an attempt costs about as much as this
// many lane-iterations of the kernels, and the attempts across the domain may
// spend this share of the view's work if every point ran to the limit (the
// black points of a rotation domain all would).
constexpr double attemptStepWork = 1280;
constexpr double viewWorkShare = 0.08;

struct NeutralPoint {
    Complex centre;
    Complex away;  // a unit direction away from the critical point 0
};

// The fixed points and the 2-cycle of z^2 + c whose multiplier is neutral.
int neutralPoints(Complex c, NeutralPoint (&points)[3])
{
    int count = 0;
    const auto note = [&](Complex z, Complex multiplier) {
        if (std::abs(std::abs(multiplier) - 1) < neutralMargin && std::abs(z) > 0) {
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

ShadowPlan planAt(Complex centre, double top, int64_t steps)
{
    ShadowPlan plan{};
    plan.x = centre.real();
    plan.y = centre.imag();
    plan.order = order;
    double r = top;
    for (double& radius : plan.radii) {
        radius = r;
        r *= radiusRatio;
    }
    plan.steps = steps;
    plan.chainEvery = chainEvery;
    return plan;
}

// Discs along the ray from the point away from the critical point, each on
// the edge of the one before, as large as they certify: every invariant curve
// of the domain that the ray crosses within them passes through one, so every
// orbit on it enters one.
void certifyAlongRay(CertifiedInteriors& interiors, const NeutralPoint& point, double allowed)
{
    double distance = 0;
    double top = firstRadius;
    const double attemptWork = attemptStepWork * interiors.limit;
    for (int d = 0; d < discsMax && attemptWork * (d + 1) <= allowed; ++d) {
        const Complex centre = point.centre + distance * point.away;
        const ShadowOutcome outcome = followShadowDiscs(interiors, planAt(centre, top, interiors.limit));
        interiors.attempts += 1;
        if (outcome.radius < smallestRadius) {
            interiors.failedAttempts += 1;
            return;
        }
        addCertifiedDisc(interiors, centre.real(), centre.imag(), outcome.radius);
        distance += outcome.radius;
        top = outcome.radius;
    }
}

}  // namespace

void certifyRotationDomains(CertifiedInteriors& interiors, int64_t points)
{
    const double allowed = viewWorkShare * static_cast<double>(points) * interiors.limit;
    NeutralPoint neutral[3];
    const int count = neutralPoints(Complex(interiors.cReal, interiors.cImag), neutral);
    for (int p = 0; p < count; ++p) {
        ShadowPlan probe = planAt(neutral[p].centre, probeRadius, probeSteps);
        probe.chainEvery = 0;
        if (followShadowDiscs(interiors, probe).radius > 0) {
            certifyAlongRay(interiors, neutral[p], allowed);
        }
    }
}
