#include "model/KernelThreads.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <utility>

#include <sched.h>

namespace {
// How long a member spins before it sleeps. It covers the gaps between a step's phases (the
// worker's boundary phases, a member a little behind the others) and costs another program at
// most this much CPU time when a phase is late. Measured at 600 x 400 on 8 free CPUs, 50, 100
// and 400 us give the same run, 20 us loses a third of the team's gain, and no spin 40 %.
constexpr std::chrono::microseconds kSpin{50};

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

void KeepTightest(std::optional<double>& tightest, std::optional<double> quota) {
    if (quota && (!tightest || *quota < *tightest))
        tightest = quota;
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
    const CCgroupPaths paths = ProcessCgroups();
    std::optional<double> tightest;
    if (paths.unified)
        for (const std::string& folder : CgroupFolders("/sys/fs/cgroup", *paths.unified))
            if (const auto cpuMax = ReadSystemFile(folder + "/cpu.max"))
                KeepTightest(tightest, QuotaFromCpuMax(*cpuMax));
    if (paths.cpu)
        for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"})
            for (const std::string& folder : CgroupFolders(mount, *paths.cpu)) {
                const auto quota = ReadSystemFile(folder + "/cpu.cfs_quota_us");
                const auto period = ReadSystemFile(folder + "/cpu.cfs_period_us");
                if (quota && period)
                    KeepTightest(tightest, QuotaFromCfs(*quota, *period));
            }
    return tightest;
}

int UsableCpus() {
    return UsableCpus(AffinityCpus(), CgroupQuota());
}

int MostThreadsFor(int columns) {
    return std::clamp((columns - 2) / 2, 1, kMostThreads);
}

int ThreadsThatPay(int columns, int rows) {
    return std::max(1, (columns - 2) * (rows - 2) / kCellsPerThread);
}

int TeamSize(int setting, int usableCpus, int columns, int rows) {
    const int wanted = setting >= 1 ? setting : ThreadsThatPay(columns, rows);
    return std::max(1, std::min({wanted, std::max(usableCpus, 1), MostThreadsFor(columns)}));
}

CGate::CToken CGate::Arrive() {
    // The phase cannot move before this member has arrived, so it is read first.
    const unsigned phase = m_phase.load(std::memory_order_acquire);
    if (m_left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_left.store(m_members, std::memory_order_relaxed);
        m_phase.store(phase + 1, std::memory_order_release);
        m_phase.notify_all();
    }
    return phase;
}

void CGate::Wait(CToken token) const {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    do {
        for (int n = 0; n < 16; ++n) {
            if (m_phase.load(std::memory_order_acquire) != token)
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    } while (std::chrono::steady_clock::now() < until);
    for (unsigned phase = m_phase.load(std::memory_order_acquire); phase == token;
         phase = m_phase.load(std::memory_order_acquire))
        m_phase.wait(phase, std::memory_order_acquire);
}

CKernelTeam::CKernelTeam(int size)
    : m_size(std::max(size, 1)), m_go(m_size), m_ready(m_size), m_done(m_size) {
    for (int member = 1; member < m_size; ++member)
        m_helpers.emplace_back([this, member] { HelperLoop(member); });
}

CKernelTeam::~CKernelTeam() {
    m_stop = true;
    (void)m_go.Arrive();
    for (std::thread& helper : m_helpers)
        helper.join();
}

void CKernelTeam::Run(const std::function<void(int)>& work) {
    m_work = &work;
    // The caller only waits for the end: the helpers start as the last of them reaches the go.
    (void)m_go.Arrive();
    work(0);
    m_done.ArriveAndWait();
}

void CKernelTeam::HelperLoop(int member) {
    for (;;) {
        m_go.ArriveAndWait();
        if (m_stop)
            return;
        (*m_work)(member);
        // Nobody waits for a helper at the end but the caller.
        (void)m_done.Arrive();
    }
}
