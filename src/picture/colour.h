// What a colour schema means: single colour with a set of channels, or multi
// colour, and the iteration limit that goes with each.
#pragma once

#include <cstdint>

// What colorSchema resolves to.
struct ColorMode {
    int32_t colormax = 0;  // number of colour values, and the iteration limit
    bool singleColor = false;
    bool redOn = false;
    bool greenOn = false;
    bool blueOn = false;
};

constexpr int32_t singleColorMax = 256;
constexpr int32_t multiColorMax = 16777216;

// Resolves colorSchema into the ColorMode. A colorSchema of 0 is replaced by 14
// (the caller prints the complaint); the replaced value is written back.
ColorMode resolveColorMode(int32_t& colorSchema);
