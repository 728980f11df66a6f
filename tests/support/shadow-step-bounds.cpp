/*
 * Takes one step of a shadowed disc with the same helpers the attempts use and copies each
 * intermediate bound into a plain struct of doubles. The inputs become step constants, discs and a
 * model; the moduli and terms are bounded, the step is tested, the model moves, and the bounds are
 * taken again for the pull-back. The helpers overwrite model and vectors in place, so each value
 * is copied out before the next call replaces it.
 */
#include "support/shadow-step-bounds.h"

#include "escape/certificate/proof/shadow-bounds.h"

using namespace shadowed;

namespace {

double firstLane(const Halves& v)
{
    // Lane 0 is enough, because the same disc is started in each lane.
    double lane[lanes];
    storeLanes(lane, v);
    return lane[0];
}

}  // namespace

ShadowStepBounds shadowStepBounds(double cReal, double cImag, double mx, double my, const double* qx,
                                  const double* qy, int order, double rho, const ShadowBoundTerms& terms,
                                  double radius, double zeta)
{
    StepConstants constants = stepConstants(cReal, cImag, order);
    // Scaled only where asked: a product of bounds rounds up, so even a scale
    // of 1 would take a larger 2 eta than the steps do.
    if (terms.stepErrorScale != 1) {
        constants.twiceEta = (exactly(constants.twiceEta) * exactly(terms.stepErrorScale)).value;
    }
    // A term switched off gets the factor 0, so the helpers run unchanged without it.
    constants.roundingFactor = terms.coefficientRounding ? constants.roundingFactor : 0;
    constants.truncationFactor = terms.truncation ? constants.truncationFactor : 0;
    Discs discs;
    for (int j = 0; j < lanes; ++j) {
        // A negative radius, the default, means half of rho: rho 0.5 starts the disc at 0.25. A
        // radius of 0 is kept.
        startLane(discs, j, radius >= 0 ? radius : rho / 2, rho, order);
        discs.zeta[j] = zeta;
    }
    Model model{};
    model.mx = mx;
    model.my = my;
    for (int k = 1; k <= order; ++k) {
        // Coefficients are shifted by padding, while the moduli are indexed by k alone; qx[0] and
        // qy[0] are not read.
        model.qx[padding + k] = qx[k];
        model.qy[padding + k] = qy[k];
    }
    // Zeroed, so entries above order, and index 0 of the arrays filled from 1, read as 0.
    ShadowStepBounds bounds{};
    for (int k = 0; k <= order; ++k) {
        bounds.power[k] = discs.power[k][0];
        bounds.slope[k] = discs.slope[k][0];
    }
    bounds.curvature = discs.curvature[0];
    // The step as followLanes takes it: the moduli and A_k, the test, the
    // update, tau, the new moduli and A'_k, the pull-back.
    boundModuli<Halves>(model, order);
    for (int k = 1; k <= order; ++k) {
        bounds.modulus[k] = model.modulus[k];
    }
    bounds.firstBelow = model.firstBelow;
    DiscVectors<Halves> vectors;
    loadDiscs(vectors, discs, order);
    boundTerms(model, vectors, order);
    for (int k = 1; k <= order; ++k) {
        bounds.a[k] = firstLane(vectors.a[k]);
    }
    bounds.sum = firstLane(vectors.sum);
    bounds.centre = modulusAbove(model.mx, model.my).value;
    testStep(model, vectors);
    int64_t alive[lanes];
    storeLanes(alive, vectors.alive);
    bounds.passesTest = alive[0] != 0;
    bounds.stepError = constants.twiceEta;
    bounds.roundingFactor = constants.roundingFactor;
    // The update before the bounds of the step, from the centre's modulus
    // taken before it.
    const double centre = modulusAbove(model.mx, model.my).value;
    stepModel<Halves>(model, constants);
    // Needs the terms from before the update, so it must precede the second boundTerms.
    const StepErrorBounds<Halves> error = stepErrorBounds(centre, vectors, constants);
    const Halves tau = error.tau;
    bounds.truncation = firstLane(error.truncation);
    bounds.rounding = firstLane(error.rounding);
    bounds.tau = firstLane(tau);
    boundModuli<Halves>(model, order);
    boundTerms(model, vectors, order);
    for (int k = 1; k <= order; ++k) {
        bounds.nextQx[k] = model.qx[padding + k];
        bounds.nextQy[k] = model.qy[padding + k];
        bounds.nextModulus[k] = model.modulus[k];
    }
    bounds.nextMx = model.mx;
    bounds.nextMy = model.my;
    bounds.nextSum = firstLane(vectors.sum);
    bounds.nextFirstBelow = model.firstBelow;
    const PullBackBounds<Halves> pulled = pullBackBounds(model, vectors, order, tau);
    bounds.derivativeBelow = firstLane(pulled.mu);
    bounds.pulled = firstLane(pulled.pulled);
    bounds.kappa = firstLane(pulled.kappa);
    bounds.bend = firstLane(pulled.bend);
    bounds.zeta = firstLane(pulled.zeta);
    bounds.reach = firstLane(pulled.reach);
    pullBack(model, vectors, order, tau);
    storeLanes(alive, vectors.alive);
    // The later calls run even after a failed test, so the bounds are filled either way and the
    // earlier verdict must be joined in here.
    bounds.stillCertified = bounds.passesTest && alive[0] != 0;
    return bounds;
}
