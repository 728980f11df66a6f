// How much more memory the process may take before the limit of its memory
// control group (cgroup v1 memory.limit_in_bytes, cgroup v2 memory.max, as
// containers, service managers and batch schedulers set them) has it killed.
// Such a limit is not an address-space limit: the mappings succeed, and the
// process is killed only when it touches their pages. A run compares what it
// will touch against this before it touches anything.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The whole text of a file, or "" when it cannot be read.
using ControlFileReader = std::function<std::string(const std::string& path)>;

// The bytes left under the tightest limit on the process's group and the
// groups above it: each limit less that group's usage, not counting the
// inactive file cache the group would drop before it kills anything.
// UINT64_MAX when no limit is set or none can be read.
uint64_t memoryLeftUnderLimit();

// The same from the files as `read` gives them: /proc/self/mountinfo,
// /proc/self/cgroup, and the control files under the mount points found there.
uint64_t memoryLeftUnderLimit(const ControlFileReader& read);
