#pragma once
// The interior update's threads: how many (the CPUs the process may keep busy, never the
// machine's total, and no more than the grid pays for), and the team that runs them. The parsing
// parts take file contents, so that tests can describe any machine.

#include "model/Cgroup.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// CPUs' worth of time per period granted by cgroup v2's cpu.max ("max 100000", "150000 100000");
// nothing when unlimited or unreadable.
std::optional<double> QuotaFromCpuMax(std::string_view cpuMax);
// The same from cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (a quota of -1: unlimited).
std::optional<double> QuotaFromCfs(std::string_view quotaUs, std::string_view periodUs);
// The CPUs to use: the affinity count, capped by a quota rounded down, at least one.
int UsableCpus(int affinityCpus, std::optional<double> quotaCpus);

// This process, now: the affinity mask of the calling thread, and the tightest quota of its
// cgroup and its ancestors.
int AffinityCpus();
std::optional<double> CgroupQuota();
int UsableCpus();

// The most threads an update takes, and the most a grid this wide takes: every thread's block
// holds two columns at least.
constexpr int kMostThreads = 16;
int MostThreadsFor(int columns);
// The threads a grid's interior update pays for by itself (the benchmarks' measure): one per
// kCellsPerThread interior cells, at least one. Below that, a thread's share of the work is
// shorter than what handing it over costs.
constexpr int kCellsPerThread = 20000;
int ThreadsThatPay(int columns, int rows);
// The team for an update: `setting` 0 decides (the CPUs, capped by what the grid pays for); a
// setting of 1 or more is that many, capped by the CPUs, since more threads than CPUs only wait
// for each other. Always within MostThreadsFor and at least one.
int TeamSize(int setting, int usableCpus, int columns, int rows);

// A barrier whose members spin for a short while before they sleep. The phases of a step are a
// few microseconds apart, and a thread asleep in the kernel takes tens of microseconds to wake on
// a virtual machine, more than a block of columns costs: a team that slept at every phase would
// be slower than one thread. The spin is bounded, so that a waiting member leaves its CPU to
// others soon when the phase is late.
class CGate {
  public:
    explicit CGate(int members) : m_members(members), m_left(members) {}
    using CToken = unsigned;
    // This member has arrived; the token names the phase it arrived in.
    CToken Arrive();
    // Returns once every member has arrived in the token's phase.
    void Wait(CToken token) const;
    void ArriveAndWait() { Wait(Arrive()); }

  private:
    const int m_members;
    std::atomic<int> m_left;
    std::atomic<unsigned> m_phase{0};
};

// A fixed team of threads running one piece of work together: the caller is member 0, the
// helpers are started with the team and joined with it.
class CKernelTeam {
  public:
    explicit CKernelTeam(int size);
    ~CKernelTeam();
    CKernelTeam(const CKernelTeam&) = delete;
    CKernelTeam& operator=(const CKernelTeam&) = delete;

    int Size() const { return m_size; }
    // Calls work(member) on every member at once, this thread as member 0; returns once every
    // call has returned.
    void Run(const std::function<void(int)>& work);
    // Inside work: a member's share of what the others read is ready (Arrive), and the others'
    // are (Wait, with what Arrive returned). Every member calls both, once per Run.
    using CToken = CGate::CToken;
    CToken Arrive() { return m_ready.Arrive(); }
    void Wait(CToken token) { m_ready.Wait(token); }

  private:
    void HelperLoop(int member);

    int m_size;
    CGate m_go, m_ready, m_done;
    const std::function<void(int)>* m_work = nullptr; // set before each go, read by the helpers
    bool m_stop = false;
    std::vector<std::thread> m_helpers;
};
