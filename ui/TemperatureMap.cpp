#include "ui/TemperatureMap.h"

#include "model/SoilModel.h"
#include "model/TextLines.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>

void BuildColorTable(CColorComponent& red, CColorComponent& green, CColorComponent& blue) {
    for (int i = 0; i < kColorCount; ++i) {
        // The product is exact in double; green uses it rounded to float, blue unrounded.
        const double x = double(i) * double(0.0031416f);
        const float xf = float(x);
        blue[i] = int((std::cos(x) + 1.0) * 127.5);
        red[i] = int(std::sin(double(i) * double(0.00157f)) * 255.0);
        green[i] = int(std::sin(double(xf)) * 255.0);
    }
}

int ColorIndex(float t, float fieldMin, float fieldMax) {
    const double q = ((double(t) - fieldMin) * 999) / (double(fieldMax) - fieldMin);
    // Clamped before the conversion: a NaN (uniform field) or an out-of-range quotient would
    // make the conversion to int undefined.
    if (!(q > 0.0))
        return 0;
    if (q >= 999.0)
        return 999;
    return int(q);
}

QFont TextLinesFont() {
    QFont font = QGuiApplication::font();
    font.setPixelSize(QFontInfo(font).pixelSize());
    return font;
}

namespace {

// A cell's width and height in pixels, as floats: its edges are these multiples, truncated.
float CellWidth(const QRect& client, int columns) { return float(double(client.width()) / columns); }
float CellHeight(const QRect& client, int rows) { return float(double(client.height()) / rows); }

// The cell n of count whose band [trunc(n·size), trunc((n + 1)·size)) holds pixel p.
bool CellOfPixel(int p, float size, int count, int& n) {
    if (p < 0 || !(size > 0.0f))
        return false;
    n = std::min(count - 1, int(double(p) / size));
    while (n > 0 && int(double(n) * size) > p)
        --n;
    while (n < count && int(double(n + 1) * size) <= p)
        ++n;
    return n < count;
}

void DrawCells(QPainter& painter, const QRect& client, const CSoilState& state, float fieldMin, float fieldMax,
               const CColorComponent& red, const CColorComponent& green, const CColorComponent& blue) {
    int columns = 0, rows = 0;
    float lengthX = 0.0f, lengthY = 0.0f;
    state.GetGeometry(&columns, &rows, &lengthX, &lengthY);
    const float cw = CellWidth(client, columns);
    const float ch = CellHeight(client, rows);
    // fillRect of an integer rectangle covers exactly [left, right) x [top, bottom), as a
    // rectangle outlined in its own colour does.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < columns; ++i) {
        const int left = int(double(i) * cw);
        const int right = int(double(i + 1) * cw);
        for (int k = 0; k < rows; ++k) {
            const int c = ColorIndex(state.CellAt(i, k), fieldMin, fieldMax);
            const QColor colour(red[c] & 0xFF, green[c] & 0xFF, blue[c] & 0xFF);
            const int top = int(double(k) * ch);
            const int bottom = int(double(k + 1) * ch);
            painter.fillRect(QRect(left, top, right - left, bottom - top), colour);
        }
    }
}

} // namespace

bool CellUnderPixel(const QRect& client, int columns, int rows, const QPoint& point, int& i, int& k) {
    return CellOfPixel(point.x(), CellWidth(client, columns), columns, i) &&
           CellOfPixel(point.y(), CellHeight(client, rows), rows, k);
}

void DrawTemperatureMap(QPainter& painter, const QRect& client, const CSoilState& state,
                        const CColorComponent& red, const CColorComponent& green, const CColorComponent& blue,
                        bool printing) {
    painter.save();
    // The range is found on every drawing, printing included: the first text line shows it.
    float fieldMin = 0.0f, fieldMax = 0.0f;
    state.FieldRange(&fieldMin, &fieldMax);
    if (!printing)
        DrawCells(painter, client, state, fieldMin, fieldMax, red, green, blue);

    painter.setFont(TextLinesFont());
    painter.setPen(Qt::black);
    const QFontMetrics metrics = painter.fontMetrics();
    const std::array<std::string, 4> lines = FormatTextLines(state, fieldMin, fieldMax);
    for (size_t n = 0; n < lines.size(); ++n) {
        const QString text = QString::fromUtf8(lines[n].data(), qsizetype(lines[n].size()));
        const int y = int(n) * 20;
        // An opaque white box behind the text, its top at y: the text's advance by the font's
        // height.
        painter.fillRect(QRect(0, y, metrics.horizontalAdvance(text), metrics.height()), Qt::white);
        painter.drawText(QPoint(0, y + metrics.ascent()), text);
    }
    painter.restore();
}
