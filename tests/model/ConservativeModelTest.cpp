// The conservative scheme behind the model's interface: the worker loop, the periodic solve,
// the state the display and the outputs read, and the balance of every cycle.
#include "ModelFixture.h"

#include "model/ConservativeScheme.h"
#include "model/Periodic.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

CSoilParameters Conservative() {
    CSoilParameters p;
    p.scheme = int(CScheme::Conservative);
    p.timeStep = 900.0f;
    return p;
}

// The floor heat of a periodic cycle, from the steady field under the schedule's mean forcing on
// the same mesh.
double OracleFloorHeat(const CSoilParameters& p) {
    const CConservativeProblem problem = ConservativeProblemOf(p);
    CMeshAxis x, depth;
    EXPECT_TRUE(BuildConservativeMesh(problem, MeshOptionsOf(p), x, depth));
    CConservativeScheme scheme;
    EXPECT_TRUE(scheme.Build(problem, x, depth, p.timeStep));
    CConservativeClock clock;
    std::vector<float> hours, power, ext;
    for (const ScheduleRow& r : kWinterWeek)
        hours.push_back(r.hour), power.push_back(r.power), ext.push_back(r.extTemp);
    EXPECT_TRUE(clock.Plan(hours, power, ext, p.timeStep));
    return PeriodicFloorHeat(scheme, clock);
}

void ExpectBalanceCloses(const CEnergyBalance& b) {
    EXPECT_GT(b.sourceKwh, 0.0);
    EXPECT_EQ(b.wallsKwh, 0.0);
    EXPECT_LT(std::fabs(b.residualKwh), 1e-9 * b.sourceKwh) << b.residualKwh;
}

TEST(ConservativeModel, WorkerCyclesCloseTheirBalanceAndFillTheState) {
    auto model = MakeInitializedModel(Conservative());
    ASSERT_TRUE(model->RunsConservative());
    AddRows(*model, kWinterWeek);
    model->Start();
    const CWorkerRun run = model->RunWorker({-1, 2});
    EXPECT_EQ(run.end, CRunEnd::MaxCycles);
    EXPECT_EQ(model->State().m_cycleCount, 2);
    ASSERT_EQ(model->State().m_completedCycles, 2);
    // A cycle is the end row's 24 h: twelve of them at 2000 W.
    EXPECT_NEAR(JoulesToKwh(model->State().m_lastCycles[0].sourceEnergy), 24.0, 1e-5);
    ExpectBalanceCloses(model->State().m_lastCycleBalance);
    EXPECT_NEAR(model->State().m_lastCycleBalance.floorKwh, JoulesToKwh(model->State().m_lastCycles[0].floorHeat), 1e-5);
    // The display field keeps the grid's size and shows the ground's range.
    EXPECT_EQ(model->State().m_T.Columns(), 150);
    EXPECT_EQ(model->State().m_T.Rows(), 100);
    float lo, hi;
    model->FieldRange(&lo, &hi);
    EXPECT_GT(lo, -6.0f);
    EXPECT_GT(hi, 20.0f);
    std::vector<double> t, x, depth;
    ASSERT_TRUE(model->ConservativeField(t, x, depth));
    EXPECT_EQ(t.size(), x.size() * depth.size());
    EXPECT_GT(x.front(), 0.0);
    EXPECT_LT(x.back(), 16.0);
    EXPECT_LT(depth.front(), depth.back());
}

TEST(ConservativeModel, PeriodicSolveGivesTheMeanForcingFloorHeatAndThenConverges) {
    const CSoilParameters p = Conservative();
    auto model = MakeInitializedModel(p);
    AddRows(*model, kWinterWeek);
    model->Start();
    const CPeriodicResult result = SolvePeriodic(*model);
    ASSERT_EQ(result.outcome, CPeriodicOutcome::Periodic);
    EXPECT_LT(result.cycles, 12);
    const double oracle = OracleFloorHeat(p);
    EXPECT_NEAR(result.floorHeat, oracle, 1e-5 * std::fabs(oracle));
    EXPECT_NEAR(model->State().m_floorHeat, oracle, 1e-5 * std::fabs(oracle));
    ExpectBalanceCloses(model->State().m_lastCycleBalance);
    ExpectBalanceCloses(result.balance);
    EXPECT_NEAR(result.balance.floorKwh, oracle / 3.6e6, 1e-5 * std::fabs(oracle / 3.6e6));
    // Left just before the cycle's end: a run from here ends at once with "Convergé".
    CRecordingPrompts prompts;
    model->SetPrompts(&prompts);
    model->Start();
    const CWorkerRun run = model->RunWorker({5, -1});
    EXPECT_EQ(run.end, CRunEnd::Converged);
    EXPECT_EQ(run.steps, 1);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Convergé"});
}

TEST(ConservativeModel, ScheduleWithoutAnEndRowStops) {
    auto model = MakeInitializedModel(Conservative());
    AddRows(*model, {{0.0f, 2000.0f, -5.0f}, {6.0f, 0.0f, -2.5f}});
    model->Start();
    EXPECT_EQ(model->RunWorker({1000, -1}).end, CRunEnd::NoSentinel);
    model->Start();
    EXPECT_EQ(SolvePeriodic(*model).outcome, CPeriodicOutcome::NoSentinel);
}

TEST(ConservativeModel, OriginalSchemeHasNoConservativeField) {
    auto model = MakeInitializedModel();
    EXPECT_FALSE(model->RunsConservative());
    std::vector<double> t{1.0}, x, depth;
    EXPECT_FALSE(model->ConservativeField(t, x, depth));
    EXPECT_TRUE(t.empty());
}

} // namespace
