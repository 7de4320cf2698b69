#pragma once
// How many threads the interior update uses. The count starts from the CPUs the process may keep
// busy (its affinity mask, fewer under a cgroup CPU quota), never from the machine's total; a
// larger team is then used only where it pays: the first updates of a run are timed on 1, 2, 4, …
// threads, in alternating blocks, and more threads are kept only when they are clearly faster.
// Then, in windows of updates, helpers late again and again (a hand-over that had to go through
// the scheduler: a helper asleep when asked, or the worker put to sleep waiting for one) halve the
// team, and a team no faster than the trial's one thread sends the rest of the run to one. A count
// set by the user is kept as it is. The parsing parts take file contents, so that tests can describe
// any machine.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// CPUs' worth of time per period granted by cgroup v2's cpu.max ("max 100000", "150000 100000");
// nothing when unlimited or unreadable.
std::optional<double> QuotaFromCpuMax(std::string_view cpuMax);
// The same from cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (a quota of -1: unlimited).
std::optional<double> QuotaFromCfs(std::string_view quotaUs, std::string_view periodUs);
// The cgroup of this process for cgroup v2 ("0::/path") and for v1's cpu controller, from the
// text of /proc/self/cgroup.
struct CCgroupPaths {
    std::optional<std::string> unified;
    std::optional<std::string> cpu;
};
CCgroupPaths CgroupPathsFrom(std::string_view procSelfCgroup);
// A cgroup path and its ancestors, the path itself first: "/a/b" gives "/a/b", "/a", "/".
std::vector<std::string> CgroupAncestry(const std::string& path);
// The CPUs to use: the affinity count, capped by a quota rounded down, at least one.
int UsableCpus(int affinityCpus, std::optional<double> quotaCpus);

// This process, now: the affinity mask of the calling thread, and the tightest quota of its
// cgroup and its ancestors.
int AffinityCpus();
std::optional<double> CgroupQuota();
int UsableCpus();
// The runnable threads of the whole machine, this one included, from the text of /proc/loadavg
// (its fourth field, "running/total"); nothing when unreadable.
std::optional<int> RunnableFromLoadavg(std::string_view loadavg);
std::optional<int> RunnableThreads();

// The decision for one run, fed with what each update observed. Worker thread only. The counts
// tried are 1, 2, 4, 8, … up to the CPUs and the grid's limit; a larger one is kept only when its
// typical update takes at most kPays of the count kept so far.
class CThreadChoice {
  public:
    // forced: the count set by the user, or 0 to decide; most: the largest count the grid takes.
    void Reset(int forced, int usableCpus, int most = kMostThreads);
    int Next() const; // threads for the next update
    // Whether the next update must be timed and reported through Record.
    bool Observing() const { return m_state == CState::Trial || m_state == CState::Many; }
    // After an observed update on `threads` threads (what Next gave) that took `seconds`; `late`:
    // a hand-over went through the scheduler (a helper slept, or the worker had to sleep
    // waiting for one).
    void Record(int threads, double seconds, bool late);
    // The threads the updates use now: during the trial, the largest count it tries.
    int Used() const;
    bool FellBack() const { return m_fellBack; }
    // The updates the trial takes: kTrialBlocks blocks of kTrialBlock on each count it tries.
    int TrialUpdates() const { return int(m_counts.size()) * kTrialBlocks * kTrialBlock; }
    // The one-thread update's typical time, once the trial has timed some; else 0.
    double OneThreadSeconds() const { return m_oneThreadSeconds; }
    // How long a waiting thread should poll: a quarter of a one-thread update, from the trial, or
    // half of an update on forced threads, from the first window's updates and then from the
    // last window; 0 until any has been timed.
    double SpinSeconds() const;

    // The most threads an update takes, helpers included.
    static constexpr int kMostThreads = 16;
    // Blocks of kTrialBlock updates, the counts in turn, kTrialBlocks on each; the first kWarmUp
    // of a block are not counted (the helpers wake, the caches change hands).
    static constexpr int kTrialBlock = 16;
    static constexpr int kTrialBlocks = 4;
    static constexpr int kWarmUp = 2;
    // A larger count is kept when its typical update takes at most this share of the kept one's.
    static constexpr double kPays = 0.85;
    // Updates on several threads are judged in windows of kWindow; a window with kLateInWindow
    // late ones halves the count (to the next smaller one tried), one whose median update is
    // slower than the trial's one-thread update ends them.
    static constexpr int kWindow = 32;
    static constexpr int kLateInWindow = 8;

  private:
    enum class CState { One, Trial, Many };
    void Decide();

    CState m_state = CState::One;
    bool m_mayFallBack = true;
    bool m_fellBack = false;
    int m_threads = 1;          // in the state Many
    std::vector<int> m_counts;  // tried, ascending, 1 first
    double m_manySeconds = 0.0; // the mean of the last window
    int m_trialDone = 0;
    int m_windowUpdates = 0;
    int m_windowLate = 0;
    double m_windowSeconds = 0.0;
    std::array<double, kWindow> m_windowSamples{};
    double m_oneThreadSeconds = 0.0;
    std::vector<std::vector<double>> m_samples; // per count tried
};
