// The temperature map drawn into a 1200 x 800 image, as a repaint of the window draws it: 15 000
// rectangles and the four text lines, from a snapshot of a model in mid-run.
#include "bench/QtApplication.h"
#include "files/RunTables.h"
#include "files/LoggedModel.h"
#include "ui/ChartsDock.h"
#include "ui/ColorBar.h"
#include "ui/TemperatureMap.h"
#include "ui/TepidorView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace {
void BM_DrawMap(benchmark::State& state) {
    EnsureApplication();
    CLoggedModel model;
    model.Log().SetFile("/nonexistent-directory/tepidor-bench.log");
    model.AddScheduleRow(0.0f, 2000.0f, -5.0f);
    model.AddScheduleRow(24.0f, 999.0f, 999.0f);
    model.Initialize();
    model.Start();
    for (int n = 0; n < 2000; ++n)
        model.Step();
    const CSoilState snapshot = model.Snapshot();
    CColorComponent red, green, blue;
    BuildColorTable(red, green, blue);
    QImage image(1200, 800, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        DrawTemperatureMap(painter, QRect(0, 0, 1200, 800), snapshot, red, green, blue, false);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kColumns * kRows);
}
BENCHMARK(BM_DrawMap)->Unit(benchmark::kMillisecond)->UseRealTime();

// The colour bar the window draws over a 1200 x 800 map when it is shown, on top of the map's
// own drawing at each repaint.
void BM_DrawColorBarOverMap(benchmark::State& state) {
    EnsureApplication();
    CColorComponent red, green, blue;
    BuildColorTable(red, green, blue);
    const QRect client(0, 0, 1200, 800);
    QImage image(client.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setFont(TextLinesFont());
        const QRect area = CTepidorView::ColorBarArea(client, -5.0f, 602.5f);
        DrawColorBar(painter, area, -5.0f, 602.5f, red, green, blue, CTepidorView::ColorBarStyle());
    }
}
BENCHMARK(BM_DrawColorBarOverMap)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Tables as the example's run leaves them: 172 daily cycles of 24 hourly records.
void FillTables(CRunTables& tables, int cycles) {
    for (int c = 1; c <= cycles; ++c) {
        for (int h = 1; h <= 24; ++h)
            tables.AddRecord(
                {c, double(h), 15.0f + 0.01f * float(h), 400.0f + float(h), 1.94f * float(h), 0.02f});
        tables.AddCycle({c, 346, 5.0e7f, 8.6e7f, 0.001, 0.0, {}});
    }
}

// The dock's refresh at a repaint of a run that has just added one record, the usual case, and
// the first refresh of a dock shown over a whole run's tables. range(0): 0 the first, 1 the usual.
void BM_ChartsRefresh(benchmark::State& state) {
    EnsureApplication();
    CChartsDock dock;
    CRunTables tables;
    FillTables(tables, 172);
    dock.Refresh(tables);
    int hour = 0;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            dock.Clear();
        } else {
            state.PauseTiming();
            // A day's records and then the next day's, as a run goes on.
            ++hour;
            tables.AddRecord({173 + hour / 24, double(hour % 24 + 1), 15.0f, 400.0f, 1.0f, 0.01f});
            state.ResumeTiming();
        }
        dock.Refresh(tables);
    }
}
// The dock drawn at the window's default width after a refresh: what a repaint adds on the
// interface thread when the charts are shown.
void BM_ChartsPaint(benchmark::State& state) {
    EnsureApplication();
    CChartsDock dock;
    dock.resize(800, 240);
    CRunTables tables;
    FillTables(tables, 172);
    dock.Refresh(tables);
    QImage image(dock.size(), QImage::Format_RGB32);
    for (auto _ : state)
        dock.render(&image);
}
BENCHMARK(BM_ChartsPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_ChartsRefresh)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("incremental")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
} // namespace
