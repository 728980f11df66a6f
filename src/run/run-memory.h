// What a run's memory comes to, counted before any of it is touched: under a
// memory limit of its control group a process is killed while it touches
// pages beyond the limit, so a run that would not fit must fail before.
#pragma once

#include <cstdint>

#include "cli/arguments.h"
#include "picture/colour.h"

// The bytes a run of the view of the parameters in the mode will touch from
// the moment its memory is obtained: the matrix's counting lines and its
// rowTable, the engine's working memory (the certificates' discs among it),
// the picture file's buffer and the colour table, and a margin for what grows
// on the way (the page tables of all this, the stack, the C library's own
// buffers).
uint64_t runMemoryTouched(const RunParameters& parameters, const ColorMode& mode);

// Whether that fits in `left` bytes, by default the bytes left under the
// memory limits of the process's control groups (memory/memory-limit.h).
bool runMemoryFits(const RunParameters& parameters, const ColorMode& mode, uint64_t left);
bool runMemoryFitsUnderLimit(const RunParameters& parameters, const ColorMode& mode);
