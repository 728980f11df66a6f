#include "certificate/interiors.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <bit>
#include <utility>

#include "certificate/bound.h"
#include "escape/escape.h"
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
// every state of D(m_0, r_0) passes L tests. The check uses eta(1.999) at
// every step: it bounds eta(R) for every disc the test lets pass, since eta
// grows with R. Every quantity of the check (|m|, R, eta, r') is computed as
// an upper bound: each is an UpperBound (certificate-bound.h), whose every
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
//    L more: the disc is certified for L (and more).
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
//    point passes the tests k .. k + j + limit - 1.

namespace {

constexpr UpperBound unitRoundoff = exactly(0x1p-53);
constexpr UpperBound underflowError = exactly(0x1p-1070);
constexpr UpperBound etaFactor = exactly(5.0001);  // above 5 + 4u + u^2
constexpr double largestModulus = certifiedModulusMax;
// The doublings that the proof's bounds have always taken as rounded products
// (exact, so a little looser than they need be: kept, so that the bounds stay
// what they were).
constexpr UpperBound two = exactly(2);
// The radii an attempt may follow. Radius classes cover exponents -96 .. 31:
// the grid cells of the smallest class still have 64-bit coordinates.
constexpr double largestRadius = 0x1p-3;
constexpr double smallestRadius = 0x1p-56;
constexpr int classOffset = 96;
// Up to this many discs are scanned rather than looked up in the grid.
constexpr int32_t scannedDiscsMax = 24;

// An upper bound of |(x, y) - (mx, my)|^2.
UpperBound distanceSquaredAbove(double x, double y, double mx, double my)
{
    const UpperBound dx = distanceOf(x, mx);
    const UpperBound dy = distanceOf(y, my);
    return dx * dx + dy * dy;
}

int radiusClass(double radius)
{
    return std::ilogb(radius);
}

double cellSide(int radiusClass)
{
    // 2^(radiusClass + 2), built from its exponent bits (a normal double).
    return std::bit_cast<double>(static_cast<uint64_t>(radiusClass + 2 + 1023) << 52);
}

uint32_t bucketOf(int radiusClass, int64_t cellX, int64_t cellY)
{
    uint64_t h = static_cast<uint64_t>(cellX) * 0x9E3779B97F4A7C15u;
    h ^= static_cast<uint64_t>(cellY) * 0xC2B2AE3D27D4EB4Fu;
    h ^= static_cast<uint64_t>(radiusClass + classOffset) * 0x165667B19E3779F9u;
    h ^= h >> 29;
    return static_cast<uint32_t>(h) & (certificateBuckets - 1);
}

int64_t cellOf(double coordinate, double side)
{
    // The floor of the quotient (exact: side is a power of 2), which fits
    // 64 bits for every radius class an attempt can certify.
    const double quotient = coordinate / side;
    const auto truncated = static_cast<int64_t>(quotient);
    return truncated - (quotient < static_cast<double>(truncated));
}

// Calls visit(disc) for every disc entered in the cell of (x, y) of each class
// that has discs, until visit returns true.
template <typename Visit>
bool anyDiscNear(const CertifiedInteriors& interiors, double x, double y, Visit visit)
{
    // A few discs are scanned, skipping those whose bounding square misses
    // (x, y): a disc the exact test could accept has |x - mx| < r, and then
    // the rounded difference is at most r as well.
    if (interiors.discCount <= scannedDiscsMax) {
        for (int32_t d = 0; d < interiors.discCount; ++d) {
            const CertifiedDisc& disc = interiors.discs[d];
            if (std::fabs(x - disc.x) <= disc.radius && std::fabs(y - disc.y) <= disc.radius && visit(disc)) {
                return true;
            }
        }
        return false;
    }
    for (int word = 0; word < 2; ++word) {
        uint64_t bits = interiors.classes[word];
        while (bits != 0) {
            const int bit = __builtin_ctzll(bits);
            bits &= bits - 1;
            const int radiusClassHere = word * 64 + bit - classOffset;
            const double side = cellSide(radiusClassHere);
            const uint32_t bucket = bucketOf(radiusClassHere, cellOf(x, side), cellOf(y, side));
            for (int32_t e = interiors.bucketHead[bucket]; e >= 0; e = interiors.cellNext[e]) {
                if (visit(interiors.discs[interiors.cellDisc[e]])) {
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

void addCertifiedDisc(CertifiedInteriors& interiors, double x, double y, double radius)
{
    if (interiors.discCount == certifiedDiscsMax) {
        return;  // full: the disc decides its own point only
    }
    const int32_t index = interiors.discCount++;
    // The square: write s = fl(radius * 0.7071067811865). If the exact
    // difference t = x' - x had |t| >= s, then |fl(t)| >= s, since rounding is
    // monotone and s is a double; so |fl(t)| < s proves |t| < s, and likewise
    // for y. Then the squared distance is below 2 s^2 <= 2 radius^2
    // (0.7071067811865 (1 + 2^-53))^2 < radius^2 (0.7071067811865 < 1/sqrt(2)
    // by more than 2^-50): the state lies in the disc. A NaN or infinite
    // difference fails the test.
    interiors.discs[index] = {x, y, radius, roundedDown(radius * radius), radius * 0.7071067811865};
    const int radiusClassHere = radiusClass(radius);
    const int classBit = radiusClassHere + classOffset;
    assert(classBit >= 0 && classBit < 128);
    interiors.classes[classBit / 64] |= uint64_t{1} << (classBit % 64);
    // The disc's cells: side > 2 * radius, so it overlaps at most two cells
    // along each axis. Its bounding square, a little enlarged, finds them.
    const double side = cellSide(radiusClassHere);
    const double reach = (exactly(radius) * exactly(1.0000001)).value;
    const int64_t x0 = cellOf(x - reach, side);
    const int64_t x1 = cellOf(x + reach, side);
    const int64_t y0 = cellOf(y - reach, side);
    const int64_t y1 = cellOf(y + reach, side);
    for (int64_t cx = x0; cx <= x1; ++cx) {
        for (int64_t cy = y0; cy <= y1; ++cy) {
            assert(interiors.cellCount < certificateCellsMax);
            const uint32_t bucket = bucketOf(radiusClassHere, cx, cy);
            const int32_t e = interiors.cellCount++;
            interiors.cellDisc[e] = index;
            interiors.cellNext[e] = interiors.bucketHead[bucket];
            interiors.bucketHead[bucket] = e;
        }
    }
    interiors.largestCertified = radius > interiors.largestCertified ? radius : interiors.largestCertified;
}

namespace {

// How far the orbit of (x, y) moves in two steps.
double twoStepDistance(const CertifiedInteriors& interiors, double x, double y)
{
    double zx = x;
    double zy = y;
    for (int step = 0; step < 2; ++step) {
        plainStep(zx, zy, zx * zx, zy * zy, interiors.cReal, interiors.cImag);
    }
    return std::hypot(zx - x, zy - y);
}

// The plain loop from the state (x, y), reached after k iterations, to the
// limit: a decided point must never escape.
void verifyDecided(const CertifiedInteriors& interiors, double x, double y, int64_t k)
{
    const int32_t left = interiors.limit - static_cast<int32_t>(k);
    if (left > 0 && escapeCountReference(x, y, interiors.cReal, interiors.cImag, left) >= 0) {
        std::fprintf(stderr, "certificate check: the state (%a, %a) after %lld iterations escapes\n", x, y,
                     static_cast<long long>(k));
        std::abort();
    }
}

// A point is offered as a centre once it has run this many iterations.
constexpr int64_t offerAfter = 4096;
// Attempts may spend this much work, plus a share of the work done and a
// share of the work that decided points were spared.
constexpr double freeWork = 0x1p31;
constexpr double workShare = 0.015;
constexpr double workShareOfSaved = 0.03;
// One step of an attempt, per radius followed and once more for the centre,
// and one step of the plain loop, cost about this many lane-iterations of a
// kernel (about 10 ns and 4 ns against 0.3 ns for AVX2; more against
// AVX-512's 0.12 ns).
constexpr double radiusStepWork = 32.0;
constexpr double centreStepWork = 16.0;
// The budget an attempt starts with at least, once a disc is certified.
constexpr double attemptWorkAtLeast = 0x1p24;

}  // namespace

void startCertifiedInteriors(CertifiedInteriors& interiors, double cReal, double cImag, int32_t limit,
                             bool verify)
{
    interiors.cReal = cReal;
    interiors.cImag = cImag;
    interiors.limit = limit;
    interiors.verify = verify;
    interiors.discCount = 0;
    interiors.classes[0] = 0;
    interiors.classes[1] = 0;
    for (int32_t& head : interiors.bucketHead) {
        head = -1;
    }
    interiors.cellCount = 0;
    interiors.workSpent = 0;
    interiors.workSaved = 0;
    interiors.largestCertified = 0;
    interiors.attempts = 0;
    interiors.failedAttempts = 0;
    interiors.decided = 0;
    for (int32_t d = 0; d < firstPhaseDiscsMax; ++d) {
        interiors.firstPhaseAsked[d] = 0;
        interiors.firstPhaseDecided[d] = 0;
        interiors.firstPhaseRetired[d] = false;
    }
}

bool inCertifiedDisc(const CertifiedInteriors& interiors, double x, double y)
{
    return anyDiscNear(interiors, x, y, [&](const CertifiedDisc& disc) {
        return distanceSquaredAbove(x, y, disc.x, disc.y).value <= disc.radiusSquaredBelow;
    });
}

double roomInCertifiedDisc(const CertifiedInteriors& interiors, double x, double y)
{
    // D(m, r) lies in D(m', r') when |m - m'| + r <= r'. Every disc that holds
    // D(m, r) holds m, so the discs near m are the only candidates. The room
    // r' - |m - m'| is bounded from below.
    double room = 0;
    anyDiscNear(interiors, x, y, [&](const CertifiedDisc& disc) {
        const double distance = sqrt(distanceSquaredAbove(x, y, disc.x, disc.y)).value;
        if (distance < disc.radius) {
            const double here = roundedDown(disc.radius - distance);
            room = here > room ? here : room;
        }
        return false;
    });
    return room;
}

namespace {

// A disc's radius after one step from a centre of modulus |m|, given 2|m|
// bounded from above: r (2|m| + r) + 2 eta = 2|m| r + r^2 + 2 eta.
UpperBound oneStepRadius(UpperBound r, UpperBound twiceModulus, UpperBound twiceEta)
{
    return twiceModulus * r + r * r + twiceEta;
}

// eta(R) = u (5.0001 R^2 + |cReal| + |cImag|) + 2^-1070 of the proof.
UpperBound etaAbove(UpperBound bigR, UpperBound cAbove)
{
    return (etaFactor * (bigR * bigR) + cAbove) * unitRoundoff + underflowError;
}

// |x| + |y|: a cheap bound of a complex modulus.
UpperBound sumAbove(double x, double y)
{
    return magnitudeOf(x) + magnitudeOf(y);
}

// The modulus of (x, y), sqrt(|x| |x| + |y| |y|).
UpperBound modulusAbove(double x, double y)
{
    return sqrt(magnitudeOf(x) * magnitudeOf(x) + magnitudeOf(y) * magnitudeOf(y));
}

// Steps of a block bounded through f^4, and of a chunk: the centre orbit and
// the Taylor coefficients of a chunk are computed first, in the plain loop's
// arithmetic, and then the bounds are taken over them.
constexpr int blockSteps = certificateBlockSteps;
constexpr int chunkSteps = 64;
// An attempt looks for a certified disc to chain to after every few chunks.
// Once one of its radii is chained, the larger ones are followed on for this
// many steps more, to chain too: a larger disc decides more points, but one
// followed to the limit would cost as much as the first disc of the view.
constexpr int64_t chainEveryChunks = 4;
constexpr int64_t followOnSteps = int64_t{1} << 18;
// States this many steps ahead are asked about the certified discs too.
constexpr int askAhead = 3;
// After this many steps an attempt follows only its largest live radii; a
// radius that has grown over growthSteps steps makes way for the next one.
constexpr int64_t searchSteps = 4096;
constexpr int64_t growthSteps = 1024;
constexpr int keptRadii = 2;

using BlockConstants = CertificateBlockConstants;

}  // namespace

BlockConstants certificateBlockConstants(double cReal, double cImag)
{
    const UpperBound cAbove = sumAbove(cReal, cImag);
    // Every state the test lets pass has |z| <= R = 1.999, so one eta serves
    // every step and every radius, and the rounding of j steps of a block is
    // bounded by eps_j with 2 R_j <= 3.998 at every step:
    // eps_(j+1) = eta + eps_j (2 R + eps_j).
    BlockConstants c{};
    const UpperBound modulus = exactly(largestModulus);
    const UpperBound eta = etaAbove(modulus, cAbove);
    c.eta = eta;
    c.twiceEta = eta + eta;
    UpperBound* const epsAfter = c.epsAfter;
    epsAfter[0] = exactly(0);
    for (int j = 0; j < blockSteps; ++j) {
        epsAfter[j + 1] = eta + epsAfter[j] * (twice(modulus) + epsAfter[j]);
    }
    // The radii of the Taylor coefficients after j steps of a block, bounded
    // once for every block: with |m| <= 1.999 at every step, the computed
    // coefficients are at most size1[j], size2[j], and the radii recursions of
    // the proof give rad1[j], rad2[j] from these bounds.
    UpperBound size1[blockSteps + 1];
    UpperBound size2[blockSteps + 1];
    UpperBound* const coefficientRad1 = c.coefficientRad1;
    UpperBound* const coefficientRad2 = c.coefficientRad2;
    size1[0] = exactly(1);
    size2[0] = exactly(0);
    coefficientRad1[0] = exactly(0);
    coefficientRad2[0] = exactly(0);
    constexpr UpperBound productGrowth = exactly(1 + 0x1p-50);  // above (1 + u)(1 + 3u)
    constexpr UpperBound productError = exactly(3 * 0x1p-53);     // 3u
    constexpr UpperBound gatheredError = exactly(4.0001 * 0x1p-53);
    constexpr UpperBound doubledUnderflow = exactly(0x1p-1068);
    for (int j = 0; j < blockSteps; ++j) {
        const UpperBound a1 = size1[j];
        const UpperBound a2 = size2[j];
        const UpperBound rad1 = coefficientRad1[j];
        const UpperBound rad2 = coefficientRad2[j];
        const UpperBound eps = epsAfter[j];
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
    return c;
}

namespace {

// A chunk: the centre states and the computed Taylor coefficients P1, P2
// before each step, and the moduli of P1, P2 at the end of each block.
struct Chunk {
    double centreX[chunkSteps + 1];
    double centreY[chunkSteps + 1];
    double p1x[chunkSteps];
    double p1y[chunkSteps];
    double p2x[chunkSteps];
    double p2y[chunkSteps];
    UpperBound endP1[chunkSteps / blockSteps];
    UpperBound endP2[chunkSteps / blockSteps];
    // The computed coefficients at the end of the first block, for tests.
    double firstEnd[4];
};

// The next chunk of the orbit from (mx, my), which it moves on to the end.
void fillChunk(Chunk& chunk, double& mx, double& my, double cReal, double cImag)
{
    for (int s = 0; s < chunkSteps; s += blockSteps) {
        double ax = 1;
        double ay = 0;
        double bx = 0;
        double by = 0;
        for (int j = s; j < s + blockSteps; ++j) {
            chunk.centreX[j] = mx;
            chunk.centreY[j] = my;
            chunk.p1x[j] = ax;
            chunk.p1y[j] = ay;
            chunk.p2x[j] = bx;
            chunk.p2y[j] = by;
            // P2' = P1^2 + 2 m P2 and P1' = 2 m P1, as complex products.
            const double squareX = ax * ax - ay * ay;
            const double squareY = ax * ay + ay * ax;
            const double productX = mx * bx - my * by;
            const double productY = mx * by + my * bx;
            bx = squareX + 2 * productX;
            by = squareY + 2 * productY;
            const double nextX = mx * ax - my * ay;
            const double nextY = mx * ay + my * ax;
            ax = 2 * nextX;
            ay = 2 * nextY;
            // The centre moves exactly as the plain loop moves a point.
            plainStep(mx, my, mx * mx, my * my, cReal, cImag);
        }
        // Only their moduli are needed at the end of the block.
        chunk.endP1[s / blockSteps] = modulusAbove(ax, ay);
        chunk.endP2[s / blockSteps] = modulusAbove(bx, by);
        if (s == 0) {
            chunk.firstEnd[0] = ax;
            chunk.firstEnd[1] = ay;
            chunk.firstEnd[2] = bx;
            chunk.firstEnd[3] = by;
        }
    }
    chunk.centreX[chunkSteps] = mx;
    chunk.centreY[chunkSteps] = my;
}

// The bounds of the coefficients before step s of a chunk, for every state
// of the block's disc: |P0| <= centre (the exact orbit is within eps_j of the
// computed centre), |P1| <= first and |P2| <= second (within their radii of
// the computed values), at step j = s mod 4 of the block.
struct CoefficientBounds {
    UpperBound centre;
    UpperBound first;
    UpperBound second;
};

CoefficientBounds coefficientsBefore(const Chunk& chunk, int s, UpperBound modulus, const BlockConstants& constants)
{
    const int j = s % blockSteps;
    return {modulus + constants.epsAfter[j], sumAbove(chunk.p1x[s], chunk.p1y[s]) + constants.coefficientRad1[j],
            sumAbove(chunk.p2x[s], chunk.p2y[s]) + constants.coefficientRad2[j]};
}

// |P1_4| <= first and |P2_4| <= second at the end of the block-th block of a
// chunk: the computed moduli and the radii after four steps.
struct BlockEndBounds {
    UpperBound first;
    UpperBound second;
};

BlockEndBounds coefficientsAfter(const Chunk& chunk, int block, const BlockConstants& constants)
{
    return {chunk.endP1[block] + constants.coefficientRad1[blockSteps],
            chunk.endP2[block] + constants.coefficientRad2[blockSteps]};
}

// What the steps of a chunk read and write: the bounds of the live radii
// (from the largest live one on), and the chunk's centre orbit and Taylor
// coefficients.
struct ChunkBounds {
    UpperBound* radius;     // at the start of the block
    UpperBound* oneStep;    // the one-step radius now
    UpperBound* remainder;  // the bound e of the Taylor remainder now
    UpperBound* r2;         // powers of the radius at the start of the block
    UpperBound* r3;
    UpperBound* r4;
    const Chunk& chunk;
    const BlockConstants& constants;
};

template <int width>
int followSteps(const ChunkBounds& b, int from, int to)
{
    constexpr auto count = static_cast<std::size_t>(width);
    UpperBound radius[count];
    UpperBound oneStep[count];
    UpperBound remainder[count];
    UpperBound r2[count];
    UpperBound r3[count];
    UpperBound r4[count];
    for (int i = 0; i < width; ++i) {
        radius[i] = b.radius[i];
        oneStep[i] = b.oneStep[i];
        remainder[i] = b.remainder[i];
        r2[i] = b.r2[i];
        r3[i] = b.r3[i];
        r4[i] = b.r4[i];
    }
    int s = from;
    for (; s < to; ++s) {
        const int j = s % blockSteps;
        if (j == 0) {
            for (int i = 0; i < width; ++i) {
                const UpperBound r = radius[i];
                oneStep[i] = r;
                remainder[i] = exactly(0);
                r2[i] = r * r;
                r3[i] = r2[i] * r;
                r4[i] = r2[i] * r2[i];
            }
        }
        // The test: R = |m| + r <= 1.999 (the discs of the smaller radii lie
        // in the largest one's).
        const UpperBound modulus = modulusAbove(b.chunk.centreX[s], b.chunk.centreY[s]);
        if (!((modulus + oneStep[0]).value <= largestModulus)) {
            break;
        }
        // The remainder, with the coefficients before this step: the bound
        // e' = 2|P1||P2| r^3 + |P2|^2 r^4 + 2 (|P0| + |P1| r + |P2| r^2) e + e^2.
        const CoefficientBounds m = coefficientsBefore(b.chunk, s, modulus, b.constants);
        const UpperBound cubic = two * (m.first * m.second);
        const UpperBound quartic = m.second * m.second;
        const UpperBound twiceModulus = modulus + modulus;
        for (int i = 0; i < width; ++i) {
            oneStep[i] = oneStepRadius(oneStep[i], twiceModulus, b.constants.twiceEta);
            if (j == 0) {
                continue;  // P2 = 0 and E = 0 before the first step: E stays 0
            }
            const UpperBound free = cubic * r3[i] + quartic * r4[i];
            if (j == 1) {
                remainder[i] = free;  // E was 0 before this step
                continue;
            }
            // 2 (|P0| + |P1| r + |P2| r^2) e + e^2 = e (2 spread + e), and while
            // e <= r that is at most e (2 spread + r); a larger e gives up the
            // Taylor bound of this block (infinity), leaving the one-step one.
            const UpperBound e = remainder[i];
            const UpperBound r = radius[i];
            const UpperBound spread = m.centre + m.first * r + m.second * r2[i];
            const UpperBound factor = spread + spread + r;
            const UpperBound next = free + e * factor;
            remainder[i] = UpperBound{e.value <= r.value ? next.value : HUGE_VAL};
        }
        if (j == blockSteps - 1) {
            // |F^4(z) - F^4(m)| <= |P1_4| r + |P2_4| r^2 + e_4 + 2 eps_4.
            const BlockEndBounds end = coefficientsAfter(b.chunk, s / blockSteps, b.constants);
            const UpperBound twiceEps = b.constants.epsAfter[blockSteps] + b.constants.epsAfter[blockSteps];
            for (int i = 0; i < width; ++i) {
                const UpperBound taylor = end.first * radius[i] + end.second * r2[i] + remainder[i] + twiceEps;
                radius[i] = tighter(taylor, oneStep[i]);
            }
        }
    }
    for (int i = 0; i < width; ++i) {
        b.radius[i] = radius[i];
        b.oneStep[i] = oneStep[i];
        b.remainder[i] = remainder[i];
        b.r2[i] = r2[i];
        b.r3[i] = r3[i];
        b.r4[i] = r4[i];
    }
    return s;
}

}  // namespace

double certificateStepError(double modulus, double cReal, double cImag)
{
    return etaAbove(exactly(modulus), sumAbove(cReal, cImag)).value;
}

CertificateBlockBounds certificateBlockBounds(double cReal, double cImag, double x, double y)
{
    const BlockConstants constants = certificateBlockConstants(cReal, cImag);
    Chunk chunk;
    double mx = x;
    double my = y;
    fillChunk(chunk, mx, my, cReal, cImag);
    CertificateBlockBounds b{};
    for (int j = 0; j < blockSteps; ++j) {
        b.centreX[j] = chunk.centreX[j];
        b.centreY[j] = chunk.centreY[j];
        b.p1x[j] = chunk.p1x[j];
        b.p1y[j] = chunk.p1y[j];
        b.p2x[j] = chunk.p2x[j];
        b.p2y[j] = chunk.p2y[j];
        const CoefficientBounds m =
            coefficientsBefore(chunk, j, modulusAbove(chunk.centreX[j], chunk.centreY[j]), constants);
        b.centre[j] = m.centre.value;
        b.first[j] = m.first.value;
        b.second[j] = m.second.value;
    }
    b.centreX[blockSteps] = chunk.centreX[blockSteps];
    b.centreY[blockSteps] = chunk.centreY[blockSteps];
    b.p1x[blockSteps] = chunk.firstEnd[0];
    b.p1y[blockSteps] = chunk.firstEnd[1];
    b.p2x[blockSteps] = chunk.firstEnd[2];
    b.p2y[blockSteps] = chunk.firstEnd[3];
    const BlockEndBounds end = coefficientsAfter(chunk, 0, constants);
    b.first[blockSteps] = end.first.value;
    b.second[blockSteps] = end.second.value;
    return b;
}

namespace {

template <int... widths>
int followStepsOfWidth(int width, const ChunkBounds& b, int from, int to, std::integer_sequence<int, widths...>)
{
    int stopped = to;
    static_cast<void>(((width == widths + 1 ? (stopped = followSteps<widths + 1>(b, from, to), true) : false) || ...));
    return stopped;
}

}  // namespace

double radiusAfterSteps(const CertifiedInteriors& interiors, double x, double y, double r, int64_t steps)
{
    assert(steps % blockSteps == 0);
    const BlockConstants constants = certificateBlockConstants(interiors.cReal, interiors.cImag);
    UpperBound radius = exactly(r);
    UpperBound oneStep = radius;
    UpperBound remainder = exactly(0);
    UpperBound r2 = exactly(0);
    UpperBound r3 = exactly(0);
    UpperBound r4 = exactly(0);
    double mx = x;
    double my = y;
    Chunk chunk;
    for (int64_t start = 0; start < steps; start += chunkSteps) {
        fillChunk(chunk, mx, my, interiors.cReal, interiors.cImag);
        const int end = steps - start < chunkSteps ? static_cast<int>(steps - start) : chunkSteps;
        const ChunkBounds bounds{&radius, &oneStep, &remainder, &r2, &r3, &r4, chunk, constants};
        if (followSteps<1>(bounds, 0, end) < end) {
            return HUGE_VAL;
        }
    }
    return radius.value;
}

double certifyDisc(CertifiedInteriors& interiors, double x, double y, double maxWork)
{
    ++interiors.attempts;
    const double cReal = interiors.cReal;
    const double cImag = interiors.cImag;
    const BlockConstants constants = certificateBlockConstants(cReal, cImag);
    // The radii the attempt starts with. Near a slow cycle the disc that
    // certifies is, roughly, between the distance the orbit moves in two steps
    // and the distance to the cycle; the radii span that from the top, each an
    // eighth of the one before. (Any radius is sound; this only chooses which
    // ones to try.)
    double initial[certificateRadii];
    UpperBound radius[certificateRadii];  // at the start of the block
    const double top =
        std::fmin(largestRadius, std::fmax(smallestRadius * 0x1p27, 0x1p27 * twoStepDistance(interiors, x, y)));
    for (int i = 0; i < certificateRadii; ++i) {
        initial[i] = std::fmax(smallestRadius, std::ldexp(top, -3 * i));
        radius[i] = exactly(initial[i]);
    }
    // Per radius within a block: the one-step radius, the Taylor remainder
    // bound e, and the powers of the block's starting radius.
    UpperBound oneStep[certificateRadii];
    UpperBound remainder[certificateRadii];
    UpperBound r2[certificateRadii];
    UpperBound r3[certificateRadii];
    UpperBound r4[certificateRadii];
    double earlier[certificateRadii];  // the radius growthSteps steps before
    // radius[alive .. last) are still certified so far. Every bound is
    // monotone in the radius, so a radius fails no later than any smaller one:
    // the live radii are always the smallest ones.
    int alive = 0;
    int last = certificateRadii;
    Chunk chunk;
    double mx = x;
    double my = y;
    double work = 0;
    const int64_t tests = interiors.limit;
    double certified = 0;
    double chained = 0;  // the largest radius certified by chaining so far
    int64_t followOnUntil = INT64_MAX;  // the larger radii are followed on this far
    bool done = false;
    for (int64_t start = 0; !done; start += chunkSteps) {
        fillChunk(chunk, mx, my, cReal, cImag);

        // The bounds of the chunk's steps, up to the step at which every test
        // has passed, if it comes in this chunk.
        if (start >= searchSteps && last > alive + keptRadii) {
            last = alive + keptRadii;
        }
        // Steps 0 .. tests-1 must pass their tests.
        const int end = tests - start < chunkSteps ? static_cast<int>(tests - start) : chunkSteps;
        int s = 0;
        while (true) {
            if (alive >= last) {
                done = true;
                break;
            }
            if (s == end) {
                if (start + end == tests) {
                    certified = initial[alive];  // all tests passed
                    done = true;
                }
                break;
            }
            const int width = last - alive;
            const ChunkBounds live{radius + alive, oneStep + alive, remainder + alive, r2 + alive,
                                   r3 + alive,     r4 + alive,      chunk,             constants};
            const int stopped =
                followStepsOfWidth(width, live, s, end, std::make_integer_sequence<int, certificateRadii>{});
            work += static_cast<double>((stopped - s) * (1 + width));
            s = stopped;
            if (s < end) {
                ++alive;  // the largest live radius failed the test at step s
            }
        }
        if (work * radiusStepWork > maxWork || start + chunkSteps >= followOnUntil) {
            done = true;
        }
        // A disc that has grown over the last growthSteps steps is widening
        // faster than the orbit closes in on its cycle, and will fail in the
        // end: the next smaller radius takes over early. (Dropping a radius is
        // always sound; it only saves the work of following it, and keeps the
        // ones that hold within the few followed at once.)
        if ((start + chunkSteps) % growthSteps == 0) {
            while (start + chunkSteps > growthSteps && last - alive > 1 && radius[alive].value > earlier[alive]) {
                ++alive;
            }
            for (int i = alive; i < last; ++i) {
                earlier[i] = radius[i].value;
            }
        }
        // Chaining: once a live disc lies in a certified one, it is certified
        // too, and so are the smaller ones. If it is the largest, the attempt
        // is done; otherwise the larger ones are followed on, with this one to
        // fall back on. The discs of the next askAhead steps are asked about
        // too (one-step discs, each reached through its test), since the
        // certified discs may all lie on the other side of a cycle. Looked
        // up every few chunks, so the lookups stay a small part of the work.
        if (!done && interiors.discCount > 0 && (start / chunkSteps) % chainEveryChunks == 0) {
            UpperBound ahead[certificateRadii];
            for (int i = alive; i < last; ++i) {
                ahead[i] = radius[i];
            }
            double ax = chunk.centreX[chunkSteps];
            double ay = chunk.centreY[chunkSteps];
            for (int j = 0;; ++j) {
                const double room = roomInCertifiedDisc(interiors, ax, ay);
                int inside = alive;
                while (inside < last && ahead[inside].value > room) {
                    ++inside;
                }
                if (inside < last) {
                    chained = initial[inside];
                    last = inside;
                    done = inside == alive;
                    followOnUntil = start + chunkSteps + followOnSteps;
                    break;
                }
                const UpperBound modulus = modulusAbove(ax, ay);
                if (j == askAhead || !((modulus + ahead[alive]).value <= largestModulus)) {
                    break;
                }
                for (int i = alive; i < last; ++i) {
                    ahead[i] = oneStepRadius(ahead[i], modulus + modulus, constants.twiceEta);
                }
                plainStep(ax, ay, ax * ax, ay * ay, cReal, cImag);
            }
        }
    }
    interiors.workSpent += work * radiusStepWork;
    certified = certified > 0 ? certified : chained;
    if (certified == 0) {
        ++interiors.failedAttempts;
        return 0;
    }
    addCertifiedDisc(interiors, x, y, certified);
    return certified;
}

namespace {

// Whether the state (x, y) or one of its next askAhead states lies in a
// certified disc, each reached through the plain loop's own test and step.
bool inCertifiedDiscSoon(const CertifiedInteriors& interiors, double x, double y)
{
    for (int j = 0;; ++j) {
        if (inCertifiedDisc(interiors, x, y)) {
            return true;
        }
        const double sx = x * x;
        const double sy = y * y;
        if (j == askAhead || sx + sy > 4) {
            return false;
        }
        plainStep(x, y, sx, sy, interiors.cReal, interiors.cImag);
    }
}

// The states of the first orbit that are certified, after 2^firstRung ..
// 2^lastRung steps.
constexpr int firstRung = 10;
constexpr int lastRung = 18;

}  // namespace

double certifyAlongOrbit(CertifiedInteriors& interiors, double x, double y, double maxWork)
{
    // The orbit is run on alone first, in the plain loop's arithmetic: on a
    // view whose points escape late it escapes, and the attempt fails for a
    // small part of what following discs would cost.
    double rungX[lastRung + 1];
    double rungY[lastRung + 1];
    double zx = x;
    double zy = y;
    int64_t t = 0;
    bool escaped = false;
    for (; t < interiors.limit; ++t) {
        if (t >= (int64_t{1} << firstRung) && t <= (int64_t{1} << lastRung) && (t & (t - 1)) == 0) {
            rungX[__builtin_ctzll(static_cast<uint64_t>(t))] = zx;
            rungY[__builtin_ctzll(static_cast<uint64_t>(t))] = zy;
        }
        const double sx = zx * zx;
        const double sy = zy * zy;
        if (sx + sy > 4) {
            escaped = true;
            break;
        }
        plainStep(zx, zy, sx, sy, interiors.cReal, interiors.cImag);
    }
    const double spentBefore = interiors.workSpent;
    interiors.workSpent += static_cast<double>(t) * centreStepWork;
    if (escaped) {
        ++interiors.attempts;
        ++interiors.failedAttempts;
        return 0;
    }
    // Deep in a slow basin the discs that certify are larger, for longer, and
    // every later orbit passes them; deepest first, each shallower one then
    // needs only to reach the one below it.
    int rungs = 0;
    while (rungs < lastRung - firstRung + 1 && (int64_t{1} << (firstRung + rungs)) < interiors.limit) {
        ++rungs;
    }
    // When the deepest disc fails, the orbit is most likely one that escapes
    // after all, later than the limit: the shallower ones would fail too,
    // each after a long way.
    for (int j = firstRung + rungs - 1; j >= firstRung; --j) {
        const double radius = certifyDisc(interiors, rungX[j], rungY[j], maxWork - (interiors.workSpent - spentBefore));
        if (radius == 0 && j == firstRung + rungs - 1) {
            return 0;
        }
    }
    return certifyDisc(interiors, x, y, maxWork - (interiors.workSpent - spentBefore));
}

namespace {

// The first phase's attempts: only where an attempt follows at most this many
// steps, at most this many per view, and none more after this many failed
// while no disc was found (a view with no attracting cycle).
constexpr int32_t firstPhaseLimitMax = 1024;
constexpr int64_t firstPhaseAttemptsMax = 12;
constexpr int64_t firstPhaseFailuresMax = 6;

}  // namespace

bool offerFirstPhaseState(CertifiedInteriors& interiors, double x, double y)
{
    if (interiors.limit > firstPhaseLimitMax || interiors.attempts >= firstPhaseAttemptsMax ||
        (interiors.discCount == 0 && interiors.failedAttempts >= firstPhaseFailuresMax) ||
        inCertifiedDisc(interiors, x, y)) {
        return false;
    }
    // The whole limit is within the allowance, so an attempt is never cut short.
    return certifyDisc(interiors, x, y, static_cast<double>(interiors.limit) * 4 * radiusStepWork *
                                            (certificateRadii + 1)) > 0;
}

void recordDecided(CertifiedInteriors& interiors, int64_t points, int64_t k)
{
    interiors.decided += points;
    interiors.workSaved += static_cast<double>(points) * static_cast<double>(interiors.limit - k);
}

namespace {

// A disc of the first phase is on trial for the first firstPhaseTrialPoints
// points it is asked about, and stays only when it decides at least one in
// firstPhaseShareMin of them. Asking a disc about a point costs about as much
// as one iteration of it (eight vector operations for a vector of points,
// against seven), and a point it decides is spared at most 1024 iterations:
// no more than the limit, and in views where the long phase asks every disc,
// it does so from 1024 iterations on. So a disc that decides fewer than one
// point in 1024 costs more than it can spare, at any limit. Which disc decides
// a point depends on the order they are asked in, so only the points no
// earlier disc held count. (Measured on interior views at size 2000, the
// first discs found decided 5 to 30% of the points, and most later ones
// fewer than one in a thousand.)
constexpr int64_t firstPhaseShareMin = 1024;

}  // namespace

void recordFirstPhaseTrial(CertifiedInteriors& interiors, int32_t d, int64_t asked, int64_t decided)
{
    interiors.firstPhaseAsked[d] += asked;
    interiors.firstPhaseDecided[d] += decided;
    if (interiors.firstPhaseAsked[d] >= firstPhaseTrialPoints) {
        interiors.firstPhaseRetired[d] =
            interiors.firstPhaseDecided[d] * firstPhaseShareMin < interiors.firstPhaseAsked[d];
    }
}

void verifyDecidedState(const CertifiedInteriors& interiors, double x, double y, int64_t k)
{
    verifyDecided(interiors, x, y, k);
}

bool certifiedNeverEscapes(CertifiedInteriors& interiors, double x, double y, int64_t k, int64_t workDone)
{
    if (interiors.discCount == 0 && k < offerAfter) {
        return false;
    }
    bool decided = interiors.discCount > 0 && inCertifiedDiscSoon(interiors, x, y);
    if (!decided && k >= offerAfter) {
        // Views where discs decide points may spend more: there the discs
        // spare far more work than they cost. A disc that decides little (a
        // few orbits of a Siegel disc, say) earns little.
        const double allowed = freeWork + workShare * static_cast<double>(workDone) +
                               workShareOfSaved * interiors.workSaved - interiors.workSpent;
        // An attempt cut short by the budget proves nothing, so none starts
        // with less than it may need: the first one must run the whole limit,
        // later ones may end early in a disc certified before.
        const double needed = interiors.discCount == 0
                                  ? static_cast<double>(interiors.limit) * 4 * radiusStepWork
                                  : attemptWorkAtLeast;
        if (allowed >= needed) {
            decided = (interiors.discCount == 0 ? certifyAlongOrbit(interiors, x, y, allowed)
                                                : certifyDisc(interiors, x, y, allowed)) > 0;
        }
    }
    if (decided) {
        recordDecided(interiors, 1, k);
        if (interiors.verify) {
            verifyDecided(interiors, x, y, k);
        }
    }
    return decided;
}
