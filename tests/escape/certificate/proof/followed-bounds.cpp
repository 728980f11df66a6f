/*
 * Takes a disc or a state through the same chunk and block functions an attempt uses and hands
 * back plain doubles for the tests. An orbit chunk is filled first, since the bounds read its
 * centres and coefficients. A radius is then followed through it step by step, while a single
 * block is read out entry by entry, with its state after the last step computed separately.
 */
#include "escape/certificate/proof/followed-bounds.h"

#include <cassert>
#include <cmath>
#include <cstdint>

#include "escape/certificate/proof/bound.h"
#include "escape/certificate/proof/ball-steps.h"

double radiusAfterSteps(const CertifiedInteriors& interiors, double x, double y, double r, int64_t steps)
{
    // Part way through a block the bound of the disc is in oneStep, and radius takes it up only at
    // the block's end, so any other count would return a stale radius.
    assert(steps % certificateBlockSteps == 0);
    const CertificateBlockConstants constants = certificateBlockConstants(interiors.cReal, interiors.cImag);
    UpperBound radius = exactly(r);
    UpperBound oneStep = radius;
    UpperBound remainder = exactly(0);
    UpperBound r2 = exactly(0);
    UpperBound r3 = exactly(0);
    UpperBound r4 = exactly(0);
    double mx = x;
    double my = y;
    OrbitChunk chunk;
    // The radii and remainder carry over from chunk to chunk, as do mx and my, which
    // fillOrbitChunk moves on to the start of the next one. The last chunk is filled whole but
    // followed only up to end.
    for (int64_t start = 0; start < steps; start += certificateChunkSteps) {
        fillOrbitChunk(chunk, mx, my, interiors.cReal, interiors.cImag);
        const int end =
            steps - start < certificateChunkSteps ? static_cast<int>(steps - start) : certificateChunkSteps;
        const ChunkBounds bounds{.radius = &radius,
                                 .oneStep = &oneStep,
                                 .remainder = &remainder,
                                 .r2 = &r2,
                                 .r3 = &r3,
                                 .r4 = &r4,
                                 .chunk = chunk,
                                 .constants = constants};
        // A result below end is the step whose test failed. No finite radius is proved from there
        // on, and infinity lets a caller tell this by isfinite.
        if (followRadii(1, bounds, 0, end) < end) {
            return HUGE_VAL;
        }
    }
    return radius.value;
}

double certificateStepError(double modulus, double cReal, double cImag)
{
    return etaAbove(exactly(modulus), sumAbove(cReal, cImag)).value;
}

namespace {

TaylorCoefficients coefficientsAt(const OrbitChunk& chunk, int s)
{
    return {.p1x = chunk.p1x[s], .p1y = chunk.p1y[s], .p2x = chunk.p2x[s], .p2y = chunk.p2y[s]};
}

// The computed coefficients before step j of the block, or after it (j = 4).
void setCoefficients(CertificateBlockBounds& b, int j, const TaylorCoefficients& p)
{
    b.p1x[j] = p.p1x;
    b.p1y[j] = p.p1y;
    b.p2x[j] = p.p2x;
    b.p2y[j] = p.p2y;
}

}  // namespace

CertificateBlockBounds certificateBlockBounds(double cReal, double cImag, double x, double y)
{
    constexpr int steps = certificateBlockSteps;
    const CertificateBlockConstants constants = certificateBlockConstants(cReal, cImag);
    OrbitChunk chunk;
    double mx = x;
    double my = y;
    fillOrbitChunk(chunk, mx, my, cReal, cImag);
    CertificateBlockBounds b{};
    // The centres have one entry more than the steps: entry 4 is the state after the block,
    // already in the chunk.
    for (int j = 0; j <= steps; ++j) {
        b.centreX[j] = chunk.centreX[j];
        b.centreY[j] = chunk.centreY[j];
    }
    for (int j = 0; j < steps; ++j) {
        setCoefficients(b, j, coefficientsAt(chunk, j));
        const CoefficientBounds m =
            coefficientsBefore(chunk, j, modulusAbove(chunk.centreX[j], chunk.centreY[j]), constants);
        b.centre[j] = m.centre.value;
        b.first[j] = m.first.value;
        b.second[j] = m.second.value;
    }
    // The coefficients after the block: one more step from the last ones, as
    // the chunk computes them before it takes their moduli.
    setCoefficients(b, steps,
                    nextTaylorCoefficients(coefficientsAt(chunk, steps - 1), chunk.centreX[steps - 1],
                                           chunk.centreY[steps - 1]));
    // The arrays first and second have an entry for the block's end, centre has none, so only
    // these two are taken.
    const BlockEndBounds end = coefficientsAfter(chunk, 0, constants);
    b.first[steps] = end.first.value;
    b.second[steps] = end.second.value;
    return b;
}
