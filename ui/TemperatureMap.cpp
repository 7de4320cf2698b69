#include "ui/TemperatureMap.h"

#include "model/SoilModel.h"
#include "model/TextLines.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QRect>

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

void DrawCells(QPainter& painter, const QRect& client, const CSoilState& state, float fieldMin, float fieldMax,
               const CColorComponent& red, const CColorComponent& green, const CColorComponent& blue) {
    int columns = 0, rows = 0;
    float lengthX = 0.0f, lengthY = 0.0f;
    state.GetGeometry(&columns, &rows, &lengthX, &lengthY);
    const float cw = float(double(client.width()) / columns);
    const float ch = float(double(client.height()) / rows);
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
