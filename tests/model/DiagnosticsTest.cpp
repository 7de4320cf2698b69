/*
 * Writes chosen temperatures into single cells, or energies and a time into single fields, then
 * checks the read-out methods against values worked out by hand; no time step runs in between. The
 * first index goes from the left column 0 to the right column 149, the second from the bottom row
 * 0 up to the surface row 99. Every test builds its own state, so what one writes never reaches
 * another.
 */
#include "ModelFixture.h"

#include <gtest/gtest.h>

TEST(Diagnostics, UniformField) {
    auto m = MakeInitializedState();
    FillField(*m, 17.25f);
    float top, bottom, right, left;
    m->BoundaryFluxes(&top, &bottom, &right, &left);
    // Exact zero is required: each side's flux is built from differences between equal cells, so
    // nothing is left to round.
    EXPECT_EQ(top, 0.0f);
    EXPECT_EQ(bottom, 0.0f);
    EXPECT_EQ(right, 0.0f);
    EXPECT_EQ(left, 0.0f);
    float meanBottom, meanRight, meanLeft;
    m->BoundaryMeans(&meanBottom, &meanRight, &meanLeft);
    EXPECT_FLOAT_EQ(meanBottom, 17.25f);
    EXPECT_FLOAT_EQ(meanRight, 17.25f);
    EXPECT_FLOAT_EQ(meanLeft, 17.25f);
    float lo, hi;
    EXPECT_EQ(m->FloorSurfaceStats(&lo, &hi), 17.25);
    EXPECT_EQ(lo, 17.25f);
    EXPECT_EQ(hi, 17.25f);
}

TEST(Diagnostics, WarmSurfaceRowGivesOnlyATopFlux) {
    auto m = MakeInitializedState();
    FillField(*m, 14.0f);
    for (int i = 0; i < kColumns; ++i)
        m->m_T[i][99] = 15.0f;
    float top, bottom, right, left;
    m->BoundaryFluxes(&top, &bottom, &right, &left);
    // Columns 1 to 148 each add 0.352 for their 1 °C step down to row 98.
    EXPECT_FLOAT_EQ(top, 148 * 0.352f);
    EXPECT_EQ(bottom, 0.0f);
    EXPECT_EQ(right, 0.0f);
    EXPECT_EQ(left, 0.0f);
    EXPECT_FLOAT_EQ(float(m->FloorHeatFlux()), 58 * 0.352f); // columns 46…103, positive downward

    // The corners take part in no side.
    m->m_T[0][99] = 90.0f;
    // The two surface corners do not cancel: counted in, they would add (90 - 14) + (-90 - 14) =
    // -28 °C of difference to the top.
    m->m_T[149][99] = -90.0f;
    m->m_T[0][0] = 50.0f;
    m->m_T[149][0] = 50.0f;
    float top2, bottom2, right2, left2;
    m->BoundaryFluxes(&top2, &bottom2, &right2, &left2);
    EXPECT_EQ(top2, top);
    EXPECT_EQ(bottom2, 0.0f);
    EXPECT_EQ(right2, 0.0f);
    EXPECT_EQ(left2, 0.0f);
    float meanBottom, meanRight, meanLeft;
    m->BoundaryMeans(&meanBottom, &meanRight, &meanLeft);
    EXPECT_FLOAT_EQ(meanBottom, 14.0f);
    EXPECT_FLOAT_EQ(meanRight, 14.0f);
    EXPECT_FLOAT_EQ(meanLeft, 14.0f);
}

TEST(Diagnostics, FluxSignsFollowTheBoundaryCell) {
    auto m = MakeInitializedState();
    FillField(*m, 14.0f);
    // One cell is changed per side, so each flux below is that cell's difference alone: +1 °C
    // gives 0.352 through the bottom, -1 °C and +2 °C give -0.309375 and 0.61875 through the
    // sides.
    m->m_T[20][0] = 15.0f;  // bottom warmer than its inner neighbour: heat enters
    m->m_T[0][20] = 13.0f;  // left colder: heat leaves
    m->m_T[149][20] = 16.0f;
    float top, bottom, right, left;
    m->BoundaryFluxes(&top, &bottom, &right, &left);
    EXPECT_FLOAT_EQ(bottom, 0.352f);
    EXPECT_FLOAT_EQ(left, -0.309375f);
    EXPECT_FLOAT_EQ(right, 2 * 0.309375f);
}

TEST(Diagnostics, FloorStatsLeaveOutTheSpanEnds) {
    auto m = MakeInitializedState();
    for (int i = 46; i <= 103; ++i)
        m->m_T[i][99] = 20.0f;
    // The two end values average 20 themselves, so the mean would stay 20 with them included; it
    // is lo and hi that show columns 46 and 103 are skipped.
    m->m_T[46][99] = 80.0f;
    m->m_T[103][99] = -40.0f;
    float lo, hi;
    EXPECT_EQ(m->FloorSurfaceStats(&lo, &hi), 20.0);
    EXPECT_EQ(lo, 20.0f);
    EXPECT_EQ(hi, 20.0f);
}

// The search for the minimum starts at 999 and that for the maximum at -999, so a floor entirely
// beyond one of these keeps the starting value: at 1500 °C the minimum stays 999.
TEST(Diagnostics, FloorExtremesStartAtNineNineNine) {
    struct Case {
        float value, expectedMin, expectedMax;
    };
    for (const Case c : {Case{1500.0f, 999.0f, 1500.0f}, Case{-1500.0f, -1500.0f, -999.0f},
                         Case{3.0f, 3.0f, 3.0f}}) {
        auto m = MakeInitializedState();
        for (int i = 46; i <= 103; ++i)
            m->m_T[i][99] = c.value;
        float lo, hi;
        m->FloorSurfaceStats(&lo, &hi);
        EXPECT_EQ(lo, c.expectedMin) << c.value;
        EXPECT_EQ(hi, c.expectedMax) << c.value;
    }
}

TEST(Diagnostics, ProbesReadColumnSeventyFour) {
    auto m = MakeInitializedState();
    m->m_T[74][99] = 21.5f;
    // Ten rows of 0.1 m below the surface row: 99 - 10 = 89.
    m->m_T[74][89] = 33.0f;
    EXPECT_EQ(m->ProbeTemperature(8.0f, 0.0f), 21.5f);
    EXPECT_EQ(m->ProbeTemperature(8.0f, 1.0f), 33.0f);
    // Half the width falls between columns 74 and 75 of the 150; the probe takes the left one.
    EXPECT_EQ(m->ProbeTemperature(m->m_lengthX * 0.5f, m->m_sourceDepth), m->CellAt(74, 89));
}

TEST(Diagnostics, TimeAndEnergies) {
    auto m = MakeInitializedState();
    EXPECT_EQ(m->TimeHours(), 0.0);
    struct Case {
        float seconds;
        const char* printed;
    };
    // The hours carry the float factor slightly above 1/3600, kept in double: 90000 s gives about
    // 25.0000006, printed as 25.000001. A factor exact in double would print 25.000000 and break
    // the expected text.
    for (const Case c : {Case{3750.0f, "1.041667"}, Case{90000.0f, "25.000001"}, Case{97250.0f, "27.013890"}}) {
        m->m_time = c.seconds;
        char text[32];
        std::snprintf(text, sizeof text, "%f", m->TimeHours());
        EXPECT_STREQ(text, c.printed);
    }
    // Joules in, kilowatt-hours out, at 3.6 million to one; the sign is kept.
    m->m_floorHeat = 3600000.0f;
    m->m_exchangerHeat = -7200000.0f;
    float floorKwh, sourceKwh;
    m->CumulativeEnergies(&floorKwh, &sourceKwh);
    EXPECT_EQ(floorKwh, 1.0f);
    EXPECT_EQ(sourceKwh, -2.0f);
}

TEST(Diagnostics, GeometryAndFieldRange) {
    auto m = MakeInitializedState();
    m->m_lengthX = 3.0f;
    int nx, ny;
    float lx, ly;
    m->GetGeometry(&nx, &ny, &lx, &ly);
    EXPECT_EQ(nx, 150);
    EXPECT_EQ(ny, 100);
    EXPECT_EQ(lx, 3.0f);
    EXPECT_EQ(ly, 10.0f);
    // The extremes sit in two cells away from every side, so a search of the boundary alone would
    // miss them.
    m->m_T[3][4] = -8.0f;
    m->m_T[140][2] = 44.0f;
    float lo, hi;
    m->FieldRange(&lo, &hi);
    EXPECT_EQ(lo, -8.0f);
    EXPECT_EQ(hi, 44.0f);
}

// Each side's mean reads the side itself, not the column or row inside it: the sides here are
// ramps, everything inside them 14 °C. Means of 1…98 and 1…148, exact in float.
TEST(Diagnostics, SideMeansOfRampsReadTheSideCells) {
    auto m = MakeInitializedState();
    FillField(*m, 14.0f);
    for (int k = 1; k < 99; ++k) {
        m->m_T[149][k] = float(k);
        // The opposite sign tells left from right if the two were swapped.
        m->m_T[0][k] = -float(k);
    }
    for (int i = 1; i < 149; ++i)
        m->m_T[i][0] = float(i);
    // The corners belong to no side.
    m->m_T[0][0] = m->m_T[149][0] = m->m_T[0][99] = m->m_T[149][99] = 1000.0f;
    float meanBottom, meanRight, meanLeft;
    m->BoundaryMeans(&meanBottom, &meanRight, &meanLeft);
    // 1 to 148 sum to 11026, and 11026 / 148 = 74.5; with both corners it would be 13026 / 150 =
    // 86.84.
    EXPECT_FLOAT_EQ(meanBottom, 74.5f);
    EXPECT_FLOAT_EQ(meanRight, 49.5f);
    EXPECT_FLOAT_EQ(meanLeft, -49.5f);
}
