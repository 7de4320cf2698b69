// The periodic solve of the example schedule, from a fresh initialisation to the periodic state,
// final cycle included: the original scheme (the probe of its step, its factorisation, about ten
// cycles) and the conservative one (mesh, factorisations, the mean-forcing steady field, the
// cycles) on its default graded mesh and on graded meshes of 8 190 and 15 680 cells, at its own
// step (1800 s) and at 900 and 240 s (250 s, run.time_step's default, gives its own step). Compare with BM_RunToConvergence, the run to
// "Convergé"; run them under taskset for one and two cores.
#include "bench/ExampleSchedule.h"
#include "files/LoggedModel.h"
#include "model/Periodic.h"

#include <benchmark/benchmark.h>

namespace {
void Solve(benchmark::State& state, const CSoilParameters& parameters) {
    CPeriodicResult result;
    size_t cells = 0;
    for (auto _ : state) {
        CLoggedModel model;
        model.Log().SetFile("/nonexistent-directory/tepidor-bench.log"); // no log
        model.SetParameters(parameters);
        AddExampleSchedule(model);
        model.Initialize();
        model.Start();
        result = SolvePeriodic(model);
        if (result.outcome != CPeriodicOutcome::Periodic)
            state.SkipWithError("the solve did not reach the periodic state");
        std::vector<double> field, x, depth;
        cells = model.ConservativeField(field, x, depth) ? field.size() : size_t(parameters.columns * parameters.rows);
    }
    state.counters["cycles"] = result.cycles;
    state.counters["steps"] = double(result.steps);
    state.counters["cells"] = double(cells);
    state.counters["floor_heat_kwh"] = JoulesToKwh(result.floorHeat);
}

void BM_PeriodicSolve(benchmark::State& state) { Solve(state, CSoilParameters{}); }
BENCHMARK(BM_PeriodicSolve)->Unit(benchmark::kMillisecond)->UseRealTime();

// mesh 0: the default (0.04 to 1 m, growth 1.4; 1 188 cells); 1: 0.01 to 0.25 m, growth 1.1
// (15 680); 2: 0.01 to 0.5 m, growth 1.15 (8 190). dt 0: run.time_step left at its default.
void BM_ConservativePeriodicSolve(benchmark::State& state) {
    CSoilParameters p;
    p.scheme = int(CScheme::Conservative);
    if (state.range(0) == 1)
        p.meshMinCell = 0.01f, p.meshMaxCell = 0.25f, p.meshGrowth = 1.1f;
    else if (state.range(0) == 2)
        p.meshMinCell = 0.01f, p.meshMaxCell = 0.5f, p.meshGrowth = 1.15f;
    if (state.range(1) != 0)
        p.timeStep = float(state.range(1));
    Solve(state, p);
}
BENCHMARK(BM_ConservativePeriodicSolve)
    ->ArgNames({"mesh", "dt"})
    ->Args({0, 0})
    ->Args({0, 240})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 900})
    ->Args({1, 240})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same solve at the default mesh, its boundaries other than the continuum problem's: an
// outdoor surface that exchanges with the air, adiabatic sides, a geothermal flux at the bottom.
// They change conductances and sources, not the work of a step: compare with mesh:0/dt:0.
void BM_ConservativePeriodicSolveBoundaries(benchmark::State& state) {
    CSoilParameters p;
    p.scheme = int(CScheme::Conservative);
    p.surfaceH = 15.0f;
    p.sides = int(CSides::Adiabatic);
    p.bottom = int(CBottom::Flux);
    p.bottomFlux = 0.06f;
    Solve(state, p);
}
BENCHMARK(BM_ConservativePeriodicSolveBoundaries)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
