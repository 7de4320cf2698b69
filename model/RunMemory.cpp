#include "model/RunMemory.h"

#include "model/KernelThreads.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

namespace {

std::optional<std::string> ReadText(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The memory controller's path in /proc/self/cgroup for cgroup v1 ("4:memory:/a/b").
std::optional<std::string> MemoryControllerPath(std::string_view self) {
    while (!self.empty()) {
        const size_t end = std::min(self.find('\n'), self.size());
        const std::string_view line = self.substr(0, end);
        self.remove_prefix(std::min(end + 1, self.size()));
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        for (std::string_view rest = controllers; !rest.empty();) {
            const size_t comma = std::min(rest.find(','), rest.size());
            if (rest.substr(0, comma) == "memory")
                return std::string(line.substr(second + 1));
            rest.remove_prefix(std::min(comma + 1, rest.size()));
        }
    }
    return std::nullopt;
}

void KeepSmallest(std::optional<double>& smallest, std::optional<double> value) {
    if (value && (!smallest || *value < *smallest))
        smallest = value;
}

} // namespace

double EstimatedRunBytes(const CSoilParameters& p, bool periodic) {
    const double cells = double(p.columns) * double(p.rows);
    // The field, the published snapshot, the kernel's buffers: some 16 bytes a cell, over the
    // process's own 24 MB.
    double bytes = 24e6 + 16.0 * cells;
    if (periodic)
        bytes += cells * std::max(400.0, 180.0 * std::log2(cells) - 1000.0);
    return bytes;
}

std::optional<double> MemoryLimitFrom(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() || value <= 0)
        return std::nullopt;
    // cgroup v1 says "no limit" with the largest page-aligned value.
    if (value >= (1LL << 60))
        return std::nullopt;
    return double(value);
}

double UsableMemoryBytes() {
    std::optional<double> smallest;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        smallest = double(pages) * double(pageSize);
    if (const auto self = ReadText("/proc/self/cgroup")) {
        const CCgroupPaths paths = CgroupPathsFrom(*self);
        // Inside a container the path may name the host's levels, which do not exist here.
        if (paths.unified)
            for (const std::string& level : CgroupAncestry(*paths.unified))
                if (const auto max = ReadText("/sys/fs/cgroup" + (level == "/" ? "" : level) + "/memory.max"))
                    KeepSmallest(smallest, MemoryLimitFrom(*max));
        if (const auto v1 = MemoryControllerPath(*self))
            for (const std::string& level : CgroupAncestry(*v1))
                if (const auto max = ReadText("/sys/fs/cgroup/memory" + (level == "/" ? "" : level) +
                                              "/memory.limit_in_bytes"))
                    KeepSmallest(smallest, MemoryLimitFrom(*max));
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        KeepSmallest(smallest, double(limit.rlim_cur));
    return smallest.value_or(1e18);
}

std::string FormatBytes(double bytes) {
    char text[32];
    if (bytes >= 1e9)
        std::snprintf(text, sizeof text, "%.1f Go", bytes / 1e9);
    else
        std::snprintf(text, sizeof text, "%.0f Mo", std::ceil(bytes / 1e6));
    std::string out = text;
    std::replace(out.begin(), out.end(), '.', ',');
    return out;
}

std::string MemoryRefusal(const CSoilParameters& p, bool periodic, double usable) {
    const double needed = EstimatedRunBytes(p, periodic);
    if (needed <= usable)
        return "";
    return "M\u00e9moire insuffisante : le calcul sur la grille " + std::to_string(p.columns) + " \u00d7 " +
           std::to_string(p.rows) + " demande environ " + FormatBytes(needed) +
           (periodic ? " (factorisation du r\u00e9gime p\u00e9riodique comprise)" : "") +
           ", ce processus peut en utiliser " + FormatBytes(usable);
}
