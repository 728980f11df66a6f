// The set of certified discs of a view: entering a disc, and finding the
// discs near a state through a grid hash over radius classes, with the
// membership tests, each proved with its own margin for the rounding.
#include "escape/certificate/proof/proof.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "escape/certificate/proof/vectors.h"
#include "escape/reference.h"

namespace {

// Radius classes cover exponents -96 .. 31: the grid cells of the smallest
// class an attempt certifies (radii of 2^-56 and more, search/balls.cpp)
// still have 64-bit coordinates.
constexpr int classOffset = 96;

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

// Whether (x, y) lies in the bounding square of one of the first discs,
// tested two discs at a time without a branch: a state that passes no square
// lies in no disc (the scan below skips such discs too). The discs beyond
// discCount have radius -1, which no distance passes.
bool nearScannedDisc(const CertifiedInteriors& interiors, double x, double y)
{
    using Pair = Doubles<2>;
    static_assert(scannedDiscsMax % 2 == 0);
    const Pair px = {x, x};
    const Pair py = {y, y};
    Masks<2> near = {0, 0};
    for (int32_t d = 0; d < interiors.discCount; d += 2) {
        const Pair cx = loadLanes<Pair>(interiors.scanX + d);
        const Pair cy = loadLanes<Pair>(interiors.scanY + d);
        const Pair r = loadLanes<Pair>(interiors.scanRadius + d);
        near |= (magnitudes<2>(px - cx) <= r) & (magnitudes<2>(py - cy) <= r);
    }
    return (near[0] | near[1]) != 0;
}

// Calls visit(disc) for every disc entered in the cell of (x, y) of each class
// that has discs, until visit returns true.
template <typename Visit>
[[gnu::noinline]] bool visitDiscsNear(const CertifiedInteriors& interiors, double x, double y, Visit visit)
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

// Whether (x, y) lies outside the box of the scanned discs' squares, in
// which case it passes none of them (see enterInScanBox).
bool outsideScanBox(const CertifiedInteriors& interiors, double x, double y)
{
    return x < interiors.scanBox[0] || x > interiors.scanBox[1] || y < interiors.scanBox[2] || y > interiors.scanBox[3];
}

// visitDiscsNear, after the test of the box of the scanned discs, which
// the orbits near a rotation domain's edge all but never enter, and of all
// their squares at once, which most states in a rotation domain miss: kept
// small so that it is built into its callers and such a state costs no
// call.
template <typename Visit>
[[gnu::always_inline]] inline bool anyDiscNear(const CertifiedInteriors& interiors, double x, double y, Visit visit)
{
    if (interiors.discCount <= scannedDiscsMax &&
        (outsideScanBox(interiors, x, y) || !nearScannedDisc(interiors, x, y))) {
        return false;
    }
    return visitDiscsNear(interiors, x, y, visit);
}

// Widens the box of the scanned discs to hold every state that passes the
// square of the disc D(m, r): |fl(x - m_x)| <= r (and the same for y).
// With R = fl(fl(r (1 + 2^-50)) (1 + 2^-51)) + 2^-1074 >= r (1 + 2^-50),
// the box reaches from below m_x - R to above m_x + R: m_x - R lies between
// two neighbouring doubles and rounds to one of them, so the double next
// below fl(m_x - R) lies below m_x - R. A state beyond that, with
// x > m_x + R say, has x - m_x > r (1 + 2^-50), so fl(x - m_x) >=
// (x - m_x)(1 - 2^-53) > r and the square fails.
void enterInScanBox(CertifiedInteriors& interiors, double x, double y, double radius)
{
    const double reach = roundedUp(radius * (1 + 0x1p-50));
    interiors.scanBox[0] = std::fmin(interiors.scanBox[0], std::nextafter(x - reach, -HUGE_VAL));
    interiors.scanBox[1] = std::fmax(interiors.scanBox[1], std::nextafter(x + reach, HUGE_VAL));
    interiors.scanBox[2] = std::fmin(interiors.scanBox[2], std::nextafter(y - reach, -HUGE_VAL));
    interiors.scanBox[3] = std::fmax(interiors.scanBox[3], std::nextafter(y + reach, HUGE_VAL));
}

// Enters disc `index`, of the radius, in its class and in every cell of its
// class it overlaps.
void enterInGrid(CertifiedInteriors& interiors, int32_t index, double x, double y, double radius)
{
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
}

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
    for (int32_t d = 0; d < scannedDiscsMax; ++d) {
        interiors.scanX[d] = 0;
        interiors.scanY[d] = 0;
        interiors.scanRadius[d] = -1;  // no state passes: |x - 0| <= -1 is false
    }
    // Empty: every state lies outside it.
    interiors.scanBox[0] = HUGE_VAL;
    interiors.scanBox[1] = -HUGE_VAL;
    interiors.scanBox[2] = HUGE_VAL;
    interiors.scanBox[3] = -HUGE_VAL;
    interiors.workSpent = 0;
    interiors.workSaved = 0;
    interiors.attempts = 0;
    interiors.failedAttempts = 0;
    interiors.failedAtLastDisc = 0;
    interiors.decided = 0;
    interiors.rotationDiscs = 0;
    interiors.parabolicDiscs = 0;
    interiors.questionAhead = askAhead;
    interiors.realAxisBound = -1;  // no |x| passes
    interiors.realAxisDecided = 0;
    for (int32_t d = 0; d < firstPhaseDiscsMax; ++d) {
        interiors.firstPhaseAsked[d] = 0;
        interiors.firstPhaseDecided[d] = 0;
        interiors.firstPhaseRetired[d] = false;
    }
}

void addCertifiedDisc(CertifiedInteriors& interiors, double x, double y, double radius)
{
    if (interiors.discCount == certifiedDiscsMax) {
        return;  // full: the disc decides its own point only
    }
    const int32_t index = interiors.discCount++;
    interiors.failedAtLastDisc = interiors.failedAttempts;
    // The square: write s = fl(radius * 0.7071067811865). If the exact
    // difference t = x' - x had |t| >= s, then |fl(t)| >= s, since rounding is
    // monotone and s is a double; so |fl(t)| < s proves |t| < s, and likewise
    // for y. Then the squared distance is below 2 s^2 <= 2 radius^2
    // (0.7071067811865 (1 + 2^-53))^2 < radius^2 (0.7071067811865 < 1/sqrt(2)
    // by more than 2^-50): the state lies in the disc. A NaN or infinite
    // difference fails the test.
    interiors.discs[index] = CertifiedDisc{.x = x,
                                           .y = y,
                                           .radius = radius,
                                           .radiusSquaredBelow = roundedDown(radius * radius),
                                           .squareHalfSide = radius * 0.7071067811865};
    if (index < scannedDiscsMax) {
        interiors.scanX[index] = x;
        interiors.scanY[index] = y;
        interiors.scanRadius[index] = radius;
        enterInScanBox(interiors, x, y, radius);
    }
    enterInGrid(interiors, index, x, y, radius);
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

bool inCertifiedDiscSoon(const CertifiedInteriors& interiors, double x, double y, int ahead)
{
    for (int j = 0;; ++j) {
        if (inCertifiedDisc(interiors, x, y)) {
            return true;
        }
        const double sx = x * x;
        const double sy = y * y;
        if (j == ahead || sx + sy > 4) {
            return false;
        }
        plainStep(x, y, sx, sy, interiors.cReal, interiors.cImag);
    }
}
