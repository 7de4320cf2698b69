// The original scheme's energy balance: it closes on every cycle, of a run and of the periodic
// solve, and its terms have the signs and sizes that the physics of simple cases gives.
#include "model/Periodic.h"
#include "ModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

CSoilParameters With(std::initializer_list<std::pair<const char*, double>> values) {
    CSoilParameters p;
    for (const auto& [key, value] : values) {
        std::string error;
        EXPECT_TRUE(SetParameterValue(p, *FindParameterKey(key), value, &error)) << error;
    }
    EXPECT_TRUE(CheckParameters(p).empty());
    return p;
}

std::unique_ptr<CSoilModel> MakeRunningModel(const CSoilParameters& parameters, const std::vector<ScheduleRow>& rows) {
    auto m = MakeInitializedModel(parameters);
    m->Kernel().SetThreads(1);
    AddRows(*m, rows);
    m->Start();
    return m;
}

// The balances of the next `cycles` cycle ends of a model that never converges.
std::vector<CEnergyBalance> CycleBalances(CSoilModel& m, int cycles) {
    std::vector<CEnergyBalance> balances;
    while (int(balances.size()) < cycles) {
        const int count = m.State().m_cycleCount;
        m.HoldOffConvergence();
        while (m.State().m_cycleCount == count)
            m.Step();
        balances.push_back(m.State().m_lastCycleBalance);
    }
    return balances;
}

double SumOfMagnitudes(const CEnergyBalance& b) {
    double sum = 0.0;
    for (const CEnergyBalanceTerm& term : kEnergyBalanceTerms)
        if (term.value != &CEnergyBalance::residualKwh)
            sum += std::fabs(b.*term.value);
    return sum;
}

std::string Describe(const CEnergyBalance& b) {
    std::string text;
    for (const CEnergyBalanceTerm& term : kEnergyBalanceTerms)
        text += std::string(term.key) + "=" + std::to_string(b.*term.value) + " ";
    return text;
}

} // namespace

// What the ground stores is what the source, the walls and the sides gave it, to the float
// field's rounding; a cycle boundary that puts one step's wall resets in the wrong cycle, or a
// side left out, is far above that on the half-hour cycles, where the resets are most of the flow.
TEST(EnergyBalance, ClosesOnEveryCycle) {
    const struct {
        const char* name;
        CSoilParameters parameters;
        std::vector<ScheduleRow> schedule;
        int cycles;
        double tolerance; // of the sum of the terms' magnitudes
    } cases[] = {
        {"the example, default grid", {}, kWinterWeek, 3, 1e-4},
        {"half-hour cycles, warm room over cold ground",
         With({{"domain.columns", 40}, {"domain.rows", 30}, {"hypocaust.source_points", 3},
               {"ground.temperature", 0}, {"floor.room_temperature", 40}}),
         {{0.0f, 0.0f, 0.0f}, {0.5f, 999.0f, 999.0f}},
         6,
         1e-6},
        {"strong deep walls, hot outdoors",
         With({{"domain.columns", 60}, {"domain.rows", 24}, {"hypocaust.source_points", 4},
               {"hypocaust.source_depth", 1.5}, {"hypocaust.wall_h", 1.2}, {"hypocaust.wall_depth", 2.0}}),
         {{0.0f, 3000.0f, 35.0f}, {3.0f, 0.0f, 30.0f}, {6.0f, 999.0f, 999.0f}},
         4,
         1e-5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = MakeRunningModel(c.parameters, c.schedule);
        const std::vector<CEnergyBalance> balances = CycleBalances(*m, c.cycles);
        for (size_t n = 0; n < balances.size(); ++n) {
            const CEnergyBalance& b = balances[n];
            EXPECT_GT(SumOfMagnitudes(b), 0.0);
            EXPECT_LE(std::fabs(b.residualKwh), c.tolerance * SumOfMagnitudes(b))
                << "cycle " << n + 1 << ": " << Describe(b);
        }
    }
}

// One short first cycle (the surface starts at the 10 °C in force before the first row), where
// the heat has not reached what it cannot reach within the hour:
// the explicit step moves a disturbance one cell a step, far below a float's resolution by the
// time it has crossed the nine rows between the surface and the source. Sign +1, -1, or 0 for
// exactly zero; 2 for a term not judged.
TEST(EnergyBalance, TermsOfCasesToReasonAbout) {
    constexpr int kAny = 2;
    const struct {
        const char* name;
        CSoilParameters parameters;
        ScheduleRow row;
        // source, floor, outdoor, bottom, left, right, solar, geothermal, walls, storage
        int signs[10];
    } cases[] = {
        {"everything at one temperature, no source",
         With({{"ground.temperature", 10}, {"floor.room_temperature", 10}}),
         {0.0f, 0.0f, 10.0f},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"one source point, far from everything: what it gives, the ground stores",
         With({{"ground.temperature", 10}, {"floor.room_temperature", 10}, {"hypocaust.source_points", 1}}),
         {0.0f, 2000.0f, 10.0f},
         {+1, 0, 0, 0, 0, 0, 0, 0, 0, +1}},
        {"a warm room above cold ground",
         With({{"ground.temperature", 10}, {"floor.room_temperature", 30}}),
         {0.0f, 0.0f, 10.0f},
         {0, +1, kAny, 0, 0, 0, 0, 0, kAny, +1}},
        // The fixed sides at 10 °C warm the chilled ground beside them.
        {"a frost outdoors",
         With({{"ground.temperature", 10}, {"floor.room_temperature", 10}}),
         {0.0f, 0.0f, -10.0f},
         {0, kAny, -1, 0, +1, +1, 0, 0, kAny, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = MakeRunningModel(c.parameters, {c.row, {1.0f, 999.0f, 999.0f}});
        const CEnergyBalance b = CycleBalances(*m, 1)[0];
        for (int t = 0; t < 10; ++t) {
            const double value = b.*kEnergyBalanceTerms[t].value;
            SCOPED_TRACE(kEnergyBalanceTerms[t].key);
            if (c.signs[t] == 0) {
                EXPECT_EQ(value, 0.0) << Describe(b);
            } else if (c.signs[t] != kAny) {
                EXPECT_GT(value * c.signs[t], 0.0) << Describe(b);
            }
        }
        EXPECT_LE(std::fabs(b.residualKwh), 1e-5 * SumOfMagnitudes(b));
    }
}

// The example at its periodic state on the default grid. The ground stores nothing over the
// cycle, and the source cells' resets give exactly the schedule's energy; the sides then carry
// away 102.3 % of it, because the wall treatment creates 2.4 % (both measured independently),
// and the rest is what the float field cannot store (most cells change by less than half a unit
// in the last place each step). Each cycle of the solve closes, the shifts between them being no
// flow of heat; the step that would take the sentinel row again leaves the balance as it was.
TEST(EnergyBalance, PeriodicStateOfTheExample) {
    auto m = MakeRunningModel({}, kWinterWeek);
    CPeriodicOptions options;
    int cycles = 0;
    options.onCycle = [&](const CPeriodicProgress& p) {
        ++cycles;
        EXPECT_LE(std::fabs(p.balance.residualKwh), 2e-3 * p.balance.sourceKwh)
            << "cycle " << p.cycles << ": " << Describe(p.balance);
    };
    const CPeriodicResult result = SolvePeriodic(*m, options);
    ASSERT_EQ(result.outcome, CPeriodicOutcome::Periodic);
    EXPECT_GT(cycles, 2);
    const CEnergyBalance b = m->State().m_lastCycleBalance;
    EXPECT_EQ(b, result.balance);
    const double source = b.sourceKwh;
    EXPECT_NEAR(source, JoulesToKwh(result.sourceEnergy), 1e-4 * source);
    EXPECT_LE(std::fabs(b.storageChangeKwh), 1e-4 * source);
    const double sides = b.floorKwh + b.outdoorSurfaceKwh + b.bottomKwh + b.leftKwh + b.rightKwh;
    EXPECT_NEAR(-sides / source, 1.023, 0.0005) << Describe(b);
    EXPECT_NEAR(b.wallsKwh / source, 0.024, 0.0005);
    for (double flow : {b.floorKwh, b.outdoorSurfaceKwh, b.bottomKwh, b.leftKwh, b.rightKwh})
        EXPECT_LT(flow, 0.0);
    EXPECT_LT(std::fabs(b.residualKwh), 2e-3 * source);

    m->Start();
    m->Step();
    EXPECT_EQ(m->State().m_stopReason, CStopReason::Converged);
    EXPECT_EQ(m->State().m_lastCycleBalance, b);
}
