// Benchmarks of the model: one step in the literal and the fast form, one 24-hour cycle, the step
// and the cycle on grids up to 1200 x 800 with teams of 1 to 8 threads, a whole
// run of the example schedule to convergence with its log (literal, and fast with each threads
// setting), one log record, and a soak run of a million steps that reports the resident memory
// before and after. The literal form is the loop a straightforward program writes, the
// Laplacian written out in it, so that speedup_vs_reference is the fast form's gain over that.
#include "bench/ExampleSchedule.h"
#include "files/LoggedModel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {
constexpr double kInteriorCells = double(kColumns - 2) * (kRows - 2);

std::string TempLogPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("tepidor-bench-" + std::to_string(::getpid()) + "-" + name + ".log"))
        .string();
}

// A model on the example schedule; logPath empty switches the log off (an unwritable place).
std::unique_ptr<CSoilModel> MakeModel(CKernelPath path, int threads, const std::string& logPath) {
    auto model = std::make_unique<CLoggedModel>();
    model->Log().SetFile(logPath.empty() ? "/nonexistent-directory/tepidor-bench.log" : logPath);
    model->Kernel().SetPath(path);
    model->Kernel().SetThreads(threads);
    AddExampleSchedule(*model);
    model->Initialize();
    model->Start();
    return model;
}

// Steps once; a run that has converged starts over, so that every step advances the field.
void StepOnce(CSoilModel& model) {
    model.Step();
    if (model.State().m_stopReason == CStopReason::Converged) {
        model.Initialize();
        model.Start();
    }
}

long ResidentKib() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// ns per step of the last measured run of each step benchmark, for the ratio to the reference.
std::map<std::string, double> g_nsPerStep;

void StepBenchmark(benchmark::State& state, CKernelPath path, const char* key, bool divisionFree = true) {
    const int threads = int(state.range(0));
    auto model = MakeModel(path, threads, "");
    model->Kernel().SetDivisionFree(divisionFree);
    for (int n = 0; n < 3000; ++n) // an ordinary field, well away from the uniform start
        StepOnce(*model);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        StepOnce(*model);
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double nsPerStep = ns / double(state.iterations());
    g_nsPerStep[key] = nsPerStep;

    state.SetItemsProcessed(int64_t(state.iterations() * kInteriorCells));
    state.counters["ns_per_step"] = nsPerStep;
    state.SetLabel(std::string(CInteriorKernel::PathName(model->Kernel().Path())) + ", " +
                   std::to_string(model->Kernel().Threads()) + " thread(s)");
    const auto reference = g_nsPerStep.find("reference");
    if (path != CKernelPath::Reference && reference != g_nsPerStep.end())
        state.counters["speedup_vs_reference"] = reference->second / nsPerStep;
}

void BM_StepReference(benchmark::State& state) {
    StepBenchmark(state, CKernelPath::Reference, "reference");
}
BENCHMARK(BM_StepReference)->Arg(1)->ArgName("threads")->UseRealTime();

void BM_StepFast(benchmark::State& state) {
    StepBenchmark(state, CKernelPath::Auto, "fast");
}
BENCHMARK(BM_StepFast)->Arg(0)->Arg(1)->Arg(2)->ArgName("threads")->UseRealTime();

// The fast form with the literal divisions instead of the guarded division-free sum.
void BM_StepFastWithDivisions(benchmark::State& state) {
    StepBenchmark(state, CKernelPath::Auto, "fast with divisions", false);
}
BENCHMARK(BM_StepFastWithDivisions)->Arg(1)->Arg(2)->ArgName("threads")->UseRealTime();

// Every instruction set the processor runs, one thread.
void BM_StepPath(benchmark::State& state) {
    const auto path = CKernelPath(state.range(0));
    if (!CInteriorKernel::Supports(path)) {
        state.SkipWithError("not supported by this processor");
        return;
    }
    auto model = MakeModel(path, 1, "");
    for (auto _ : state)
        StepOnce(*model);
    state.SetItemsProcessed(int64_t(state.iterations() * kInteriorCells));
    state.SetLabel(CInteriorKernel::PathName(path));
}
BENCHMARK(BM_StepPath)
    ->Arg(int(CKernelPath::Portable))
    ->Arg(int(CKernelPath::Sse2))
    ->Arg(int(CKernelPath::Avx2))
    ->Arg(int(CKernelPath::Avx512))
    ->ArgName("path")
    ->UseRealTime();

// One 24-hour cycle of the example schedule: 346 steps.
void BM_Cycle(benchmark::State& state) {
    auto model = MakeModel(CKernelPath::Auto, 0, "");
    for (auto _ : state)
        for (int n = 0; n < 346; ++n)
            StepOnce(*model);
    state.SetItemsProcessed(int64_t(state.iterations() * 346 * kInteriorCells));
}
BENCHMARK(BM_Cycle)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole run as the batch tool does it: Initialize with the log header, then steps until
// "Convergé", an hourly record every 14.4 steps. Arguments: the path (the literal form or the
// fast one) and the threads setting (0: decided by the run).
void BM_RunToConvergence(benchmark::State& state) {
    const auto path = CKernelPath(state.range(0));
    const int threads = int(state.range(1));
    const std::string log = TempLogPath("run");
    long steps = 0;
    int cycles = 0, used = 0;
    for (auto _ : state) {
        CLoggedModel model;
        model.Log().SetFile(log);
        model.Kernel().SetPath(path);
        model.Kernel().SetThreads(threads);
        AddExampleSchedule(model);
        model.Initialize();
        model.Start();
        steps = 0;
        while (model.IsRunning()) {
            model.Step();
            ++steps;
        }
        cycles = model.State().m_cycleCount;
        used = model.Kernel().Threads();
        if (model.State().m_stopReason != CStopReason::Converged)
            state.SkipWithError("the run did not converge");
    }
    state.counters["steps"] = double(steps);
    state.counters["cycles"] = cycles;
    state.counters["threads_used"] = used;
    std::error_code ignored;
    state.counters["log_bytes"] = double(std::filesystem::file_size(log, ignored));
    std::filesystem::remove(log, ignored);
    state.SetLabel(CInteriorKernel::PathName(path));
}
BENCHMARK(BM_RunToConvergence)
    ->Args({int(CKernelPath::Reference), 1})
    ->Args({int(CKernelPath::Auto), 0})
    ->Args({int(CKernelPath::Auto), 1})
    ->Args({int(CKernelPath::Auto), 2})
    ->ArgNames({"path", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Fine grids: the step and a 24-hour cycle of the example schedule on the same domain at 150 x 100,
// 300 x 200, 600 x 400 and 1200 x 800, each on 1, 2, 4 and 8 threads (forced, whatever the CPUs),
// reporting the cost per interior cell and the speed-up over one thread of the same grid, measured
// just before in the same run. The time step is the default 250 s where the explicit scheme is
// stable, 150 s at 1200 x 800 (there 250 s would give a stability number of 0.77; 150 s divides
// the hour).
struct CGrid {
    int columns, rows;
    float timeStep;
};
constexpr CGrid kGrids[] = {{150, 100, 250.0f}, {300, 200, 250.0f}, {600, 400, 250.0f}, {1200, 800, 150.0f}};

std::unique_ptr<CSoilModel> MakeGridModel(const CGrid& grid, int threads) {
    auto model = std::make_unique<CLoggedModel>();
    model->Log().SetFile("/nonexistent-directory/tepidor-bench.log");
    CSoilParameters parameters;
    parameters.columns = grid.columns;
    parameters.rows = grid.rows;
    parameters.timeStep = grid.timeStep;
    if (!model->SetParameters(parameters))
        return nullptr;
    model->Kernel().SetThreads(threads);
    AddExampleSchedule(*model);
    model->Initialize();
    model->Start();
    return model;
}

// ns per interior cell and step on one thread, per grid, for the speed-up.
std::map<int, double> g_oneThreadNsPerCell;

enum class CGridWork { Kernel, Step, Cycle };

void GridBenchmark(benchmark::State& state, CGridWork work) {
    const bool wholeCycle = work == CGridWork::Cycle;
    const CGrid& grid = kGrids[state.range(0)];
    const int threads = int(state.range(1));
    auto model = MakeGridModel(grid, threads);
    if (!model) {
        state.SkipWithError("parameters refused");
        return;
    }
    for (int n = 0; n < 300; ++n) // away from the uniform start; the helpers started
        StepOnce(*model);
    const int stepsPerIteration = wholeCycle ? int(std::ceil(86400.0 / grid.timeStep)) : 1;
    const auto start = std::chrono::steady_clock::now();
    const CSoilState& at = model->State();
    const CKernelCoefficients coefficients{at.m_dx2, at.m_dy2, at.m_dt, at.m_diffusivity};
    // The kernel alone advances a copy of the field: the model's own is the model's to change.
    CField field = at.m_T;
    for (auto _ : state)
        for (int n = 0; n < stepsPerIteration; ++n)
            if (work == CGridWork::Kernel)
                model->Kernel().Advance(field.Data(), field.Columns(), field.Rows(), coefficients);
            else
                StepOnce(*model);
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double cells = double(grid.columns - 2) * (grid.rows - 2);
    const double steps = double(state.iterations()) * stepsPerIteration;
    const double nsPerCell = ns / steps / cells;
    const int key = int(state.range(0)) * 3 + int(work);
    if (threads == 1)
        g_oneThreadNsPerCell[key] = nsPerCell;
    state.SetItemsProcessed(int64_t(steps * cells));
    state.counters["ns_per_cell"] = nsPerCell;
    state.counters["steps_per_iteration"] = stepsPerIteration;
    const auto one = g_oneThreadNsPerCell.find(key);
    if (one != g_oneThreadNsPerCell.end())
        state.counters["speedup_vs_1_thread"] = one->second / nsPerCell;
    state.SetLabel(std::to_string(grid.columns) + " x " + std::to_string(grid.rows) + ", " +
                   std::to_string(model->Kernel().Threads()) + " thread(s)");
}

void GridArguments(benchmark::internal::Benchmark* b) {
    for (int grid = 0; grid < int(std::size(kGrids)); ++grid)
        for (int threads : {1, 2, 4, 8})
            b->Args({grid, threads});
    b->ArgNames({"grid", "threads"});
}

// The interior update alone, as the step calls it: what the team gives without the boundary phases.
void BM_GridKernel(benchmark::State& state) {
    GridBenchmark(state, CGridWork::Kernel);
}
BENCHMARK(BM_GridKernel)->Apply(GridArguments)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GridStep(benchmark::State& state) {
    GridBenchmark(state, CGridWork::Step);
}
BENCHMARK(BM_GridStep)->Apply(GridArguments)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GridCycle(benchmark::State& state) {
    GridBenchmark(state, CGridWork::Cycle);
}
BENCHMARK(BM_GridCycle)->Apply(GridArguments)->Unit(benchmark::kMillisecond)->UseRealTime();

// One hourly record: format, open, append, close.
void BM_LogRecord(benchmark::State& state) {
    const std::string log = TempLogPath("record");
    auto model = MakeModel(CKernelPath::Auto, 1, log);
    model->SetCycleUnderWay({.seconds = 3750.0f}); // a time whose step completes an hour
    for (auto _ : state)
        model->WriteHourlyRecord();
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
}
BENCHMARK(BM_LogRecord)->UseRealTime();

// A million steps of the example schedule with the log written, run after run; the resident
// memory must not grow.
void BM_Soak(benchmark::State& state) {
    const std::string log = TempLogPath("soak");
    constexpr long kSteps = 1000000;
    constexpr long kSettling = 1000; // the helper thread and the log's first writes
    long start = 0, end = 0;
    for (auto _ : state) {
        auto model = MakeModel(CKernelPath::Auto, 0, log);
        for (long n = 0; n < kSettling; ++n)
            StepOnce(*model);
        start = ResidentKib();
        for (long n = kSettling; n < kSteps; ++n)
            StepOnce(*model);
        end = ResidentKib();
    }
    state.counters["rss_start_kib"] = double(start);
    state.counters["rss_end_kib"] = double(end);
    state.SetItemsProcessed(int64_t(state.iterations() * kSteps));
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
}
BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CInteriorKernel kernel;
    benchmark::AddCustomContext("kernel_path", CInteriorKernel::PathName(kernel.Path()));
    benchmark::AddCustomContext("kernel_threads", std::to_string(kernel.Threads()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
