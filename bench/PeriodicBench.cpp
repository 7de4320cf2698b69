// The periodic solve of the example schedule, from a fresh initialisation to the periodic state:
// the probe of the step and its factorisation, then about ten cycles. Compare with
// BM_RunToConvergence, the whole run to "Convergé"; run both under taskset for one and two cores.
#include "bench/ExampleSchedule.h"
#include "model/Periodic.h"
#include "files/LoggedModel.h"

#include <benchmark/benchmark.h>

namespace {
void BM_PeriodicSolve(benchmark::State& state) {
    CPeriodicResult result;
    for (auto _ : state) {
        CLoggedModel model;
        model.Log().SetFile("/nonexistent-directory/tepidor-bench.log"); // no log
        AddExampleSchedule(model);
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
