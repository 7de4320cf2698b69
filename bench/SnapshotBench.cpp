// How long the interface thread waits for a snapshot while the worker steps back to back: the
// worker must let it in between two steps instead of taking the mutex again at once.
#include "bench/ExampleSchedule.h"
#include "model/SoilModel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
void BM_SnapshotUnderRunningWorker(benchmark::State& state) {
    CSoilModel model;
    model.m_logFile = "/nonexistent-directory/tepidor-bench.log";
    AddExampleSchedule(model);
    model.Initialize();
    model.m_running = true;
    std::thread worker(&CSoilModel::SolverThreadProc, &model);
    double worst = 0.0;
    for (auto _ : state) {
        // As the display does: now and then, while the worker has the mutex to itself.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(model.Snapshot());
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, waited);
        state.SetIterationTime(waited);
    }
    model.m_running = false;
    worker.join();
    state.counters["worst_us"] = worst * 1e6;
}
BENCHMARK(BM_SnapshotUnderRunningWorker)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(400);
} // namespace
