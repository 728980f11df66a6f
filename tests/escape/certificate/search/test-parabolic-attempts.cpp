// Which constants are taken for parabolic ones whose basin the blocks of a
// whole turn decide, and which are left to the rotation domains and the
// four-step blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "escape/certificate/search/search.h"

namespace {

struct Constant {
    const char* name;
    std::complex<double> c;
    bool parabolicTurn;
};

// The cardioid's root p/q, its fixed point's multiplier (1 - offset) e^(2 pi i p/q).
std::complex<double> cardioid(int p, int q, double offset = 0)
{
    const std::complex<double> lambda = std::polar(1.0 - offset, 2 * M_PI * p / q);
    return lambda / 2.0 - lambda * lambda / 4.0;
}

// The period-2 bulb's root p/q: the 2-cycle's multiplier 4 (c + 1) is e^(2 pi i p/q).
std::complex<double> bulb(int p, int q)
{
    return -1.0 + std::polar(0.25, 2 * M_PI * p / q);
}

TEST(ParabolicTurnConstant, RootsWhoseTurnIsNotADivisorOfFourAndNothingElse)
{
    const Constant constants[] = {
        {"cardioid 1/3", cardioid(1, 3), true},
        {"cardioid 2/5", cardioid(2, 5), true},
        {"cardioid 1/5", cardioid(1, 5), true},
        {"cardioid 2/7", cardioid(2, 7), true},
        {"cardioid 3/8", cardioid(3, 8), true},
        {"cardioid 1/10", cardioid(1, 10), true},
        {"cardioid 1/32", cardioid(1, 32), true},
        {"10^-9 inside the cardioid's 1/3", cardioid(1, 3, 1e-9), true},
        {"bulb 1/3", bulb(1, 3), true},
        {"bulb 1/4", bulb(1, 4), true},
        {"bulb 2/5", bulb(2, 5), true},
        {"bulb 1/16", bulb(1, 16), true},
        // Turns of 1, 2 and 4 steps: the four-step blocks' own.
        {"0.25", 0.25, false},
        {"-0.75", -0.75, false},
        {"-1.25", -1.25, false},
        {"cardioid 1/4", cardioid(1, 4), false},
        // Turns longer than a block.
        {"cardioid 1/33", cardioid(1, 33), false},
        {"bulb 1/17", bulb(1, 17), false},
        // Rotation domains, however near a fraction.
        {"golden mean", {-0.39054087021840006, -0.5867879073469687}, false},
        {"golden mean on the 2-cycle", {-1.1843422195195801, -0.16887257356538091}, false},
        {"[0; 3, 3, 3, ...]", {0.03422910716753491, 0.6266715474607419}, false},
        {"10^-5 inside the cardioid's 1/3", cardioid(1, 3, 1e-5), false},
        {"10^-3 outside the cardioid's 1/3", cardioid(1, 3, -1e-3), false},
        {"0.2500000000001", 0.2500000000001, false},
        {"-1.75 (a 3-cycle)", -1.75, false},
        {"0", 0.0, false},
        {"-2", -2.0, false},
    };
    for (const Constant& constant : constants) {
        EXPECT_EQ(parabolicTurnConstant(constant.c.real(), constant.c.imag()), constant.parabolicTurn)
            << constant.name;
    }
}

}  // namespace
