// What the interface thread waits for while the worker steps back to back: a snapshot for the
// display, which must never wait for a step, and the model's mutex for a schedule load, which
// waits for the step under way.
#include "bench/ExampleSchedule.h"
#include "files/LoggedModel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {
// Calls `action` now and then, as the display or a load does, while a worker runs the example
// schedule; the iteration time is the wait.
void UnderRunningWorker(benchmark::State& state, const std::function<void(CSoilModel&)>& action) {
    CLoggedModel model;
    model.Log().SetFile("/nonexistent-directory/tepidor-bench.log");
    AddExampleSchedule(model);
    model.Initialize();
    model.Start();
    std::thread worker(&CSoilModel::SolverThreadProc, &model);
    double worst = 0.0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        const auto start = std::chrono::steady_clock::now();
        action(model);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, waited);
        state.SetIterationTime(waited);
    }
    model.RequestStop();
    worker.join();
    state.counters["worst_us"] = worst * 1e6;
}

void BM_SnapshotUnderRunningWorker(benchmark::State& state) {
    UnderRunningWorker(state, [](CSoilModel& model) { benchmark::DoNotOptimize(model.Snapshot()); });
}
BENCHMARK(BM_SnapshotUnderRunningWorker)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(400);

void BM_LockUnderRunningWorker(benchmark::State& state) {
    UnderRunningWorker(state, [](CSoilModel& model) { benchmark::DoNotOptimize(model.LockBetweenSteps()); });
}
BENCHMARK(BM_LockUnderRunningWorker)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(400);
} // namespace
