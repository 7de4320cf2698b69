/*
 * Works out how many CPUs the process may keep busy, then settles by timing how many threads its
 * updates run on. The system's text files go through small parsers that return nothing for text
 * they cannot use, so a missing quota simply leaves the affinity count. CThreadChoice is a state
 * machine: Reset picks the starting state, Next gives the count for an update and Record takes
 * that update's time. They must alternate, because Next derives the count from the number of
 * updates recorded. After the trial the count can only fall until the next Reset.
 */
#include "model/KernelThreads.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include <sched.h>

namespace {
// Returns a view into the caller's text, which must outlive it. The files read here end in a
// newline, which Integer would otherwise reject as trailing text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::optional<long long> Integer(std::string_view s) {
    s = Trim(s);
    long long value = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be one number that fits: "max", "100x", an empty string and an
    // overflowing value all give nothing.
    if (s.empty() || result.ec != std::errc() || result.ptr != s.data() + s.size())
        return std::nullopt;
    return value;
}

// Unlimited quotas end here as nothing, whether "max" (no integer) or -1 (not positive). The test
// on the period also keeps the division from a zero.
std::optional<double> Ratio(std::optional<long long> quota, std::optional<long long> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0)
        return std::nullopt;
    return double(*quota) / double(*period);
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    // Streams to the end instead of asking for the size first, since files under /proc report a
    // size of 0.
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A process is held by the limits of its own cgroup and of every ancestor, so the smallest counts.
// An absent quota changes nothing.
void KeepTightest(std::optional<double>& tightest, std::optional<double> quota) {
    if (quota && (!tightest || *quota < *tightest))
        tightest = quota;
}

// Needs at least one sample. With an even number it takes the upper of the middle two: 1, 2, 3, 4
// gives 3. Sorting works on a copy, so the caller's samples keep their order.
double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}
} // namespace

std::optional<double> QuotaFromCpuMax(std::string_view cpuMax) {
    cpuMax = Trim(cpuMax);
    const auto space = cpuMax.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    return Ratio(Integer(cpuMax.substr(0, space)), Integer(cpuMax.substr(space + 1)));
}

std::optional<double> QuotaFromCfs(std::string_view quotaUs, std::string_view periodUs) {
    return Ratio(Integer(quotaUs), Integer(periodUs));
}

CCgroupPaths CgroupPathsFrom(std::string_view procSelfCgroup) {
    CCgroupPaths paths;
    while (!procSelfCgroup.empty()) {
        const auto end = procSelfCgroup.find('\n');
        const std::string_view line = procSelfCgroup.substr(0, end);
        // The last line may lack a newline; then everything left is consumed, which ends the loop.
        procSelfCgroup.remove_prefix(end == std::string_view::npos ? procSelfCgroup.size() : end + 1);
        // hierarchy-ID:controller-list:path
        const auto first = line.find(':');
        // Only the first two colons separate fields; later ones belong to the path.
        const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        if (id == "0" && controllers.empty()) {
            paths.unified = path;
            continue;
        }
        std::string_view rest = controllers;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            // Compares whole list items, so "cpuset" or "cpuacct" alone does not match, while
            // "cpu,cpuacct" does.
            if (rest.substr(0, comma) == "cpu")
                paths.cpu = path;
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
        // For "/a" the slash is at 0 and the cut would leave an empty string, so the root is named
        // outright; a name without a slash goes there too. The chain thus ends in "/".
        p = slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
    }
    return chain;
}

int UsableCpus(int affinityCpus, std::optional<double> quotaCpus) {
    int cpus = std::max(affinityCpus, 1);
    // Rounded down, since a thread beyond the quota would use up the period's time early and get
    // the process throttled: 8 CPUs with a quota of 2.5 give 2, and a quota of 0.5 still gives 1.
    if (quotaCpus)
        cpus = std::min(cpus, std::max(1, int(std::floor(*quotaCpus))));
    return cpus;
}

int AffinityCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process 0 means the calling thread. The call fails, for one, when the kernel's mask is
    // larger than cpu_set_t; one CPU is then assumed.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return CPU_COUNT(&set);
}

std::optional<double> CgroupQuota() {
    const auto self = ReadFile("/proc/self/cgroup");
    if (!self)
        return std::nullopt;
    const CCgroupPaths paths = CgroupPathsFrom(*self);
    // Inside a container the path may name the host's hierarchy, which the container sees as
    // its root: the levels that do not exist here are skipped.
    std::optional<double> tightest;
    if (paths.unified)
        for (const std::string& level : CgroupAncestry(*paths.unified))
            if (const auto cpuMax = ReadFile("/sys/fs/cgroup" + (level == "/" ? "" : level) + "/cpu.max"))
                KeepTightest(tightest, QuotaFromCpuMax(*cpuMax));
    // Checked as well as v2, since both hierarchies can be mounted together. The cpu controller
    // appears under either directory name; reading the same one twice does not alter a minimum.
    if (paths.cpu)
        for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"})
            for (const std::string& level : CgroupAncestry(*paths.cpu)) {
                const std::string dir = mount + (level == "/" ? "" : level);
                const auto quota = ReadFile(dir + "/cpu.cfs_quota_us");
                const auto period = ReadFile(dir + "/cpu.cfs_period_us");
                if (quota && period)
                    KeepTightest(tightest, QuotaFromCfs(*quota, *period));
            }
    return tightest;
}

int UsableCpus() {
    return UsableCpus(AffinityCpus(), CgroupQuota());
}

std::optional<int> RunnableFromLoadavg(std::string_view loadavg) {
    // "0.52 0.58 0.59 3/467 12345": the fourth field, before its slash.
    for (int field = 0; field < 3; ++field) {
        const auto space = loadavg.find(' ');
        if (space == std::string_view::npos)
            return std::nullopt;
        loadavg.remove_prefix(space + 1);
    }
    const auto slash = loadavg.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const auto running = Integer(loadavg.substr(0, slash));
    if (!running || *running < 0)
        return std::nullopt;
    return int(*running);
}

std::optional<int> RunnableThreads() {
    const auto text = ReadFile("/proc/loadavg");
    return text ? RunnableFromLoadavg(*text) : std::nullopt;
}

void CThreadChoice::Reset(int forced, int usableCpus, int most) {
    most = std::clamp(most, 1, kMostThreads);
    m_mayFallBack = forced == 0;
    m_fellBack = false;
    m_manySeconds = 0.0;
    m_trialDone = 0;
    m_windowUpdates = 0;
    m_windowLate = 0;
    m_windowSeconds = 0.0;
    m_oneThreadSeconds = 0.0;
    m_counts.clear();
    // Doubles up to the smaller limit: 6 CPUs give 1, 2, 4. The order matters, since Record and
    // Decide rely on ascending counts with 1 at index 0.
    for (int n = 1; n <= std::min(usableCpus, most); n *= 2)
        m_counts.push_back(n);
    m_samples.assign(m_counts.size(), {});
    if (forced >= 1) {
        // A forced count is capped by the grid's limit but not by the usable CPUs.
        m_threads = std::min(forced, most);
        m_state = m_threads == 1 ? CState::One : CState::Many;
    } else {
        m_threads = 1;
        m_state = m_counts.size() < 2 ? CState::One : CState::Trial;
    }
}

// With counts 1, 2, 4 and blocks of 16, updates 0 to 15 run on 1 thread, 16 to 31 on 2, 32 to 47
// on 4, and update 48 is back on 1. A slow drift in the machine's load so touches all counts
// alike.
int CThreadChoice::Next() const {
    switch (m_state) {
    case CState::One:
        return 1;
    case CState::Many:
        return m_threads;
    case CState::Trial:
        break;
    }
    // Blocks take the counts in turn, one thread first.
    return m_counts[std::size_t(m_trialDone / kTrialBlock) % m_counts.size()];
}

int CThreadChoice::Used() const {
    switch (m_state) {
    case CState::One:
        return 1;
    case CState::Many:
        return m_threads;
    case CState::Trial:
        break;
    }
    return m_counts.back();
}

void CThreadChoice::Record(int threads, double seconds, bool late) {
    if (m_state == CState::Trial) {
        // Leaves 14 samples of each block of 16, or 56 per count over the four blocks.
        if (m_trialDone % kTrialBlock >= kWarmUp) {
            const auto at = std::find(m_counts.begin(), m_counts.end(), threads);
            if (at != m_counts.end())
                m_samples[std::size_t(at - m_counts.begin())].push_back(seconds);
            // The spin budget from the first one-thread block on: with the shortest budget the
            // teams' helpers would sleep between updates and lose the trial for that alone.
            if (threads == 1)
                m_oneThreadSeconds = Median(m_samples[0]);
        }
        // The trial's last update decides at once, so the following Next already gives the settled
        // count.
        if (++m_trialDone == TrialUpdates())
            Decide();
        return;
    }
    if (m_state != CState::Many)
        return;
    m_windowLate += late ? 1 : 0;
    m_windowSeconds += seconds;
    m_windowSamples[std::size_t(m_windowUpdates)] = seconds;
    if (++m_windowUpdates < kWindow)
        return;
    m_manySeconds = m_windowSeconds / kWindow;
    // The typical update, not the mean: one update held up by the machine (a core taken away
    // for a millisecond) must not send the rest of the run to one thread.
    const bool slower = m_oneThreadSeconds > 0.0 &&
                        Median(std::vector<double>(m_windowSamples.begin(), m_windowSamples.end())) > m_oneThreadSeconds;
    const bool lateAgain = m_windowLate >= kLateInWindow;
    m_windowUpdates = 0;
    m_windowLate = 0;
    m_windowSeconds = 0.0;
    // Forced counts leave here, after the window's mean has been stored, because SpinSeconds needs
    // it for them.
    if (!m_mayFallBack || (!lateAgain && !slower))
        return;
    m_fellBack = true;
    // Late: the next smaller count tried, where fewer hand-overs can go wrong. Slower: alone.
    int fewer = 1;
    // The counts ascend, so the last one below the present team wins: 8 falls to 4. When slower,
    // nothing is taken and 1 stands.
    for (int n : m_counts)
        if (n < m_threads && !slower)
            fewer = n;
    m_threads = fewer;
    if (m_threads == 1)
        m_state = CState::One;
}

// Trial time takes precedence over the window figures: a one-thread update of 200 µs gives a
// budget of 50 µs.
double CThreadChoice::SpinSeconds() const {
    if (m_oneThreadSeconds > 0.0)
        return 0.25 * m_oneThreadSeconds;
    // Forced threads: from the first window's updates until it ends, then from the last window.
    if (m_manySeconds == 0.0 && m_windowUpdates > 0)
        return 0.5 * m_windowSeconds / m_windowUpdates;
    return 0.5 * m_manySeconds;
}

void CThreadChoice::Decide() {
    std::vector<double> typical;
    for (const auto& samples : m_samples)
        typical.push_back(Median(samples));
    m_oneThreadSeconds = typical[0];
    std::size_t kept = 0;
    // Each count is measured against the best kept so far, and a failure does not end the search.
    // With typical times 100, 90, 70 and 65, two threads miss the 85 needed, four pass it, and
    // eight miss 59.5, so four are kept.
    for (std::size_t n = 1; n < m_counts.size(); ++n)
        if (typical[n] <= kPays * typical[kept])
            kept = n;
    m_threads = m_counts[kept];
    m_state = m_threads == 1 ? CState::One : CState::Many;
}
