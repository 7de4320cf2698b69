// The model on a study other than the defaults: another grid, soil, walls, source, floor and
// threshold, each entering where the step uses it.
#include "ModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// 6 m x 4 m on 30 x 20 cells of 0.2 m; walls at columns 7 and 22 down to row 16; four source
// cells on row 17; a step of 600 s.
CSoilParameters SmallStudy() {
    CSoilParameters p;
    p.lengthX = 6.0f;
    p.lengthY = 4.0f;
    p.columns = 30;
    p.rows = 20;
    p.conductivity = 1.5f;
    p.density = 1800.0f;
    p.heatCapacity = 900.0f;
    p.sourceDepth = 0.6f;
    p.sourcePoints = 4;
    p.wallX1 = 1.5f;
    p.wallX2 = 4.5f;
    p.wallDepth = 0.8f;
    p.wallH = 0.2f;
    p.floorH = 2.0f;
    p.roomTemperature = 19.0f;
    p.groundTemperature = 12.0f;
    p.timeStep = 600.0f;
    p.convergence = 0.002f;
    return p;
}

// An odd grid, 37 x 23, with five source cells and the walls elsewhere.
CSoilParameters OddStudy() {
    CSoilParameters p;
    p.lengthX = 7.4f;
    p.lengthY = 4.6f;
    p.columns = 37;
    p.rows = 23;
    p.conductivity = 0.8f;
    p.density = 1600.0f;
    p.heatCapacity = 1000.0f;
    p.sourceDepth = 1.0f;
    p.sourcePoints = 4; // five would fall in cells two columns apart
    p.wallX1 = 2.0f;
    p.wallX2 = 5.3f;
    p.wallDepth = 1.2f;
    p.timeStep = 900.0f;
    return p;
}

// A winter day scaled to the small section: 600 W but from 6 h to 18 h.
const std::vector<ScheduleRow> kSmallDay = {
    {0.0f, 600.0f, -5.0f}, {6.0f, 0.0f, -2.5f}, {18.0f, 600.0f, -5.0f}, {24.0f, 999.0f, 999.0f}};

} // namespace

TEST(Study, ParametersThatFailTheChecksAreRefused) {
    CSoilModel m;
    CSoilParameters p = SmallStudy();
    p.sourceDepth = 0.0f;
    EXPECT_FALSE(m.SetParameters(p));
    EXPECT_EQ(m.Parameters(), CSoilParameters{});
    EXPECT_TRUE(m.SetParameters(SmallStudy()));
    EXPECT_EQ(m.Parameters(), SmallStudy());
}

TEST(Study, InitializeSetsTheGridTheGroundAndTheRoom) {
    auto m = MakeInitializedModel(SmallStudy());
    int columns = 0, rows = 0;
    float lengthX = 0.0f, lengthY = 0.0f;
    m->GetGeometry(&columns, &rows, &lengthX, &lengthY);
    EXPECT_EQ(columns, 30);
    EXPECT_EQ(rows, 20);
    EXPECT_EQ(lengthX, 6.0f);
    EXPECT_EQ(lengthY, 4.0f);
    EXPECT_EQ(m->State().m_floorFirstColumn, 7);
    EXPECT_EQ(m->State().m_floorLastColumn, 22);
    EXPECT_EQ(m->State().m_dx, 0.2f);
    EXPECT_EQ(m->State().m_dy, 0.2f);
    EXPECT_EQ(m->State().m_dt, 600.0f);

    struct Cell {
        int i, k;
        float value;
    };
    // The surface row holds the room's 19 on the floor, m_extTemp (10) outdoors; 12 elsewhere.
    const Cell cells[] = {{0, 0, 12.0f},   {15, 10, 12.0f}, {29, 18, 12.0f}, {15, 18, 12.0f},
                          {0, 19, 10.0f},  {6, 19, 10.0f},  {7, 19, 19.0f},  {21, 19, 19.0f},
                          {22, 19, 10.0f}, {29, 19, 10.0f}, {29, 0, 12.0f}};
    for (const Cell& c : cells)
        EXPECT_EQ(m->State().m_T[c.i][c.k], c.value) << "cell " << c.i << "," << c.k;
}

// Without schedule rows a step stops after the floor and the walls, which shows them alone.
TEST(Study, FloorAndWallsUseTheStudysCoefficientsAndDepth) {
    auto m = MakeInitializedModel(SmallStudy());
    FillField(*m, 12.0f);
    for (int k = 0; k < 20; ++k)
        m->SetCell(5, k, 19.0f); // beyond the first wall's opposite face
    m->Start();
    m->Step();
    ASSERT_EQ(m->State().m_stopReason, CStopReason::NoSentinel);
    // (λ·12 + h·dx·19) / (λ + h·dx) with λ 1.5, dx 0.2: h 2 on the floor, 0.2 on the walls.
    EXPECT_NEAR(m->State().m_T[10][19], 13.473684f, 2e-6);
    EXPECT_NEAR(m->State().m_T[7][16], 12.181818f, 2e-6); // the wall's foot: row 16, not the source's 17
    EXPECT_EQ(m->State().m_T[7][15], 12.0f);
}

TEST(Study, SourceSharesThePowerBetweenItsCells) {
    auto m = MakeInitializedModel(SmallStudy());
    FillField(*m, 12.0f);
    // A row before the cycle's start is taken at the first step: 1000 W from that step on, and
    // the outdoor air of the start.
    AddRows(*m, {{-1.0f, 1000.0f, 10.0f}, {24.0f, 999.0f, 999.0f}});
    m->Start();
    m->Step();
    // 250 W a cell: (250 + λ·(4·12)) / (4λ) = 53.67 °C, then a step of conduction takes 2.3 °C.
    for (int i = 1; i < 29; ++i) {
        const bool source = i == 10 || i == 13 || i == 16 || i == 19;
        if (source)
            EXPECT_NEAR(m->State().m_T[i][17], 51.35f, 0.01f) << "column " << i;
        else
            EXPECT_LT(m->State().m_T[i][17], 13.0f) << "column " << i;
    }
    EXPECT_EQ(m->State().m_exchangerHeat, 600000.0f);
}

TEST(Study, DiagnosticsTakeTheirBoundsFromTheGrid) {
    auto m = MakeInitializedModel(SmallStudy());
    FillField(*m, 12.0f);
    for (int i = 0; i < 30; ++i)
        m->SetCell(i, 19, 13.0f);
    float top, bottom, right, left;
    m->BoundaryFluxes(&top, &bottom, &right, &left);
    EXPECT_FLOAT_EQ(top, 28 * 1.5f); // 28 cells without the corners, λ·dx/dy = 1.5
    EXPECT_EQ(bottom, 0.0f);
    EXPECT_EQ(right, 0.0f);
    EXPECT_EQ(left, 0.0f);
    EXPECT_FLOAT_EQ(float(m->FloorHeatFlux()), 16 * 1.5f); // columns 7…22

    m->SetCell(1, 0, 40.0f);
    m->SetCell(29, 1, -6.0f);
    float meanBottom, meanRight, meanLeft;
    m->BoundaryMeans(&meanBottom, &meanRight, &meanLeft);
    EXPECT_FLOAT_EQ(meanBottom, 13.0f); // (27·12 + 40) / 28
    EXPECT_FLOAT_EQ(meanRight, 11.0f);  // (17·12 - 6) / 18
    EXPECT_FLOAT_EQ(meanLeft, 12.0f);

    m->SetCell(14, 19, 21.5f);
    m->SetCell(14, 16, 33.0f);
    EXPECT_EQ(m->ProbeTemperature(3.0f, 0.0f), 21.5f);
    EXPECT_EQ(m->ProbeTemperature(3.0f, 0.6f), 33.0f);

    float lo, hi;
    m->FieldRange(&lo, &hi);
    EXPECT_EQ(lo, -6.0f);
    EXPECT_EQ(hi, 40.0f);
}

// Another soil, another grid and moved walls still reach a repeating cycle, and the cycle ends
// record the last two cycles' energies.
TEST(Study, RunOfAnotherSoilGridAndWallsConverges) {
    auto m = MakeInitializedModel(SmallStudy());
    CRecordingPrompts prompts;
    m->SetPrompts(&prompts);
    AddRows(*m, kSmallDay);
    m->Start();
    long steps = 0;
    while (m->IsRunning() && steps < 100000) {
        m->Step();
        ++steps;
    }
    ASSERT_EQ(m->State().m_stopReason, CStopReason::Converged);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Convergé"});
    EXPECT_LT(m->State().m_prevCycleFloorHeat, 0.0f);
    const double change = std::fabs((double(m->State().m_prevCycleFloorHeat) - m->State().m_floorHeat) / m->State().m_floorHeat);
    EXPECT_LT(change, double(0.002f));
    EXPECT_GE(change, double(0.001f)) << "the default threshold would have stopped as well";
    EXPECT_EQ(m->State().m_completedCycles, 2);
    EXPECT_EQ(m->State().m_lastCycles[0].floorHeat, m->State().m_floorHeat);
    EXPECT_EQ(m->State().m_lastCycles[1].floorHeat, m->State().m_prevCycleFloorHeat);
    // 600 W for 12 h of the day, 999 W in the restart step.
    EXPECT_NEAR(m->State().m_lastCycles[0].sourceEnergy, 600.0 * 12 * 3600 + 999.0 * 600, 600.0 * 600);
    std::printf("converged after %d cycles, %ld steps\n", m->State().m_cycleCount, steps);
}

// Whole runs of a study through Step on every instruction set and thread count, with and
// without the division-free form, against the literal form: the same bits.
TEST(Study, WholeRunsMatchTheLiteralForm) {
    struct Case {
        const char* name;
        CSoilParameters parameters;
        long steps; // past two cycle ends: 144 steps a cycle at 600 s, 96 at 900 s
    };
    const Case cases[] = {{"30 x 20", SmallStudy(), 300}, {"37 x 23", OddStudy(), 300}};
    const auto run = [](const Case& c, CKernelPath path, int threads, bool divisionFree) {
        auto m = std::make_unique<CSoilModel>();
        m->Kernel().SetPath(path);
        m->Kernel().SetThreads(threads);
        m->Kernel().SetDivisionFree(divisionFree);
        EXPECT_TRUE(m->SetParameters(c.parameters));
        AddRows(*m, kSmallDay);
        m->Initialize();
        m->Start();
        for (long n = 0; m->IsRunning() && n < c.steps; ++n)
            m->Step();
        return m;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reference = run(c, CKernelPath::Reference, 1, false);
        ASSERT_GE(reference->State().m_cycleCount, 2);
        for (CKernelPath path : {CKernelPath::Portable, CKernelPath::Sse2, CKernelPath::Avx2, CKernelPath::Avx512}) {
            if (!CInteriorKernel::Supports(path))
                continue;
            for (int threads : {1, 2})
                for (bool divisionFree : {true, false}) {
                    const auto m = run(c, path, threads, divisionFree);
                    const std::string name = std::string(CInteriorKernel::PathName(path)) + ", " +
                                             std::to_string(threads) + (divisionFree ? " threads, division-free" : " threads");
                    EXPECT_TRUE(m->State().m_T.SameBits(reference->State().m_T)) << name;
                    EXPECT_EQ(std::memcmp(&m->State().m_floorHeat, &reference->State().m_floorHeat, sizeof(float)), 0) << name;
                    EXPECT_EQ(std::memcmp(&m->State().m_prevCycleFloorHeat, &reference->State().m_prevCycleFloorHeat, sizeof(float)), 0)
                        << name;
                    EXPECT_EQ(m->State().m_cycleCount, reference->State().m_cycleCount) << name;
                    EXPECT_EQ(m->State().m_time, reference->State().m_time) << name;
                }
        }
    }
}
