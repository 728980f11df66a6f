// The set of certified discs beyond what the kernels call: the look-ahead of
// membership, which the attempts' chaining shares. Internal to the
// certificates.
#pragma once

#include "escape/certificate/interiors.h"

// The kernels ask about a state wherever their lanes stop, so near a cycle of
// period 2 or 4 a point may always be met on the side opposite the discs: the
// states this many steps ahead are asked about too.
constexpr int askAhead = 3;

// In a rotation domain an orbit passes through a disc on only a small share of
// its steps, and the smaller the nearer its curve runs to the domain's edge,
// where only the smallest discs cross it. So at three of the kernels'
// questions, those whose count falls in [from, until) (the first question,
// at 1024, and those near 8192 and 65536, where questions come every k/32),
// this many of its next states are asked about: a point runs on only while
// its orbit missed the discs for about eight times the count it had.
struct RotationQuestion {
    int64_t from;
    int64_t until;
    int ahead;
};
constexpr RotationQuestion rotationQuestions[] = {
    {.from = 1024, .until = 1024 + 128, .ahead = 2048},
    {.from = 8192, .until = 8192 + 256, .ahead = 16384},
    {.from = 65536, .until = 65536 + 2048, .ahead = 131072},
};

// How many states ahead a point at count k is asked about in a view with a
// rotation domain.
constexpr int rotationAskAhead(int64_t k)
{
    for (const RotationQuestion& q : rotationQuestions) {
        if (k >= q.from && k < q.until) {
            return q.ahead;
        }
    }
    return askAhead;
}

// Whether the state (x, y) or one of its next `ahead` states lies in a
// certified disc, each reached through the plain loop's own test and step.
bool inCertifiedDiscSoon(const CertifiedInteriors& interiors, double x, double y, int ahead = askAhead);
