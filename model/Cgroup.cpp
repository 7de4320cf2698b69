/*
 * Finds which control groups the process belongs to and which folders may hold their limits. The
 * text of /proc/self/cgroup is split into v2 and v1 paths, and a path is then expanded into itself
 * and its ancestors, placed under a mount point. Parsing and expansion work on strings alone;
 * ReadSystemFile does the file access.
 */
#include "model/Cgroup.h"

#include <fstream>
#include <sstream>

CCgroupPaths CgroupPathsFrom(std::string_view procSelfCgroup) {
    CCgroupPaths paths;
    while (!procSelfCgroup.empty()) {
        const auto end = procSelfCgroup.find('\n');
        const std::string_view line = procSelfCgroup.substr(0, end);
        // The last line may lack its newline; the whole remainder is then consumed, which ends the
        // loop.
        procSelfCgroup.remove_prefix(end == std::string_view::npos ? procSelfCgroup.size() : end + 1);
        // hierarchy-ID:controller-list:path
        const auto first = line.find(':');
        const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        // Everything after the second colon is the path, so further colons in it are kept.
        const std::string path(line.substr(second + 1));
        if (id == "0" && controllers.empty()) {
            paths.unified = path;
            continue;
        }
        // Whole names are compared, so "cpuacct" is not taken for "cpu". One line can set both
        // paths if it lists both controllers.
        std::string_view rest = controllers;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const std::string_view controller = rest.substr(0, comma);
            if (controller == "cpu")
                paths.cpu = path;
            else if (controller == "memory")
                paths.memory = path;
            rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
        }
    }
    return paths;
}

std::vector<std::string> CgroupAncestry(const std::string& path) {
    std::vector<std::string> chain;
    std::string p = path.empty() ? "/" : path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    for (;;) {
        chain.push_back(p);
        if (p == "/" || p.empty())
            break;
        const auto slash = p.rfind('/');
        // Cuts the last component: "/a/b" becomes "/a", then "/". A path without a leading slash
        // also ends at "/", so the loop terminates.
        p = slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
    }
    return chain;
}

std::vector<std::string> CgroupFolders(const std::string& mount, const std::string& path) {
    std::vector<std::string> folders;
    for (const std::string& level : CgroupAncestry(path))
        folders.push_back(mount + (level == "/" ? "" : level));
    return folders;
}

CCgroupPaths ProcessCgroups() {
    const std::optional<std::string> self = ReadSystemFile("/proc/self/cgroup");
    return self ? CgroupPathsFrom(*self) : CCgroupPaths{};
}

std::optional<std::string> ReadSystemFile(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    // Copies the stream to its end without asking for a size, which /proc files report as 0. An
    // empty file gives an empty string, not nullopt.
    text << in.rdbuf();
    return text.str();
}
