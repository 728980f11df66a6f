// The seven command-line arguments of a run, converted into its parameters.
#pragma once

#include <cstdint>
#include <cstdio>

// The seven converted command-line arguments, in command-line order.
struct RunParameters {
    double cReal = 0.0;
    double cImag = 0.0;
    const char* imageFileName = "";
    int32_t colorSchema = 0;
    double xOffset = 0.0;
    double yOffset = 0.0;
    int32_t size = 0;
};

// Converts argv[1] to argv[7] leniently, never failing: strtod for the
// numbers, and for the colour schema and the size strtol in base 10 (64 bits,
// saturating), of which only the low 32 bits count, taken as a signed value,
// so 2^32 + 1 becomes 1. The file name is argv[3] itself.
RunParameters convertArguments(char* const* argv);

// A colorSchema of 0 makes no sense: says so on the report's stream
// (standard output, unless the picture goes there) and replaces it by 14 for
// the rest of the run. Any other schema is left as it is.
void replaceColorSchemaZero(RunParameters& parameters, std::FILE* report);
