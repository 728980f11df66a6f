// The shadowed discs' steps for each instruction set, and the choice among
// them (escape/dispatch.h): on x86-64 in one eight-lane vector with AVX-512,
// in two halves of four with AVX2, and in halves with the base instruction
// set; elsewhere in one eight-lane vector. Every target computes the same
// doubles: the bounds are written once (proof/shadow-bounds.h), and each
// vector operation is the scalar one lane by lane.
#include <cstdint>
#include <iterator>

#include "escape/certificate/proof/shadow-bounds.h"
#include "escape/dispatch.h"

namespace shadowed {

namespace {

// Steps with the radii in R and a block of coefficients in B, at a fixed
// order (0: the order of the constants).
template <int fixedOrder, class B, class R>
[[gnu::always_inline]] inline int64_t stepsAtOrder(Model& model, Discs& discs, const StepConstants& given,
                                                   int64_t from, int64_t to, int64_t last)
{
    StepConstants constants = given;
    constants.order = fixedOrder > 0 ? fixedOrder : given.order;
    DiscVectors<R> vectors;
    loadDiscs(vectors, discs, constants.order);
    const int64_t reached = followLanes<B>(model, vectors, constants, from, to, last);
    storeDiscs(discs, vectors, constants.order);
    return reached;
}

// The orders an attempt may choose, each built with its loops unrolled, and
// any other order.
template <class B, class R>
[[gnu::always_inline]] inline int64_t steps(Model& model, Discs& discs, const StepConstants& constants, int64_t from,
                                            int64_t to, int64_t last)
{
    switch (constants.order) {
    case 8: return stepsAtOrder<8, B, R>(model, discs, constants, from, to, last);
    case 12: return stepsAtOrder<12, B, R>(model, discs, constants, from, to, last);
    case 16: return stepsAtOrder<16, B, R>(model, discs, constants, from, to, last);
    case 20: return stepsAtOrder<20, B, R>(model, discs, constants, from, to, last);
    case 24: return stepsAtOrder<24, B, R>(model, discs, constants, from, to, last);
    default: return stepsAtOrder<0, B, R>(model, discs, constants, from, to, last);
    }
}

// In halves: the radii in one half while only the first four lanes are
// followed, else in both.
[[gnu::always_inline]] inline int64_t stepsInHalves(Model& model, Discs& discs, const StepConstants& constants,
                                                    int64_t from, int64_t to, int64_t last)
{
    return constants.fourLanes ? steps<Halves, Half>(model, discs, constants, from, to, last)
                               : steps<Halves, Halves>(model, discs, constants, from, to, last);
}

#if defined(__x86_64__)
__attribute__((target("avx512f"))) int64_t stepsAvx512(Model& model, Discs& discs, const StepConstants& constants,
                                                       int64_t from, int64_t to, int64_t last)
{
    return steps<Doubles<lanes>, Doubles<lanes>>(model, discs, constants, from, to, last);
}

__attribute__((target("avx2"))) int64_t stepsAvx2(Model& model, Discs& discs, const StepConstants& constants,
                                                  int64_t from, int64_t to, int64_t last)
{
    return stepsInHalves(model, discs, constants, from, to, last);
}

int64_t stepsBase(Model& model, Discs& discs, const StepConstants& constants, int64_t from, int64_t to,
                  int64_t last)
{
    return stepsInHalves(model, discs, constants, from, to, last);
}

const ShadowStepsTarget targets[] = {
    {.name = "avx512", .supported = runsAvx512, .run = stepsAvx512},
    {.name = "avx2", .supported = runsAvx2, .run = stepsAvx2},
    {.name = "sse2", .supported = runsAnywhere, .run = stepsBase},
};
#else
int64_t stepsPortable(Model& model, Discs& discs, const StepConstants& constants, int64_t from, int64_t to,
                      int64_t last)
{
    return steps<Doubles<lanes>, Doubles<lanes>>(model, discs, constants, from, to, last);
}

const ShadowStepsTarget targets[] = {
    {.name = "portable", .supported = runsAnywhere, .run = stepsPortable},
};
#endif

}  // namespace

const ShadowStepsTarget* shadowStepsTargets(int& count)
{
    count = static_cast<int>(std::size(targets));
    return targets;
}

const ShadowStepsTarget& widestShadowSteps()
{
    static const ShadowStepsTarget& chosen = widestTarget(targets);
    return chosen;
}

}  // namespace shadowed

bool shadowStepsInOneVector()
{
#if defined(__x86_64__)
    return shadowed::widestShadowSteps().run == shadowed::stepsAvx512;
#else
    return true;
#endif
}
