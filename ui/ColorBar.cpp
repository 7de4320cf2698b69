/*
 * Chooses round ticks for a temperature range and draws the vertical colour strip that goes with a
 * map. ColorBarTickStep finds the step, ColorBarTicks lists its multiples and ColorBarLabel takes
 * its decimals from the same step, so they belong together only for one range and one tick limit.
 * ColorBarWidth repeats the choices DrawColorBar makes, through ColorBarStrip and AutoTickCount,
 * so that a caller can reserve the room before painting. Nothing is kept between calls.
 */
#include "ui/ColorBar.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTickLength = 4;
constexpr int kLabelGap = 2;
constexpr int kPadding = 2;

// Equal ends pass, as a uniform field. A NaN or an infinity at either end fails, which keeps the
// logarithm and the search in ColorBarTickStep finite.
bool UsableRange(float low, float high) {
    return std::isfinite(low) && std::isfinite(high) && low <= high;
}

// How many multiples of step lie in [low, high]; the tolerance keeps an end that is a multiple
// up to rounding.
int TicksOfStep(double low, double high, double step, double& first) {
    // From 18.2 to 27.9 with a step of 2 this gives 10 and 13, so four ticks, the first at 10 × 2
    // = 20. `first` is the number of the multiple, not a temperature.
    const double from = std::ceil(low / step - 1e-9);
    const double to = std::floor(high / step + 1e-9);
    first = from;
    return to < from ? 0 : int(to - from) + 1;
}

int AutoTickCount(const QRect& strip, const QFontMetrics& metrics) {
    // One tick per two text lines and one more for the far end: 300 pixels of strip with 15-pixel
    // text allow 300 / 30 + 1 = 11.
    return std::max(2, strip.height() / std::max(1, 2 * metrics.height()) + 1);
}

int CaptionHeight(const QFontMetrics& metrics) {
    return metrics.height() + kPadding;
}

QString Caption() {
    return QStringLiteral("°C");
}

} // namespace

double ColorBarTickStep(float low, float high, int maxTicks) {
    if (!UsableRange(low, high) || !(high > low))
        return 0.0;
    maxTicks = std::max(2, maxTicks);
    const double range = double(high) - double(low);
    // From a decade below the step that would give maxTicks intervals, grow 1, 2, 5, 10... and
    // take the first step that gives few enough ticks but at least one.
    double decade = std::pow(10.0, std::floor(std::log10(range / maxTicks)) - 1.0);
    // Going upward makes the finest step that fits win. From 18.2 to 27.9 with at most 11 ticks
    // the search starts at 0.01; 0.5 still gives 19 ticks, then 1 gives the nine from 19 to 27 and
    // is returned.
    for (; decade <= range * 10.0; decade *= 10.0) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            const double step = factor * decade;
            double first = 0.0;
            const int count = TicksOfStep(low, high, step, first);
            if (count >= 1 && count <= maxTicks)
                return step;
        }
    }
    // A narrow range between two round values: its ends are the ticks.
    return range;
}

std::vector<double> ColorBarTicks(float low, float high, int maxTicks) {
    if (!UsableRange(low, high))
        return {};
    if (!(high > low))
        return {double(low)};
    const double step = ColorBarTickStep(low, high, maxTicks);
    double first = 0.0;
    const int count = TicksOfStep(low, high, step, first);
    // A round step can also equal the whole range: 1 to 3 with two ticks at most finds step 2,
    // whose one multiple is 2, and the ends 1 and 3 are returned instead.
    if (step == double(high) - double(low) || count < 1)
        return {double(low), double(high)};
    std::vector<double> ticks;
    ticks.reserve(size_t(count));
    // Multiplying a whole number by the step, rather than adding the step up, keeps rounding
    // errors from piling up along the bar.
    for (int n = 0; n < count; ++n)
        ticks.push_back((first + n) * step);
    return ticks;
}

QString ColorBarLabel(double value, double step) {
    int decimals = 0;
    // A step of 0.5 gives one decimal, 0.02 two, and 10 or more none. The 1e-9 keeps a logarithm
    // that falls a hair under a whole number, as for 0.001, from adding a decimal.
    if (step > 0.0 && std::isfinite(step))
        decimals = std::clamp(int(-std::floor(std::log10(step) + 1e-9)), 0, 6);
    // A multiple of the step that rounding left a hair from zero must not print as "-0".
    if (step > 0.0 && std::fabs(value) < step * 1e-6)
        value = 0.0;
    // Thousands apart by a narrow space, as every number of the report and the charts.
    QString text = QLocale(QLocale::French).toString(value, 'f', decimals);
    // A true minus sign, as the report and the figure's title write it.
    return text.replace(QLatin1Char('-'), QChar(0x2212));
}

int ColorBarIndex(const QRect& strip, int y) {
    const int h = strip.height();
    // A single row has no span to divide by, so it takes the last colour.
    if (h <= 1)
        return kColorCount - 1;
    const int r = std::clamp(strip.bottom() - y, 0, h - 1);
    return int((double(r) * (kColorCount - 1)) / (h - 1) + 0.5);
}

int ColorBarRow(const QRect& strip, float low, float high, double value) {
    const int h = strip.height();
    if (h <= 1 || !(high > low))
        return strip.bottom();
    // Clamped so that a value beyond the range stays on the strip. Halfway through the range, a
    // strip of 201 rows gives the row 100 above the bottom.
    const double q = std::clamp((value - double(low)) / (double(high) - double(low)), 0.0, 1.0);
    return strip.bottom() - int(q * (h - 1) + 0.5);
}

QRect ColorBarStrip(const QRect& area, const QFontMetrics& metrics, const CColorBarStyle& style) {
    const int top = area.top() + CaptionHeight(metrics) + 1;
    const int bottom = area.bottom() - std::max(metrics.height() / 2, 1);
    const int width = std::max(1, style.stripWidth);
    // Either way one pixel is left between the strip and the edge of the area, for the frame that
    // DrawColorBar puts outside the strip.
    const int left = style.labels == CColorBarLabels::Right ? area.left() + 1 : area.right() - width;
    return QRect(left, top, width, std::max(1, bottom - top + 1));
}

int ColorBarWidth(const QFontMetrics& metrics, float low, float high, int areaHeight,
                  const CColorBarStyle& style) {
    // The 1000 is a dummy width: only the strip's height matters here, as it sets the automatic
    // tick count and with it the widest label.
    const QRect strip = ColorBarStrip(QRect(0, 0, 1000, areaHeight), metrics, style);
    const int maxTicks = style.maxTicks > 0 ? style.maxTicks : AutoTickCount(strip, metrics);
    const double step = ColorBarTickStep(low, high, maxTicks);
    int labels = 0;
    for (const double tick : ColorBarTicks(low, high, maxTicks))
        labels = std::max(labels, metrics.horizontalAdvance(ColorBarLabel(tick, step)));
    const int ticks = labels > 0 ? kTickLength + kLabelGap + labels : 0;
    const int bar = 1 + std::max(1, style.stripWidth) + 1 + ticks;
    return std::max(bar, metrics.horizontalAdvance(Caption())) + kPadding;
}

void DrawColorBar(QPainter& painter, const QRect& area, float low, float high, const CColorComponent& red,
                  const CColorComponent& green, const CColorComponent& blue, const CColorBarStyle& style) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QFontMetrics metrics = painter.fontMetrics();
    if (style.background)
        painter.fillRect(area, Qt::white);

    const QRect strip = ColorBarStrip(area, metrics, style);
    // Equal ends only: a reversed or non-finite range is not uniform and still gets the full run
    // of colours, but no ticks.
    const bool uniform = UsableRange(low, high) && !(high > low);
    for (int y = strip.top(); y <= strip.bottom(); ++y) {
        const int c = uniform ? 0 : ColorBarIndex(strip, y);
        painter.fillRect(QRect(strip.left(), y, strip.width(), 1),
                         QColor(red[c] & 0xFF, green[c] & 0xFF, blue[c] & 0xFF));
    }
    painter.setPen(Qt::black);
    // Without this, a brush left on the painter would fill the frame and cover the strip.
    painter.setBrush(Qt::NoBrush);
    // The frame lies one pixel outside the strip, so the strip's end rows keep their colours.
    painter.drawRect(strip.adjusted(-1, -1, 0, 0));

    const bool right = style.labels == CColorBarLabels::Right;
    const int captionWidth = metrics.horizontalAdvance(Caption());
    const int captionX = right ? strip.left() : strip.right() + 1 - captionWidth;
    painter.drawText(QPoint(captionX, area.top() + metrics.ascent()), Caption());

    const int maxTicks = style.maxTicks > 0 ? style.maxTicks : AutoTickCount(strip, metrics);
    const double step = ColorBarTickStep(low, high, maxTicks);
    for (const double tick : ColorBarTicks(low, high, maxTicks)) {
        const int y = ColorBarRow(strip, low, high, tick);
        const QString text = ColorBarLabel(tick, step);
        // Puts the middle of the text on the tick's row: with an ascent of 12 and a descent of 4
        // the baseline is 4 pixels lower.
        const int baseline = y + (metrics.ascent() - metrics.descent()) / 2;
        if (right) {
            // The frame's line is at strip.right() + 1, so the tick starts just past it; the left
            // side mirrors this.
            const int x = strip.right() + 2;
            painter.drawLine(x, y, x + kTickLength - 1, y);
            painter.drawText(QPoint(x + kTickLength + kLabelGap, baseline), text);
        } else {
            const int x = strip.left() - 2;
            painter.drawLine(x - kTickLength + 1, y, x, y);
            painter.drawText(
                QPoint(x - kTickLength - kLabelGap - metrics.horizontalAdvance(text) + 1, baseline), text);
        }
    }
    painter.restore();
}
