#include "ModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace {
// Steps until row `row` has been taken (m_schedIndex moves past it); returns the m_time at
// which that step started, or -1 when it never happens within `limit` steps.
float StartOfStepTakingRow(CSoilModel& m, int row, int limit = 2000) {
    for (int n = 0; n < limit; ++n) {
        const float start = m.State().m_time;
        m.Step();
        if (m.State().m_schedIndex > row)
            return start;
    }
    return -1.0f;
}

int StepsUntilCycleEnd(CSoilModel& m, int limit = 5000) {
    const int cycles = m.State().m_cycleCount;
    for (int n = 1; n <= limit; ++n) {
        m.Step();
        if (m.State().m_cycleCount > cycles)
            return n;
    }
    return -1;
}
} // namespace

TEST(ScheduleTiming, RowsAreTakenWhenTheirHourHasStrictlyPassed) {
    struct Case {
        float hour, expectedStart;
    };
    // Hour 5 falls in the step that starts at exactly 18000 s: the float factor is slightly
    // above 1/3600 and the product kept in double is 5.00000012 > 5.
    for (const Case c : {Case{0.0f, 250.0f}, Case{1.0f, 3750.0f}, Case{5.0f, 18000.0f}}) {
        auto m = MakeInitializedModel();
        AddRows(*m, {{c.hour, 500.0f, 3.0f}, {24.0f, 999.0f, 999.0f}});
        EXPECT_EQ(StartOfStepTakingRow(*m, 0), c.expectedStart) << "hour " << c.hour;
    }
}

TEST(ScheduleTiming, FirstStepRunsWithConstructorValues) {
    auto m = MakeInitializedModel();
    AddRows(*m, {{0.0f, 500.0f, 3.0f}, {24.0f, 999.0f, 999.0f}});
    m->Step();
    EXPECT_EQ(m->State().m_schedIndex, 0);
    EXPECT_EQ(m->State().m_power, 0.0f);
    EXPECT_EQ(m->State().m_extTemp, 10.0f);
    EXPECT_EQ(m->State().m_exchangerHeat, 0.0f);
}

TEST(ScheduleTiming, RowsCloserThanAStepAreTakenInSuccessiveSteps) {
    auto m = MakeInitializedModel();
    AddRows(*m, {{0.0f, 100.0f, 1.0f}, {0.01f, 200.0f, 2.0f}, {0.02f, 300.0f, 3.0f}, {24.0f, 999.0f, 999.0f}});
    m->Step();
    for (int row = 0; row < 3; ++row) {
        m->Step();
        EXPECT_EQ(m->State().m_schedIndex, row + 1);
        EXPECT_EQ(m->State().m_power, 100.0f * (row + 1));
    }
}

TEST(ScheduleTiming, EveryDayCycleIsThreeHundredFortySixSteps) {
    auto m = MakeInitializedModel();
    AddRows(*m, kWinterWeek);
    // The first cycle end falls in the step that starts at 86500 s.
    float start = 0.0f;
    for (int n = 0; n < 400 && m->State().m_cycleCount == 0; ++n) {
        start = m->State().m_time;
        m->Step();
    }
    EXPECT_EQ(start, 86500.0f);
    EXPECT_EQ(StepsUntilCycleEnd(*m), 346);
    EXPECT_EQ(StepsUntilCycleEnd(*m), 346);
}

TEST(ScheduleTiming, RowsThatAreNotSentinels) {
    struct Case {
        float power, extTemp;
    };
    // Only 999, 999 ends a cycle: a third value above 999 is a row like any other.
    for (const Case c : {Case{999.0f, 4.0f}, Case{300.0f, 999.0f}, Case{999.0f, 1000.0f}}) {
        auto m = MakeInitializedModel();
        AddRows(*m, {{0.0f, c.power, c.extTemp}, {24.0f, 999.0f, 999.0f}});
        m->Step();
        m->Step();
        EXPECT_EQ(m->State().m_schedIndex, 1) << c.power << "," << c.extTemp;
        EXPECT_EQ(m->State().m_cycleCount, 0);
        EXPECT_EQ(m->State().m_T[0][99], c.extTemp); // applied to the outdoor surface, 999 included
    }
}

TEST(CycleEnd, RestartStepOpensTheNewCycle) {
    auto m = MakeInitializedModel();
    AddRows(*m, kWinterWeek);
    while (m->State().m_cycleCount == 0)
        m->Step();
    EXPECT_EQ(m->State().m_schedIndex, 0);
    EXPECT_EQ(m->State().m_exchangerHeat, 249750.0f); // 999 W for one step
    EXPECT_EQ(m->State().m_time, 250.0f);
    EXPECT_EQ(m->State().m_power, 999.0f);
    EXPECT_EQ(m->State().m_extTemp, 999.0f);
    EXPECT_NE(m->State().m_prevCycleFloorHeat, 1.0f);
    for (float t : m->State().m_T.Cells())
        ASSERT_LT(t, 900.0f); // no cell receives the sentinel's 999
}

// The source energy is summed in double and stored as a float: with a power that is not a whole
// number, a float sum comes out one ulp higher after five steps.
TEST(CycleEnd, SourceEnergyIsSummedInDouble) {
    auto m = MakeInitializedModel();
    AddRows(*m, {{0.0f, 1234.5678f, -5.0f}, {24.0f, 999.0f, 999.0f}});
    for (int n = 0; n < 6; ++n) // the first step runs at the power in force before the first row
        m->Step();
    EXPECT_EQ(m->State().m_exchangerHeat, 0x1.78c29ap+20f);
}

TEST(CycleEnd, FloorHeatOfExactlyZeroBecomesOne) {
    auto m = MakeInitializedModel();
    AddRows(*m, {{0.0f, 999.0f, 999.0f}});
    // A cycle whose floor took no heat at all, ending at the next step.
    m->SetCycleUnderWay({.seconds = 250.0f, .floorHeat = 0.0f, .previousFloorHeat = -5.0f});
    StepsUntilCycleEnd(*m);
    EXPECT_EQ(m->State().m_lastCycles[0].floorHeat, 1.0f);
    EXPECT_EQ(m->State().m_prevCycleFloorHeat, 1.0f);
    EXPECT_EQ(m->State().m_cycleCount, 1);
}

TEST(Convergence, BothConditionsAreNeeded) {
    struct Case {
        float previous, current;
        bool converges;
        float threshold = 0.001f; // the study's
    };
    const Case cases[] = {
        {-1000.0f, -1000.5f, true},          // 0.05 % and the ground gave heat to the room
        {-1000.0f, -1002.0f, false},         // 0.2 %
        {1000.0f, 1000.5f, false},           // close, but the floor took heat
        {1.0f, 1.0f, false},                 // the constructor's 1.0 is positive
        {-1.0f, 0.0f, false},                // 0 becomes 1: a change of 200 %
        {-1000.0f, -1002.0f, true, 0.005f},  // 0.2 % is enough for a looser study
        {-1000.0f, -1000.5f, false, 0.0001f}, // 0.05 % is not for a stricter one
        // The change is a part of this cycle's floor heat, not of the one before's.
        {-1000000.0f, -1001000.5f, true},  // 0.09995 % of this cycle's, 0.10005 % of the one before's
        {-1001000.5f, -1000000.0f, false}, // 0.10005 % of this cycle's, 0.09995 % of the one before's
    };
    for (const Case c : cases) {
        CSoilParameters p;
        p.convergence = c.threshold;
        auto m = MakeInitializedModel(p);
        CRecordingPrompts prompts;
        m->SetPrompts(&prompts);
        AddRows(*m, {{0.0f, 999.0f, 999.0f}});
        // The cycle's end comes at the next step: phase 4 ends it before phase 6 adds to the
        // floor heat.
        m->SetCycleUnderWay(
            {.seconds = 250.0f, .floorHeat = c.current, .sourceEnergy = 5000.0f, .previousFloorHeat = c.previous});
        m->Start();
        const float time = m->State().m_time;
        m->Step();
        EXPECT_EQ(m->IsRunning(), !c.converges) << c.previous << " " << c.current;
        EXPECT_EQ(m->State().m_cycleCount, 1);
        // The finished cycle is recorded whatever the outcome, its zero floor heat as 1.
        EXPECT_EQ(m->State().m_completedCycles, 1);
        EXPECT_EQ(m->State().m_lastCycles[0].floorHeat, c.current == 0.0f ? 1.0f : c.current);
        EXPECT_EQ(m->State().m_lastCycles[0].sourceEnergy, 5000.0f);
        if (c.converges) {
            EXPECT_EQ(prompts.messages, std::vector<std::string>{"Convergé"});
            EXPECT_EQ(m->State().m_stopReason, CStopReason::Converged);
            EXPECT_EQ(m->State().m_time, time); // the step ended at once
            EXPECT_EQ(m->State().m_prevCycleFloorHeat, c.previous);
            EXPECT_EQ(m->State().m_floorHeat, c.current);
        } else {
            EXPECT_TRUE(prompts.messages.empty());
            EXPECT_EQ(m->State().m_time, 250.0f);
        }
    }
}

TEST(Schedule, RunningOutOfRowsStopsTheRun) {
    struct Case {
        const char* name;
        std::vector<ScheduleRow> rows;
    };
    const Case cases[] = {
        {"empty", {}},
        {"no sentinel", {{0.0f, 500.0f, 3.0f}}},
        {"last row 999 only in third place", {{0.0f, 500.0f, 3.0f}, {1.0f, 20.0f, 999.0f}}},
    };
    for (const auto& c : cases) {
        auto m = MakeInitializedModel();
        AddRows(*m, c.rows);
        EXPECT_FALSE(m->HasReachableSentinel()) << c.name;
        m->Start();
        int steps = 0;
        while (m->IsRunning() && steps < 1000) {
            m->Step();
            ++steps;
        }
        EXPECT_FALSE(m->IsRunning()) << c.name;
        EXPECT_EQ(m->State().m_stopReason, CStopReason::NoSentinel) << c.name;
        EXPECT_EQ(size_t(m->State().m_schedIndex), c.rows.size()) << c.name;
        // The stopping step ends after the walls: time is not advanced.
        const float time = m->State().m_time;
        m->Step();
        EXPECT_EQ(m->State().m_time, time) << c.name;
    }
}

TEST(Schedule, ReachableSentinelFollowsTheIndex) {
    auto m = MakeInitializedModel();
    AddRows(*m, {{0.0f, 500.0f, 3.0f}});
    EXPECT_FALSE(m->HasReachableSentinel());
    AddRows(*m, {{24.0f, 999.0f, 999.0f}});
    EXPECT_TRUE(m->HasReachableSentinel());
}

// The worker loop ends at each of its limits and at the model's own ends, and counts its steps.
TEST(Worker, LoopEndsAtEachLimitAndCountsItsSteps) {
    struct Case {
        const char* name;
        CRunLimits limits;
        std::vector<ScheduleRow> rows;
        bool convergesAtOnce; // the first cycle end compares with a close, negative floor heat
        CRunEnd end;
        long long steps, advancedSteps;
        int cycles;
    };
    const std::vector<ScheduleRow> day = {{0.0f, 1000.0f, 3.0f}, {24.0f, 999.0f, 999.0f}};
    const Case cases[] = {
        {"no step at all", {0, -1}, day, false, CRunEnd::MaxSteps, 0, 0, 0},
        {"ten steps", {10, -1}, day, false, CRunEnd::MaxSteps, 10, 10, 0},
        // 347 steps to the first cycle end, 346 to the second; none of them stops the run.
        {"two cycles", {-1, 2}, day, false, CRunEnd::MaxCycles, 693, 693, 2},
        {"rows without an end", {-1, -1}, {{0.0f, 1000.0f, 3.0f}}, false, CRunEnd::NoSentinel, 3, 2, 0},
        {"converged", {-1, -1}, {{0.0f, 999.0f, 999.0f}}, true, CRunEnd::Converged, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = MakeInitializedModel();
        AddRows(*m, c.rows);
        if (c.convergesAtOnce) {
            m->SetCycleUnderWay({.seconds = 250.0f, .floorHeat = -1000.5f, .previousFloorHeat = -1000.0f});
        }
        std::vector<long long> seen;
        m->Start();
        const CWorkerRun run = m->RunWorker(c.limits, [&](long long steps) { seen.push_back(steps); });
        EXPECT_EQ(run.end, c.end);
        EXPECT_EQ(run.steps, c.steps);
        EXPECT_EQ(run.advancedSteps, c.advancedSteps);
        EXPECT_EQ(m->State().m_cycleCount, c.cycles);
        EXPECT_FALSE(m->IsRunning());
        ASSERT_EQ(seen.size(), size_t(c.advancedSteps));
        for (size_t n = 0; n < seen.size(); ++n)
            EXPECT_EQ(seen[n], (long long)n + 1);
    }
}

TEST(Worker, SnapshotsWhileTheWorkerSteps) {
    auto m = MakeInitializedModel();
    AddRows(*m, kWinterWeek);
    m->Start();
    std::thread worker(&CSoilModel::SolverThreadProc, m.get());
    float lastTime = -1.0f;
    int lastCycles = 0;
    for (int n = 0; n < 200; ++n) {
        const CSoilState s = m->Snapshot();
        // A snapshot is one state between two steps: its time is a whole number of steps.
        EXPECT_EQ(std::fmod(s.m_time, 250.0f), 0.0f);
        EXPECT_GE(s.m_cycleCount, lastCycles);
        if (s.m_cycleCount == lastCycles) {
            EXPECT_GE(s.m_time, lastTime);
        }
        lastTime = s.m_time;
        lastCycles = s.m_cycleCount;
        if (n == 100)
            m->AddScheduleRow(48.0f, 1.0f, 2.0f); // a load while running
    }
    m->RequestStop();
    worker.join();
    EXPECT_EQ(m->ScheduleTimes().size(), 5u);
}

TEST(Convergence, InitializeAfterConvergenceAppliesNoSentinelValue) {
    auto m = MakeInitializedModel();
    AddRows(*m, {{0.0f, 1.0e6f, -5.0f}, {2.0f, 999.0f, 999.0f}}); // converges in a few thousand steps
    m->Start();
    for (int n = 0; n < 100000 && m->IsRunning(); ++n)
        m->Step();
    ASSERT_EQ(m->State().m_stopReason, CStopReason::Converged);
    ASSERT_EQ(m->State().m_extTemp, 999.0f);

    m->Initialize();
    EXPECT_EQ(m->State().m_T[10][99], 10.0f);
    EXPECT_EQ(m->State().m_T[120][99], 10.0f);
    EXPECT_EQ(m->State().m_power, 0.0f);
    m->Start();
    for (int n = 0; n < 60 && m->IsRunning(); ++n) {
        m->Step();
        float lo, hi;
        m->FieldRange(&lo, &hi);
        ASSERT_LT(hi, 100.0f) << "step " << n; // neither 999 °C outdoors nor 999 W at the source
    }
}
