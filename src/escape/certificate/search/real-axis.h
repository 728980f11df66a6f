// The search for the certified real interval of a real constant
// (proof/real-axis.h): which bounds are tried. A bound only enters the set
// when the proof room's check holds for it, so a choice here costs time at
// most: a smaller interval leaves more real points to the kernels.
#pragma once

#include "escape/certificate/interiors.h"

// For a real constant (cImag a zero of either sign), tries bounds B from just
// above the repelling fixed point (1 + sqrt(1 - 4c)) / 2 down to 1/2, largest
// first, and enters the first one proved. Nothing for other constants, or
// when none is proved (c > 1/4 by more than the rounding, c < -2).
void certifyRealAxis(CertifiedInteriors& interiors);
