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

// Each series on an axis of its own, on either side, when their values lie far apart (the
// surface and the source's depth): on one axis neither's swing would show.
std::unique_ptr<QChart> MakeChart(const QString& title, const QString& xTitle, const QString& yTitle,
                                  const QString& first, const QString& second, bool twoAxes = false) {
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
    // Whole numbers (cycles, hours) from an anchor at zero, at a step ShowPoints chooses.
    x->setTickType(QValueAxis::TicksDynamic);
    x->setTickAnchor(0.0);
    auto* y = new QValueAxis;
    y->setTitleText(twoAxes ? first + QStringLiteral(" (") + yTitle + QStringLiteral(")") : yTitle);
    auto* other = twoAxes ? new QValueAxis : nullptr;
    for (QValueAxis* axis : {x, y, other}) {
        if (axis == nullptr)
            continue;
        axis->setLabelsFont(ChartFont(13));
        axis->setTitleFont(ChartFont(14));
    }
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    if (other != nullptr) {
        other->setTitleText(second + QStringLiteral(" (") + yTitle + QStringLiteral(")"));
        chart->addAxis(other, Qt::AlignRight);
        y->setTitleBrush(kFirstColour);
        y->setLabelsColor(kFirstColour);
        other->setTitleBrush(kSecondColour);
        other->setLabelsColor(kSecondColour);
    }
    for (const auto& [name, colour, axis] :
         {std::tuple{first, kFirstColour, y}, std::tuple{second, kSecondColour, other != nullptr ? other : y}}) {
        auto* series = new QLineSeries;
        series->setName(name);
        QPen pen(colour);
        pen.setWidthF(2.0);
        series->setPen(pen);
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(axis);
    }
    return chart;
}

QLineSeries* SeriesOf(QChart& chart, int n) {
    return static_cast<QLineSeries*>(chart.series().at(n));
}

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

// The step between labelled whole numbers over `span`: at most six intervals, at the
// steps a reader counts in (hours by 1, 2, 3, 6, 12; cycles by 1, 2, 5, 10, 20, 50 ...).
double WholeStep(double span, bool hours) {
    const double hourSteps[] = {1, 2, 3, 6, 12, 24, 48, 96, 168};
    if (hours)
        for (const double step : hourSteps)
            if (span / step <= 6.0)
                return step;
    for (double decade = 1.0;; decade *= 10.0)
        for (const double factor : {1.0, 2.0, 5.0})
            if (span / (factor * decade) <= 6.0)
                return factor * decade;
}

// Puts the points into the chart's two series, with markers when there are few enough to
// count, and fits the axes: the horizontal one exactly to the whole numbers that hold the
// points (the first cycle to the last, the cycle's start to its last hour), each vertical one
// to its own series with a margin.
void ShowPoints(QChart& chart, const QList<QPointF>& first, const QList<QPointF>& second, bool hours) {
    double xLow = INFINITY, xHigh = -INFINITY;
    double yLow[2] = {INFINITY, INFINITY}, yHigh[2] = {-INFINITY, -INFINITY};
    for (int n = 0; n < 2; ++n)
        for (const QPointF& p : n == 0 ? first : second) {
            xLow = std::min(xLow, p.x());
            xHigh = std::max(xHigh, p.x());
            // A diverging run's values are not finite; the axis keeps to the others.
            if (std::isfinite(p.y())) {
                yLow[n] = std::min(yLow[n], p.y());
                yHigh[n] = std::max(yHigh[n], p.y());
            }
        }
    SeriesOf(chart, 0)->replace(first);
    SeriesOf(chart, 1)->replace(second);
    for (int n = 0; n < 2; ++n)
        SeriesOf(chart, n)->setPointsVisible(first.size() <= 40);
    auto* x = static_cast<QValueAxis*>(chart.axes(Qt::Horizontal).front());
    // Hours from the cycle's start to its last record (a step past the last whole hour).
    const double low = hours ? std::min(0.0, std::floor(xLow)) : xLow <= xHigh ? std::floor(xLow) : 0.0;
    const double high = std::max(low + 1.0, xLow <= xHigh ? (hours ? xHigh : std::ceil(xHigh)) : 1.0);
    x->setRange(low, high);
    x->setTickInterval(WholeStep(high - low, hours));
    const QList<QAbstractAxis*> vertical = chart.axes(Qt::Vertical);
    if (vertical.size() == 2) {
        FitAxis(vertical[0], yLow[0], yHigh[0], true);
        FitAxis(vertical[1], yLow[1], yHigh[1], true);
    } else {
        FitAxis(vertical[0], std::min(yLow[0], yLow[1]), std::max(yHigh[0], yHigh[1]), true);
    }
}

} // namespace

std::unique_ptr<QChart> MakeCycleChart() {
    return MakeChart(QStringLiteral("Chaleur plancher et \u00e9nergie de la source par cycle"),
                     QStringLiteral("Cycle"), QStringLiteral("kWh par cycle et par m\u00e8tre"),
                     QStringLiteral("Chaleur plancher"), QStringLiteral("\u00c9nergie de la source"));
}

std::unique_ptr<QChart> MakeHourlyChart() {
    auto chart = MakeChart(QStringLiteral("Dernier cycle : temp\u00e9ratures horaires"),
                           QStringLiteral("Heure du cycle (h)"), QStringLiteral("\u00b0C"),
                           QStringLiteral("Surface"), QStringLiteral("Profondeur de la source"), true);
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
    ShowPoints(chart, floor, source, false);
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
    ShowPoints(chart, surface, depth, true);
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
