#include "ModelFixture.h"

#include "files/LoggedModel.h"
#include "model/Periodic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
// The example files' schedules and two of our own.
const std::vector<ScheduleRow> kMidSeason = {
    {0.0f, 1000.0f, 5.0f}, {8.0f, 0.0f, 12.5f}, {17.0f, 1000.0f, 6.0f}, {24.0f, 999.0f, 999.0f}};
const std::vector<ScheduleRow> kNightOnly = {
    {0.0f, 1500.0f, -3.0f}, {6.0f, 0.0f, 2.0f}, {22.0f, 1500.0f, -3.0f}, {24.0f, 999.0f, 999.0f}};
const std::vector<ScheduleRow> kConstant = {{0.0f, 1200.0f, 0.0f}, {24.0f, 999.0f, 999.0f}};
const std::vector<ScheduleRow> kQuarterHours = {{0.0f, 2000.0f, -1.0f},
                                                {0.25f, 0.0f, -1.5f},
                                                {0.5f, 2000.0f, -2.0f},
                                                {0.75f, 0.0f, -2.5f},
                                                {1.0f, 999.0f, 999.0f}};

// One kernel thread: these runs are long, and CTest runs them beside others.
std::unique_ptr<CSoilModel> MakeRunningModel(const std::vector<ScheduleRow>& rows, const CSoilParameters& parameters = {}) {
    auto m = MakeInitializedModel(parameters);
    m->Kernel().SetThreads(1);
    AddRows(*m, rows);
    m->Start();
    return m;
}

double MaxInteriorDifference(const CSoilState& a, const CSoilState& b) {
    double largest = 0.0;
    for (int i = 1; i < a.m_T.Columns() - 1; ++i)
        for (int k = 1; k < a.m_T.Rows() - 1; ++k)
            largest = std::fmax(largest, std::fabs(double(a.m_T[i][k]) - b.m_T[i][k]));
    return largest;
}

// Plain cycles of the model's own run until one leaves every cell as it found it. Returns the
// cycles run; the model is left just after the restart step of the last cycle end.
int CycleUntilTheFieldStandsStill(CSoilModel& m, int cap) {
    CSoilState last = m.Snapshot();
    for (int cycles = 1; cycles <= cap; ++cycles) {
        const int count = m.State().m_cycleCount;
        while (m.State().m_cycleCount == count && m.IsRunning())
            m.Step();
        const CSoilState now = m.Snapshot();
        if (MaxInteriorDifference(now, last) == 0.0)
            return cycles;
        last = now;
    }
    return -1;
}
} // namespace

// The periodic floor heat of the example, computed for the same equations in double precision
// by an independent vectorised copy of the model: -16.9065 kWh. "Convergé" stops at -14.538.
TEST(PeriodicSolve, ExampleReachesThePeriodicFloorHeat) {
    auto m = MakeRunningModel(kWinterWeek);
    const CPeriodicResult r = SolvePeriodic(*m);
    EXPECT_EQ(r.outcome, CPeriodicOutcome::Periodic);
    EXPECT_NEAR(JoulesToKwh(r.floorHeat), -16.9065, 16.9065 * 0.0005);
    EXPECT_LE(r.cycles, 15);
    EXPECT_EQ(r.steps, 346L * r.cycles);
    EXPECT_FALSE(m->IsRunning());
}

namespace {
struct CCycleCase {
    const char* name;
    const std::vector<ScheduleRow>* rows;
    float conductivityScale = 1.0f; // a soil that conducts and diffuses this many times faster
    float timeStep = 250.0f;
    int gridColumns = 0, gridRows = 0; // another grid over the same domain, when set
};
// A failure names the case rather than dumping its bytes.
void PrintTo(const CCycleCase& c, std::ostream* out) {
    *out << c.name;
}

class PeriodicCycle : public ::testing::TestWithParam<CCycleCase> {};
} // namespace

// The result is a cycle of the model: one more plain cycle changes the floor heat by less than
// the tolerance and no cell by 1e-3 K, and the model's own run, started from it, ends at once.
// One case per test, so that CTest spreads them over the cores.
TEST_P(PeriodicCycle, ResultIsACycleOfTheModel) {
    const CCycleCase& c = GetParam();
    CSoilParameters p;
    if (c.gridColumns > 0) {
        p.columns = c.gridColumns;
        p.rows = c.gridRows;
        p.wallDepth = p.sourceDepth = 1.2f; // a row of the coarser grid
        p.sourcePoints = 4;                 // cells three columns apart on 40 columns
    }
    p.conductivity = float(double(p.conductivity) * c.conductivityScale);
    p.timeStep = c.timeStep;
    ASSERT_TRUE(CheckParameters(p).empty());
    auto m = MakeRunningModel(*c.rows, p);
    ASSERT_EQ(m->State().m_T.Columns(), p.columns);
    CRecordingPrompts prompts;
    m->SetPrompts(&prompts);
    const CPeriodicResult r = SolvePeriodic(*m);
    ASSERT_EQ(r.outcome, CPeriodicOutcome::Periodic);
    EXPECT_LE(r.cycles, 20);
    EXPECT_LT(r.cycleChange, 1e-6);
    EXPECT_LT(r.maxCellChange, 1e-3);
    EXPECT_TRUE(prompts.messages.empty());
    ASSERT_LT(r.floorHeat, 0.0f); // each of these warms the room, so the model's rule applies
    EXPECT_EQ(m->State().m_floorHeat, r.floorHeat);
    EXPECT_EQ(m->State().m_exchangerHeat, r.sourceEnergy);

    const CSoilState periodic = m->Snapshot();
    m->Start();
    CPeriodicOptions once;
    once.maxCycles = 1;
    const CPeriodicResult more = SolvePeriodic(*m, once);
    EXPECT_EQ(more.outcome, CPeriodicOutcome::CycleCap);
    EXPECT_LT(std::fabs((double(more.floorHeat) - r.floorHeat) / r.floorHeat), 1e-6);
    EXPECT_LT(MaxInteriorDifference(m->State(), periodic), 1e-3);

    m->Start();
    const int cycles = m->State().m_cycleCount;
    m->Step();
    EXPECT_EQ(m->State().m_stopReason, CStopReason::Converged);
    EXPECT_EQ(m->State().m_cycleCount, cycles + 1);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Convergé"});
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, PeriodicCycle,
    ::testing::Values(CCycleCase{"hiver", &kWinterWeek}, CCycleCase{"mi_saison", &kMidSeason},
                      CCycleCase{"nuit", &kNightOnly}, CCycleCase{"constant", &kConstant},
                      CCycleCase{"quarts_d_heure", &kQuarterHours},
                      CCycleCase{"sol_conducteur", &kWinterWeek, 3.0f},
                      CCycleCase{"pas_de_600_s", &kWinterWeek, 1.0f, 600.0f},
                      CCycleCase{"grille_40_x_25", &kNightOnly, 1.0f, 2000.0f, 40, 25}),
    [](const ::testing::TestParamInfo<CCycleCase>& info) { return std::string(info.param.name); });

// A cycle of ten days at a forty times longer time step, whose floor heats the ground, so that
// the model's run never stops by itself: plain cycling stands still after a few hundred cycles.
// On this grid the float field stands still within about 1e-4 of the periodic floor heat.
TEST(PeriodicSolve, AgreesWithCyclingUntilTheFieldStandsStill) {
    const std::vector<ScheduleRow> rows = {
        {0.0f, 0.0f, -10.0f}, {100.0f, 0.0f, -15.0f}, {200.0f, 0.0f, -5.0f}, {240.0f, 999.0f, 999.0f}};
    CSoilParameters p;
    p.timeStep = 10000.0f;
    ASSERT_TRUE(CheckParameters(p).empty());
    auto brute = MakeRunningModel(rows, p);
    const int bruteCycles = CycleUntilTheFieldStandsStill(*brute, 2000);
    ASSERT_GT(bruteCycles, 0);

    auto m = MakeRunningModel(rows, p);
    const CPeriodicResult r = SolvePeriodic(*m);
    ASSERT_EQ(r.outcome, CPeriodicOutcome::Periodic);
    EXPECT_LT(r.cycles * 10, bruteCycles);
    EXPECT_NEAR(r.floorHeat, brute->State().m_prevCycleFloorHeat, 1e-4 * std::fabs(brute->State().m_prevCycleFloorHeat));
    // The same point of the cycle as the brute run: just after the restart step.
    m->Start();
    m->Step();
    EXPECT_LT(MaxInteriorDifference(m->State(), brute->State()), 1e-3);
}

TEST(PeriodicSolve, StopsAndSaysWhy) {
    struct Case {
        const char* name;
        std::vector<ScheduleRow> rows;
        bool running;
        int maxCycles;
        int stopAfterCycle; // the progress callback clears m_running after this cycle; 0: never
        CPeriodicOutcome outcome;
        int cycles;
    };
    const std::vector<ScheduleRow> noSentinel = {{0.0f, 500.0f, 3.0f}, {1.0f, 500.0f, 999.0f}};
    for (const Case& c : {Case{"cap", kWinterWeek, true, 3, 0, CPeriodicOutcome::CycleCap, 3},
                          Case{"not running", kWinterWeek, false, 200, 0, CPeriodicOutcome::Stopped, 0},
                          Case{"stopped", kWinterWeek, true, 200, 2, CPeriodicOutcome::Stopped, 2},
                          Case{"no sentinel", noSentinel, true, 200, 0, CPeriodicOutcome::NoSentinel, 0}}) {
        SCOPED_TRACE(c.name);
        auto m = MakeRunningModel(c.rows);
        if (!c.running)
            m->RequestStop();
        CPeriodicOptions options;
        options.maxCycles = c.maxCycles;
        int reported = 0;
        options.onCycle = [&](const CPeriodicProgress& p) {
            EXPECT_EQ(p.cycles, ++reported);
            if (p.cycles == c.stopAfterCycle)
                m->RequestStop();
        };
        const CPeriodicResult r = SolvePeriodic(*m, options);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.cycles, c.cycles);
        EXPECT_EQ(reported, c.cycles);
        EXPECT_FALSE(m->IsRunning());
    }
}

// The cycles on the way write no record; on request the final cycle is run again with its
// records, to the same bits.
TEST(PeriodicSolve, LogHoldsTheFinalCycleOnlyWhenAsked) {
    const std::string log =
        (std::filesystem::temp_directory_path() / ("tepidor-periodic-" + std::to_string(::getpid()) + ".log"))
            .string();
    const auto recordLines = [&] {
        std::ifstream in(log, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t titles = text.find("Date (heures)");
        int lines = 0;
        for (size_t n = text.find('\n', titles) + 1; n < text.size(); n = text.find('\n', n) + 1)
            ++lines;
        return lines;
    };
    CSoilState unlogged;
    for (const bool logFinal : {false, true}) {
        SCOPED_TRACE(logFinal);
        CLoggedModel m;
        m.Log().SetFile(log);
        m.Kernel().SetThreads(1);
        AddRows(m, kWinterWeek);
        m.Initialize();
        m.Start();
        CPeriodicOptions options;
        options.logFinalCycle = logFinal;
        const CPeriodicResult r = SolvePeriodic(m, options);
        ASSERT_EQ(r.outcome, CPeriodicOutcome::Periodic);
        EXPECT_EQ(recordLines(), logFinal ? 24 : 0);
        EXPECT_EQ(m.Log().LostRecords(), 0);
        if (!logFinal)
            unlogged = m.Snapshot();
        else
            EXPECT_EQ(MaxInteriorDifference(m.State(), unlogged), 0.0);
        EXPECT_EQ(m.Log().Path(), log);
    }
    std::filesystem::remove(log);
}

TEST(PeriodicSolve, SnapshotsWhileItRuns) {
    auto m = MakeRunningModel(kWinterWeek);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const CSoilState s = m->Snapshot();
            EXPECT_TRUE(std::isfinite(s.m_T[75][50]));
        }
    });
    CPeriodicOptions options;
    options.maxCycles = 3;
    const CPeriodicResult r = SolvePeriodic(*m, options);
    done = true;
    reader.join();
    EXPECT_EQ(r.cycles, 3);
}
