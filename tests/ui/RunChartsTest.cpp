// The run's charts: their points are the tables' values, their axes hold them, and their SVG is
// a picture that draws something.
#include "ui/RunCharts.h"
#include "model/SoilModel.h"

#include <QChart>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QSvgRenderer>
#include <QValueAxis>

#include <gtest/gtest.h>

namespace {

CHourRecord Record(int cycle, double hour, float surface, float depth) {
    CHourRecord r;
    r.cycle = cycle;
    r.hour = hour;
    r.surface = surface;
    r.sourceDepth = depth;
    return r;
}

QList<QPointF> PointsOf(QChart& chart, int n) {
    return static_cast<QLineSeries*>(chart.series().at(n))->points();
}

// Every point lies within the axes of its own series.
bool AxesHold(QChart& chart) {
    for (int n = 0; n < 2; ++n) {
        const auto* x = static_cast<QValueAxis*>(chart.series().at(n)->attachedAxes().at(0));
        const auto* y = static_cast<QValueAxis*>(chart.series().at(n)->attachedAxes().at(1));
        if (!(x->min() < x->max() && y->min() < y->max()))
            return false;
        for (const QPointF& p : PointsOf(chart, n))
            if (p.x() < x->min() || p.x() > x->max() || p.y() < y->min() || p.y() > y->max())
                return false;
    }
    return true;
}

// The share of the SVG's pixels, drawn on white, that are not white.
double InkShare(const QByteArray& svg, const QSize& size) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return -1.0;
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    long long ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += image.pixel(x, y) != qRgb(255, 255, 255);
    return double(ink) / (double(size.width()) * size.height());
}

} // namespace

TEST(RunCharts, CycleChartShowsTheTableInKwh) {
    std::vector<CCycleRow> rows;
    for (int n = 1; n <= 5; ++n)
        rows.push_back({n, 346, -3.6e6f * float(n), 8.64e7f, std::nullopt, 0.0, {}});
    auto chart = MakeCycleChart();
    ShowCycles(*chart, rows);
    const QList<QPointF> floor = PointsOf(*chart, 0);
    const QList<QPointF> source = PointsOf(*chart, 1);
    ASSERT_EQ(floor.size(), 5);
    ASSERT_EQ(source.size(), 5);
    EXPECT_EQ(floor[2], QPointF(3, double(float(JoulesToKwh(-3.6e6f * 3.0f)))));
    EXPECT_EQ(source[4], QPointF(5, double(float(JoulesToKwh(8.64e7f)))));
    EXPECT_TRUE(AxesHold(*chart));

    // Shown again with fewer rows, live: the points are replaced, not added.
    rows.resize(1);
    ShowCycles(*chart, rows);
    EXPECT_EQ(PointsOf(*chart, 0).size(), 1);
    EXPECT_TRUE(AxesHold(*chart));
    // The labels in French notation, as the figure's.
    EXPECT_TRUE(ChartSvg(*chart, QSize(640, 360)).contains(",0</text>"));
}

TEST(RunCharts, HourlyChartShowsTheLastCycleOnly) {
    const std::vector<CHourRecord> records = {Record(1, 1.0, 15.0f, 14.0f), Record(1, 2.0, 15.5f, 14.5f),
                                              Record(2, 1.0, 16.0f, 30.0f), Record(2, 2.0, 17.0f, 31.0f),
                                              Record(2, 3.0, 18.0f, 29.0f)};
    EXPECT_EQ(LastCycleRecords(records).size(), 3u);
    EXPECT_TRUE(LastCycleRecords({}).empty());
    auto chart = MakeHourlyChart();
    ShowLastCycle(*chart, records);
    const QList<QPointF> surface = PointsOf(*chart, 0);
    const QList<QPointF> depth = PointsOf(*chart, 1);
    ASSERT_EQ(surface.size(), 3);
    EXPECT_EQ(surface.front(), QPointF(1.0, 16.0));
    EXPECT_EQ(depth.back(), QPointF(3.0, 29.0));
    EXPECT_TRUE(AxesHold(*chart));
}

// Both charts to SVG, with data and without (a run stopped before any record): a valid picture
// of the requested size that draws, and the chart stays its caller's to draw again.
TEST(RunCharts, SvgOfEitherChart) {
    const QSize size(640, 360);
    const std::vector<CHourRecord> records = {Record(1, 1.0, 15.0f, 14.0f), Record(1, 2.0, 15.5f, 14.5f)};
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty" : "with data");
        auto cycles = MakeCycleChart();
        ShowCycles(*cycles,
                   empty ? std::vector<CCycleRow>{} : std::vector<CCycleRow>{{1, 346, 1e6f, 8e7f, {}, 0.0, {}}});
        auto hourly = MakeHourlyChart();
        ShowLastCycle(*hourly, empty ? std::vector<CHourRecord>{} : records);
        for (QChart* chart : {cycles.get(), hourly.get()}) {
            const QByteArray svg = ChartSvg(*chart, size);
            EXPECT_TRUE(svg.contains("<svg")) << svg.left(200).constData();
            EXPECT_TRUE(svg.contains("viewBox=\"0 0 640 360\""));
            const double ink = InkShare(svg, size);
            EXPECT_GT(ink, 0.02);
            EXPECT_LT(ink, 0.9);
            EXPECT_EQ(ChartSvg(*chart, size).size(), svg.size());
        }
    }
}
