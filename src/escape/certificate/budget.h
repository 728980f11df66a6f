// The unit of the certificates' work budget, shared by the attempts, which
// count their work in it, and the kernels' questions, which allow it.
// Internal to the certificates.
#pragma once

// One step of an attempt, per radius followed and once more for the centre,
// and one step of the plain loop, cost about this many lane-iterations of a
// kernel.
constexpr double radiusStepWork = 32.0;
constexpr double centreStepWork = 16.0;
