#include "escape-certificate.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "escape.h"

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
// an upper bound: each rounded operation on non-negative values is followed by
// up() below, which bounds the exact result from above. 2^-53 and 2^-1070 are
// exact doubles.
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
//    from below.

namespace {

constexpr double unitRoundoff = 0x1p-53;
constexpr double underflowError = 0x1p-1070;
constexpr double etaFactor = 5.0001;
constexpr double largestModulus = 1.999;
// The radii an attempt may follow. Radius classes cover exponents -96 .. 31:
// the grid cells of the smallest class still have 64-bit coordinates.
constexpr double largestRadius = 0x1p-3;
constexpr double smallestRadius = 0x1p-56;
constexpr int classOffset = 96;

// An upper bound of the exact result of a rounded operation whose rounded
// result v is >= 0: round to nearest is off by at most half a unit in the last
// place (or 2^-1075 for a result that underflows), and v (1 + 2^-51) is at
// least two units above v before its own rounding, at least one after it;
// 2^-1074 covers zero and the subnormals. Two operations without a branch.
double up(double v)
{
    return v * (1.0 + 0x1p-51) + 0x1p-1074;
}

// The next double below v, for v > 0 finite.
double down(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits -= 1;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// An upper bound of |(x, y) - (mx, my)|^2.
double distanceSquaredAbove(double x, double y, double mx, double my)
{
    const double dx = up(std::fabs(x - mx));
    const double dy = up(std::fabs(y - my));
    return up(up(dx * dx) + up(dy * dy));
}

int radiusClass(double radius)
{
    return std::ilogb(radius);
}

double cellSide(int radiusClass)
{
    return std::ldexp(1.0, radiusClass + 2);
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
    return static_cast<int64_t>(std::floor(coordinate / side));
}

// Calls visit(disc) for every disc entered in the cell of (x, y) of each class
// that has discs, until visit returns true.
template <typename Visit>
bool anyDiscNear(const CertifiedInteriors& interiors, double x, double y, Visit visit)
{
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
    interiors.discs[index] = {x, y, radius, down(radius * radius)};
    const int radiusClassHere = radiusClass(radius);
    const int classBit = radiusClassHere + classOffset;
    assert(classBit >= 0 && classBit < 128);
    interiors.classes[classBit / 64] |= uint64_t{1} << (classBit % 64);
    // The disc's cells: side > 2 * radius, so it overlaps at most two cells
    // along each axis. Its bounding square, a little enlarged, finds them.
    const double side = cellSide(radiusClassHere);
    const double reach = up(radius * 1.0000001);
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
        const double sx = zx * zx;
        const double sy = zy * zy;
        const double p = zy * zx;
        zy = (p + p) + interiors.cImag;
        zx = (sx - sy) + interiors.cReal;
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
// Attempts may spend this much work, plus a share of the work done and saved:
// a smaller one while no disc has held.
constexpr double freeWork = 0x1p32;
constexpr double workShare = 0.015;
constexpr double workShareWithDiscs = 0.03;
// One step of one radius, and one step of the plain loop, cost about this
// many lane-iterations of a kernel (about 5 ns against 0.3 ns for AVX2; more
// against AVX-512's 0.12 ns).
constexpr double radiusStepWork = 16.0;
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
}

bool inCertifiedDisc(const CertifiedInteriors& interiors, double x, double y)
{
    return anyDiscNear(interiors, x, y, [&](const CertifiedDisc& disc) {
        return distanceSquaredAbove(x, y, disc.x, disc.y) <= disc.radiusSquaredBelow;
    });
}

double roomInCertifiedDisc(const CertifiedInteriors& interiors, double x, double y)
{
    // D(m, r) lies in D(m', r') when |m - m'| + r <= r'. Every disc that holds
    // D(m, r) holds m, so the discs near m are the only candidates. The room
    // r' - |m - m'| is bounded from below.
    double room = 0;
    anyDiscNear(interiors, x, y, [&](const CertifiedDisc& disc) {
        const double distance = up(std::sqrt(distanceSquaredAbove(x, y, disc.x, disc.y)));
        if (distance < disc.radius) {
            const double here = down(disc.radius - distance);
            room = here > room ? here : room;
        }
        return false;
    });
    return room;
}

double certifyDisc(CertifiedInteriors& interiors, double x, double y, double maxWork)
{
    ++interiors.attempts;
    // Before the first disc, the centre's own orbit is run on alone: on a
    // view whose points all escape late it escapes, and the attempt fails
    // for a small part of what following the discs would cost. (Once a disc
    // holds, attempts mostly end early in it, and this would cost more than
    // it saves.)
    if (interiors.discCount == 0) {
        const int32_t escape = escapeCountReference(x, y, interiors.cReal, interiors.cImag, interiors.limit);
        interiors.workSpent += static_cast<double>(escape < 0 ? interiors.limit : escape) * centreStepWork;
        if (escape >= 0) {
            ++interiors.failedAttempts;
            return 0;
        }
    }
    const double cReal = interiors.cReal;
    const double cImag = interiors.cImag;
    // Every state the check lets pass has |z| <= R = 1.999, so one eta serves
    // every step and every radius: eta(1.999), rounded up.
    const double cAbove = up(std::fabs(cReal) + std::fabs(cImag));
    const double eta = up(up(up(up(etaFactor * up(largestModulus * largestModulus)) + cAbove) * unitRoundoff) +
                          underflowError);
    const double twiceEta = up(eta + eta);
    // The radii the attempt starts with, and each one's disc as followed.
    // Near a slow cycle the disc that certifies is, roughly, between the
    // distance the orbit moves in two steps and the distance to the cycle;
    // the radii span that from the top, each an eighth of the one before.
    // (Any radius is sound; this only chooses which ones to try.)
    double initial[certificateRadii];
    double radius[certificateRadii];
    const double top =
        std::fmin(largestRadius, std::fmax(smallestRadius * 0x1p27, 0x1p27 * twoStepDistance(interiors, x, y)));
    for (int i = 0; i < certificateRadii; ++i) {
        initial[i] = std::fmax(smallestRadius, std::ldexp(top, -3 * i));
        radius[i] = initial[i];
    }
    // radius[alive ..] are still certified so far. The bounds are monotone in
    // the radius, so a radius fails no later than any smaller one: the live
    // radii are always the smallest ones.
    int alive = 0;
    int last = certificateRadii;
    double mx = x;
    double my = y;
    double work = 0;
    const int64_t limit = interiors.limit;
    double certified = 0;
    double chained = 0;  // the largest radius certified by chaining so far
    for (int64_t t = 0; t < limit; ++t) {
        const double modulus = up(std::sqrt(up(up(mx * mx) + up(my * my))));
        const double twiceModulus = up(modulus + modulus);
        // The radii keep their order step by step (every bound below is
        // monotone in r, and eta is shared), so when the largest live radius
        // passes the test, all the smaller ones do.
        while (alive < last && !(up(modulus + radius[alive]) <= largestModulus)) {
            ++alive;
        }
        work += 1 + last - alive;
        if (alive >= last || work * radiusStepWork > maxWork) {
            break;
        }
        if (t == limit - 1) {
            certified = initial[alive];  // all limit tests passed
            break;
        }
        // Chaining: once a live disc lies in a certified one, it is certified
        // too, and so are the smaller ones. If it is the largest, the attempt
        // is done; otherwise the larger ones are followed on, with this one to
        // fall back on. Looked up every few steps, so the lookup stays a
        // small part of the work.
        if ((t & 15) == 15 && interiors.discCount > 0) {
            const double room = roomInCertifiedDisc(interiors, mx, my);
            int inside = alive;
            while (inside < last && radius[inside] > room) {
                ++inside;
            }
            if (inside < last) {
                chained = initial[inside];
                last = inside;
                if (inside == alive) {
                    break;
                }
            }
        }
        // r' = r (2|m| + r) + 2 eta, each operation bounded from above.
        for (int i = alive; i < last; ++i) {
            const double r = radius[i];
            radius[i] = up(up(r * up(twiceModulus + r)) + twiceEta);
        }
        // The centre moves exactly as the plain loop moves a point.
        const double sx = mx * mx;
        const double sy = my * my;
        const double p = my * mx;
        my = (p + p) + cImag;
        mx = (sx - sy) + cReal;
    }
    interiors.workSpent += work * radiusStepWork;
    certified = certified > 0 ? certified : chained;
    if (certified > 0) {
        addCertifiedDisc(interiors, x, y, certified);
    } else {
        ++interiors.failedAttempts;
    }
    return certified;
}

bool certifiedNeverEscapes(CertifiedInteriors& interiors, double x, double y, int64_t k, int64_t workDone)
{
    if (interiors.discCount == 0 && k < offerAfter) {
        return false;
    }
    bool decided = inCertifiedDisc(interiors, x, y);
    if (!decided && k >= offerAfter) {
        // Views where a disc holds may spend more: there the discs spare
        // far more work than they cost.
        const double share = interiors.discCount == 0 ? workShare : workShareWithDiscs;
        const double allowed =
            freeWork + share * (static_cast<double>(workDone) + interiors.workSaved) - interiors.workSpent;
        // An attempt cut short by the budget proves nothing, so none starts
        // with less than it may need: the first one must run the whole limit,
        // later ones may end early in a disc certified before.
        const double needed = interiors.discCount == 0
                                  ? static_cast<double>(interiors.limit) * 8 * radiusStepWork
                                  : attemptWorkAtLeast;
        if (allowed >= needed) {
            decided = certifyDisc(interiors, x, y, allowed) > 0;
        }
    }
    if (decided) {
        ++interiors.decided;
        interiors.workSaved += static_cast<double>(interiors.limit - k);
        if (interiors.verify) {
            verifyDecided(interiors, x, y, k);
        }
    }
    return decided;
}
