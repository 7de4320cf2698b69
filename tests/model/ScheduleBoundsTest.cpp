// Rows at the schedule's bounds: what the reader lets through, the model must carry.
#include "ModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

bool FieldAndEnergiesFinite(const CSoilModel& m) {
    for (int i = 0; i < kColumns; ++i)
        for (int k = 0; k < kRows; ++k)
            if (!std::isfinite(m.CellAt(i, k)))
                return false;
    return std::isfinite(m.State().m_floorHeat) && std::isfinite(m.State().m_exchangerHeat) &&
           std::isfinite(m.State().m_prevCycleFloorHeat) && std::isfinite(m.FloorHeatFlux());
}

TEST(ScheduleBounds, ExtremeRowsKeepEveryValueFinite) {
    const float p = kMaxSchedulePower, hot = kMaxExteriorTemperature, cold = kMinExteriorTemperature;
    const std::vector<ScheduleRow> schedules[] = {
        {{0.0f, p, hot}, {1.0f, 999.0f, 999.0f}},
        {{0.0f, -p, cold}, {1.0f, 999.0f, 999.0f}},
        // Every quarter of an hour the opposite extreme.
        {{0.0f, p, cold}, {0.25f, -p, hot}, {0.5f, p, hot}, {0.75f, -p, cold}, {1.0f, 999.0f, 999.0f}},
    };
    for (const auto& rows : schedules) {
        auto m = MakeInitializedModel();
        AddRows(*m, rows);
        m->Start();
        for (int n = 0; n < 200 && m->IsRunning(); ++n)
            m->Step();
        EXPECT_GE(m->State().m_cycleCount, 10);
        EXPECT_TRUE(FieldAndEnergiesFinite(*m)) << "first row " << rows[0].power << " W, " << rows[0].extTemp;
    }
}

// At the largest hour a row may name, a step still moves the float clock on, so the row is
// reached; twice as far out (near 2^32 s) 250 s would be lost in the rounding.
TEST(ScheduleBounds, TheClockStillMovesAtTheLargestHour) {
    auto m = MakeInitializedModel();
    AddRows(*m, {{kMaxScheduleHour, 999.0f, 999.0f}});
    m->SetCycleUnderWay({.seconds = float(double(kMaxScheduleHour) * 3600.0) - 250.0f});
    const float start = m->State().m_time;
    m->Step();
    EXPECT_GT(m->State().m_time, start);
    m->Step();
    EXPECT_EQ(m->State().m_cycleCount, 1) << "the end row at " << kMaxScheduleHour << " h was not reached";
}

} // namespace
