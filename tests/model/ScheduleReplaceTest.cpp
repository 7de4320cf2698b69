// A new schedule replaces the old one at a cycle start, never in the middle of a cycle.
#include "ModelFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

const std::vector<CScheduleRow> kNewRows = {{0.0f, 500.0f, 3.0f}, {2.0f, 999.0f, 999.0f}};

std::vector<float> Powers(const CSoilModel& m) { return m.SchedulePowers(); }

// Steps until a cycle end restarts the schedule; false when none comes within `limit` steps.
bool StepThroughCycleEnd(CSoilModel& m, int limit = 2000) {
    const int cycles = m.State().m_cycleCount;
    for (int n = 0; n < limit; ++n) {
        m.Step();
        if (m.State().m_cycleCount > cycles)
            return true;
    }
    return false;
}

TEST(ScheduleReplace, BeforeTheFirstStepTakesEffectAtOnce) {
    auto m = MakeInitializedModel();
    AddRows(*m, kWinterWeek);
    m->ReplaceSchedule(kNewRows);
    EXPECT_EQ(Powers(*m), (std::vector<float>{500.0f, 999.0f}));
    EXPECT_EQ(m->State().m_schedIndex, 0);
}

TEST(ScheduleReplace, DuringACycleWaitsForItsEnd) {
    auto m = MakeInitializedModel();
    AddRows(*m, kWinterWeek);
    for (int n = 0; n < 100; ++n) // into hour 6, past the first two rows
        m->Step();
    ASSERT_EQ(m->State().m_schedIndex, 2);
    m->ReplaceSchedule(kNewRows);
    EXPECT_EQ(m->ScheduleTimes().size(), 4u);
    EXPECT_EQ(m->State().m_schedIndex, 2);

    // The rest of the cycle follows the old rows: 2000 W again from hour 18.
    for (int n = 0; n < 200; ++n)
        m->Step();
    EXPECT_EQ(m->State().m_power, 2000.0f);
    EXPECT_EQ(m->ScheduleTimes().size(), 4u);

    ASSERT_TRUE(StepThroughCycleEnd(*m));
    EXPECT_EQ(Powers(*m), (std::vector<float>{500.0f, 999.0f}));
    EXPECT_EQ(m->State().m_schedIndex, 0);
    m->Step();
    EXPECT_EQ(m->State().m_power, 500.0f);
    EXPECT_EQ(m->State().m_extTemp, 3.0f);
    // The new cycle is two hours long.
    const int before = m->State().m_cycleCount;
    ASSERT_TRUE(StepThroughCycleEnd(*m, 40));
    EXPECT_EQ(m->State().m_cycleCount, before + 1);
}

// After "Convergé" the next cycle end restarts with the new rows instead of converging again.
TEST(ScheduleReplace, AfterConvergenceTheNextRunFollowsTheNewRows) {
    auto m = MakeInitializedModel();
    AddRows(*m, {{0.0f, 1.0e6f, -5.0f}, {2.0f, 999.0f, 999.0f}});
    m->Start();
    for (int n = 0; n < 100000 && m->IsRunning(); ++n)
        m->Step();
    ASSERT_EQ(m->State().m_stopReason, CStopReason::Converged);

    m->ReplaceSchedule({{0.0f, 700.0f, 1.0f}, {3.0f, 999.0f, 999.0f}});
    EXPECT_EQ(m->ScheduleTimes().size(), 2u);
    EXPECT_EQ(m->SchedulePowers()[0], 1.0e6f);
    m->Start();
    m->Step();
    EXPECT_TRUE(m->IsRunning());
    EXPECT_NE(m->State().m_stopReason, CStopReason::Converged);
    EXPECT_EQ(Powers(*m), (std::vector<float>{700.0f, 999.0f}));
    m->Step();
    EXPECT_EQ(m->State().m_power, 700.0f);
}

TEST(ScheduleReplace, InitializeIsACycleStart) {
    auto m = MakeInitializedModel();
    AddRows(*m, kWinterWeek);
    for (int n = 0; n < 100; ++n)
        m->Step();
    m->ReplaceSchedule(kNewRows);
    ASSERT_EQ(m->ScheduleTimes().size(), 4u);
    m->Initialize();
    EXPECT_EQ(Powers(*m), (std::vector<float>{500.0f, 999.0f}));
    EXPECT_EQ(m->State().m_schedIndex, 0);
}

// Rows that can no longer end the cycle would keep the new ones waiting for ever.
TEST(ScheduleReplace, RowsWithoutAReachableEndAreReplacedAtOnce) {
    auto m = MakeInitializedModel();
    AddRows(*m, {{0.0f, 500.0f, 3.0f}});
    m->Start();
    for (int n = 0; n < 10 && m->IsRunning(); ++n)
        m->Step();
    ASSERT_EQ(m->State().m_stopReason, CStopReason::NoSentinel);
    m->ReplaceSchedule(kNewRows);
    EXPECT_EQ(Powers(*m), (std::vector<float>{500.0f, 999.0f}));
    EXPECT_TRUE(m->HasReachableSentinel());
}

// A load from another thread while the worker steps: the new rows arrive at a cycle end.
TEST(ScheduleReplace, WhileTheWorkerRuns) {
    auto m = MakeInitializedModel();
    AddRows(*m, {{0.0f, 100.0f, 1.0f}, {1.0f, 999.0f, 999.0f}});
    m->Start();
    std::thread worker(&CSoilModel::SolverThreadProc, m.get());
    for (bool started = false; !started;) {
        const auto lock = m->LockBetweenSteps();
        started = m->State().m_time != 0.0f;
    }
    m->ReplaceSchedule(kNewRows);
    for (;;) {
        const auto lock = m->LockBetweenSteps();
        if (m->SchedulePowers()[0] == 500.0f || !m->IsRunning())
            break;
    }
    m->RequestStop();
    worker.join();
    EXPECT_EQ(Powers(*m), (std::vector<float>{500.0f, 999.0f}));
}

} // namespace
