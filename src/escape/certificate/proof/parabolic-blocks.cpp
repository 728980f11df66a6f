// Following discs of states by blocks of many steps, each bounded through the
// Taylor expansion of the block's whole map along the centre's own orbit:
// the proof, beside the bounds that check it. It rests on 1. to 3. of the
// proof in proof/ball-steps.cpp (the rounding eta(R) of one step, and the
// test), on membership (proof/membership.cpp) and on chaining
// (proof/chaining.cpp).
#include "escape/certificate/proof/parabolic-blocks.h"

#include <cstdint>

#include "escape/certificate/proof/ball-steps.h"
#include "escape/certificate/proof/bound.h"
#include "escape/certificate/proof/proof.h"
#include "escape/reference.h"

// Why. Near a parabolic cycle of period n whose multiplier lambda is a
// primitive q-th root of unity, an orbit creeps towards the cycle at a
// distance w that shrinks like t^(-1/q), and f^(qn) is the identity plus a
// term of order w^(q+1): it contracts a disc of radius r around the orbit by
// a factor of about 1 - c w^q, while its second Taylor coefficient is only
// of order w^(q-1). Every shorter block, the four steps of proof/ball-steps.cpp
// included when q does not divide 4, is a rotation with a second coefficient
// of order 1, so only discs of about w^q would hold. And the rounding
// constants there take |m| = 1.999 at every step, which over a block of 3 to
// 32 steps stretches the centre's rounding by up to 3.998^32; here every
// bound is taken along the centre's own orbit, whose stretch over a turn of
// the cycle is about |lambda| = 1.
//
// The proof. F is the plain loop's step in doubles, f(z) = z^2 + c exact, u =
// 2^-53, and eta(R) = u (5.0001 R^2 + |cReal| + |cImag|) + 2^-1070 bounds
// |F(z) - f(z)| for every state |z| <= R (1. of proof/ball-steps.cpp). A
// block starts from a state m (a double) and a disc D(m, r); its steps j = 0
// .. B-1 are tested, and m_j = F^j(m) is the centre the plain loop computes.
// For z in D(m, r) write d = z - m.
//
// 1. The centre's rounding. eps_0 = 0 and, with M_j >= |m_j|,
//      eps_(j+1) = eta(M_j) + eps_j (2 M_j + eps_j) >= |F^(j+1)(m) - f^(j+1)(m)|:
//    |f(f^j m) - f(m_j)| = |f^j m - m_j| |f^j m + m_j| <= eps_j (2 M_j + eps_j),
//    and |f(m_j) - F(m_j)| <= eta(M_j).
//
// 2. The coefficients. f^j(m + d) = P0_j + P1_j d + P2_j d^2 + P3_j d^3 + E_j(d)
//    with P0_j = f^j(m), P1_0 = 1, P2_0 = P3_0 = 0, E_0 = 0 and
//      P1' = 2 P0 P1, P2' = P1^2 + 2 P0 P2, P3' = 2 P0 P3 + 2 P1 P2,
//      E' = (P2^2 + 2 P1 P3) d^4 + 2 P2 P3 d^5 + P3^2 d^6 + 2 g E + E^2,
//    g = P0 + P1 d + P2 d^2 + P3 d^3 (squaring g + E and adding c). P1, P2,
//    P3 are kept as computed doubles a1, a2, a3 (from the computed centre
//    m_j) with error radii rad1, rad2, rad3. From |P0_j - m_j| <= eps_j,
//    |Pk - ak| <= radk, and the rounding of the computed complex products
//    (3a. of proof/ball-steps.cpp: 2 (3u |m||a1| + 2^-1070) for 2 m a1, and
//    4.0001u (|a1|^2 + 2|m||a2|) + 2^-1068 for a1^2 + 2 m a2):
//      2 P0 P1 - 2 m a1 = 2 ((P0 - m) P1 + m (P1 - a1)), so
//      rad1' = 2 (M rad1 + eps (|a1| + rad1) + 3u M |a1| + 2^-1070);
//      P1^2 - a1^2 = (P1 - a1)(P1 + a1) and 2 (P0 P2 - m a2) likewise, so
//      rad2' = 2 |a1| rad1 + rad1^2 + 2 (M rad2 + eps (|a2| + rad2))
//              + 4.0001u (|a1|^2 + 2 M |a2|) + 2^-1068;
//      a3' = 2 fl(m (x) a3 + a1 (x) a2): each complex product is within
//      3u|a||b| + 2^-1070 of the exact one, and the sum, part by part,
//      within u of the sum of the computed products, whose modulus is at
//      most (1 + 3u)(|m||a3| + |a1||a2|) + 2^-1069; the doubling is exact.
//      So the rounding is at most 2 (4.0001u (M |a3| + |a1||a2|) + 2^-1068),
//      and with P0 P3 - m a3 = (P0 - m) P3 + m (P3 - a3), P1 P2 - a1 a2 =
//      (P1 - a1) P2 + a1 (P2 - a2):
//      rad3' = 2 (M rad3 + eps (|a3| + rad3) + rad1 (|a2| + rad2) + |a1| rad2)
//              + 2 (4.0001u (M |a3| + |a1||a2|) + 2^-1068),
//    with M = M_j, eps = eps_j, and |a1|, |a2|, |a3| the computed values'
//    moduli bounded from above. Then first_j = |a1_j| + rad1_j >= |P1_j|,
//    second_j = |a2_j| + rad2_j >= |P2_j| and third_j = |a3_j| + rad3_j >= |P3_j|.
//
// 3. The disc. With zeta_0 = 0, e_0 = 0, let
//      rho_j = first_j r + second_j r^2 + third_j r^3 + e_j + zeta_j + eps_j,
//      R_j = M_j + rho_j.
//    Claim: for every z in D(m, r), |F^j z - m_j| <= rho_j (so |F^j z| <= R_j),
//    |F^j z - f^j z| <= zeta_j, and |E_j(d)| <= e_j. For j = 0 all hold. From j
//    to j + 1:
//    - F^j z - m_j = (F^j z - f^j z) + (P1_j d + P2_j d^2 + P3_j d^3 + E_j(d))
//      + (f^j m - m_j), which gives rho_j from the others;
//    - zeta_(j+1) = eta(R_j) + zeta_j (2 R_j + zeta_j): |f(f^j z) - f(F^j z)| <=
//      zeta_j (|f^j z| + |F^j z|) <= zeta_j (2 R_j + zeta_j), and |F^j z| <= R_j;
//    - e_(j+1) = (second_j^2 + 2 first_j third_j) r^4 + 2 second_j third_j r^5
//      + third_j^2 r^6 + e_j (2 (R_j + zeta_j) + 3 e_j): |g| = |f^j z - E_j(d)|
//      <= R_j + zeta_j + e_j, so |2 g E + E^2| <= e_j (2 (R_j + zeta_j + e_j) + e_j).
//    The test of step j: R_j <= 1.999 means every state of the disc passes it
//    (3. of proof/ball-steps.cpp). After the block, F^B maps D(m, r) into
//    D(m_B, rho_B), and the next block starts from m_B (the plain loop's own
//    state, a double) with r = rho_B, and tests step B as its step 0.
//    (The third coefficient is kept because at the roots it is small: f^B is
//    the identity up to order q + 1 at the parabolic point, so the exact
//    P2_B, P3_B are of order w^(q-1), w^(q-2), and the remainder, bounded
//    term by term from the steps' own coefficients, which are of order 1, is
//    of order r^4 rather than r^3: discs of a good part of w hold.)
//
// 3a. Order 2. A block may keep only P1 and P2: then third_j = 0 (exactly),
//    E_j(d) = f^j(m + d) - (P0 + P1 d + P2 d^2) holds the cubic term, and
//    squaring g + E with g = P0 + P1 d + P2 d^2 gives
//      E' = 2 P1 P2 d^3 + P2^2 d^4 + 2 g E + E^2,
//    so e_(j+1) = 2 first_j second_j r^3 + second_j^2 r^4 + e_j (2 (R_j + zeta_j) + 3 e_j):
//    the recursion of 3. with third_j = 0 and the cubic term added. Every
//    other line of 3. stands as written. (Each step costs about two thirds
//    as much; at q = 3 the discs that hold are then of about w/9 instead of
//    w/3, and the view is decided sooner.)
//
// 4. Several radii at once. The discs of an attempt share the centre, so a
//    smaller one lies inside a larger one, and at every step its states are
//    among the larger one's. So the test is taken for the largest disc still
//    alive, and zeta_j and R_j + zeta_j, computed from the largest disc alive
//    at each step (a larger one before it failed), bound the smaller discs'
//    states too: zeta is one value per step, and each radius keeps its own
//    e_j, whose recursion takes R_j + zeta_j of the largest disc alive and
//    its own e_j. A disc is given up at the step where its test fails; the
//    others go on.
//
// Chaining (4. of proof/ball-steps.cpp) and use (5. there) are the balls':
// a disc D(m, r) at the start of a block that lies in a certified disc, or
// reaches one within the block's steps less one (askAhead when more) of
// one-step discs, is certified. A block starts where the one before ended,
// so an attempt's centre meets the turn at one phase only; the discs to
// chain to may lie at any of the others.
//
// Every quantity is an UpperBound (proof/bound.h): each operation bounds the
// exact result of the same operation from above, so the formulas read as the
// proof's, one rounded operation at a time.

namespace {

constexpr UpperBound productError = exactly(3 * 0x1p-53);
constexpr UpperBound gatheredError = exactly(4.0001 * 0x1p-53);
constexpr UpperBound underflowError = exactly(0x1p-1070);
constexpr UpperBound doubledUnderflow = exactly(0x1p-1068);
constexpr UpperBound three = exactly(3);

}  // namespace

namespace {

// fillParabolicBlock at the order: at order 2, P3 is neither computed nor
// bounded.
template <int order>
void fillBlock(ParabolicBlock& block, double mx, double my, int steps, double cReal, double cImag)
{
    constexpr bool third = order == 3;
    block.order = order;
    const UpperBound cAbove = sumAbove(cReal, cImag);
    TaylorCoefficients p{.p1x = 1, .p1y = 0, .p2x = 0, .p2y = 0};
    double p3x = 0;
    double p3y = 0;
    UpperBound rad1 = exactly(0);
    UpperBound rad2 = exactly(0);
    UpperBound rad3 = exactly(0);
    UpperBound eps = exactly(0);
    block.steps = steps;
    for (int j = 0;; ++j) {
        const UpperBound modulus = modulusAbove(mx, my);
        const UpperBound a1 = modulusAbove(p.p1x, p.p1y);
        const UpperBound a2 = modulusAbove(p.p2x, p.p2y);
        const UpperBound a3 = third ? modulusAbove(p3x, p3y) : exactly(0);
        block.centreX[j] = mx;
        block.centreY[j] = my;
        block.modulus[j] = modulus;
        block.first[j] = a1 + rad1;
        block.second[j] = a2 + rad2;
        block.third[j] = third ? a3 + rad3 : exactly(0);
        block.centreRounding[j] = eps;
        if (j == steps) {
            return;
        }
        // 2.: the radii of the coefficients after this step, from those
        // before it, the centre's modulus and its rounding eps_j.
        const UpperBound nextRad1 = twice(modulus * rad1 + eps * (a1 + rad1) + productError * (modulus * a1) +
                                          underflowError);
        const UpperBound nextRad2 = twice(a1 * rad1) + rad1 * rad1 + twice(modulus * rad2 + eps * (a2 + rad2)) +
                                    (gatheredError * (a1 * a1 + twice(modulus * a2)) + doubledUnderflow);
        if constexpr (third) {
            rad3 = twice(modulus * rad3 + eps * (a3 + rad3) + rad1 * (a2 + rad2) + a1 * rad2) +
                   twice(gatheredError * (modulus * a3 + a1 * a2) + doubledUnderflow);
            // a3' = 2 (m a3 + a1 a2), from the coefficients before this step.
            const double sumX = (mx * p3x - my * p3y) + (p.p1x * p.p2x - p.p1y * p.p2y);
            const double sumY = (mx * p3y + my * p3x) + (p.p1x * p.p2y + p.p1y * p.p2x);
            p3x = 2 * sumX;
            p3y = 2 * sumY;
        }
        rad2 = nextRad2;
        rad1 = nextRad1;
        // 1.: the centre's rounding after this step.
        eps = etaAbove(modulus, cAbove) + eps * (twice(modulus) + eps);
        p = nextTaylorCoefficients(p, mx, my);
        plainStep(mx, my, mx * mx, my * my, cReal, cImag);
    }
}

}  // namespace

void fillParabolicBlock(ParabolicBlock& block, double mx, double my, int steps, int order, double cReal,
                        double cImag)
{
    if (order == 3) {
        fillBlock<3>(block, mx, my, steps, cReal, cImag);
    } else {
        fillBlock<2>(block, mx, my, steps, cReal, cImag);
    }
}

namespace {

// followParabolicDiscs at the block's order: at order 2 third_j is 0, and the
// terms it multiplies, exactly 0, are left out (3a.).
template <int order>
int followDiscs(const ParabolicBlock& block, UpperBound cAbove, const UpperBound* radius, int count,
                UpperBound* after)
{
    constexpr bool third = order == 3;
    UpperBound r2[certificateRadii];
    UpperBound r3[certificateRadii];
    UpperBound r4[certificateRadii];
    UpperBound r5[certificateRadii];
    UpperBound r6[certificateRadii];
    UpperBound e[certificateRadii];
    for (int i = 0; i < count; ++i) {
        r2[i] = radius[i] * radius[i];
        r3[i] = r2[i] * radius[i];
        r4[i] = r2[i] * r2[i];
        if constexpr (third) {
            r5[i] = r4[i] * radius[i];
            r6[i] = r3[i] * r3[i];
        }
        e[i] = exactly(0);
    }
    UpperBound zeta = exactly(0);
    int alive = 0;
    for (int j = 0; j < block.steps; ++j) {
        // 3. and 4.: the test of step j for the largest disc alive.
        const UpperBound first = block.first[j];
        const UpperBound second = block.second[j];
        const UpperBound rounding = zeta + block.centreRounding[j];
        UpperBound bigR = exactly(0);
        for (; alive < count; ++alive) {
            UpperBound rho = first * radius[alive] + second * r2[alive];
            if constexpr (third) {
                rho = rho + block.third[j] * r3[alive];
            }
            rho = rho + e[alive] + rounding;
            bigR = block.modulus[j] + rho;
            if (bigR.value <= certifiedModulusMax) {
                break;
            }
        }
        if (alive == count) {
            return count;
        }
        // The remainders' factor takes zeta_j; then zeta moves on to j + 1.
        const UpperBound factor = twice(bigR + zeta);
        zeta = etaAbove(bigR, cAbove) + zeta * (twice(bigR) + zeta);
        if constexpr (third) {
            const UpperBound t = block.third[j];
            const UpperBound quartic = second * second + twice(first * t);
            const UpperBound quintic = twice(second * t);
            const UpperBound sextic = t * t;
            for (int i = alive; i < count; ++i) {
                e[i] = quartic * r4[i] + quintic * r5[i] + sextic * r6[i] + e[i] * (factor + three * e[i]);
            }
        } else {
            const UpperBound cubic = twice(first * second);
            const UpperBound quartic = second * second;
            for (int i = alive; i < count; ++i) {
                e[i] = cubic * r3[i] + quartic * r4[i] + e[i] * (factor + three * e[i]);
            }
        }
    }
    const int b = block.steps;
    const UpperBound rounding = zeta + block.centreRounding[b];
    for (int i = alive; i < count; ++i) {
        UpperBound rho = block.first[b] * radius[i] + block.second[b] * r2[i];
        if constexpr (third) {
            rho = rho + block.third[b] * r3[i];
        }
        after[i] = rho + e[i] + rounding;
    }
    return alive;
}

}  // namespace

int followParabolicDiscs(const ParabolicBlock& block, UpperBound cAbove, const UpperBound* radius, int count,
                         UpperBound* after)
{
    return block.order == 3 ? followDiscs<3>(block, cAbove, radius, count, after)
                            : followDiscs<2>(block, cAbove, radius, count, after);
}

void startParabolicAttempt(ParabolicAttempt& attempt, const CertifiedInteriors& interiors, double x, double y,
                           const double* initial, int blockSteps, int order)
{
    attempt.order = order;
    attempt.x = x;
    attempt.y = y;
    attempt.blockSteps = blockSteps < 1 ? 1 : (blockSteps > parabolicBlockMax ? parabolicBlockMax : blockSteps);
    attempt.constants = certificateBlockConstants(interiors.cReal, interiors.cImag);
    attempt.mx = x;
    attempt.my = y;
    attempt.followed = 0;
    for (int i = 0; i < certificateRadii; ++i) {
        attempt.initial[i] = initial[i];
        attempt.radius[i] = exactly(initial[i]);
    }
    attempt.alive = 0;
    attempt.last = certificateRadii;
    attempt.certified = 0;
    attempt.chained = 0;
}

bool followParabolicBlock(ParabolicAttempt& a, const CertifiedInteriors& interiors, double& work)
{
    if (a.alive >= a.last) {
        return true;
    }
    // Steps 0 .. limit-1 must pass their tests (5. of proof/ball-steps.cpp);
    // the last block may be shorter.
    const int64_t left = interiors.limit - a.followed;
    const int steps = left < a.blockSteps ? static_cast<int>(left) : a.blockSteps;
    fillParabolicBlock(a.block, a.mx, a.my, steps, a.order, interiors.cReal, interiors.cImag);
    const int width = a.last - a.alive;
    UpperBound after[certificateRadii];
    const int failed = followParabolicDiscs(a.block, sumAbove(interiors.cReal, interiors.cImag),
                                            a.radius + a.alive, width, after + a.alive);
    work += static_cast<double>(steps) * (1 + width);
    a.alive += failed;
    if (a.alive >= a.last) {
        return true;
    }
    for (int i = a.alive; i < a.last; ++i) {
        a.radius[i] = after[i];
    }
    a.mx = a.block.centreX[steps];
    a.my = a.block.centreY[steps];
    a.followed += steps;
    if (a.followed == interiors.limit) {
        a.certified = a.initial[a.alive];  // all tests passed
        return true;
    }
    return false;
}

void keepParabolicRadii(ParabolicAttempt& attempt, int kept)
{
    if (attempt.last > attempt.alive + kept) {
        attempt.last = attempt.alive + kept;
    }
}

void dropLargestParabolicRadius(ParabolicAttempt& attempt)
{
    if (attempt.last - attempt.alive > 1) {
        ++attempt.alive;
    }
}

int chainParabolicAttempt(const CertifiedInteriors& interiors, ParabolicAttempt& a)
{
    const int ahead = a.blockSteps - 1 > askAhead ? a.blockSteps - 1 : askAhead;
    return chainLiveRadii(interiors, a.constants, a.mx, a.my, a.radius, a.initial, a.alive, a.last, a.chained,
                          ahead);
}

double enterParabolicDisc(CertifiedInteriors& interiors, const ParabolicAttempt& attempt)
{
    return enterAttemptDisc(interiors, attempt.x, attempt.y, attempt.certified, attempt.chained);
}
