#include "memory/memory-limit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t unlimited = UINT64_MAX;

// The whole of a small file, or empty when it cannot be read.
std::string readSmallFile(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[512];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return text;
}

// A number of bytes in a control file's text, or unlimited for "max", a
// missing file or anything that is not a number.
uint64_t bytesIn(const std::string& text)
{
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return unlimited;
    }
    return std::strtoull(text.c_str(), nullptr, 10);
}

// The lines of a text, without their line breaks.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const size_t lineEnd = end == std::string::npos ? text.size() : end;
        lines.push_back(text.substr(at, lineEnd - at));
        at = lineEnd + 1;
    }
    return lines;
}

// Whether a comma-separated list, such as a line's controllers or a mount's
// options, holds the name.
bool listHolds(const std::string& list, const char* name)
{
    std::string padded(1, ',');
    padded.append(list);
    padded.push_back(',');
    return padded.find(std::string(",") + name + ",") != std::string::npos;
}

// The value of key in a memory.stat file's text, or 0.
uint64_t statValue(const std::string& text, const char* key)
{
    const std::string wanted = std::string(key) + " ";
    for (const std::string& line : linesOf(text)) {
        if (line.compare(0, wanted.size(), wanted) == 0) {
            return std::strtoull(line.c_str() + wanted.size(), nullptr, 10);
        }
    }
    return 0;
}

// Where a hierarchy is mounted: the mount point and the part of the
// hierarchy it shows.
struct Mount {
    std::string point;
    std::string root;
};

// The blank-separated words of a line.
std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
        const size_t start = line.find_first_not_of(" \n", at);
        if (start == std::string::npos) {
            break;
        }
        const size_t end = line.find_first_of(" \n", start);
        words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? line.size() : end;
    }
    return words;
}

// Finds, in the text of /proc/self/mountinfo, the mount of the cgroup v2
// hierarchy (version2) or of the v1 hierarchy with the memory controller.
bool findMount(const std::string& mountinfo, bool version2, Mount& mount)
{
    for (const std::string& line : linesOf(mountinfo)) {
        // id parent major:minor root point options [optional...] - type source super-options
        const std::vector<std::string> words = wordsOf(line);
        size_t separator = 6;
        while (separator < words.size() && words[separator] != "-") {
            ++separator;
        }
        if (separator + 3 >= words.size()) {
            continue;
        }
        const std::string& type = words[separator + 1];
        const bool found = version2 ? type == "cgroup2" : type == "cgroup" && listHolds(words[separator + 3], "memory");
        if (found) {
            mount = Mount{words[4], words[3]};
            return true;
        }
    }
    return false;
}

// The process's group in the hierarchy, from the text of /proc/self/cgroup:
// v2 (the "0::" line) or v1 with the memory controller.
bool findGroup(const std::string& cgroups, bool version2, std::string& group)
{
    for (const std::string& line : linesOf(cgroups)) {
        // hierarchy-id:controllers:group
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const bool matches = version2 ? line.compare(0, first, "0") == 0 && controllers.empty()
                                      : listHolds(controllers, "memory");
        if (matches) {
            group = line.substr(second + 1);
            return true;
        }
    }
    return false;
}

// The bytes left in the hierarchy of one version, from the process's group
// up to the top of what is mounted.
uint64_t leftInHierarchy(const ControlFileReader& read, bool version2)
{
    Mount mount;
    std::string group;
    if (!findMount(read("/proc/self/mountinfo"), version2, mount) ||
        !findGroup(read("/proc/self/cgroup"), version2, group)) {
        return unlimited;
    }
    // The mount shows the hierarchy from mount.root down; the group is named
    // from the top of the hierarchy (or of the process's namespace, where
    // the mount's root is "/" as well).
    if (mount.root != "/") {
        if (group.compare(0, mount.root.size(), mount.root) != 0) {
            return unlimited;
        }
        group = group.substr(mount.root.size());
    }
    const char* limitFile = version2 ? "/memory.max" : "/memory.limit_in_bytes";
    const char* usageFile = version2 ? "/memory.current" : "/memory.usage_in_bytes";
    const char* cacheKey = version2 ? "inactive_file" : "total_inactive_file";
    uint64_t left = unlimited;
    for (std::string directory = mount.point + (group == "/" ? "" : group);;) {
        const uint64_t limit = bytesIn(read(directory + limitFile));
        if (limit != unlimited) {
            const uint64_t usage = bytesIn(read(directory + usageFile));
            const uint64_t cache = statValue(read(directory + "/memory.stat"), cacheKey);
            const uint64_t used = usage == unlimited ? 0 : usage > cache ? usage - cache : 0;
            const uint64_t here = limit > used ? limit - used : 0;
            left = here < left ? here : left;
        }
        if (directory.size() <= mount.point.size()) {
            break;
        }
        directory.erase(directory.rfind('/'));
    }
    return left;
}

}  // namespace

uint64_t memoryLeftUnderLimit(const ControlFileReader& read)
{
    const uint64_t version1 = leftInHierarchy(read, false);
    const uint64_t version2 = leftInHierarchy(read, true);
    return version1 < version2 ? version1 : version2;
}

uint64_t memoryLeftUnderLimit()
{
    return memoryLeftUnderLimit(readSmallFile);
}
