#pragma once
// The control groups of this process, where the limits a run must respect are set: the CPU
// quota (the kernel's threads) and the memory limit (the periodic solve's refusal). The parsing
// takes file contents, so that tests can describe any machine.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The cgroup of this process for cgroup v2 ("0::/path") and for v1's cpu and memory controllers
// ("5:cpu,cpuacct:/path", "4:memory:/path"), from the text of /proc/self/cgroup.
struct CCgroupPaths {
    std::optional<std::string> unified;
    std::optional<std::string> cpu;
    std::optional<std::string> memory;
};
CCgroupPaths CgroupPathsFrom(std::string_view procSelfCgroup);
// A cgroup path and its ancestors, the path itself first: "/a/b" gives "/a/b", "/a", "/".
std::vector<std::string> CgroupAncestry(const std::string& path);
// The folders of a cgroup and its ancestors under a hierarchy's mount ("/sys/fs/cgroup",
// "/sys/fs/cgroup/memory"), the group itself first. Inside a container the path may name the
// host's levels, which the container does not have: a caller reads what exists.
std::vector<std::string> CgroupFolders(const std::string& mount, const std::string& path);

// This process's cgroups, from /proc/self/cgroup; none where it cannot be read.
CCgroupPaths ProcessCgroups();
// A small system file's whole text, or nothing when it cannot be read.
std::optional<std::string> ReadSystemFile(const std::string& path);
