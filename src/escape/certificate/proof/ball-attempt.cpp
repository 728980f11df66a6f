// One balls' attempt: its centre orbit a chunk at a time, its radii followed
// with the step bounds of proof/ball-steps.cpp, which radius passed every
// test of the limit, giving radii up, chaining, and entering the disc
// certified.
#include <cstdint>

#include "escape/certificate/proof/proof.h"

// Looks for the largest of several radii around one starting state whose whole disc provably
// passes the limit's tests. The live radii are the indices alive .. last-1, largest first: failed
// tests and dropLargestBallRadius raise alive, keepBallRadii lowers last. After startBallAttempt,
// each followBallChunk call moves mx, my on, while x, y keep the starting centre that
// enterBallDisc needs.
void startBallAttempt(BallAttempt& attempt, const CertifiedInteriors& interiors, double x, double y,
                      const double* initial)
{
    attempt.x = x;
    attempt.y = y;
    attempt.constants = certificateBlockConstants(interiors.cReal, interiors.cImag);
    attempt.mx = x;
    attempt.my = y;
    // One chunk before zero, since followBallChunk adds a chunk before it uses start.
    attempt.start = -certificateChunkSteps;
    for (int i = 0; i < certificateRadii; ++i) {
        attempt.initial[i] = initial[i];
        attempt.radius[i] = exactly(initial[i]);
        attempt.oneStep[i] = exactly(0);
        attempt.remainder[i] = exactly(0);
        attempt.r2[i] = exactly(0);
        attempt.r3[i] = exactly(0);
        attempt.r4[i] = exactly(0);
    }
    attempt.alive = 0;
    attempt.last = certificateRadii;
    attempt.certified = 0;
    attempt.chained = 0;
    attempt.ownRounding = true;
}

// Returns true when the attempt is over, with a radius certified or none left, and must not be
// called again then; false asks for another chunk.
bool followBallChunk(BallAttempt& a, const CertifiedInteriors& interiors, double& work)
{
    fillOrbitChunk(a.chunk, a.mx, a.my, interiors.cReal, interiors.cImag, a.ownRounding);
    a.start += certificateChunkSteps;
    // Steps 0 .. limit-1 must pass their tests (5. of the proof).
    const int64_t tests = interiors.limit;
    // With a limit of 100, the second chunk has start = 64 and end = 36.
    const int end =
        tests - a.start < certificateChunkSteps ? static_cast<int>(tests - a.start) : certificateChunkSteps;
    int s = 0;
    while (true) {
        if (a.alive >= a.last) {
            return true;
        }
        if (s == end) {
            if (a.start + end == tests) {
                a.certified = a.initial[a.alive];  // all tests passed
                return true;
            }
            return false;
        }
        const int width = a.last - a.alive;
        const ChunkBounds live{.radius = a.radius + a.alive,
                               .oneStep = a.oneStep + a.alive,
                               .remainder = a.remainder + a.alive,
                               .r2 = a.r2 + a.alive,
                               .r3 = a.r3 + a.alive,
                               .r4 = a.r4 + a.alive,
                               .chunk = a.chunk,
                               .constants = a.constants};
        const int stopped = followRadii(width, live, s, end);
        // Ten steps with five live radii add 60.
        work += static_cast<double>((stopped - s) * (1 + width));
        s = stopped;
        if (s < end) {
            // s stays put: followRadii stops before updating any one-step radius, so the next
            // smaller disc takes the same test from valid bounds.
            ++a.alive;  // the largest live radius failed the test at step s
        }
    }
}

void dropLargestBallRadius(BallAttempt& attempt)
{
    // The last live radius is never given up here.
    if (attempt.last - attempt.alive > 1) {
        ++attempt.alive;
    }
}

void keepBallRadii(BallAttempt& attempt, int kept)
{
    // Gives up the smallest radii: alive 1, last 4 and kept 2 leave last at 3.
    if (attempt.last > attempt.alive + kept) {
        attempt.last = attempt.alive + kept;
    }
}

int chainBallAttempt(const CertifiedInteriors& interiors, BallAttempt& a)
{
    // The centre after the chunk's final step matches radius only once followBallChunk has
    // returned false, with all blocks complete.
    return chainLiveRadii(interiors, a.constants, a.chunk.centreX[certificateChunkSteps],
                          a.chunk.centreY[certificateChunkSteps], a.radius, a.initial, a.alive, a.last, a.chained);
}

double enterBallDisc(CertifiedInteriors& interiors, const BallAttempt& attempt)
{
    return enterAttemptDisc(interiors, attempt.x, attempt.y, attempt.certified, attempt.chained);
}
