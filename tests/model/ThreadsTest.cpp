// How many threads the interior update takes: the machine's limits (read from file contents the
// tests choose, and from this process's real affinity mask), the run's decision from the timed
// first updates, and the fall-back to fewer threads when helpers keep being late, on the real
// kernel. And the display's snapshot, which never waits for a step.
#include "ModelFixture.h"
#include "model/KernelThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {
TEST(ThreadCount, QuotasFromCgroupFiles) {
    struct Case {
        const char* cpuMax;
        std::optional<double> cpus;
    };
    const Case v2[] = {
        {"max 100000\n", std::nullopt}, {"200000 100000\n", 2.0},     {"150000 100000", 1.5},
        {"50000 100000\n", 0.5},        {"", std::nullopt},           {"max", std::nullopt},
        {"0 100000\n", std::nullopt},   {"12x 100000", std::nullopt},
    };
    for (const Case& c : v2)
        EXPECT_EQ(QuotaFromCpuMax(c.cpuMax), c.cpus) << "cpu.max \"" << c.cpuMax << "\"";

    struct CfsCase {
        const char* quota;
        const char* period;
        std::optional<double> cpus;
    };
    const CfsCase v1[] = {
        {"-1\n", "100000\n", std::nullopt}, {"300000\n", "100000\n", 3.0}, {"25000", "100000", 0.25},
        {"", "100000", std::nullopt},       {"100000", "0", std::nullopt},
    };
    for (const CfsCase& c : v1)
        EXPECT_EQ(QuotaFromCfs(c.quota, c.period), c.cpus) << "quota " << c.quota << ", period " << c.period;
}

TEST(ThreadCount, CgroupPathsAndTheirAncestors) {
    struct Case {
        const char* procSelfCgroup;
        std::optional<std::string> unified, cpu;
    };
    const Case cases[] = {
        {"0::/user.slice/session-2.scope\n", "/user.slice/session-2.scope", std::nullopt},
        {"4:memory:/x\n2:cpuacct:/\n1:cpu:/\n0::/\n", "/", "/"},
        {"5:cpu,cpuacct:/docker/abc\n3:pids:/docker/abc\n", std::nullopt, "/docker/abc"},
        {"3:cpuacct:/a\n", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const CCgroupPaths paths = CgroupPathsFrom(c.procSelfCgroup);
        EXPECT_EQ(paths.unified, c.unified) << c.procSelfCgroup;
        EXPECT_EQ(paths.cpu, c.cpu) << c.procSelfCgroup;
    }
    EXPECT_EQ(CgroupAncestry("/a/b"), (std::vector<std::string>{"/a/b", "/a", "/"}));
    EXPECT_EQ(CgroupAncestry("/a/"), (std::vector<std::string>{"/a", "/"}));
    EXPECT_EQ(CgroupAncestry("/"), (std::vector<std::string>{"/"}));
}

// The machine's runnable threads, which decide whether a team may poll: the fourth field of
// /proc/loadavg before its slash; anything else is no figure.
TEST(ThreadCount, RunnableThreadsFromLoadavg) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"0.52 0.58 0.59 3/467 12345\n", 3},
        {"12.00 9.10 7.25 17/1024 99", 17},
        {"0.00 0.00 0.00 0/12 1", 0},
        {"0.52 0.58 0.59 x/467 12345", std::nullopt},
        {"0.52 0.58 0.59 -1/467 12345", std::nullopt},
        {"0.52 0.58 3/467", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, runnable] : cases)
        EXPECT_EQ(RunnableFromLoadavg(text), runnable) << text;
}

TEST(ThreadCount, AffinityCappedByTheQuota) {
    struct Case {
        int affinity;
        std::optional<double> quota;
        int cpus;
    };
    const Case cases[] = {
        {1, std::nullopt, 1}, {2, std::nullopt, 2}, {64, std::nullopt, 64},
        {64, 1.5, 1},         {64, 2.0, 2},         {64, 2.9, 2},
        {4, 0.5, 1},          {2, 8.0, 2},          {0, std::nullopt, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsableCpus(c.affinity, c.quota), c.cpus)
            << c.affinity << " CPUs, quota " << (c.quota ? std::to_string(*c.quota) : "none");
}

// The real mask of a thread pinned to one CPU, then to two where the process has two.
TEST(ThreadCount, ThisThreadsAffinityMask) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mine))
            allowed.push_back(cpu);
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(AffinityCpus(), int(allowed.size()));
    for (std::size_t count : {std::size_t(1), std::size_t(2)}) {
        if (count > allowed.size())
            continue;
        int seen = 0, usable = 0;
        std::thread pinned([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (std::size_t n = 0; n < count; ++n)
                CPU_SET(allowed[n], &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0)
                return;
            seen = AffinityCpus();
            usable = UsableCpus();
        });
        pinned.join();
        EXPECT_EQ(seen, int(count));
        EXPECT_GE(usable, 1);
        EXPECT_LE(usable, int(count));
    }
}

// The typical update on 1, 2, 4, 8 and 16 threads, as shares of one thread's.
using CShares = std::array<double, 5>;

double TimeOn(const CShares& shares, int threads) {
    int n = 0;
    while ((2 << n) <= threads)
        ++n;
    return shares[std::size_t(n)] * 10e-6;
}

// Feeds the choice `updates` updates whose times depend on the thread count; returns the count
// it uses afterwards.
int AfterUpdates(CThreadChoice& choice, int updates, const CShares& shares, bool late = false) {
    for (int n = 0; n < updates; ++n) {
        const int threads = choice.Next();
        if (choice.Observing())
            choice.Record(threads, TimeOn(shares, threads), late);
    }
    return choice.Used();
}

constexpr CShares kPerfect = {1.0, 0.5, 0.25, 0.125, 0.0625};

TEST(ThreadChoice, TheTrialKeepsMoreThreadsOnlyWhereTheyPay) {
    struct Case {
        const char* name;
        int forced, cpus, most;
        CShares shares;
        int threads;
    };
    const Case cases[] = {
        {"one CPU", 0, 1, 16, kPerfect, 1},
        {"two CPUs, twice as fast", 0, 2, 16, kPerfect, 2},
        {"six CPUs: 4 is the largest tried", 0, 6, 16, kPerfect, 4},
        {"many CPUs, perfect scaling", 0, 64, 16, kPerfect, 16},
        {"many CPUs, a narrow grid", 0, 64, 3, kPerfect, 2},
        {"scaling that stops at four", 0, 64, 16, {1.0, 0.5, 0.25, 0.25, 0.25}, 4},
        {"two just below the bar, no gain beyond", 0, 64, 16, {1.0, 0.84, 0.84, 0.84, 0.84}, 2},
        {"ten per cent per doubling: each count against the one kept",
         0,
         64,
         16,
         {1.0, 0.9, 0.81, 0.729, 0.6561},
         16},
        {"ten per cent once, then nothing", 0, 64, 16, {1.0, 0.9, 0.9, 0.9, 0.9}, 1},
        {"two CPUs, slower", 0, 2, 16, {1.0, 3.0, 3.0, 3.0, 3.0}, 1},
        {"one forced on many CPUs", 1, 64, 16, kPerfect, 1},
        {"two forced on one CPU", 2, 1, 16, kPerfect, 2},
        {"eight forced", 8, 64, 16, kPerfect, 8},
        {"twenty forced", 20, 64, 16, kPerfect, CThreadChoice::kMostThreads},
        {"eight forced on a narrow grid", 8, 64, 5, kPerfect, 5},
    };
    for (const Case& c : cases) {
        CThreadChoice choice;
        choice.Reset(c.forced, c.cpus, c.most);
        EXPECT_EQ(AfterUpdates(choice, choice.TrialUpdates(), c.shares), c.threads) << c.name;
        // The choice holds for the rest of the run.
        EXPECT_EQ(AfterUpdates(choice, 1000, c.shares), c.threads) << c.name;
        EXPECT_FALSE(choice.FellBack()) << c.name;
    }
}

TEST(ThreadChoice, TheTrialTakesTheCountsInTurn) {
    CThreadChoice choice;
    choice.Reset(0, 6); // tries 1, 2 and 4
    ASSERT_EQ(choice.TrialUpdates(), 3 * CThreadChoice::kTrialBlocks * CThreadChoice::kTrialBlock);
    std::vector<int> counts;
    for (int n = 0; n < choice.TrialUpdates(); ++n) {
        counts.push_back(choice.Next());
        EXPECT_EQ(choice.Used(), 4);
        choice.Record(counts.back(), 1e-5, false);
    }
    const int order[] = {1, 2, 4};
    for (int n = 0; n < int(counts.size()); ++n)
        ASSERT_EQ(counts[std::size_t(n)], order[(n / CThreadChoice::kTrialBlock) % 3]) << "update " << n;
}

TEST(ThreadChoice, LateOrSlowHelpersShrinkTheTeam) {
    struct Case {
        const char* name;
        int forced;
        int windows;       // on the team after the trial
        int lateEvery;     // 0: never
        double laterShare; // the team's time after the trial, as a share of one thread's
        bool fallsBack;
        int threads;
        double heldShare = 0.0; // one update of each window held up this long, when not 0
    };
    const Case cases[] = {
        {"late every time, one window: half the team", 0, 1, 1, 0.125, true, 4},
        {"late every time: down to one", 0, 20, 1, 0.125, true, 1},
        {"late one time in four", 0, 20, 4, 0.125, true, 1},
        {"late one time in eight", 0, 20, 8, 0.125, false, 8},
        {"never late, but slower than one thread: alone at once", 0, 1, 0, 1.2, true, 1},
        {"never late, as fast as in the trial", 0, 20, 0, 0.125, false, 8},
        {"one update a window held up, the window's mean over one thread's", 0, 20, 0, 0.125, false, 8, 100.0},
        {"forced, late every time", 8, 20, 1, 0.125, false, 8},
        {"forced, slow", 8, 20, 0, 5.0, false, 8},
    };
    for (const Case& c : cases) {
        CThreadChoice choice;
        choice.Reset(c.forced, 8);
        if (c.forced == 0) {
            ASSERT_EQ(AfterUpdates(choice, choice.TrialUpdates(), kPerfect), 8) << c.name;
        }
        for (int n = 0; n < c.windows * CThreadChoice::kWindow && choice.Next() > 1; ++n)
            choice.Record(choice.Next(),
                          (c.heldShare != 0.0 && n % CThreadChoice::kWindow == 5 ? c.heldShare : c.laterShare) * 10e-6,
                          c.lateEvery != 0 && n % c.lateEvery == 0);
        EXPECT_EQ(choice.FellBack(), c.fallsBack) << c.name;
        EXPECT_EQ(choice.Used(), c.threads) << c.name;
    }
    // A new run tries again.
    CThreadChoice choice;
    choice.Reset(0, 8);
    AfterUpdates(choice, choice.TrialUpdates(), kPerfect);
    AfterUpdates(choice, 8 * CThreadChoice::kWindow, kPerfect, true);
    ASSERT_TRUE(choice.FellBack());
    ASSERT_EQ(choice.Used(), 1);
    choice.Reset(0, 8);
    EXPECT_FALSE(choice.FellBack());
    EXPECT_EQ(AfterUpdates(choice, choice.TrialUpdates(), kPerfect), 8);
}

// The polling budget follows the updates' time: from the trial, or from forced threads' updates.
TEST(ThreadChoice, SpinBudgetIsAQuarterOfAnUpdate) {
    CThreadChoice choice;
    choice.Reset(0, 4);
    EXPECT_EQ(choice.SpinSeconds(), 0.0);
    // Set from the first block on one thread, before the teams are timed.
    AfterUpdates(choice, CThreadChoice::kTrialBlock, {0.8, 0.2, 0.2, 0.2, 0.2});
    EXPECT_DOUBLE_EQ(choice.SpinSeconds(), 2e-6);
    AfterUpdates(choice, choice.TrialUpdates() - CThreadChoice::kTrialBlock, {0.8, 0.2, 0.2, 0.2, 0.2});
    EXPECT_DOUBLE_EQ(choice.SpinSeconds(), 2e-6);
    choice.Reset(2, 4);
    EXPECT_EQ(choice.SpinSeconds(), 0.0);
    AfterUpdates(choice, 1, {0.0, 0.6, 0.6, 0.6, 0.6});
    EXPECT_DOUBLE_EQ(choice.SpinSeconds(), 3e-6);
    AfterUpdates(choice, CThreadChoice::kWindow, {0.0, 0.8, 0.8, 0.8, 0.8});
    EXPECT_DOUBLE_EQ(choice.SpinSeconds(), 0.5 * (0.6 + 31 * 0.8) / 32 * 10e-6);
}

// A field of columns x rows ground temperatures, the same for a seed.
std::vector<float> GroundTemperatures(int columns, int rows, unsigned seed) {
    std::vector<float> field(std::size_t(columns) * rows);
    std::mt19937 rng(seed);
    for (float& cell : field)
        cell = std::uniform_real_distribution<float>(-10.0f, 40.0f)(rng);
    return field;
}

// The real kernel deciding by itself, its updates timed by a clock of the test's: updates on
// fewer threads than the team take ten times as long in the trial, so that the team wins it; then
// helpers held back until the worker has given up spinning for them. The team halves window by
// window down to one thread, and the field stays the literal form's, bit for bit. Teams of two
// and four, where the process has the CPUs, on a grid where a run tries teams up to four.
TEST(KernelThreads, HelpersLateAgainAndAgainAreLeftBehind) {
    const CKernelCoefficients c = CoefficientsOf(*MakeInitializedModel());
    constexpr int kWide = 200, kDeep = 160;
    ASSERT_GE(CInteriorKernel::MostDecidedThreads(kWide, kDeep), 4);
    for (int team : {2, 4}) {
        if (UsableCpus() < team)
            continue;
        std::vector<float> fast = GroundTemperatures(kWide, kDeep, 11), literal = fast, scratch(fast.size());

        CInteriorKernel kernel;
        kernel.SetThreads(0);
        double now = 0.0;
        kernel.SetClock([&] { return now; });
        kernel.SetUpdateDelay([&](int threads) { now += threads < team ? 1e-4 : 1e-5; });
        const auto advanceBoth = [&] {
            ASSERT_TRUE(kernel.Advance(fast.data(), kWide, kDeep, c));
            InteriorUpdateLiteral(literal.data(), scratch.data(), kWide, kDeep, c);
        };
        CThreadChoice trial;
        trial.Reset(0, UsableCpus(), CInteriorKernel::MostDecidedThreads(kWide, kDeep));
        for (int step = 0; step < trial.TrialUpdates(); ++step)
            advanceBoth();
        ASSERT_EQ(kernel.Threads(), team);
        ASSERT_FALSE(kernel.FellBack());

        kernel.SetUpdateDelay(nullptr);
        std::atomic<int> delayed{0};
        kernel.SetHelperDelay([&] {
            ++delayed;
            while (!kernel.WorkerSleeps())
                std::this_thread::yield();
        });
        // One window on each count from the team down to two, each of its helpers held.
        int expected = 0;
        for (int threads = team; threads > 1; threads /= 2)
            expected += CThreadChoice::kWindow * (threads - 1);
        for (int step = 0; step < 4 * CThreadChoice::kWindow; ++step)
            advanceBoth();
        EXPECT_TRUE(kernel.FellBack()) << team;
        EXPECT_EQ(kernel.Threads(), 1) << team;
        EXPECT_EQ(delayed, expected) << team;
        EXPECT_EQ(std::memcmp(fast.data(), literal.data(), sizeof(float) * fast.size()), 0) << team;

        // A forced team stays however late its helpers.
        kernel.SetThreads(team);
        delayed = 0;
        for (int step = 0; step < 2 * CThreadChoice::kWindow; ++step)
            advanceBoth();
        EXPECT_FALSE(kernel.FellBack()) << team;
        EXPECT_EQ(kernel.Threads(), team);
        EXPECT_EQ(delayed, 2 * CThreadChoice::kWindow * (team - 1)) << team;
        EXPECT_EQ(std::memcmp(fast.data(), literal.data(), sizeof(float) * fast.size()), 0) << team;
    }
}
// A team whose helpers run at different speeds: one helper held for five milliseconds at each
// update, many times its columns' work even under a sanitizer. Its block narrows window by window
// to a small share of the widest, the widths still cover the interior, and the field stays the
// literal form's. Forced teams, on any machine.
TEST(KernelThreads, BlocksFollowTheHelpersSpeeds) {
    const CKernelCoefficients c = CoefficientsOf(*MakeInitializedModel());
    constexpr int kWide = 200, kDeep = 160;
    for (int team : {3, 4}) {
        std::vector<float> fast = GroundTemperatures(kWide, kDeep, 5), literal = fast, scratch(fast.size());
        CInteriorKernel kernel;
        kernel.SetThreads(team);
        std::atomic<std::thread::id> slow{};
        kernel.SetHelperDelay([&] {
            std::thread::id none{};
            slow.compare_exchange_strong(none, std::this_thread::get_id());
            if (slow.load() == std::this_thread::get_id())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        for (int step = 0; step < 8 * 16; ++step) {
            ASSERT_TRUE(kernel.Advance(fast.data(), kWide, kDeep, c));
            InteriorUpdateLiteral(literal.data(), scratch.data(), kWide, kDeep, c);
        }
        const std::vector<int> widths = kernel.BlockWidths();
        ASSERT_EQ(int(widths.size()), team);
        int total = 0;
        for (int width : widths) {
            EXPECT_GE(width, 2) << team;
            total += width;
        }
        EXPECT_EQ(total, kWide - 2) << team;
        EXPECT_LE(3 * *std::min_element(widths.begin(), widths.end()), *std::max_element(widths.begin(), widths.end()))
            << team;
        EXPECT_EQ(std::memcmp(fast.data(), literal.data(), sizeof(float) * fast.size()), 0) << team;
    }
}

// Two threads with the helper held at every update: the worker's middle widens until the
// helper keeps a single column on each side, the right one taken alone with the field's edge
// beside it, and the field stays the literal form's.
TEST(KernelThreads, AHelperDownToOneColumnEachSide) {
    const CKernelCoefficients c = CoefficientsOf(*MakeInitializedModel());
    constexpr int kWide = 16, kDeep = 24;
    std::vector<float> fast = GroundTemperatures(kWide, kDeep, 5), literal = fast, scratch(fast.size());
    CInteriorKernel kernel;
    kernel.SetThreads(2);
    kernel.SetHelperDelay([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    for (int step = 0; step < 64; ++step) {
        ASSERT_TRUE(kernel.Advance(fast.data(), kWide, kDeep, c));
        InteriorUpdateLiteral(literal.data(), scratch.data(), kWide, kDeep, c);
        ASSERT_EQ(std::memcmp(fast.data(), literal.data(), sizeof(float) * fast.size()), 0) << "step " << step;
    }
}

// A worker held in the middle of a step (its helper kept waiting), the model's mutex taken: the
// display's snapshots still come, each the same state between two steps; the fresh one they ask
// for arrives once the step is let go.
TEST(Snapshot, TheDisplayNeverWaitsForAStep) {
    auto m = MakeInitializedModel();
    AddRows(*m, kWinterWeek);
    m->m_kernel.SetThreads(2);
    std::atomic<bool> hold{false}, held{false};
    m->m_kernel.SetHelperDelay([&] {
        if (!hold)
            return;
        held = true;
        while (hold)
            std::this_thread::yield();
    });
    m->m_running = true;
    std::thread worker(&CSoilModel::SolverThreadProc, m.get());
    while (m->Snapshot().m_time < 2500.0f)
        std::this_thread::yield();

    hold = true;
    while (!held)
        std::this_thread::yield();
    const CSoilState first = m->Snapshot();
    EXPECT_EQ(std::fmod(first.m_time, 250.0f), 0.0f) << "a state between two steps";
    for (int n = 0; n < 3; ++n) {
        const CSoilState s = m->Snapshot();
        EXPECT_EQ(s.m_time, first.m_time) << "nothing new while the step is held";
        EXPECT_EQ(s.m_cycleCount, first.m_cycleCount);
    }
    hold = false;
    const auto moved = [&](const CSoilState& s) {
        return s.m_cycleCount != first.m_cycleCount || s.m_time != first.m_time;
    };
    while (!moved(m->Snapshot()))
        std::this_thread::yield();
    m->m_running = false;
    worker.join();
    // No worker: the current state itself.
    EXPECT_EQ(m->Snapshot().m_time, m->m_time);
}
} // namespace
