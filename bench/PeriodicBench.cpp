// The periodic solve of the example schedule, from a fresh initialisation to the periodic state:
// the probe of the step and its factorisation, then about ten cycles. Compare with
// BM_RunToConvergence, the whole run to "Convergé"; run both under taskset for one and two cores.
#include "model/Periodic.h"
#include "model/SoilModel.h"

#include <benchmark/benchmark.h>

namespace {
void BM_PeriodicSolve(benchmark::State& state) {
    CPeriodicResult result;
    for (auto _ : state) {
        CSoilModel model;
        model.m_logFile = "/nonexistent-directory/tepidor-bench.log"; // no log
        model.AddScheduleRow(0.0f, 2000.0f, -5.0f);
        model.AddScheduleRow(6.0f, 0.0f, -2.5f);
        model.AddScheduleRow(18.0f, 2000.0f, -5.0f);
        model.AddScheduleRow(24.0f, 999.0f, 999.0f);
        model.Initialize();
        model.m_running = true;
        result = SolvePeriodic(model);
        if (result.outcome != CPeriodicOutcome::Periodic)
            state.SkipWithError("the solve did not reach the periodic state");
    }
    state.counters["cycles"] = result.cycles;
    state.counters["steps"] = double(result.steps);
    state.counters["floor_heat_kwh"] = JoulesToKwh(result.floorHeat);
}
BENCHMARK(BM_PeriodicSolve)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
