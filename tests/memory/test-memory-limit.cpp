#include "memory/memory-limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace {

using Files = std::map<std::string, std::string>;

uint64_t leftWith(const Files& files)
{
    return memoryLeftUnderLimit([&files](const std::string& path) {
        const auto found = files.find(path);
        return found == files.end() ? std::string() : found->second;
    });
}

// The mounts of a cgroup v1 system (the memory controller on a hierarchy of
// its own, beside others) and of a cgroup v2 one.
const std::string v1Mounts =
    "22 1 0:20 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
    "23 22 0:21 / /sys/fs/cgroup/cpu rw,relatime shared:5 - cgroup cgroup rw,cpu\n"
    "24 22 0:22 / /sys/fs/cgroup/memory rw,relatime shared:6 - cgroup cgroup rw,memory\n";
const std::string v2Mounts = "30 1 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
const std::string v1Group = "5:cpu:/\n4:memory:/jobs/run\n0::/\n";
const std::string v2Group = "0::/user.slice/run\n";
constexpr uint64_t unlimited = UINT64_MAX;
// What cgroup v1 shows for a group without a limit: the largest multiple of
// the page size.
const std::string v1NoLimit = "9223372036854771712\n";

// The files a process reads with the mounts and groups given, and the memory
// files given, each named from the folder of its group ("memory.max",
// "../memory.max" in its parent's), or by its whole path.
Files inGroup(const std::string& mounts, const std::string& groups, const std::string& folder, const Files& files)
{
    Files all{{"/proc/self/mountinfo", mounts}, {"/proc/self/cgroup", groups}};
    for (const auto& [name, text] : files) {
        if (name.front() == '/') {
            all[name] = text;
            continue;
        }
        std::string from = folder;  // ends in '/'
        std::string rest = name;
        while (rest.rfind("../", 0) == 0) {
            from.erase(from.rfind('/', from.size() - 2) + 1);
            rest.erase(0, 3);
        }
        all[from + rest] = text;
    }
    return all;
}

// A process in the group jobs/run of cgroup v1, or user.slice/run of v2.

Files inV1(const Files& files)
{
    return inGroup(v1Mounts, v1Group, "/sys/fs/cgroup/memory/jobs/run/", files);
}

Files inV2(const Files& files)
{
    return inGroup(v2Mounts, v2Group, "/sys/fs/cgroup/user.slice/run/", files);
}

TEST(MemoryLimit, EachLimitLessItsUsageWithoutTheInactiveFileCache)
{
    struct Case {
        const char* name;
        Files files;
        uint64_t left;
    };
    const Case cases[] = {
        {"v1: limit less usage less the inactive file cache",
         inV1({{"memory.limit_in_bytes", "1000000\n"},
               {"memory.usage_in_bytes", "400000\n"},
               {"memory.stat", "cache 150000\ninactive_file 1\ntotal_inactive_file 100000\n"}}),
         700000},
        {"v2: limit less usage less the inactive file cache",
         inV2({{"memory.max", "2000000\n"},
               {"memory.current", "500000\n"},
               {"memory.stat", "anon 100000\nfile 400000\nactive_file 100000\ninactive_file 300000\n"}}),
         1800000},
        {"v2: max on the group, a limit above it",
         inV2({{"memory.max", "max\n"}, {"memory.current", "500000\n"},
               {"../memory.max", "3000000\n"}, {"../memory.current", "1000000\n"}}),
         2000000},
        {"v1: the tighter of the group's and its parent's",
         inV1({{"memory.limit_in_bytes", "5000000\n"}, {"memory.usage_in_bytes", "1000000\n"},
               {"../memory.limit_in_bytes", "3000000\n"}, {"../memory.usage_in_bytes", "2500000\n"}}),
         500000},
        {"v1: no limit anywhere",
         inV1({{"memory.limit_in_bytes", v1NoLimit}, {"memory.usage_in_bytes", "1000000\n"},
               {"../memory.limit_in_bytes", v1NoLimit}, {"../../memory.limit_in_bytes", v1NoLimit}}),
         9223372036854771712u - 1000000},
        {"v2: the top of the hierarchy has no limit file",
         {{"/proc/self/mountinfo", v2Mounts}, {"/proc/self/cgroup", "0::/\n"}},
         unlimited},
        {"no control groups mounted", {{"/proc/self/cgroup", v2Group}}, unlimited},
        {"a cache larger than the usage leaves the whole limit",
         inV2({{"memory.max", "2000000\n"}, {"memory.current", "500000\n"}, {"memory.stat", "inactive_file 600000\n"}}),
         2000000},
        {"a usage above the limit leaves nothing",
         inV2({{"memory.max", "2000000\n"}, {"memory.current", "2500000\n"}}), 0},
        {"a container's mount shows its own group as the root",
         inGroup("40 30 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n", "0::/docker/abc/job\n",
                 "/sys/fs/cgroup/job/", {{"memory.max", "400000\n"}, {"memory.current", "300000\n"},
                                         {"../memory.max", "600000\n"}, {"../memory.current", "350000\n"}}),
         100000},
        {"both versions: the tighter one",
         inGroup(v1Mounts + "31 22 0:27 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n",
                 "4:memory:/jobs/run\n0::/user.slice/run\n", "/sys/fs/cgroup/memory/jobs/run/",
                 {{"memory.limit_in_bytes", "1000000\n"},
                  {"memory.usage_in_bytes", "100000\n"},
                  {"/sys/fs/cgroup/unified/user.slice/run/memory.max", "700000\n"},
                  {"/sys/fs/cgroup/unified/user.slice/run/memory.current", "100000\n"}}),
         600000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leftWith(c.files), c.left) << c.name;
    }
}

// The process's own groups, read from the system: whatever they are, a limit
// is found there exactly when the same files give one through the seam.
TEST(MemoryLimit, TheProcessReadsItsOwnFiles)
{
    Files seen;
    const uint64_t throughSeam = memoryLeftUnderLimit([&seen](const std::string& path) {
        std::string text;
        if (FILE* file = std::fopen(path.c_str(), "re")) {
            char buffer[4096];
            size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
                text.append(buffer, got);
            }
            std::fclose(file);
        }
        seen[path] = text;
        return text;
    });
    EXPECT_TRUE(seen.count("/proc/self/mountinfo") == 1 && seen.count("/proc/self/cgroup") == 1);
    // The usage moves between two readings (the group may hold other
    // processes), the presence of a limit does not.
    EXPECT_EQ(memoryLeftUnderLimit() == unlimited, throughSeam == unlimited) << throughSeam;
}

}  // namespace
