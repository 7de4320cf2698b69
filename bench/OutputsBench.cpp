// The batch tool's pictures of a finished run: the figure in each format, and the whole report
// (the figure as SVG and both charts), from the example run to "Convergé".
#include "bench/ExampleSchedule.h"
#include "bench/QtApplication.h"
#include "files/LoggedModel.h"
#include "files/RunTables.h"
#include "ui/Figure.h"
#include "ui/Report.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

namespace {

// Both benchmarks draw from one simulation, taken to its end on the first request and then shared
// read-only for the rest of the process. The constructor does all the stepping, feeding the tables
// as it goes, so the measured loops only encode the final state, or that state with its cycles and
// records.
struct CFinishedRun {
    CLoggedModel model;
    CRunTables tables;
    CFinishedRun() {
        model.Log().SetFile("/nonexistent-directory/tepidor-bench.log");
        AddExampleSchedule(model);
        model.Initialize();
        // The tables start from the initialised state, so this comes after Initialize and before
        // the first step.
        tables.Reset(model.State());
        model.Start();
        // The worker loop runs on this thread and returns when the run stops; only then can
        // ObserveEnd see the final state.
        model.RunWorker({}, [&](long long) { tables.ObserveStep(model.State()); });
        tables.ObserveEnd(model.State());
    }
};

const CFinishedRun& FinishedRun() {
    // A function-local static is built once, on the first call.
    static const auto run = std::make_unique<CFinishedRun>();
    return *run;
}

void BM_EncodeFigure(benchmark::State& state) {
    EnsureApplication();
    const auto format = CFigureFormat(state.range(0));
    std::string bytes, error;
    for (auto _ : state)
        if (!EncodeFigure(FinishedRun().model.State(), "hiver-semaine.txt", format, bytes, error))
            state.SkipWithError(error.c_str());
    state.counters["bytes"] = double(bytes.size());
    state.SetLabel(format == CFigureFormat::Png ? "png" : format == CFigureFormat::Svg ? "svg" : "pdf");
}
BENCHMARK(BM_EncodeFigure)
    ->Arg(int(CFigureFormat::Png))
    ->Arg(int(CFigureFormat::Svg))
    ->Arg(int(CFigureFormat::Pdf))
    ->ArgName("format")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReportHtml(benchmark::State& state) {
    EnsureApplication();
    CReportInput input;
    input.title = "hiver-semaine.txt";
    // The report input holds a pointer, valid because the shared run outlives it.
    input.state = &FinishedRun().model.State();
    input.cycles = FinishedRun().tables.Cycles();
    input.records = FinishedRun().tables.RecordsFrom();
    std::string html, error;
    for (auto _ : state)
        if (!WriteReportHtml(input, html, error))
            state.SkipWithError(error.c_str());
    state.counters["bytes"] = double(html.size());
}
BENCHMARK(BM_ReportHtml)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
