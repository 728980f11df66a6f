// Following a disc of states through the plain loop's steps: the proof that
// a certificate holds, beside the bounds that check it. Soundness rests on
// this file, on the membership test (proof/membership.cpp) and on chaining
// (proof/chaining.cpp).
#include "escape/certificate/proof/ball-steps.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "escape/certificate/proof/bound.h"
#include "escape/certificate/interiors.h"
#include "escape/reference.h"

// The proof. Write F for one step of the plain loop on a state z = (x, y), as
// it is rounded in doubles (u = 2^-53, round to nearest):
//   sx = fl(x*x), sy = fl(y*y), test fl(sx + sy) > 4,
//   p = fl(y*x), y' = fl(fl(p + p) + cImag), x' = fl(fl(sx - sy) + cReal),
// and f(z) = z^2 + c for the same step in exact arithmetic. A certificate is a
// disc D(m, r) of states with the claim: every state in it passes the next L
// tests of the plain loop. It is checked by following the disc.
//
// 1. The rounding of one step. Let a = x^2, b = y^2, |z|^2 = a + b, and
//    |e_i| <= u the relative errors of the six operations.
//    x: sx = a(1+e1), sy = b(1+e2), d = fl(sx - sy) = (sx - sy)(1+e3),
//       x' = (d + cReal)(1+e4), so
//       x' - (a - b + cReal) = (d + cReal)e4 + (sx - sy)e3 + a e1 - b e2.
//       |sx - sy| <= max(sx, sy) <= (1+u)|z|^2, |d| <= (1+u)^2 |z|^2, hence
//       |x' - Re f(z)| <= u((1+u)^2 |z|^2 + |cReal|) + u(1+u)|z|^2 + u|z|^2
//                       = u((3 + 3u + u^2)|z|^2 + |cReal|).
//    y: p = xy(1+e5); p + p = 2p exactly (a doubling, |2p| <= 4 here);
//       y' = (2p + cImag)(1+e6), so y' - (2xy + cImag) = (2p + cImag)e6 + 2xy e5,
//       and with 2|xy| <= |z|^2,
//       |y' - Im f(z)| <= u((1+u)|z|^2 + |cImag|) + u|z|^2 = u((2 + u)|z|^2 + |cImag|).
//    Together |F(z) - f(z)| <= |dx| + |dy| <= u((5 + 4u + u^2)|z|^2 + |cReal| + |cImag|).
//    Underflow: a product may also be off by up to 2^-1075 absolutely (an
//    addition that underflows is exact). sx, sy reach x' through two more
//    roundings and p (doubled) reaches y' through one, so this adds at most
//    (2(1+u)^2 + 2(1+u)) 2^-1075 < 2^-1072. With 5 + 4u + u^2 < 5.0001, for
//    every state with |z| <= R:
//      |F(z) - f(z)| <= eta(R) = u(5.0001 R^2 + |cReal| + |cImag|) + 2^-1070.
//
// 2. The radius step. For z in D(m, r): f(z) - f(m) = z^2 - m^2 = (z - m)(z + m)
//    and |z + m| <= |z - m| + 2|m| <= r + 2|m|, so |f(z) - f(m)| <= r(2|m| + r).
//    Both z and m have modulus at most R = |m| + r, so
//      |F(z) - F(m)| <= |f(z) - f(m)| + |F(z) - f(z)| + |F(m) - f(m)|
//                    <= 2|m|r + r^2 + 2 eta(R) = r'.
//    F(z) lies in D(F(m), r'): the centre moves exactly as the plain loop moves
//    a point (it is computed with the same six operations), and the radius by
//    r'.
//
// 3. The test. If R <= 1.999 then for every state in the disc, x^2 + y^2 <= R^2
//    and fl(fl(x^2) + fl(y^2)) <= (1+u)^2 R^2 < 1.0001 * 3.996 < 4, so no state
//    of the disc escapes at that step (and none is NaN).
//
// So: if R_t <= 1.999 holds for the discs D(m_t, r_t) of steps t = 0 .. L-1,
// every state of D(m_0, r_0) passes L tests. The one-step radius of 2. uses
// eta(R_t) of the step's own modulus while the largest disc followed has
// r_t <= 2^-8: the smaller discs of an attempt have the same centre and lie
// in it, so every state of every disc has modulus at most |m_t| + r_t, whose
// square is |m_t|^2 + 2|m_t| r_t + r_t^2 <= |m_t|^2 + 2^-6 + 2^-16 = R_t^2
// (the test has |m_t| <= 1.999 < 2), and 1. bounds its rounding by eta(R_t)
// (eta grows with R); larger discs take eta(1.999). (Deep in a basin the
// rounding of the steps is what the radius ends up made of: near the 3-cycle
// of c = -1.75, whose
// points have moduli 1.75, 1.30 and 0.055, eta(R_t) is a quarter of
// eta(1.999) once weighted by the stretch of the steps after it, and only
// with it does a disc there hold for 2^24 steps.) The blocks of 3a. keep
// eta(1.999), which bounds eta(R) for every disc the test lets pass, since
// eta grows with R. Every quantity of the check (|m|, R, eta, r') is computed as
// an upper bound: each is an UpperBound (certificate/bound.h), whose every
// operation bounds the exact result of the same operation from above, so the
// formulas below read as the proof's, one rounded operation at a time. 2^-53
// and 2^-1070 are exact doubles.
//
// 3a. Four steps at once. Near a cycle whose multiplier is -1 (c = -3/4, and
//    the 2-cycle of c = -1.25) the one-step radius above is far too pessimistic:
//    it takes the worst stretching of each step on its own, while the stretch
//    of one step is undone by the next. So every block of four steps also
//    bounds the disc through the map f^4 as a whole. For a state m (a double)
//    write the exact iterates with a Taylor expansion in d = z - m:
//      f^j(m + d) = P0_j + P1_j d + P2_j d^2 + E_j(d),  E_j(d) = O(d^3),
//    P0_0 = m, P1_0 = 1, P2_0 = 0, E_0 = 0. Squaring and adding c,
//      P0' = P0^2 + c,  P1' = 2 P0 P1,  P2' = P1^2 + 2 P0 P2,
//      E' = 2 P1 P2 d^3 + P2^2 d^4 + 2 (P0 + P1 d + P2 d^2) E + E^2,
//    so for |d| <= r, |E'| <= e' = 2|P1||P2| r^3 + |P2|^2 r^4
//    + 2 (|P0| + |P1| r + |P2| r^2) e + e^2, from |E| <= e. After the block
//      |f^4(z) - f^4(m)| = |P1_4 d + P2_4 d^2 + E_4(d)| <= |P1_4| r + |P2_4| r^2 + e_4.
//    The coefficients are not known exactly: each is kept as a computed
//    complex value with an error radius (a ball). P0_j is the exact orbit of
//    m, so the computed centre m_j serves, with radius eps_j below. A complex
//    product computed in doubles, a (x) b, is within 3u|a||b| + 2^-1070 of ab:
//    each part, such as ax bx - ay by, is off by at most
//    u(2 + u)(|ax bx| + |ay by|) + 2^-1073 <= u(2 + u)|a||b| + 2^-1073, and
//    sqrt(2) u (2 + u) < 3u. A complex sum is within u|a + b| per part. Then
//      rad(2 P0 P1) <= 2 (|m| rad1 + eps |a1| + eps rad1 + 3u |m||a1| + 2^-1070),
//      rad(P1^2 + 2 P0 P2) <= 2|a1| rad1 + rad1^2 + 2 (|m| rad2 + eps |a2|
//                             + eps rad2) + 4.0001u (|a1|^2 + 2|m||a2|) + 2^-1068,
//    where a1, a2 are the computed values of P1, P2 and rad1, rad2 their radii
//    (the last term gathers the two products' and the sum's rounding). These
//    radii are bounded once for every block: the test keeps |m| <= 1.999 at
//    every step, eps_j is the same at step j of every block (below), and the
//    computed coefficients are at most size1_j, size2_j, from
//    |a (x) b| <= (1 + 3u)|a||b| + 2^-1070 and |a (+) b| <= (1 + u)|a + b|:
//      size1' = 2 (1 + 8u)(1.999 size1) + 2^-1069,
//      size2' = (1 + 8u)(size1^2 + 2 (1.999) size2) + 2^-1068;
//    the radii recursions are monotone, so these bounds in place of |m|, |a1|
//    and |a2| give radii that hold for every block.
//    The rounding of the four steps: for every state z of the disc, with
//    R_j >= |F^j(z)| (the one-step discs of 2. give it),
//      |F^(j+1)(z) - f^(j+1)(z)| <= |F(F^j z) - f(F^j z)| + |(F^j z)^2 - (f^j z)^2|
//                                <= eta(R_j) + eps_j (2 R_j + eps_j) = eps_(j+1),
//    eps_0 = 0, since |F^j z + f^j z| <= 2 R_j + eps_j; with R_j <= 1.999 and
//    eta = eta(1.999) this is the same eps_j for every block. So
//      |F^4(z) - F^4(m)| <= |P1_4| r + |P2_4| r^2 + e_4 + 2 eps_4,
//    and F^4(z) lies in the disc of that radius around the computed centre. The
//    one-step discs still give the test of every step; after each block the
//    radius is the smaller of the two bounds, both sound.
//
// 4. Chaining. If at step t the disc D(m_t, r_t) lies inside a disc already
//    certified for L tests, every state of D(m_0, r_0) passes t tests and then
//    L more: the disc is certified for L (and more). (proof/chaining.cpp.)
//
// 5. Use. The plain loop tests a point at iterations 0 .. limit-1. A point
//    still running at iteration k whose state lies in a disc certified for
//    L = limit passes the tests k .. k + limit - 1, so it never escapes within
//    the limit: its entry stays 0 and it reached the limit, exactly as the
//    plain loop finds. Membership is proved with its own margin: the distance
//    is bounded from above and compared with the square of the radius bounded
//    from below. The kernels ask at whatever step their lanes stop, so near a
//    cycle of period 2 or 4 a point may always be met on the side opposite the
//    discs; so the next three states are asked about too. When the state after
//    j more steps lies in a disc and the plain loop's tests of the j states
//    before it pass (they are made here, as the plain loop makes them), the
//    point passes the tests k .. k + j + limit - 1. (Membership is in
//    proof/membership.cpp.)

namespace {

// The exact constants of the proof.
constexpr UpperBound unitRoundoff = exactly(certificateUnitRoundoff);
constexpr UpperBound underflowError = exactly(certificateUnderflowError);
constexpr UpperBound etaFactor = exactly(certificateEtaFactor);
// The doublings that the proof's bounds have always taken as rounded products
// (exact, so a little looser than they need be: kept, so that the bounds stay
// what they were).
constexpr UpperBound two = exactly(2);
// Of the coefficients' radii: above (1 + u)(1 + 3u); 3u, the error of a
// complex product; 4.0001u, the two products' and the sum's rounding
// gathered; twice the underflow of a product.
constexpr UpperBound productGrowth = exactly(1 + 0x1p-50);
constexpr UpperBound productError = exactly(3 * 0x1p-53);
constexpr UpperBound gatheredError = exactly(4.0001 * 0x1p-53);
constexpr UpperBound doubledUnderflow = exactly(0x1p-1068);

constexpr int blockSteps = certificateBlockSteps;
constexpr int chunkSteps = certificateChunkSteps;
// The rounding bound of a step for the discs of radius r <= nearDiscRadius
// around a centre m = (x, y) (3. of the proof), 2 eta(R) with R the largest
// modulus of their states, in four rounded operations from the squares
// sx = fl(x x), sy = fl(y y) that the step computes anyway:
//   q = fl(fl(sx + sy) + K), result = fl(fl(A q) + B),
// K = nearSquareGrowth, A = nearEtaSlope, B = nearEtaConstant(c). Proof that
// result >= 2 eta(R) = 2 (u (5.0001 R^2 + |cReal| + |cImag|) + 2^-1070):
// - R <= |m| + r, so R^2 <= x^2 + y^2 + 2|m| r + r^2 <= x^2 + y^2 + K = S
//   (|m| <= 1.999 < 2 where the test passed, K = 4 2^-8 + 2^-16 exactly).
// - Round to nearest gives fl(v) >= v (1 - u) - 2^-1075 for every exact
//   v >= 0 (a relative error below u, or an absolute one of half the
//   smallest subnormal), and fl(v) >= v (1 - u) where v >= 2^-1022. So
//   sx + sy >= (x^2 + y^2)(1 - u) - 2^-1074, fl(sx + sy) >= that times
//   (1 - u) less 2^-1075, and q >= (fl(sx + sy) + K)(1 - u) (>= K/2 is
//   normal) >= (1 - u)^3 S - 2^-1073 >= (1 - 4u) S, since u K = 2^-59 dwarfs
//   2^-1073.
// - fl(A q) >= A q (1 - u) (normal), and result >= (A q (1 - u) + B)(1 - u)
//   >= A (1 - u)^2 (1 - 4u) S + B (1 - u).
// - A >= 2 u 5.0001 (1 + 2^-49), and (1 + 16u)(1 - u)^2 (1 - 4u) >= 1, so
//   the first term is at least 2 u 5.0001 S. B >= (2 u (|cReal| + |cImag|)
//   (1 + 2^-50) + 2^-1068), and B (1 - u) >= 2 u (|cReal| + |cImag|) +
//   2^-1069. Together, result >= 2 eta(S^(1/2)) >= 2 eta(R), eta growing
//   with R. (5.0001 is the double of etaFactor, as everywhere in the proof.)
constexpr UpperBound nearSquareGrowth = exactly(4 * nearDiscRadius + nearDiscRadius * nearDiscRadius);
static_assert(nearDiscRadius == 0x1p-8 && 4 * nearDiscRadius + nearDiscRadius * nearDiscRadius == 0x1p-6 + 0x1p-16);
constexpr UpperBound nearEtaSlope = (exactly(0x1p-52) * etaFactor) * exactly(1 + 0x1p-49);

double nearEtaConstant(double cReal, double cImag)
{
    return (twice(sumAbove(cReal, cImag) * unitRoundoff) * exactly(1 + 0x1p-50) + exactly(0x1p-1068)).value;
}

// eps_(j+1) = eta + eps_j (2 R + eps_j), eps_0 = 0: the rounding of j steps
// of a block, with R = 1.999 at every step.
void boundCentreRounding(UpperBound (&epsAfter)[blockSteps + 1], UpperBound eta)
{
    const UpperBound modulus = exactly(certifiedModulusMax);
    epsAfter[0] = exactly(0);
    for (int j = 0; j < blockSteps; ++j) {
        epsAfter[j + 1] = eta + epsAfter[j] * (twice(modulus) + epsAfter[j]);
    }
}

// The radii of the Taylor coefficients after j steps of a block, bounded
// once for every block: with |m| <= 1.999 at every step, the computed
// coefficients are at most size1[j], size2[j], and the radii recursions of
// the proof give rad1[j], rad2[j] from these bounds.
void boundCoefficientRadii(CertificateBlockConstants& c)
{
    const UpperBound modulus = exactly(certifiedModulusMax);
    UpperBound size1[blockSteps + 1];
    UpperBound size2[blockSteps + 1];
    UpperBound* const coefficientRad1 = c.coefficientRad1;
    UpperBound* const coefficientRad2 = c.coefficientRad2;
    size1[0] = exactly(1);
    size2[0] = exactly(0);
    coefficientRad1[0] = exactly(0);
    coefficientRad2[0] = exactly(0);
    for (int j = 0; j < blockSteps; ++j) {
        const UpperBound a1 = size1[j];
        const UpperBound a2 = size2[j];
        const UpperBound rad1 = coefficientRad1[j];
        const UpperBound rad2 = coefficientRad2[j];
        const UpperBound eps = c.epsAfter[j];
        // size1' = 2 ((1 + 8u)(1.999 size1) + 2^-1070),
        // size2' = (1 + 8u)(size1^2 + 2 (1.999) size2) + 2^-1068.
        size1[j + 1] = two * (productGrowth * (modulus * a1) + underflowError);
        size2[j + 1] = productGrowth * (a1 * a1 + two * (modulus * a2)) + doubledUnderflow;
        // rad(2 P0 P1) <= 2 (|m| rad1 + eps (|a1| + rad1) + 3u |m||a1| + 2^-1070).
        coefficientRad1[j + 1] =
            twice(modulus * rad1 + eps * (a1 + rad1) + productError * (modulus * a1) + underflowError);
        // rad(P1^2 + 2 P0 P2) <= 2|a1| rad1 + rad1^2 + 2 (|m| rad2 + eps (|a2| + rad2))
        //                        + (4.0001u (|a1|^2 + 2|m||a2|) + 2^-1068).
        coefficientRad2[j + 1] = two * (a1 * rad1) + rad1 * rad1 + two * (modulus * rad2 + eps * (a2 + rad2)) +
                                 (gatheredError * (a1 * a1 + two * (modulus * a2)) + doubledUnderflow);
    }
}

}  // namespace

UpperBound oneStepRadius(UpperBound r, UpperBound twiceModulus, UpperBound twiceEta)
{
    return twiceModulus * r + r * r + twiceEta;
}

CertificateBlockConstants certificateBlockConstants(double cReal, double cImag)
{
    // Every state the test lets pass has |z| <= R = 1.999, so one eta serves
    // every step and every radius, and the rounding of j steps of a block is
    // bounded by eps_j with 2 R_j <= 3.998 at every step.
    const UpperBound eta = etaAbove(exactly(certifiedModulusMax), sumAbove(cReal, cImag));
    CertificateBlockConstants c{};
    c.eta = eta;
    c.twiceEta = eta + eta;
    boundCentreRounding(c.epsAfter, eta);
    boundCoefficientRadii(c);
    return c;
}

TaylorCoefficients nextTaylorCoefficients(const TaylorCoefficients& p, double mx, double my)
{
    // P2' = P1^2 + 2 m P2 and P1' = 2 m P1, as complex products.
    const double squareX = p.p1x * p.p1x - p.p1y * p.p1y;
    const double squareY = p.p1x * p.p1y + p.p1y * p.p1x;
    const double productX = mx * p.p2x - my * p.p2y;
    const double productY = mx * p.p2y + my * p.p2x;
    const double nextX = mx * p.p1x - my * p.p1y;
    const double nextY = mx * p.p1y + my * p.p1x;
    return {.p1x = 2 * nextX, .p1y = 2 * nextY, .p2x = squareX + 2 * productX, .p2y = squareY + 2 * productY};
}

namespace {

template <bool ownRounding>
void fillOrbit(OrbitChunk& chunk, double& mx, double& my, double cReal, double cImag)
{
    const double nearEtaBase = ownRounding ? nearEtaConstant(cReal, cImag) : 0.0;
    for (int s = 0; s < chunkSteps; s += blockSteps) {
        TaylorCoefficients p{.p1x = 1, .p1y = 0, .p2x = 0, .p2y = 0};
        for (int j = s; j < s + blockSteps; ++j) {
            chunk.centreX[j] = mx;
            chunk.centreY[j] = my;
            chunk.p1x[j] = p.p1x;
            chunk.p1y[j] = p.p1y;
            chunk.p2x[j] = p.p2x;
            chunk.p2y[j] = p.p2y;
            p = nextTaylorCoefficients(p, mx, my);
            // The centre moves exactly as the plain loop moves a point; its
            // squares give the rounding bound of the step's small discs.
            const double sx = mx * mx;
            const double sy = my * my;
            if constexpr (ownRounding) {
                chunk.nearTwiceEta[j] =
                    UpperBound{nearEtaSlope.value * ((sx + sy) + nearSquareGrowth.value) + nearEtaBase};
            }
            plainStep(mx, my, sx, sy, cReal, cImag);
        }
        // Only their moduli are needed at the end of the block.
        chunk.endP1[s / blockSteps] = modulusAbove(p.p1x, p.p1y);
        chunk.endP2[s / blockSteps] = modulusAbove(p.p2x, p.p2y);
    }
    chunk.centreX[chunkSteps] = mx;
    chunk.centreY[chunkSteps] = my;
    chunk.ownRounding = ownRounding;
}

}  // namespace

void fillOrbitChunk(OrbitChunk& chunk, double& mx, double& my, double cReal, double cImag, bool ownRounding)
{
    if (ownRounding) {
        fillOrbit<true>(chunk, mx, my, cReal, cImag);
    } else {
        fillOrbit<false>(chunk, mx, my, cReal, cImag);
    }
}

CoefficientBounds coefficientsBefore(const OrbitChunk& chunk, int s, UpperBound modulus,
                                     const CertificateBlockConstants& constants)
{
    const int j = s % blockSteps;
    return {.centre = modulus + constants.epsAfter[j],
            .first = sumAbove(chunk.p1x[s], chunk.p1y[s]) + constants.coefficientRad1[j],
            .second = sumAbove(chunk.p2x[s], chunk.p2y[s]) + constants.coefficientRad2[j]};
}

BlockEndBounds coefficientsAfter(const OrbitChunk& chunk, int block, const CertificateBlockConstants& constants)
{
    return {chunk.endP1[block] + constants.coefficientRad1[blockSteps],
            chunk.endP2[block] + constants.coefficientRad2[blockSteps]};
}

namespace {

// The bounds of `width` live radii, copied to locals while a chunk's steps
// are followed.
template <int width>
struct LiveRadii {
    UpperBound radius[static_cast<size_t>(width)];     // at the start of the block
    UpperBound oneStep[static_cast<size_t>(width)];    // the one-step radius now
    UpperBound remainder[static_cast<size_t>(width)];  // the bound e of the Taylor remainder now
    UpperBound r2[static_cast<size_t>(width)];         // powers of the radius at the start of the block
    UpperBound r3[static_cast<size_t>(width)];
    UpperBound r4[static_cast<size_t>(width)];
};

// Calls copy(own, shared) for each of the six bounds, as kept in registers
// and as the chunk's caller keeps them.
template <int width, typename Copy>
[[gnu::always_inline]] inline void eachBound(LiveRadii<width>& live, const ChunkBounds& b, Copy copy)
{
    copy(live.radius, b.radius);
    copy(live.oneStep, b.oneStep);
    copy(live.remainder, b.remainder);
    copy(live.r2, b.r2);
    copy(live.r3, b.r3);
    copy(live.r4, b.r4);
}

// A block starts from the disc D(m, r): the one-step radius is r, E = 0, and
// the powers of r are those of the Taylor bound.
template <int width>
[[gnu::always_inline]] inline void startBlock(LiveRadii<width>& live)
{
    for (int i = 0; i < width; ++i) {
        const UpperBound r = live.radius[i];
        live.oneStep[i] = r;
        live.remainder[i] = exactly(0);
        live.r2[i] = r * r;
        live.r3[i] = live.r2[i] * r;
        live.r4[i] = live.r2[i] * live.r2[i];
    }
}

// The remainder after step j = 1, 2, 3 of a block, with the coefficients
// before this step: the bound
// e' = 2|P1||P2| r^3 + |P2|^2 r^4 + 2 (|P0| + |P1| r + |P2| r^2) e + e^2.
template <int width>
[[gnu::always_inline]] inline void boundRemainders(LiveRadii<width>& live, const CoefficientBounds& m, int j)
{
    const UpperBound cubic = two * (m.first * m.second);
    const UpperBound quartic = m.second * m.second;
    for (int i = 0; i < width; ++i) {
        const UpperBound free = cubic * live.r3[i] + quartic * live.r4[i];
        if (j == 1) {
            live.remainder[i] = free;  // E was 0 before this step
            continue;
        }
        // 2 (|P0| + |P1| r + |P2| r^2) e + e^2 = e (2 spread + e), and while
        // e <= r that is at most e (2 spread + r); a larger e gives up the
        // Taylor bound of this block (infinity), leaving the one-step one.
        const UpperBound e = live.remainder[i];
        const UpperBound r = live.radius[i];
        const UpperBound spread = m.centre + m.first * r + m.second * live.r2[i];
        const UpperBound factor = spread + spread + r;
        const UpperBound next = free + e * factor;
        live.remainder[i] = UpperBound{e.value <= r.value ? next.value : HUGE_VAL};
    }
}

// After the block: |F^4(z) - F^4(m)| <= |P1_4| r + |P2_4| r^2 + e_4 + 2 eps_4,
// and the radius is the smaller of that and the one-step radius, both sound.
template <int width>
[[gnu::always_inline]] inline void endBlock(LiveRadii<width>& live, const BlockEndBounds& end,
                                            const CertificateBlockConstants& constants)
{
    const UpperBound twiceEps = constants.epsAfter[blockSteps] + constants.epsAfter[blockSteps];
    for (int i = 0; i < width; ++i) {
        const UpperBound taylor = end.first * live.radius[i] + end.second * live.r2[i] + live.remainder[i] + twiceEps;
        live.radius[i] = tighter(taylor, live.oneStep[i]);
    }
}

// A block whose largest disc starts with r <= nearBlockRadius keeps
// r <= nearDiscRadius at each of its steps whose test passes: a one-step
// radius is r' <= (3.998 r + r^2 + 2 eta)(1 + 2^-51)^3 + 3 2^-1074
// <= 4.01 r + 10^-14 for r <= 2^-8, where the step's 2 eta (of either kind)
// is below 10^-14: once the test of step j >= 1 has passed, the centres m_j
// and m_(j-1) both have modulus at most 1.999, and m_j lies within
// eta(1.999) of m_(j-1)^2 + c, so |cReal| + |cImag| <= 2^(1/2) (1.999 +
// 3.997 + 10^-15) < 8.5, and 2 u (5.0001 (3.996 + 0.02) + 8.5) < 10^-14.
// So the radius used at step j <= 3 of the block is at most
// 4.01^3 2^-16 + 3 (4.01^2) 10^-14 < 2^-9.9.
constexpr double nearBlockRadius = 0x1p-16;

// The steps from .. to-1 for `width` radii, each step's test, one-step radii
// and Taylor bounds in turn; returns the step at which the largest radius
// failed its test, or `to`. With `near`, each step's one-step radius takes
// the chunk's rounding bound of that step, which holds while the largest
// disc has r <= nearDiscRadius (2. and 3. of the proof): so in the blocks
// whose largest disc starts with r <= nearBlockRadius; at the start of a
// block where it does not, the steps stop with `leftNear` set, to go on
// without. A branch once a block rather than a choice of values at each
// step: the chain of radii from step to step then waits for no comparison.
// Steps that take a block up part way (the attempt goes on after its largest
// radius failed there) ask the same of the block's start radius of the
// largest disc now followed, before the first step.
template <int width, bool near>
int followSteps(LiveRadii<width>& live, const ChunkBounds& b, int from, int to, bool& leftNear)
{
    if constexpr (near) {
        if (from % blockSteps != 0 && !(live.radius[0].value <= nearBlockRadius)) {
            leftNear = true;
            return from;
        }
    }
    int s = from;
    for (; s < to; ++s) {
        const int j = s % blockSteps;
        if (j == 0) {
            startBlock(live);  // again when a block is taken up without `near`: the same
            if constexpr (near) {
                if (!(live.oneStep[0].value <= nearBlockRadius)) {
                    leftNear = true;
                    break;
                }
            }
        }
        // The test: R = |m| + r <= 1.999 (the discs of the smaller radii lie
        // in the largest one's).
        const UpperBound modulus = modulusAbove(b.chunk.centreX[s], b.chunk.centreY[s]);
        if (!((modulus + live.oneStep[0]).value <= certifiedModulusMax)) {
            break;
        }
        // The rounding of this step, for every state of every live disc:
        // with `near`, eta(R) with R^2 <= |m|^2 + 2^-6 + 2^-16, from the
        // chunk; otherwise eta(1.999).
        const UpperBound twiceEta = near ? b.chunk.nearTwiceEta[s] : b.constants.twiceEta;
        const UpperBound twiceModulus = modulus + modulus;
        for (int i = 0; i < width; ++i) {
            live.oneStep[i] = oneStepRadius(live.oneStep[i], twiceModulus, twiceEta);
        }
        // Before the first step P2 = 0 and E = 0: E stays 0.
        if (j > 0) {
            boundRemainders(live, coefficientsBefore(b.chunk, s, modulus, b.constants), j);
        }
        if (j == blockSteps - 1) {
            endBlock(live, coefficientsAfter(b.chunk, s / blockSteps, b.constants), b.constants);
        }
    }
    return s;
}

// followRadii for `width` radii: the steps with each one's own rounding bound
// while the largest disc is small enough, and the rest with eta(1.999).
template <int width>
int followBallSteps(const ChunkBounds& b, int from, int to)
{
    LiveRadii<width> live;
    eachBound(live, b, [](UpperBound (&own)[static_cast<size_t>(width)], const UpperBound* shared) {
        for (int i = 0; i < width; ++i) {
            own[i] = shared[i];
        }
    });
    bool leftNear = !b.chunk.ownRounding;
    int s = from;
    if (!leftNear) {
        s = followSteps<width, true>(live, b, from, to, leftNear);
    }
    if (leftNear) {
        s = followSteps<width, false>(live, b, s, to, leftNear);
    }
    eachBound(live, b, [](const UpperBound (&own)[static_cast<size_t>(width)], UpperBound* shared) {
        for (int i = 0; i < width; ++i) {
            shared[i] = own[i];
        }
    });
    return s;
}

template <int... widths>
int followStepsOfWidth(int width, const ChunkBounds& b, int from, int to, std::integer_sequence<int, widths...>)
{
    int stopped = to;
    static_cast<void>(((width == widths + 1 ? (stopped = followBallSteps<widths + 1>(b, from, to), true) : false) || ...));
    return stopped;
}

}  // namespace

int followRadii(int width, const ChunkBounds& bounds, int from, int to)
{
    return followStepsOfWidth(width, bounds, from, to, std::make_integer_sequence<int, certificateRadii>{});
}
