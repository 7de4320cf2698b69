/*
 * Weighs the memory a run is estimated to need against the tightest limit found on this process,
 * and words a refusal when it does not fit. MemoryRefusal takes the usable bytes from its caller
 * and does the estimate itself, so UsableMemoryBytes has to be read first. Nothing is kept between
 * calls.
 */
#include "model/RunMemory.h"

#include "model/Cgroup.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// An empty value leaves the minimum as it was, so an unlimited or unreadable source never loosens
// a limit already found.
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
    // The 400-byte floor holds below some 220 cells, where the logarithmic fit drops too low or
    // negative. At 65 536 cells log2 is 16, so 1880 bytes a cell, about 148 MB in all.
    if (periodic)
        bytes += cells * std::max(400.0, 180.0 * std::log2(cells) - 1000.0);
    return bytes;
}

std::optional<double> MemoryLimitFrom(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    // The whole text must parse: "max" stops at its first letter and an overflowing number sets
    // ec, both giving nothing.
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
    // sysconf returns -1 on failure; the minimum then starts empty.
    if (pages > 0 && pageSize > 0)
        smallest = double(pages) * double(pageSize);
    const CCgroupPaths paths = ProcessCgroups();
    if (paths.unified)
        for (const std::string& folder : CgroupFolders("/sys/fs/cgroup", *paths.unified))
            if (const auto max = ReadSystemFile(folder + "/memory.max"))
                KeepSmallest(smallest, MemoryLimitFrom(*max));
    if (paths.memory)
        for (const std::string& folder : CgroupFolders("/sys/fs/cgroup/memory", *paths.memory))
            if (const auto max = ReadSystemFile(folder + "/memory.limit_in_bytes"))
                KeepSmallest(smallest, MemoryLimitFrom(*max));
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        KeepSmallest(smallest, double(limit.rlim_cur));
    // With no limit known, 1e18 lets practically every estimate pass.
    return smallest.value_or(1e18);
}

std::string FormatBytes(double bytes) {
    char text[32];
    // Megabytes are rounded up: 350.2e6 bytes reads "351 Mo".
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
