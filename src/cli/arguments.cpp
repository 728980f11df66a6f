/*
 * Turns the argument strings into run parameters without rejecting bad text; a colour schema
 * without a number, such as abc, becomes 0 and is then replaced by 14.
 */
#include "cli/arguments.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int32_t low32(const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    // Going through unsigned keeps exactly the low 32 bits: 4294967295 becomes -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(value)));
}

}  // namespace

RunParameters convertArguments(char* const* argv)
{
    // argv[1] to argv[7] must exist, since nothing here checks the count.
    return RunParameters{
        .cReal = std::strtod(argv[1], nullptr),
        .cImag = std::strtod(argv[2], nullptr),
        .imageFileName = argv[3],
        .colorSchema = low32(argv[4]),
        .xOffset = std::strtod(argv[5], nullptr),
        .yOffset = std::strtod(argv[6], nullptr),
        .size = low32(argv[7]),
    };
}

void replaceColorSchemaZero(RunParameters& parameters, std::FILE* report)
{
    if (parameters.colorSchema == 0) {
        std::fprintf(report, "Error: colorSchema 0 does not make sense, I will use 14 instead\n");
        parameters.colorSchema = 14;
    }
}
