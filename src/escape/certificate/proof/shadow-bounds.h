// The shadowed discs' proof and the bounds that check it, a step at a time:
// the model of the orbit, the discs' constants, and the bounds of one step,
// written once for every vector type the steps run in (proof/vectors.h).
// The per-instruction-set steps (proof/shadow-targets.cpp), the lanes'
// bookkeeping between runs of steps (proof/shadow-lanes.cpp) and the tests'
// entry to one step build these in.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "escape/certificate/proof/ball-steps.h"
#include "escape/certificate/proof/bound.h"
#include "escape/certificate/proof/proof.h"
#include "escape/certificate/proof/vectors.h"
#include "escape/dispatch.h"
#include "escape/reference.h"

// The proof. F is one step of the plain loop, rounded as it is computed (see
// proof/ball-steps.cpp, 1.), f(z) = z^2 + c the exact map, and
// eta = eta(1.999) bounds |F(z) - f(z)| for every state with |z| <= 1.999
// (u = 2^-53). The centre orbit m_0, m_1, ... is computed with F itself, so
// m_t is the plain loop's own state after t steps from m_0. A disc D(m_0, r)
// is followed with a model of order N:
//   T_t(x) = sum_{k=1..N} Q_k x^k,
// whose coefficients Q_k are plain computed doubles (no balls), Q_1 = 1 and
// the others 0 at t = 0, and a scalar zeta_t >= 0 with the claim
//   (C_t) for every z in D(m_0, r) there is d with |d| <= r + zeta_t and
//         F^t(z) - m_t = T_t(d) exactly.
// C_0 holds with d = z - m_0 and zeta_0 = 0. The domain of the model is the
// disc |x| <= rho, rho = r + Z (Z = r/8): the attempt fails once
// r + zeta > rho. Write A_k for upper bounds of |Q_k| rho^k, and S = sum A_k.
//
// 1. The test. Under C_t, |F^t(z)| <= |m_t| + |T_t(d)| <= |m_t| + S. When
//    that is <= 1.999, every state of the disc passes the plain loop's test
//    at step t, as in ball-steps.cpp, 3.; and both F^t(z) and m_t lie within
//    |z| <= 1.999, where eta holds.
//
// 2. The step. With w = F^t(z) and delta = w - m_t, F(w) - F(m_t) =
//    f(w) - f(m_t) + g, |g| <= 2 eta, and f(w) - f(m_t) = delta (2 m_t +
//    delta). So delta' = F^(t+1)(z) - m_(t+1) = 2 m_t T_t(d) + T_t(d)^2 + g.
//
// 3. The update. The code computes s_k = 2 m_t Q_k + sum_{i+j=k} Q_i Q_j for
//    k = 1..N in doubles (2 m_t by an exact doubling), which gives the next
//    coefficients Q'_k = s_k + nu_k, nu_k the rounding. With h(x) the terms of
//    2 m_t T + T^2 of degree above N (the truncation),
//      2 m_t T_t(x) + T_t(x)^2 = T_(t+1)(x) + h(x) - nu(x),  nu(x) = sum nu_k x^k.
//
// 4. Truncation. For |x| <= rho, |h(x)| <= sum_{i+j>N} |Q_i||Q_j| rho^(i+j)
//    <= H = sum_{i+j>N} A_i A_j (the terms of degree above N come from T^2
//    alone).
//
// 5. Rounding of the update. Each part (real, imaginary) of s_k is a sum of
//    rounded products, the first two of 2 m_t Q_k, then one pair a b - c d
//    per i = 1 .. k/2 of the parts of Q_i and of w Q_(k-i), where w = 2 for
//    i < k/2 (the products Q_i Q_(k-i) and Q_(k-i) Q_i at once) and w = 1 for
//    i = k/2 (the square), each pair added into one of two partial sums,
//    which are added at the end: a product passes at most 3 + ceil(k/4) <= N + 3
//    roundings (its own, the pair's, the additions after it in its partial
//    sum, the last one). The factor 2 is exact, taken by either factor. So
//    each part is off by at most gamma_(N+3) = (N+3)u / (1 - (N+3)u) times
//    the sum of the magnitudes of its products, and by Cauchy-Schwarz
//    (|a_x b_x| + |a_y b_y| <= |a||b|) that sum is at most
//    2|m_t||Q_k| + sum_i w |Q_i||Q_(k-i)| = 2|m_t||Q_k| + sum_{i+j=k} |Q_i||Q_j|.
//    Both parts together:
//      |nu(x)| <= sum |nu_k| rho^k <= V = 2 gamma_(N+3) (2|m_t| S + S^2) + 2^-1000,
//    as sum_{i+j<=N} A_i A_j <= S^2. A product that underflows is off by 2^-1075
//    more; at most 2k of them, carried through additions that do not grow them by 2,
//    over N <= 24 degrees of rho^k <= 1, stay far below 2^-1000.
//
// 6. So with d from C_t, delta' = T_(t+1)(d) + e, |e| <= tau = H + V + 2 eta.
//
// 7. Pulling the error back (Rouche). Let L(x) = T_(t+1)(x) - T_(t+1)(d). On
//    |x| <= rho, |T'_(t+1)(x)| >= mu = |Q'_1| - sum_{k>=2} k |Q'_k| rho^(k-1)
//    and |T''_(t+1)(x)| <= M = sum_{k>=2} k(k-1)|Q'_k| rho^(k-2)
//    <= N(N-1) S' / rho^2 (S' the sum of the new A'_k). Take
//    kappa = (1 + 2^-6) tau / mu, and ask kappa M <= mu / 33 and
//    r + zeta_t + kappa <= rho. On the circle |x - d| = kappa (inside the
//    domain), L(x) = T'(d)(x - d) + integral from d to x of (T'(w) - T'(d)) dw,
//    so |L(x)| >= kappa mu - M kappa^2 / 2 >= kappa mu (1 - 1/66)
//    = (1 + 2^-6)(65/66) tau > tau >= |e| (tau > 0: eta > 0). By Rouche,
//    L(x) - e has as many zeros inside the circle as L, at least one (d):
//    there is d' with |d' - d| < kappa and T_(t+1)(d') = T_(t+1)(d) + e =
//    delta'. So C_(t+1) holds with zeta_(t+1) = zeta_t + kappa.
//
// So if the test of 1. passes at steps 0 .. L-1 and 7. at steps 1 .. L-1,
// every state of D(m_0, r) passes L tests. All the error of a step goes into
// the argument, where the errors add up (zeta) instead of being stretched
// by the orbit's derivative, which for a rotation stays bounded while a
// value's error bound would grow at every step.
//
// 8. Chaining. If at step t, after the tests 0 .. t-1, the disc
//    D(m_t, S) (which holds every F^t(z), by 1.) lies inside a disc
//    certified for L tests, the disc is certified for L tests (ball-steps.cpp, 4.).
//
// 9. The bounds in code. |Q_k| is bounded above by the UpperBound operations
//    (certificate/bound.h), and rho^k, k rho^(k-1) and 33 N(N-1)/rho^2 too,
//    once per attempt. S, H, P, the sum of 7. and their combinations are then
//    sums and products of non-negative doubles, computed in round to nearest:
//    each term of such an expression passes at most 3N + 10 roundings, each a
//    factor of at least 1 - u, so the exact value is at most the computed one
//    divided by (1 - u)^(3N+10) < 1 + 2^-44, plus the underflow of its
//    operations (at most 2^-1075 each, multiplied by factors below 2^10,
//    after at most 10^3 operations), below 2^-1000: every such result is
//    taken times 1 + 2^-44, plus 2^-1000. A difference a - b > 0 of bounds
//    (mu) is bounded below by fl(a - b)(1 - 2^-50), whose rounding is at most
//    fl(a - b)(1 - 2^-51) <= (a - b)(1 + u)(1 - 2^-51) < a - b. |Q'_1| is
//    bounded below by fl(sqrt(fl(qx^2) + fl(qy^2)))(1 - 2^-48), when that
//    square root is at least 2^-400 (the underflow of the squares is then
//    below 2^-137 of it, and the three roundings below 2^-51). A NaN fails
//    every comparison, so it fails the attempt.

namespace shadowed {

constexpr int lanes = shadowRadii;
static_assert(lanes == 8, "the radii fill one vector of eight lanes, or two halves");
constexpr int orders = shadowOrderMax + 1;  // index 0 unused

constexpr double sumGrowth = 1 + 0x1p-44;
constexpr double sumUnderflow = 0x1p-1000;
constexpr double differenceShrink = 1 - 0x1p-50;
constexpr double firstCoefficientShrink = 1 - 0x1p-48;
constexpr double smallestFirstCoefficient = 0x1p-400;
constexpr double rouchePull = 1 + 0x1p-6;
constexpr double upward = 1 + 0x1p-51;  // as roundedUp, for the lanes
constexpr double upwardUnderflow = 0x1p-1074;
constexpr int64_t aliveCheckEvery = 64;

// Upper bounds of a sum or a product of non-negative bounds, computed in
// round to nearest (9. of the proof).
template <class V> [[gnu::always_inline]] inline V grown(V v)
{
    return v * sumGrowth + sumUnderflow;
}

// The shared model: the centre and the coefficients, with the bounds of
// their moduli.
// Q_k is kept at qx[padding + k], after zeros, so that the update reads
// Q_(k-i) for a block of k at once, zero where k - i < 1.
constexpr int padding = 32;
constexpr int block = 8;
constexpr int blocks = (shadowOrderMax + block - 1) / block;

struct Model {
    double mx;
    double my;
    alignas(64) double qx[padding + blocks * block + block];
    alignas(64) double qy[padding + blocks * block + block];
    double modulus[1 + blocks * block];  // >= |Q_k|, a block at a time
    double firstBelow;                   // <= |Q_1|
};

// The discs followed at once, one per lane, and their per-radius constants,
// kept as plain lanes between runs of steps.
struct Discs {
    alignas(64) double radius[lanes];
    alignas(64) double rho[lanes];
    alignas(64) double power[orders][lanes];  // >= rho^k
    alignas(64) double slope[orders][lanes];  // >= k rho^(k-1)
    alignas(64) double curvature[lanes];      // >= 33 N (N-1) / rho^2
    alignas(64) double a[orders][lanes];      // A_k >= |Q_k| rho^k
    alignas(64) double sum[lanes];            // S >= sum A_k
    alignas(64) double zeta[lanes];
    alignas(64) int64_t alive[lanes];         // non-zero while certified so far
};

struct StepConstants {
    bool fourLanes;  // lanes 4 .. 7 have failed or are unused: the first four are followed
    int order;
    double cReal;
    double cImag;
    double twiceEta;            // 2 eta times the scale
    double roundingFactor;      // 2 gamma_(N+3), 0 without that term
    double truncationFactor;    // 1, 0 without that term
};

// The discs in vectors while steps run: all eight lanes, or the first four
// when V is a half.
template <class V> struct DiscVectors {
    V radius;
    V rho;
    V power[orders];
    V slope[orders];
    V curvature;
    V a[orders];
    V sum;
    V zeta;
    typename MaskOf<V>::Type alive;
};

template <class V> [[gnu::always_inline]] inline void loadDiscs(DiscVectors<V>& l, const Discs& d, int order)
{
    l.radius = loadLanes<V>(d.radius);
    l.rho = loadLanes<V>(d.rho);
    for (int k = 0; k <= order; ++k) {
        l.power[k] = loadLanes<V>(d.power[k]);
        l.slope[k] = loadLanes<V>(d.slope[k]);
        l.a[k] = loadLanes<V>(d.a[k]);
    }
    l.curvature = loadLanes<V>(d.curvature);
    l.sum = loadLanes<V>(d.sum);
    l.zeta = loadLanes<V>(d.zeta);
    l.alive = loadLanes<typename MaskOf<V>::Type>(d.alive);
}

template <class V> [[gnu::always_inline]] inline void storeDiscs(Discs& d, const DiscVectors<V>& l, int order)
{
    for (int k = 0; k <= order; ++k) {
        storeLanes(d.a[k], l.a[k]);
    }
    storeLanes(d.sum, l.sum);
    storeLanes(d.zeta, l.zeta);
    storeLanes(d.alive, l.alive);
}

// The bounds of |Q_k| from above and of |Q_1| from below (9.), a block of
// coefficients at a time. |Q_k| <= fl(fl(sqrt(s)) g) + 2^-500, s = fl(fl(x^2) +
// fl(y^2)), g = 1 + 2^-50, with E = x^2 + y^2 exactly:
//   fl(x^2) >= x^2 (1 - u) - 2^-1075 (the subnormal squares are off by at most
//   2^-1075), likewise y^2, and the sum rounds by a factor of at least 1 - u
//   (a sum below the normal range is exact), so s >= E (1 - u)^2 - 2^-1074.
//   Where E >= 2^-1000, 2^-1074 <= 2^-73 E (1 - u)^2, so
//   s >= E (1 - u)^2 (1 - 2^-73), fl(sqrt(s)) >= sqrt(s) (1 - u) >= sqrt(E)
//   (1 - u)^2 (1 - 2^-73), and fl(fl(sqrt(s)) g) >= sqrt(E) (1 - u)^3
//   (1 - 2^-73)(1 + 2^-50) > sqrt(E), as (1 - 3u - 2^-73)(1 + 8u) > 1. Adding
//   2^-500 rounds to no less than the double it is added to. Where
//   E < 2^-1000, sqrt(E) < 2^-500, and the sum rounds to no less than 2^-500.
// An infinity or a NaN gives an infinity or a NaN, which fails the lanes.
// The coefficients after Q_N are zeros, and so are their bounds but for the
// last term; nothing reads them.
constexpr double rootGrowth = 1 + 0x1p-50;
constexpr double rootFloor = 0x1p-500;

template <class V> [[gnu::always_inline]] inline void boundModuli(Model& model, int order)
{
    for (int b = 0; b < blocks && b * block < order; ++b) {
        const V x = loadLanes<V>(model.qx + padding + 1 + b * block);
        const V y = loadLanes<V>(model.qy + padding + 1 + b * block);
        const V m = sqrtLanes(x * x + y * y) * rootGrowth + rootFloor;
        storeLanes(model.modulus + 1 + b * block, m);
    }
    const double first = std::sqrt(model.qx[padding + 1] * model.qx[padding + 1] + model.qy[padding + 1] * model.qy[padding + 1]);
    model.firstBelow = first >= smallestFirstCoefficient ? first * firstCoefficientShrink : 0;
}

// A_k and S of every lane from the moduli. The sums of this and the bounds
// below run in two partial sums (odd and even k), added at the end, so that
// half as many additions wait for each other.
template <class V> [[gnu::always_inline]] inline void boundTerms(const Model& model, DiscVectors<V>& discs, int order)
{
    V sumOdd = splat<V>(0);
    V sumEven = splat<V>(0);
    for (int k = 1; k <= order; k += 2) {
        discs.a[k] = model.modulus[k] * discs.power[k];
        sumOdd += discs.a[k];
        if (k + 1 <= order) {
            discs.a[k + 1] = model.modulus[k + 1] * discs.power[k + 1];
            sumEven += discs.a[k + 1];
        }
    }
    discs.sum = grown(sumOdd + sumEven);
}

// Whether some lane is alive.
template <class V> [[gnu::always_inline]] inline bool anyAlive(const DiscVectors<V>& discs)
{
    int64_t alive[lanes];
    storeLanes(alive, discs.alive);
    int64_t any = 0;
    for (int j = 0; j < lanesOf<V>; ++j) {
        any |= alive[j];
    }
    return any != 0;
}

// The test of step t (1.): |m_t| + S <= 1.999.
template <class V> [[gnu::always_inline]] inline void testStep(const Model& model, DiscVectors<V>& discs)
{
    const double centre = modulusAbove(model.mx, model.my).value;
    const V reach = (centre + discs.sum) * upward + upwardUnderflow;
    discs.alive &= atMostLanes(reach, certifiedModulusMax);
}

// H, V and tau = H + V + 2 eta of every lane (4. to 6.), from the A_k of the
// step and `centre` >= |m_t|, taken before the update moves the centre on.
template <class V> struct StepErrorBounds {
    V truncation;
    V rounding;
    V tau;
};

template <class V>
[[gnu::always_inline]] inline StepErrorBounds<V> stepErrorBounds(double centre, const DiscVectors<V>& discs,
                                                                 const StepConstants& k)
{
    const int n = k.order;
    // H = sum over the pairs i + j > N of A_i A_j. With h = N/2 rounded
    // down, a pair with i <= h has j >= N + 1 - i > h and a pair with j <= h
    // has i > h, the two alike; a pair with both above h always counts
    // (i + j >= 2h + 2 > N), and none with both at most h does (i + j <= 2h
    // <= N). So H = 2 sum_{i<=h} A_i suffix[N+1-i] + suffix[h+1]^2, with
    // suffix[i] = sum_{l>=i} A_l, needed only for i > h.
    const int h = n / 2;
    V suffix[orders + 1];
    suffix[n + 1] = splat<V>(0);
    for (int i = n; i > h; --i) {
        suffix[i] = suffix[i + 1] + discs.a[i];
    }
    V highOdd = splat<V>(0);
    V highEven = splat<V>(0);
    for (int i = 1; i <= h; i += 2) {
        highOdd += discs.a[i] * suffix[n + 1 - i];
        if (i + 1 <= h) {
            highEven += discs.a[i + 1] * suffix[n - i];
        }
    }
    const V mixed = highOdd + highEven;
    const V high = (mixed + mixed) + suffix[h + 1] * suffix[h + 1];
    const double twiceCentre = twice(UpperBound{centre}).value;
    const V truncation = grown(high) * k.truncationFactor;
    // P <= S^2: the rounding is far below the truncation, and needs no more.
    const V rounding = grown(k.roundingFactor * (twiceCentre * discs.sum + discs.sum * discs.sum));
    return {.truncation = truncation, .rounding = rounding, .tau = grown(truncation + rounding + k.twiceEta)};
}

// The step of the centre and the coefficients' update (2., 3.). The s_k of a
// block of k are computed together: 2 m Q_k, and each product Q_i Q_(k-i)
// once for both orders of its factors, i = 1 .. k/2: lane k takes
// Q_i (w Q_(k-i)) with w = 2 where k > 2i, 1 where k = 2i (the square) and
// 0 where k < 2i (that pair is counted with its factors the other way
// round). The products are added into two partial sums (odd and even i),
// which are added at the end. Where every k of the block exceeds 2i the
// weight is taken by the first factor (2 Q_i). Scaling by 2, 1 or 0 is
// exact, so each lane's product is the rounded w Q_i Q_(k-i) (5.).
constexpr double pairWeights[3 * block] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};

// The update's loops unrolled by g++ at every fixed order, so that the runs'
// shifts are constants; clang unrolls them by itself, and warns where a
// loop of the order given at run time cannot be.
#if defined(__clang__)
#define SHADOW_UNROLL(n)
#else
#define SHADOW_PRAGMA(text) _Pragma(#text)
#define SHADOW_UNROLL(n) SHADOW_PRAGMA(GCC unroll n)
#endif

// Lanes s .. s + 7 of the sixteen of lo and hi, for s in 0 .. 7 (a constant
// once the update's loops are unrolled, so that each is one shuffle).
template <class V> [[gnu::always_inline]] inline V windowOf(V lo, V hi, int s)
{
    static_assert(lanesOf<V> == 8);
    switch (s) {
    case 1: return __builtin_shufflevector(lo, hi, 1, 2, 3, 4, 5, 6, 7, 8);
    case 2: return __builtin_shufflevector(lo, hi, 2, 3, 4, 5, 6, 7, 8, 9);
    case 3: return __builtin_shufflevector(lo, hi, 3, 4, 5, 6, 7, 8, 9, 10);
    case 4: return __builtin_shufflevector(lo, hi, 4, 5, 6, 7, 8, 9, 10, 11);
    case 5: return __builtin_shufflevector(lo, hi, 5, 6, 7, 8, 9, 10, 11, 12);
    case 6: return __builtin_shufflevector(lo, hi, 6, 7, 8, 9, 10, 11, 12, 13);
    case 7: return __builtin_shufflevector(lo, hi, 7, 8, 9, 10, 11, 12, 13, 14);
    default: return lo;
    }
}

// Q_(k-i) for the block of k that starts at Q_(8b+1). In one vector the
// coefficients' blocks are loaded whole and the runs built from them in
// registers: a run loaded from memory spans two of the blocks the last step
// stored, and such a load waits until both stores reach the cache, which
// they do only once every instruction before them is done. In halves, g++
// builds such runs through memory anyway.
template <class V> constexpr bool runsInRegisters = !std::is_same_v<V, Halves> && lanesOf<V> == block;

template <class V> [[gnu::always_inline]] inline V runOf(const V* whole, const double* q, int b, int i)
{
    if constexpr (runsInRegisters<V>) {
        // whole[c + 1] is the block of Q_(8c+1), whole[0] the zeros before Q_1.
        const int back = (i + block - 1) / block;
        return windowOf(whole[b + 1 - back], whole[b + 2 - back], back * block - i);
    } else {
        return loadLanes<V>(q + padding + b * block + 1 - i);
    }
}

template <class V> [[gnu::always_inline]] inline void stepModel(Model& model, const StepConstants& k)
{
    const int n = k.order;
    // With a block of zeros on either side, for the compiler, which cannot
    // see that n is at most shadowOrderMax.
    V wholeX[blocks + 2];
    V wholeY[blocks + 2];
    if constexpr (runsInRegisters<V>) {
        wholeX[0] = splat<V>(0);
        wholeY[0] = splat<V>(0);
        wholeX[blocks + 1] = splat<V>(0);
        wholeY[blocks + 1] = splat<V>(0);
        for (int b = 0; b < blocks; ++b) {
            wholeX[b + 1] = loadLanes<V>(model.qx + padding + 1 + b * block);
            wholeY[b + 1] = loadLanes<V>(model.qy + padding + 1 + b * block);
        }
    }
    const double tx = model.mx + model.mx;
    const double ty = model.my + model.my;
    V sx[blocks];
    V sy[blocks];
    const V twiceX = splat<V>(tx);
    const V twiceY = splat<V>(ty);
SHADOW_UNROLL(4)
    for (int b = 0; b * block < n; ++b) {
        const double* const qx = model.qx + padding + b * block + 1;
        const double* const qy = model.qy + padding + b * block + 1;
        const V cx = loadLanes<V>(qx);
        const V cy = loadLanes<V>(qy);
        V acc[2][2] = {{twiceX * cx - twiceY * cy, twiceX * cy + twiceY * cx}, {splat<V>(0), splat<V>(0)}};
        const int first = b * block + 1;
        const int end = n < (b + 1) * block ? n : (b + 1) * block;
SHADOW_UNROLL(16)
        for (int i = 1; 2 * i <= end; ++i) {
            V bx = runOf(wholeX, model.qx, b, i);
            V by = runOf(wholeY, model.qy, b, i);
            double px = model.qx[padding + i];
            double py = model.qy[padding + i];
            if (2 * i < first) {
                px += px;
                py += py;
            } else {
                const V w = loadLanes<V>(pairWeights + block + first - 2 * i);
                bx = bx * w;
                by = by * w;
            }
            V* const to = acc[(i + 1) % 2];
            to[0] += px * bx - py * by;
            to[1] += px * by + py * bx;
        }
        sx[b] = acc[0][0] + acc[1][0];
        sy[b] = acc[0][1] + acc[1][1];
    }
    // Q_1 .. Q_N go back; the zeros after them stay. Whole blocks are stored
    // as the vectors that boundModuli loads next (a load that spans two
    // stores waits until both reach the cache); the part of a last block in
    // pieces.
    const int whole = n / block;
    for (int b = 0; b < whole; ++b) {
        storeLanes(model.qx + padding + 1 + b * block, sx[b]);
        storeLanes(model.qy + padding + 1 + b * block, sy[b]);
    }
    if (whole * block < n) {
        alignas(64) double lastX[block];
        alignas(64) double lastY[block];
        storeLanes(lastX, sx[whole]);
        storeLanes(lastY, sy[whole]);
        const auto bytes = static_cast<size_t>(n - whole * block) * sizeof(double);
        std::memcpy(model.qx + padding + 1 + whole * block, lastX, bytes);
        std::memcpy(model.qy + padding + 1 + whole * block, lastY, bytes);
    }
    const double px = model.mx * model.mx;
    const double py = model.my * model.my;
    plainStep(model.mx, model.my, px, py, k.cReal, k.cImag);
}

// The bounds of the pull-back of 7. for every lane, from tau and the new
// A'_k and S': mu below |T'|, kappa, the curvature's share kappa M (bend),
// and the new zeta and r + zeta.
template <class V> struct PullBackBounds {
    V mu;
    V pulled;  // (1 + 2^-6) tau
    V kappa;
    V bend;
    V zeta;
    V reach;
};

template <class V>
[[gnu::always_inline]] inline PullBackBounds<V> pullBackBounds(const Model& model, const DiscVectors<V>& discs,
                                                               int order, const V& tau)
{
    V slopesEven = splat<V>(0);
    V slopesOdd = splat<V>(0);
    for (int i = 2; i <= order; i += 2) {
        slopesEven += model.modulus[i] * discs.slope[i];
        if (i + 1 <= order) {
            slopesOdd += model.modulus[i + 1] * discs.slope[i + 1];
        }
    }
    const V slopes = slopesEven + slopesOdd;
    PullBackBounds<V> b;
    b.mu = (model.firstBelow - grown(slopes)) * differenceShrink;
    b.pulled = (tau * rouchePull) * upward + upwardUnderflow;
    b.kappa = (b.pulled / b.mu) * upward + upwardUnderflow;
    b.bend = grown(b.kappa * grown(discs.sum * discs.curvature));
    b.zeta = (discs.zeta + b.kappa) * upward + upwardUnderflow;
    b.reach = (discs.radius + b.zeta) * upward + upwardUnderflow;
    return b;
}

// The pull-back of 7.: the lanes whose bounds pass its checks stay certified,
// with the new zeta.
template <class V>
[[gnu::always_inline]] inline void pullBack(const Model& model, DiscVectors<V>& discs, int order, const V& tau)
{
    const PullBackBounds<V> b = pullBackBounds(model, discs, order, tau);
    discs.zeta = b.zeta;
    discs.alive &= atMostLanes(smallestFirstCoefficient, b.mu) & atMostLanes(b.bend, b.mu) & atMostLanes(b.reach, discs.rho);
}

// Follows steps from .. to-1 (each one's test, then, before the last test of
// the attempt, the step); returns the step at which the last lane failed, or
// `to`. `last` is the attempt's last test. B holds a block of coefficients,
// R the radii followed.
template <class B, class R>
[[gnu::always_inline]] inline int64_t followLanes(Model& model, DiscVectors<R>& discs, const StepConstants& constants,
                                                  int64_t from, int64_t to, int64_t last)
{
    for (int64_t t = from; t < to; ++t) {
        testStep(model, discs);
        // A lane that failed stays failed, so whether any is left is asked
        // only now and then: the steps' bounds then overlap in the processor.
        if ((t & (aliveCheckEvery - 1)) == 0 && !anyAlive(discs)) {
            return t;
        }
        if (t == last) {
            return anyAlive(discs) ? to : t;
        }
        // The update first: the next step's reads only its coefficients,
        // so it starts while this step's bounds wait for their square roots
        // and division.
        const double centre = modulusAbove(model.mx, model.my).value;
        stepModel<B>(model, constants);
        const R tau = stepErrorBounds(centre, discs, constants).tau;
        boundModuli<B>(model, constants.order);
        boundTerms(model, discs, constants.order);
        pullBack(model, discs, constants.order, tau);
    }
    return to;
}

// The constants of every step of an attempt of the order, for a constant c
// (2 eta, 2 gamma_(N+3)).
StepConstants stepConstants(double cReal, double cImag, int order);

// The constants of lane j for the disc of radius r in the domain |x| <= rho
// (9.).
void startLane(Discs& discs, int j, double r, double rho, int order);

// Gathers the lanes still certified into the first ones, each with all its
// bounds, and with `narrow` keeps only the four largest radii; returns whether
// at most four lanes are left (proof/shadow-lanes.cpp).
bool gatherLanes(Discs& discs, bool narrow);

// Follows steps from .. to-1 of the model and the discs, each step's test
// first; `last` is the attempt's last test. Returns the step at which the
// last lane failed, or `to`. The same code built for each instruction set
// (proof/shadow-targets.cpp), widest first.
using ShadowStepsTarget =
    Target<int64_t (*)(Model& model, Discs& discs, const StepConstants& constants, int64_t from, int64_t to,
                       int64_t last)>;
const ShadowStepsTarget* shadowStepsTargets(int& count);
const ShadowStepsTarget& widestShadowSteps();

// followShadowDiscs with the steps of the target given.
ShadowOutcome followShadowDiscs(const CertifiedInteriors& interiors, const ShadowPlan& plan,
                                const ShadowStepsTarget& steps);

}  // namespace shadowed
