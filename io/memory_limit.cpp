#include "io/memory_limit.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

struct CGroupMount {
    std::string root;  // the group the mount shows at its top
    std::string point;  // where it is mounted
};

// /proc/self/mountinfo escapes spaces and the like in paths as \ooo.
std::string Unescaped(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string octal = field.substr(i + 1, 3);
            if (octal.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::strtol(octal.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool HasOption(const std::string& options, const std::string& name)
{
    std::stringstream list(options);
    std::string option;
    while (std::getline(list, option, ','))
        if (option == name)
            return true;
    return false;
}

// Where the v2 hierarchy (memory == false) or v1's memory controller is mounted.
std::vector<CGroupMount> MountsOf(const std::string& root, bool memoryV1)
{
    std::vector<CGroupMount> mounts;
    std::ifstream info(root + "/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line)) {
        // id parent major:minor root point options [optional...] - type source superoptions
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::stringstream head(line.substr(0, dash)), tail(line.substr(dash + 3));
        std::string id, parent, device, groupRoot, point, type, source, super;
        head >> id >> parent >> device >> groupRoot >> point;
        tail >> type >> source >> super;
        if (memoryV1 ? type == "cgroup" && HasOption(super, "memory") : type == "cgroup2")
            mounts.push_back({Unescaped(groupRoot), root + Unescaped(point)});
    }
    if (mounts.empty())
        mounts.push_back({"/", root + (memoryV1 ? "/sys/fs/cgroup/memory" : "/sys/fs/cgroup")});
    return mounts;
}

// A limit file's value: a number of bytes, or none ("max", v1's page-rounded largest number).
uint64_t LimitIn(const std::string& file)
{
    std::ifstream in(file);
    std::string text;
    if (!(in >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return UINT64_MAX;
    const unsigned long long bytes = std::strtoull(text.c_str(), nullptr, 10);
    return bytes >= (1ull << 62) ? UINT64_MAX : bytes;
}

// The least limit from the group at path up to the top of the mount that shows it.
uint64_t LimitAlong(const std::vector<CGroupMount>& mounts, std::string path, const char* file)
{
    uint64_t least = UINT64_MAX;
    for (const CGroupMount& m : mounts) {
        // The process's path is its group as the host names it; a mount of a group below the
        // top (a container's) shows that group at its own top.
        std::string relative = path;
        if (m.root != "/") {
            if (relative.compare(0, m.root.size(), m.root) != 0 ||
                (relative.size() > m.root.size() && relative[m.root.size()] != '/'))
                continue;
            relative = relative.substr(m.root.size());
        }
        for (;;) {
            least = std::min(least, LimitIn(m.point + relative + "/" + file));
            const size_t slash = relative.rfind('/');
            if (slash == std::string::npos || relative.empty())
                break;
            relative.resize(slash);
        }
    }
    return least;
}

}  // namespace

uint64_t CgroupMemoryLimit(const std::string& root)
{
    uint64_t least = UINT64_MAX;
    std::ifstream groups(root + "/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        // id:controllers:path; v2's is "0::path", v1's memory controller names "memory".
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (path == "/")
            path.clear();
        if (controllers.empty() && line.compare(0, first, "0") == 0)
            least = std::min(least, LimitAlong(MountsOf(root, false), path, "memory.max"));
        else if (HasOption(controllers, "memory"))
            least = std::min(least, LimitAlong(MountsOf(root, true), path, "memory.limit_in_bytes"));
    }
    return least;
}
