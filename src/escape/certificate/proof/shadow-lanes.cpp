// The shadowed discs of one attempt between runs of steps: starting the
// model and the discs, gathering the lanes still certified into the first
// ones and narrowing them to the largest, and the attempt itself, with its
// chaining (8. of the proof in proof/shadow-bounds.h).
#include <cstdint>
#include <new>

#include "escape/certificate/proof/shadow-bounds.h"

namespace shadowed {

namespace {

// An attempt's model and discs, in the set's working memory.
struct AttemptMemory {
    Model model;
    Discs discs;
};
static_assert(sizeof(AttemptMemory) + 64 <= attemptMemoryBytes && alignof(AttemptMemory) <= 64);

// The A_k and S the first step tests: on their own, so that their vectors
// take stack space only for this call.
[[gnu::noinline]] void startTerms(const Model& model, Discs& discs, int order)
{
    DiscVectors<Halves> first;
    loadDiscs(first, discs, order);
    boundTerms(model, first, order);
    storeDiscs(discs, first, order);
}

// The plan's discs, each with the domain rho = r + r/8, bounded from above.
void startDiscs(Discs& discs, const ShadowPlan& plan)
{
    for (int j = 0; j < lanes; ++j) {
        const double r = plan.radii[j];
        startLane(discs, j, r, (exactly(r) + exactly(r / 8)).value, plan.order);
    }
}

void startModel(Model& model, const ShadowPlan& plan)
{
    model = Model{};
    model.mx = plan.x;
    model.my = plan.y;
    model.qx[padding + 1] = 1;
    boundModuli<Halves>(model, plan.order);
}
// Moves lane `from` of the discs, with all its constants and bounds, to lane
// `to`.
void moveLane(Discs& discs, int from, int to)
{
    discs.radius[to] = discs.radius[from];
    discs.rho[to] = discs.rho[from];
    for (int k = 0; k < orders; ++k) {
        discs.power[k][to] = discs.power[k][from];
        discs.slope[k][to] = discs.slope[k][from];
        discs.a[k][to] = discs.a[k][from];
    }
    discs.curvature[to] = discs.curvature[from];
    discs.sum[to] = discs.sum[from];
    discs.zeta[to] = discs.zeta[from];
    discs.alive[to] = discs.alive[from];
}

}  // namespace

// Gathers the lanes still certified into the first ones, so that while at
// most four are left the steps follow them in one half. With `narrow`, only
// the four largest radii still certified are kept: an attempt gives up the
// smaller ones, which only count should all four fail later. Each lane's
// bounds move with it unchanged, so every lane kept follows the same doubles
// as before. Returns whether at most four lanes are left.
bool gatherLanes(Discs& discs, bool narrow)
{
    int live[lanes];
    int count = 0;
    for (int j = 0; j < lanes; ++j) {
        if (discs.alive[j] != 0) {
            live[count++] = j;
        }
    }
    if (narrow) {
        while (count > lanes / 2) {
            // Drop the smallest radius left (the first of equal ones stays).
            int smallest = 0;
            for (int i = 1; i < count; ++i) {
                if (discs.radius[live[i]] <= discs.radius[live[smallest]]) {
                    smallest = i;
                }
            }
            discs.alive[live[smallest]] = 0;
            for (int i = smallest; i + 1 < count; ++i) {
                live[i] = live[i + 1];
            }
            count -= 1;
        }
    }
    if (count > lanes / 2) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (live[i] != i) {
            moveLane(discs, live[i], i);
        }
    }
    for (int j = count; j < lanes; ++j) {
        discs.alive[j] = 0;
    }
    return true;
}

ShadowOutcome followShadowDiscs(const CertifiedInteriors& interiors, const ShadowPlan& plan,
                                const ShadowStepsTarget& steps)
{
    ShadowOutcome outcome{.radius = 0, .stepsFollowed = 0, .chained = false};
    if (plan.order < 1 || plan.order > shadowOrderMax || plan.steps < 1 || !steps.supported()) {
        return outcome;
    }
    StepConstants constants = stepConstants(interiors.cReal, interiors.cImag, plan.order);
    AttemptMemory& memory = *new (attemptMemoryOf(interiors, sizeof(AttemptMemory))) AttemptMemory;
    Model& model = memory.model;
    Discs& discs = memory.discs;
    startModel(model, plan);
    startDiscs(discs, plan);
    startTerms(model, discs, plan.order);
    const int64_t last = plan.steps - 1;
    const int64_t every = plan.chainEvery > 0 ? plan.chainEvery : plan.steps;
    constants.fourLanes = gatherLanes(discs, false);
    int64_t t = 0;
    while (t < plan.steps) {
        const int64_t to = t + every < plan.steps ? t + every : plan.steps;
        const int64_t reached = steps.run(model, discs, constants, t, to, last);
        if (reached < to) {
            outcome.stepsFollowed = reached;
            return outcome;
        }
        t = to;
        if (!constants.fourLanes) {
            constants.fourLanes = gatherLanes(discs, plan.narrowAfter > 0 && t >= plan.narrowAfter);
        }
        // The largest live disc, and whether it lies in a certified one.
        int best = -1;
        for (int j = 0; j < lanes; ++j) {
            if (discs.alive[j] != 0 && (best < 0 || discs.radius[j] > discs.radius[best])) {
                best = j;
            }
        }
        if (best < 0) {
            outcome.stepsFollowed = t;
            return outcome;
        }
        if (t >= plan.steps) {
            return ShadowOutcome{.radius = discs.radius[best], .stepsFollowed = t, .chained = false};
        }
        // Tested through step t - 1 and stepped to t: the states now lie in
        // D(m_t, S) (8.).
        if (plan.chainEvery > 0 && interiors.discCount > 0 &&
            discs.sum[best] < roomInCertifiedDisc(interiors, model.mx, model.my)) {
            return ShadowOutcome{.radius = discs.radius[best], .stepsFollowed = t, .chained = true};
        }
    }
    return outcome;
}

}  // namespace shadowed

ShadowOutcome followShadowDiscs(const CertifiedInteriors& interiors, const ShadowPlan& plan)
{
    return shadowed::followShadowDiscs(interiors, plan, shadowed::widestShadowSteps());
}

ShadowOutcome certifyShadowedDisc(CertifiedInteriors& interiors, ShadowPlan plan, double smallest)
{
    // A disc of the set decides a point for the whole limit (5. of the proof
    // in proof/ball-steps.cpp), so it must hold for that many tests.
    plan.steps = interiors.limit;
    const ShadowOutcome outcome = followShadowDiscs(interiors, plan);
    if (outcome.radius > 0 && outcome.radius >= smallest) {
        addCertifiedDisc(interiors, plan.x, plan.y, outcome.radius);
    }
    return outcome;
}
