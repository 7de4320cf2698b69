// How many threads the interior update takes: the machine's limits (read from file contents the
// tests choose, and from this process's real affinity mask) and the grid's; the team that runs
// them; and the display's snapshot, which never waits for a step.
#include "ModelFixture.h"
#include "model/KernelThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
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
        std::optional<std::string> unified, cpu, memory;
    };
    const Case cases[] = {
        {"0::/user.slice/session-2.scope\n", "/user.slice/session-2.scope", std::nullopt, std::nullopt},
        {"4:memory:/x\n2:cpuacct:/\n1:cpu:/\n0::/\n", "/", "/", "/x"},
        {"5:cpu,cpuacct:/docker/abc\n3:pids:/docker/abc\n", std::nullopt, "/docker/abc", std::nullopt},
        {"3:cpuacct:/a\n6:memsw,memory:/m\n", std::nullopt, std::nullopt, "/m"},
        {"", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const CCgroupPaths paths = CgroupPathsFrom(c.procSelfCgroup);
        EXPECT_EQ(paths.unified, c.unified) << c.procSelfCgroup;
        EXPECT_EQ(paths.cpu, c.cpu) << c.procSelfCgroup;
        EXPECT_EQ(paths.memory, c.memory) << c.procSelfCgroup;
    }
    EXPECT_EQ(CgroupFolders("/sys/fs/cgroup", "/a/b"),
              (std::vector<std::string>{"/sys/fs/cgroup/a/b", "/sys/fs/cgroup/a", "/sys/fs/cgroup"}));
    EXPECT_EQ(CgroupAncestry("/a/b"), (std::vector<std::string>{"/a/b", "/a", "/"}));
    EXPECT_EQ(CgroupAncestry("/a/"), (std::vector<std::string>{"/a", "/"}));
    EXPECT_EQ(CgroupAncestry("/"), (std::vector<std::string>{"/"}));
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

// A field of columns x rows ground temperatures, the same for a seed.
std::vector<float> GroundTemperatures(int columns, int rows, unsigned seed) {
    std::vector<float> field(std::size_t(columns) * rows);
    std::mt19937 rng(seed);
    for (float& cell : field)
        cell = std::uniform_real_distribution<float>(-10.0f, 40.0f)(rng);
    return field;
}

TEST(ThreadCount, TheTeamFitsTheCpusAndTheGrid) {
    struct Case {
        const char* name;
        int setting, cpus, columns, rows;
        int threads;
    };
    const Case cases[] = {
        {"eight forced on two CPUs", 8, 2, 600, 400, 2},
        {"eight forced on one CPU", 8, 1, 600, 400, 1},
        {"eight forced on many CPUs", 8, 64, 600, 400, 8},
        {"forced beyond the most a team takes", 40, 64, 600, 400, kMostThreads},
        {"forced on a narrow grid: two columns a thread", 8, 64, 9, 400, 3},
        {"forced on the default grid, which does not pay", 2, 8, 150, 100, 2},
        {"decided on the default grid", 0, 64, 150, 100, 1},
        {"decided on a large grid, two CPUs", 0, 2, 600, 400, 2},
        {"decided on a large grid, many CPUs", 0, 64, 1200, 800, kMostThreads},
        {"decided on a large grid, one CPU", 0, 1, 1200, 800, 1},
        {"no CPU counted", 0, 0, 600, 400, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TeamSize(c.setting, c.cpus, c.columns, c.rows), c.threads) << c.name;
    // What a grid pays for grows with its cells, from one thread at the default grid.
    EXPECT_EQ(ThreadsThatPay(150, 100), 1);
    EXPECT_LT(ThreadsThatPay(300, 200), ThreadsThatPay(600, 400));
    EXPECT_LE(ThreadsThatPay(600, 400), ThreadsThatPay(1200, 800));
}

// The kernel takes the team the rule gives and keeps the literal form's bits: CPUs given to it,
// and this process's own mask on a thread pinned to two CPUs, with eight threads asked.
TEST(ThreadCount, AForcedTeamIsCappedToTheCpus) {
    const CKernelCoefficients c = CoefficientsOf(MakeInitializedModel()->State());
    constexpr int kWide = 600, kDeep = 400;
    const auto advance = [&](CInteriorKernel& kernel) {
        std::vector<float> fast = GroundTemperatures(kWide, kDeep, 3), literal = fast, scratch(fast.size());
        for (int step = 0; step < 3; ++step) {
            if (!kernel.Advance(fast.data(), kWide, kDeep, c))
                return false;
            InteriorUpdateLiteral(literal.data(), scratch.data(), kWide, kDeep, c);
        }
        return std::memcmp(fast.data(), literal.data(), sizeof(float) * fast.size()) == 0;
    };
    for (int cpus : {1, 2, 3}) {
        CInteriorKernel kernel;
        kernel.SetCpus(cpus);
        kernel.SetThreads(8);
        EXPECT_TRUE(advance(kernel)) << cpus;
        EXPECT_EQ(kernel.Threads(), cpus);
    }

    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    if (CPU_COUNT(&mine) < 2)
        GTEST_SKIP() << "this process may use one CPU";
    int threads = 0;
    bool same = false;
    std::thread pinned([&] {
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &mine)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        if (sched_setaffinity(0, sizeof two, &two) != 0)
            return;
        CInteriorKernel kernel;
        kernel.SetThreads(8);
        same = advance(kernel);
        threads = kernel.Threads();
    });
    pinned.join();
    EXPECT_TRUE(same);
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, 2);
}

// Every member sees the others' work before their Arrive once its Wait returns, and the caller
// sees all of it once Run returns, run after run; under ThreadSanitizer a missing edge is a race.
TEST(KernelTeam, MembersSeeEachOthersShares) {
    for (int size : {2, 3, 8}) {
        CKernelTeam team(size);
        std::vector<int> shares(std::size_t(size), 0), sums(std::size_t(size), 0);
        const std::function<void(int)> work = [&](int member) {
            ++shares[std::size_t(member)];
            CKernelTeam::CToken token = team.Arrive();
            team.Wait(token);
            int sum = 0;
            for (int n = 0; n < size; ++n)
                sum += shares[std::size_t(n)];
            sums[std::size_t(member)] = sum;
        };
        for (int run = 1; run <= 200; ++run) {
            team.Run(work);
            for (int n = 0; n < size; ++n)
                ASSERT_EQ(sums[std::size_t(n)], run * size) << size << " members, run " << run;
        }
    }
}

// Helpers held up at random in every update, as a loaded machine holds them: the seams between
// the blocks still give the literal form's bits, step after step.
TEST(KernelTeam, HelpersHeldUpKeepTheBits) {
    const CKernelCoefficients c = CoefficientsOf(MakeInitializedModel()->State());
    constexpr int kWide = 61, kDeep = 37;
    for (int team : {2, 5}) {
        std::vector<float> fast = GroundTemperatures(kWide, kDeep, 9), literal = fast, scratch(fast.size());
        CInteriorKernel kernel;
        kernel.SetCpus(team);
        kernel.SetThreads(team);
        std::atomic<unsigned> draws{1};
        kernel.SetHelperDelay([&] {
            const unsigned draw = draws.fetch_add(1) * 2654435761u;
            std::this_thread::sleep_for(std::chrono::microseconds(draw % 300));
        });
        for (int step = 0; step < 40; ++step) {
            ASSERT_TRUE(kernel.Advance(fast.data(), kWide, kDeep, c));
            InteriorUpdateLiteral(literal.data(), scratch.data(), kWide, kDeep, c);
            ASSERT_EQ(std::memcmp(fast.data(), literal.data(), sizeof(float) * fast.size()), 0)
                << team << " threads, step " << step;
        }
        EXPECT_EQ(kernel.Threads(), team);
    }
}

// A worker held in the middle of a step (its helper kept waiting), the model's mutex taken: the
// display's snapshots still come, each the same state between two steps; the fresh one they ask
// for arrives once the step is let go.
TEST(Snapshot, TheDisplayNeverWaitsForAStep) {
    auto m = MakeInitializedModel();
    AddRows(*m, kWinterWeek);
    m->Kernel().SetCpus(2);
    m->Kernel().SetThreads(2);
    std::atomic<bool> hold{false}, held{false};
    m->Kernel().SetHelperDelay([&] {
        if (!hold)
            return;
        held = true;
        while (hold)
            std::this_thread::yield();
    });
    m->Start();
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
    m->RequestStop();
    worker.join();
    // No worker: the current state itself.
    EXPECT_EQ(m->Snapshot().m_time, m->State().m_time);
}
} // namespace
