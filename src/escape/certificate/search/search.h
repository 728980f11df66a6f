// The search room: everything a wrong line of which can cost only time. Which
// radii an attempt follows and which it drops (search/balls.cpp), where
// shadowed discs are placed across a rotation domain (search/rotation.cpp),
// how far ahead a point is asked about, and what the attempts may spend
// (search/budget.cpp).
//
// Anything here may change without a proof, with a benchmark: every disc the
// search enters in the set is one that the proof room certified
// (certificate/proof), for whatever state, radius or plan the search gave
// it, and the set takes no other. The tests that matter here are the views
// against the plain loop and the benchmarks.
#pragma once

#include <cstdint>

#include "escape/certificate/interiors.h"
#include "escape/certificate/proof/proof.h"

// The unit of the work budget: one step of an attempt, per radius followed
// and once more for the centre, and one step of the plain loop, cost about
// this many lane-iterations of a kernel.
constexpr double radiusStepWork = 32.0;
constexpr double centreStepWork = 16.0;
// The dearest step of any attempt, per radius followed and once more for the
// centre: a block of a whole turn expanded to the third order
// (search/parabolic-attempts.cpp).
constexpr double dearestStepWork = 220.0;

// The balls' attempts (search/balls.cpp).

// Tries to certify a disc around the state (x, y), for the whole limit: follows
// it for certificateRadii radii at once and keeps the largest that holds. Stops
// as soon as no radius is left, or after maxWork units of work. Returns the
// radius certified and entered in the set, or 0. The work done is added to
// workSpent.
double certifyDisc(CertifiedInteriors& interiors, double x, double y, double maxWork);

// The first attempt of a view: runs the orbit of (x, y) on to the limit, and
// fails at once when it escapes. Otherwise certifies discs around its states
// after 2^10 .. 2^18 steps, deepest first, and then around (x, y) itself.
// Returns the radius certified around (x, y), or 0.
double certifyAlongOrbit(CertifiedInteriors& interiors, double x, double y, double maxWork);

// Attempts by blocks of a whole turn of a cycle (search/parabolic-attempts.cpp).

// The steps of a turn of the cycle the orbit of (x, y) creeps towards, when
// blocks of that many steps suit an attempt around it: a period that 4 does
// not divide, and a turn that does not contract much. 0: the four-step
// blocks of certifyDisc suit it.
int parabolicTurnSteps(const CertifiedInteriors& interiors, double x, double y);

// The rotations q of that turn (its steps over the cycle's period, the
// multiplier a primitive q-th root of unity), or 0 when the four-step blocks
// suit the orbit.
int parabolicTurnRotations(const CertifiedInteriors& interiors, double x, double y);

// As certifyDisc, with blocks of turnSteps steps (proof/parabolic-blocks.h).
double certifyParabolicDisc(CertifiedInteriors& interiors, double x, double y, double maxWork, int turnSteps);

// A cycle is taken as neutral when its multiplier's modulus is this close to
// 1: a constant rounded from a rotation domain's has it within 1e-15, while
// one that leaks within the limit of a picture is further off. (Tests widen
// it, to see discs across a domain that leaks.)
constexpr double neutralMargin = 0x1p-36;

// Rotation domains (search/rotation.cpp): when the constant has a cycle
// whose multiplier has modulus 1 and a short attempt around it holds,
// certifies shadowed discs across the domain that rotates around it, before
// the kernels start. A fixed point or a 2-cycle is found by formula; a cycle
// of period 3 to 16 from the orbits of a few of the view's points (xs[a],
// ys[b]) that run long, so with size 0 only the first two are looked for.
// With withinBudget, the discs are certified only when a sample of the
// view's points shows that enough of them run long for the discs to pay.
void certifyRotationDomains(CertifiedInteriors& interiors, const double* xs, const double* ys, int32_t size,
                            bool withinBudget, double margin = neutralMargin);

// About how many lane-iterations of the widest kernel one step of a shadowed
// attempt costs on this processor (at order 16, eight lanes for 2^20 steps
// and four after).
double shadowStepWork();

// The budget (search/budget.cpp).

// A point is offered as a centre once it has run this many iterations.
constexpr int64_t offerAfter = 4096;

// Tries to certify a disc around the state of a point that no disc decides,
// when the budget allows an attempt: a small share of workDone, the
// lane-iterations the kernels have run so far. True when one is certified.
bool certifyWithinBudget(CertifiedInteriors& interiors, double x, double y, int64_t workDone);

// The first phase's attempts: in a view whose limit makes an attempt cheap,
// and for a few attempts per view, a disc around a state that no disc holds
// is tried. True when one is certified.
bool certifyFirstPhaseDisc(CertifiedInteriors& interiors, double x, double y);

// A disc of the first phase is on trial for the first firstPhaseTrialPoints
// points it is asked about, and stays only when it decides at least one in
// firstPhaseShareMin of them. Asking a disc about a point costs about as much
// as one iteration of it (eight vector operations for a vector of points,
// against seven), and a point it decides is spared at most 1024 iterations:
// no more than the limit, and in views where the long phase asks every disc,
// it does so from 1024 iterations on. So a disc that decides fewer than one
// point in 1024 costs more than it can spare, at any limit. Which disc decides
// a point depends on the order they are asked in, so only the points no
// earlier disc held count.
constexpr int64_t firstPhaseShareMin = 1024;

// How far ahead a point is asked about. In a rotation domain an orbit passes
// through a disc on only a small share of its steps, and the smaller the
// nearer its curve runs to the domain's edge, where only the smallest discs
// cross it. So at three of the kernels' questions, those whose count falls in
// [from, until) (the first question, at 1024, and those near 8192 and 65536,
// where questions come every k/32), this many of its next states are asked
// about: a point runs on only while its orbit missed the discs for about
// twice the count it had, and at 65536 for 16384 more states. Looking
// 131072 states ahead there cost about as much as it spared: each point
// still running by then, mostly near the domain's edge, beyond every disc,
// paid about 1.2 ms for the scan and then ran on to the limit anyway (the
// golden-mean view at size 1000: 19.3 s against 18.6 s, the 3-cycle's at
// 400: 12.1 s against 11.0 s; docs/performance.md).
struct RotationQuestion {
    int64_t from;
    int64_t until;
    int ahead;
};
constexpr RotationQuestion rotationQuestions[] = {
    {.from = 1024, .until = 1024 + 128, .ahead = 2048},
    {.from = 8192, .until = 8192 + 256, .ahead = 16384},
    {.from = 65536, .until = 65536 + 2048, .ahead = 16384},
};

// How many states ahead a point at count k is asked about in a view with a
// rotation domain (askAhead elsewhere).
constexpr int rotationAskAhead(int64_t k)
{
    for (const RotationQuestion& q : rotationQuestions) {
        if (k >= q.from && k < q.until) {
            return q.ahead;
        }
    }
    return askAhead;
}
