#include "cli/arguments.h"

#include <cstdint>
#include <cstdlib>

namespace {

int32_t low32(const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(value)));
}

}  // namespace

RunParameters convertArguments(char* const* argv)
{
    RunParameters parameters;
    parameters.cReal = std::strtod(argv[1], nullptr);
    parameters.cImag = std::strtod(argv[2], nullptr);
    parameters.imageFileName = argv[3];
    parameters.colorSchema = low32(argv[4]);
    parameters.xOffset = std::strtod(argv[5], nullptr);
    parameters.yOffset = std::strtod(argv[6], nullptr);
    parameters.size = low32(argv[7]);
    return parameters;
}
