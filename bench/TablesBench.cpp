// What the run's tables cost a run: the whole example run to "Convergé" through the worker loop,
// with its log, with and without the tables fed after each step (4 128 records, 172 cycles).
#include "bench/ExampleSchedule.h"
#include "files/RunTables.h"
#include "files/LoggedModel.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void BM_RunWithTables(benchmark::State& state) {
    const bool tables = state.range(0) != 0;
    const std::string log = (std::filesystem::temp_directory_path() /
                             ("tepidor-bench-" + std::to_string(::getpid()) + "-tables.log"))
                                .string();
    size_t records = 0;
    for (auto _ : state) {
        CLoggedModel model;
        model.Log().SetFile(log);
        model.Kernel().SetThreads(1);
        AddExampleSchedule(model);
        model.Initialize();
        CRunTables run;
        run.Reset(model.State());
        model.Start();
        if (tables)
            model.RunWorker({}, [&](long long) { run.ObserveStep(model.State()); });
        else
            model.RunWorker({}, [](long long) {});
        run.ObserveEnd(model.State());
        records = run.RecordCount();
        if (model.State().m_stopReason != CStopReason::Converged)
            state.SkipWithError("the run did not converge");
    }
    state.counters["records"] = double(records);
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
}
BENCHMARK(BM_RunWithTables)->Arg(0)->Arg(1)->ArgName("tables")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
