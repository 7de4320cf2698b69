#include "ModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// A fresh model's first cycle end compares with a floor heat of +1 J: it never converges, and
// the change it records is measured from 1 J.
TEST(ModelState, TheFirstCycleEndComparesWithOneJoule) {
    auto m = MakeInitializedModel();
    AddRows(*m, {{0.0f, 0.0f, 10.0f}, {0.5f, 999.0f, 999.0f}});
    m->Start();
    while (m->State().m_cycleCount == 0)
        m->Step();
    EXPECT_TRUE(m->IsRunning());
    const float floorHeat = m->State().m_lastCycles[0].floorHeat;
    ASSERT_GT(floorHeat, 1.0f); // the room at 20 °C warms the ground at 14 °C
    EXPECT_FLOAT_EQ(m->State().m_lastCycleChange, float(std::fabs((1.0 - floorHeat) / floorHeat)));
    EXPECT_EQ(m->State().m_prevCycleFloorHeat, floorHeat);
}

TEST(ModelState, InitializeSetsTheFieldAndItsEdges) {
    auto m = MakeInitializedModel();
    struct Cell {
        int i, k;
        float value;
    };
    const Cell cells[] = {{0, 0, 14.0f},    {46, 99, 20.0f},  {102, 99, 20.0f}, {45, 99, 10.0f},
                          {103, 99, 10.0f}, {0, 99, 10.0f},   {149, 99, 10.0f}, {75, 50, 14.0f},
                          {0, 50, 14.0f},   {149, 98, 14.0f}, {75, 98, 14.0f}};
    for (const auto& c : cells)
        EXPECT_EQ(m->State().m_T[c.i][c.k], c.value) << "cell " << c.i << "," << c.k;
    EXPECT_EQ(m->State().m_cycleCount, 0);
    EXPECT_EQ(m->State().m_time, 0.0f);
}

// The squares are the original program's literals, which the float products of the stored sizes
// are not: 0.1f squared in float is one unit above 0.01f.
TEST(ModelState, CellSquaresAreTheLiterals) {
    auto m = MakeInitializedModel();
    EXPECT_EQ(m->State().m_dx2, 0.011377778f);
    EXPECT_EQ(m->State().m_dy2, 0.01f);
    EXPECT_NE(m->State().m_dy * m->State().m_dy, 0.01f);
}

TEST(ModelState, SecondInitializeKeepsTheCycleBookkeeping) {
    auto m = MakeInitializedModel();
    AddRows(*m, {{0.0f, 1000.0f, 3.0f}, {1.0f, 999.0f, 999.0f}});
    for (int n = 0; n < 40; ++n)
        m->Step();
    ASSERT_GT(m->State().m_cycleCount, 0);
    const float previous = m->State().m_prevCycleFloorHeat;
    const int index = m->State().m_schedIndex;
    m->Initialize();
    EXPECT_EQ(m->State().m_cycleCount, 0);
    EXPECT_EQ(m->State().m_completedCycles, 0); // a new run records its own cycles
    EXPECT_EQ(m->State().m_time, 0.0f);
    EXPECT_EQ(m->State().m_prevCycleFloorHeat, previous);
    EXPECT_EQ(m->State().m_schedIndex, index);
    // The outdoor surface takes the last exterior temperature taken from the schedule.
    EXPECT_EQ(m->State().m_T[0][99], m->State().m_extTemp);
}

TEST(BoundaryTreatment, FloorCellAboveFourteen) {
    auto m = MakeInitializedModel();
    m->SetCell(60, 98, 14.0f);
    m->RelaxSurfaceRow(-1, 46, 103, 99, 1.0f, 20.0f, -1);
    EXPECT_EQ(m->State().m_T[60][99], 15.465649f);
}

TEST(BoundaryTreatment, WallFaceBetweenFourteenAndTwenty) {
    auto m = MakeInitializedModel();
    m->SetCell(47, 95, 14.0f); // inner neighbour of column 46
    m->SetCell(44, 95, 20.0f); // beyond the opposite face
    m->ApplyInsulationWall(5.0f, 1.0f, 0.1f);
    EXPECT_EQ(m->State().m_T[46][95], 14.187867f);
    // The other face reads column 44 as its inner neighbour and column 47 as outside.
    EXPECT_NE(m->State().m_T[45][95], 14.0f);
    EXPECT_EQ(m->State().m_T[46][89], 14.0f); // above the source depth only
}

TEST(BoundaryTreatment, PointSource) {
    struct Case {
        float power, expected;
    };
    for (const Case c : {Case{100.0f, 89.600075f}, Case{0.0f, 14.0f}}) {
        auto m = MakeInitializedModel();
        m->ApplyPointSource(8.0f, 1.0f, c.power);
        EXPECT_EQ(m->State().m_T[75][90], c.expected) << "power " << c.power;
    }
}

TEST(BoundaryTreatment, TenSourcePointsOfAScheduledThousandWatts) {
    auto m = MakeInitializedModel();
    AddRows(*m, {{0.0f, 1000.0f, 10.0f}, {24.0f, 999.0f, 999.0f}});
    m->Step(); // takes no row: 0 > 0 fails
    EXPECT_EQ(m->State().m_T[51][90], 14.0f);
    m->Step(); // takes row 0, whose power the source injects in the same step
    ASSERT_EQ(m->State().m_power, 1000.0f);
    const int columns[] = {51, 57, 62, 67, 72, 77, 82, 87, 92, 98};
    for (int i : columns)
        EXPECT_GT(m->State().m_T[i][90], 80.0f) << "column " << i;
    EXPECT_LT(m->State().m_T[52][90], 15.0f);
    EXPECT_LT(m->State().m_T[51][91], 15.0f);
}

TEST(InteriorUpdate, SingleWarmCell) {
    auto m = MakeInitializedModel();
    FillField(*m, 14.0f);
    m->SetCell(75, 50, 15.0f);
    m->InteriorUpdateReference();
    EXPECT_EQ(m->State().m_T[75][50], 14.975248f);
}

TEST(InteriorUpdate, UniformFieldUnchanged) {
    for (float value : {14.0f, -3.25f, 1234.5f, 0.0f}) {
        auto m = MakeInitializedModel();
        FillField(*m, value);
        const CSoilState before = m->Snapshot();
        m->InteriorUpdateReference();
        EXPECT_TRUE(before.m_T.SameBits(m->State().m_T)) << value;
    }
}

TEST(Step, OverlappingCellsTakeTheLastTreatment) {
    auto m = MakeInitializedModel();
    AddRows(*m, {{0.0f, 0.0f, -7.0f}, {24.0f, 999.0f, 999.0f}});
    m->Step(); // no row taken: the wall value stands at 45 and 103
    EXPECT_NE(m->State().m_T[45][99], m->State().m_extTemp);
    EXPECT_NE(m->State().m_T[103][99], m->State().m_extTemp);
    const float wall46 = m->State().m_T[46][99];
    EXPECT_NE(wall46, 15.465649f);  // the floor's value was overwritten by the wall
    m->Step(); // takes row 0: the outdoor surface is set after the walls
    EXPECT_EQ(m->State().m_T[45][99], -7.0f);
    EXPECT_EQ(m->State().m_T[103][99], -7.0f);
    EXPECT_NE(m->State().m_T[46][99], -7.0f);
    EXPECT_NE(m->State().m_T[102][99], -7.0f);
}

TEST(Step, BottomRowAndSideColumnsNeverChange) {
    auto m = MakeInitializedModel();
    AddRows(*m, kWinterWeek);
    for (int n = 0; n < 2 * 346; ++n)
        m->Step();
    for (int i = 0; i < kColumns; ++i)
        ASSERT_EQ(m->State().m_T[i][0], 14.0f) << i;
    for (int k = 0; k < kRows - 1; ++k) {
        ASSERT_EQ(m->State().m_T[0][k], 14.0f) << k;
        ASSERT_EQ(m->State().m_T[149][k], 14.0f) << k;
    }
}

// Points that fall in one cell give it their shares together: two points of a tenth each in one
// cell heat it as one point of a fifth does, not as the last point's tenth alone.
TEST(Step, SourcePointsInOneCellAddTheirShares) {
    // Walls 0.224 m apart (columns 46 and 48 of 0.107 m): two points at 5.030 m and 5.104 m,
    // both in column 47, as one point at 5.067 m is.
    const auto stepped = [](int points) {
        CSoilParameters p;
        p.wallX1 = 4.955f;
        p.wallX2 = 5.179f;
        p.sourcePoints = points;
        const auto refusals = CheckParameters(p);
        EXPECT_TRUE(refusals.empty()) << (refusals.empty() ? "" : refusals.front().message);
        auto m = MakeInitializedModel(p);
        m->Kernel().SetThreads(1);
        m->AddScheduleRow(-1.0f, 1000.0f, 10.0f); // taken at the first step
        m->AddScheduleRow(1e6f, 0.0f, 0.0f);
        m->Step();
        return m;
    };
    const auto two = stepped(2);
    ASSERT_EQ(two->State().m_power, 1000.0f);
    EXPECT_EQ(two->ColumnOf(SourcePointPosition(4.955f, 5.179f, two->State().m_sourceSpacing, 1)), 47);
    EXPECT_EQ(two->ColumnOf(SourcePointPosition(4.955f, 5.179f, two->State().m_sourceSpacing, 2)), 47);
    EXPECT_TRUE(two->State().m_T.SameBits(stepped(1)->State().m_T));
}
