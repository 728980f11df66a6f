// How much more memory the process may take before the limit of its memory
// control group (cgroup v1 memory.limit_in_bytes, cgroup v2 memory.max, as
// containers, service managers and batch schedulers set them) has it killed.
// Such a limit is not an address-space limit: the mappings succeed, and the
// process is killed only when it touches their pages. A run compares what it
// will touch against this before it touches anything.
#pragma once

#include <cstdint>

// The bytes left under the tightest limit on the process's group and the
// groups above it: each limit less that group's usage, not counting the file
// cache it could drop. UINT64_MAX when no limit is set or none can be read.
uint64_t memoryLeftUnderLimit();
