// The temperature map drawn into a 1200 x 800 image, as a repaint of the window draws it: 15 000
// rectangles and the four text lines, from a snapshot of a model in mid-run.
#include "model/SoilModel.h"
#include "ui/TemperatureMap.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace {
// Text needs a GUI application, and the charts of the other benchmarks a QApplication; the
// offscreen platform needs no display.
void EnsureGuiApplication() {
    static int argc = 1;
    static char name[] = "tepidor_bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() != nullptr)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

void BM_DrawMap(benchmark::State& state) {
    EnsureGuiApplication();
    CSoilModel model;
    model.m_logFile = "/nonexistent-directory/tepidor-bench.log";
    model.AddScheduleRow(0.0f, 2000.0f, -5.0f);
    model.AddScheduleRow(24.0f, 999.0f, 999.0f);
    model.Initialize();
    model.m_running = true;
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
} // namespace
