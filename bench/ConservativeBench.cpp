// The conservative scheme's periodic solve of the example, from a fresh initialisation (mesh,
// factorisation, the mean-forcing steady field, the cycles, the final cycle through the model):
// at the default graded mesh, and at a graded mesh of more than 10 000 cells with two steps.
// Compare with BM_PeriodicSolve, the original scheme's.
#include "bench/ExampleSchedule.h"
#include "model/Periodic.h"
#include "model/SoilModel.h"

#include <benchmark/benchmark.h>

namespace {
void BM_ConservativePeriodicSolve(benchmark::State& state) {
    CSoilParameters p;
    p.scheme = int(CScheme::Conservative);
    if (state.range(0) != 0) {
        p.meshMinCell = 0.01f, p.meshMaxCell = 0.25f, p.meshGrowth = 1.1f; // 15 680 cells
        p.timeStep = float(state.range(1));
    }
    CPeriodicResult result;
    for (auto _ : state) {
        CSoilModel model;
        model.SetParameters(p);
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
BENCHMARK(BM_ConservativePeriodicSolve)
    ->ArgNames({"fine", "dt"})
    ->Args({0, 250})
    ->Args({1, 250})
    ->Args({1, 900})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same solve at the default mesh, its boundaries other than the continuum problem's: an
// outdoor surface that exchanges with the air, adiabatic sides, a geothermal flux at the bottom.
// They change conductances and sources, not the work of a step: compare with fine:0/dt:250.
void BM_ConservativePeriodicSolveBoundaries(benchmark::State& state) {
    CSoilParameters p;
    p.scheme = int(CScheme::Conservative);
    p.surfaceH = 15.0f;
    p.sides = int(CSides::Adiabatic);
    p.bottom = int(CBottom::Flux);
    p.bottomFlux = 0.06f;
    CPeriodicResult result;
    for (auto _ : state) {
        CSoilModel model;
        model.SetParameters(p);
        AddExampleSchedule(model);
        model.Initialize();
        model.m_running = true;
        result = SolvePeriodic(model);
        if (result.outcome != CPeriodicOutcome::Periodic)
            state.SkipWithError("the solve did not reach the periodic state");
    }
    state.counters["cycles"] = result.cycles;
    state.counters["floor_heat_kwh"] = JoulesToKwh(result.floorHeat);
}
BENCHMARK(BM_ConservativePeriodicSolveBoundaries)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
