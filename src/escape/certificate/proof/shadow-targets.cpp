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

using Steps = int64_t (*)(Model& model, Discs& discs, const StepConstants& constants, int64_t from, int64_t to,
                          int64_t last);

// The orders an attempt may choose, each built on its own with its loops
// unrolled (and its vectors on a frame of its own), and any other order.
template <Steps at8, Steps at12, Steps at16, Steps at20, Steps at24, Steps atAny>
int64_t byOrder(Model& model, Discs& discs, const StepConstants& constants, int64_t from, int64_t to, int64_t last)
{
    switch (constants.order) {
    case 8: return at8(model, discs, constants, from, to, last);
    case 12: return at12(model, discs, constants, from, to, last);
    case 16: return at16(model, discs, constants, from, to, last);
    case 20: return at20(model, discs, constants, from, to, last);
    case 24: return at24(model, discs, constants, from, to, last);
    default: return atAny(model, discs, constants, from, to, last);
    }
}

#if defined(__x86_64__)
template <int order>
[[gnu::noinline]] __attribute__((target("avx512f"))) int64_t avx512(Model& model, Discs& discs, const StepConstants& constants,
                                                  int64_t from, int64_t to, int64_t last)
{
    return stepsAtOrder<order, Doubles<lanes>, Doubles<lanes>>(model, discs, constants, from, to, last);
}

// In halves, each of its two forms on its own frame: the radii in one half
// while only the first four lanes are followed, else in both.
template <Steps inOneHalf, Steps inBothHalves>
int64_t byHalves(Model& model, Discs& discs, const StepConstants& constants, int64_t from, int64_t to, int64_t last)
{
    return constants.fourLanes ? inOneHalf(model, discs, constants, from, to, last)
                               : inBothHalves(model, discs, constants, from, to, last);
}

template <int order, class R>
[[gnu::noinline]] __attribute__((target("avx2"))) int64_t avx2Of(Model& model, Discs& discs,
                                                                 const StepConstants& constants, int64_t from,
                                                                 int64_t to, int64_t last)
{
    return stepsAtOrder<order, Halves, R>(model, discs, constants, from, to, last);
}

template <int order>
constexpr Steps avx2 = byHalves<avx2Of<order, Half>, avx2Of<order, Halves>>;

template <int order, class R>
[[gnu::noinline]] int64_t baseOf(Model& model, Discs& discs, const StepConstants& constants, int64_t from,
                                 int64_t to, int64_t last)
{
    return stepsAtOrder<order, Halves, R>(model, discs, constants, from, to, last);
}

template <int order>
constexpr Steps base = byHalves<baseOf<order, Half>, baseOf<order, Halves>>;

const ShadowStepsTarget targets[] = {
    {.name = "avx512", .supported = runsAvx512,
     .run = byOrder<avx512<8>, avx512<12>, avx512<16>, avx512<20>, avx512<24>, avx512<0>>},
    {.name = "avx2", .supported = runsAvx2, .run = byOrder<avx2<8>, avx2<12>, avx2<16>, avx2<20>, avx2<24>, avx2<0>>},
    {.name = "sse2", .supported = runsAnywhere, .run = byOrder<base<8>, base<12>, base<16>, base<20>, base<24>, base<0>>},
};
#else
template <int order>
[[gnu::noinline]] int64_t portable(Model& model, Discs& discs, const StepConstants& constants, int64_t from, int64_t to, int64_t last)
{
    return stepsAtOrder<order, Doubles<lanes>, Doubles<lanes>>(model, discs, constants, from, to, last);
}

const ShadowStepsTarget targets[] = {
    {.name = "portable", .supported = runsAnywhere,
     .run = byOrder<portable<8>, portable<12>, portable<16>, portable<20>, portable<24>, portable<0>>},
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
    return shadowed::widestShadowSteps().run == shadowed::targets[0].run;
#else
    return true;
#endif
}
