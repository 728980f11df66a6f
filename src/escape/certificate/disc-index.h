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
// its steps: the first time a point is asked about (at this count, the
// kernels' first question), this many of its next states are asked about.
constexpr int rotationAskAhead = 2048;
constexpr int64_t rotationAskFrom = 1024;
constexpr int64_t rotationAskUntil = 1024 + 128;

// Whether the state (x, y) or one of its next `ahead` states lies in a
// certified disc, each reached through the plain loop's own test and step.
bool inCertifiedDiscSoon(const CertifiedInteriors& interiors, double x, double y, int ahead = askAhead);
