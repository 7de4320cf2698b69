#include "ui/RunCharts.h"

#include "model/SoilModel.h"

#include <QBuffer>
#include <QChart>
#include <QFont>
#include <QGraphicsScene>
#include <QLegend>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QSvgGenerator>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// The two series' colours: warm for the floor and the surface, blue for the source.
const QColor kFirstColour(0xC0, 0x39, 0x2B);
const QColor kSecondColour(0x1F, 0x5F, 0xAD);

// Fonts in pixels and of a family the browser also knows by name, for the SVG's text.
QFont ChartFont(int pixels, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

std::unique_ptr<QChart> MakeChart(const QString& title, const QString& xTitle, const QString& yTitle,
                                  const QString& first, const QString& second) {
    auto chart = std::make_unique<QChart>();
    chart->setTitle(title);
    chart->setTitleFont(ChartFont(17, true));
    chart->legend()->setFont(ChartFont(14));
    chart->setAnimationOptions(QChart::NoAnimation);
    // Axis labels in French notation ("12,5"), as the figure's.
    chart->setLocale(QLocale(QLocale::French, QLocale::France));
    chart->setLocalizeNumbers(true);
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto* x = new QValueAxis;
    x->setTitleText(xTitle);
    x->setLabelFormat(QStringLiteral("%.0f"));
    auto* y = new QValueAxis;
    y->setTitleText(yTitle);
    for (QValueAxis* axis : {x, y}) {
        axis->setLabelsFont(ChartFont(13));
        axis->setTitleFont(ChartFont(14));
    }
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (const auto& [name, colour] : {std::pair{first, kFirstColour}, std::pair{second, kSecondColour}}) {
        auto* series = new QLineSeries;
        series->setName(name);
        QPen pen(colour);
        pen.setWidthF(2.0);
        series->setPen(pen);
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    }
    return chart;
}

QLineSeries* SeriesOf(QChart& chart, int n) {
    return static_cast<QLineSeries*>(chart.series().at(n));
}

constexpr int kDefaultTickCount = 5; // Qt's own

// A range that holds [low, high] with a margin, and a visible span when they are equal.
void FitAxis(QAbstractAxis* axis, double low, double high, bool margin) {
    if (!(low <= high)) {
        low = 0.0;
        high = 1.0;
    }
    double span = high - low;
    if (span <= 0.0)
        span = std::max(1.0, std::fabs(low) * 0.1);
    const double pad = margin ? 0.05 * span : 0.0;
    if (high == low) {
        low -= span / 2;
        high += span / 2;
    }
    auto* value = static_cast<QValueAxis*>(axis);
    value->setRange(low - pad, high + pad);
    value->applyNiceNumbers();
}

// Puts the points into the chart's two series, with markers when there are few enough to
// count, and fits both axes.
void ShowPoints(QChart& chart, const QList<QPointF>& first, const QList<QPointF>& second) {
    double xLow = INFINITY, xHigh = -INFINITY, yLow = INFINITY, yHigh = -INFINITY;
    for (const QList<QPointF>* points : {&first, &second})
        for (const QPointF& p : *points) {
            xLow = std::min(xLow, p.x());
            xHigh = std::max(xHigh, p.x());
            // A diverging run's values are not finite; the axis keeps to the others.
            if (std::isfinite(p.y())) {
                yLow = std::min(yLow, p.y());
                yHigh = std::max(yHigh, p.y());
            }
        }
    SeriesOf(chart, 0)->replace(first);
    SeriesOf(chart, 1)->replace(second);
    for (int n = 0; n < 2; ++n)
        SeriesOf(chart, n)->setPointsVisible(first.size() <= 40);
    // The tick count a narrow range set below must not shape a wider one.
    static_cast<QValueAxis*>(chart.axes(Qt::Horizontal).front())->setTickCount(kDefaultTickCount);
    FitAxis(chart.axes(Qt::Horizontal).front(), xLow, xHigh, false);
    // The horizontal labels are whole numbers (cycles, hours): a narrow range would repeat them
    // ("0 1 1 1 2"), so its ticks fall on whole numbers.
    auto* x = static_cast<QValueAxis*>(chart.axes(Qt::Horizontal).front());
    if (x->max() - x->min() < double(x->tickCount() - 1)) {
        const double low = std::floor(x->min());
        const double high = std::max(low + 1.0, std::ceil(x->max()));
        x->setRange(low, high);
        x->setTickCount(int(high - low) + 1);
    }
    FitAxis(chart.axes(Qt::Vertical).front(), yLow, yHigh, true);
}

} // namespace

std::unique_ptr<QChart> MakeCycleChart() {
    return MakeChart(QStringLiteral("Chaleur plancher et \u00e9nergie de la source par cycle"),
                     QStringLiteral("Cycle"), QStringLiteral("kWh par cycle"),
                     QStringLiteral("Chaleur plancher"), QStringLiteral("\u00c9nergie de la source"));
}

std::unique_ptr<QChart> MakeHourlyChart() {
    auto chart = MakeChart(QStringLiteral("Dernier cycle : temp\u00e9ratures horaires"),
                           QStringLiteral("Heure du cycle (h)"), QStringLiteral("\u00b0C"),
                           QStringLiteral("Surface"), QStringLiteral("Profondeur de la source"));
    return chart;
}

void ShowCycles(QChart& chart, const std::vector<CCycleRow>& cycles) {
    QList<QPointF> floor, source;
    floor.reserve(qsizetype(cycles.size()));
    source.reserve(qsizetype(cycles.size()));
    for (const CCycleRow& row : cycles) {
        floor.append(QPointF(row.cycle, double(float(JoulesToKwh(row.floorHeat)))));
        source.append(QPointF(row.cycle, double(float(JoulesToKwh(row.sourceEnergy)))));
    }
    ShowPoints(chart, floor, source);
}

std::vector<CHourRecord> LastCycleRecords(const std::vector<CHourRecord>& records) {
    if (records.empty())
        return {};
    const int cycle = records.back().cycle;
    auto first = records.end();
    while (first != records.begin() && std::prev(first)->cycle == cycle)
        --first;
    return std::vector<CHourRecord>(first, records.end());
}

void ShowLastCycle(QChart& chart, const std::vector<CHourRecord>& records) {
    QList<QPointF> surface, depth;
    for (const CHourRecord& r : LastCycleRecords(records)) {
        surface.append(QPointF(r.hour, r.surface));
        depth.append(QPointF(r.hour, r.sourceDepth));
    }
    ShowPoints(chart, surface, depth);
}

QByteArray ChartSvg(QChart& chart, const QSize& size) {
    QGraphicsScene scene;
    scene.addItem(&chart);
    chart.setGeometry(QRectF(QPointF(0, 0), QSizeF(size)));
    QByteArray svg;
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setResolution(96); // a CSS pixel per unit
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(chart.title().toHtmlEscaped()); // written as it is given
    {
        QPainter painter(&generator);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QRectF(QPointF(0, 0), QSizeF(size)));
    }
    // The scene would delete the chart, which its caller owns.
    scene.removeItem(&chart);
    return svg;
}
