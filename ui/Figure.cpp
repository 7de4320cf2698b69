/*
 * Draws a soil state as a figure (the cells in colour, walls, sources, axes, colour bar and title)
 * on any painter, and encodes it in memory as PNG, SVG or PDF. EncodeFigure fixes the colour range
 * first, derives the page size from it and hands both to DrawFigure, which has FigureLayout place
 * the map and the bar before anything is painted. One range must serve all these steps, because
 * the width of the bar's labels decides how much width the map gets. The drawing is laid out in
 * whole units that are pixels in an image and points in a PDF.
 */
#include "ui/Figure.h"

#include "files/FrenchNumber.h"
#include "model/SoilModel.h"
#include "ui/BatchApplication.h"
#include "ui/ColorBar.h"
#include "ui/TemperatureMap.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRect>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

namespace {

// FigureSize and FigureLayout both subtract these bands, so a change here moves the page and its
// contents together.
constexpr int kMargin = 16;
constexpr int kTitleHeight = 68; // a bold line and two regular ones
constexpr int kLeftAxis = 64;    // depth labels and the axis title
constexpr int kBottomAxis = 72;  // x labels, the axis title and the line that says the colours clip
constexpr int kBarGap = 24;
constexpr int kTick = 5;

// Fonts in pixels, so that a PDF's points and an image's pixels give one drawing.
QFont FigureFont(int pixels, bool bold = false) {
    // A family the browser also knows by name, for the SVG's text.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

// Used both to measure and to draw the axes, the bar and the clip note. Drawing the bar in another
// font than the one FigureLayout measured would let its labels run out of their room.
QFont FigureLabelFont() {
    return FigureFont(13);
}

namespace {

// The source cells, where the step puts them.
std::vector<std::pair<int, int>> SourceCells(const CSoilState& state) {
    std::vector<std::pair<int, int>> cells;
    const int k = state.RowOfDepth(state.m_sourceDepth);
    for (int n = 1; n <= state.m_sourcePoints; ++n) {
        // The spacing is a fraction of the distance between the walls, and n starts at 1, so no
        // source falls on the first wall. Walls at 2 and 12 m with a spacing of 0.25 and three
        // points put the sources at 4.5, 7 and 9.5 m.
        const float x = float(
            ((double(state.m_wallX2) - state.m_wallX1) * n) * double(state.m_sourceSpacing) + state.m_wallX1);
        const int i = state.ColumnOf(x);
        // A source that falls outside the grid is dropped, so callers can index the field with
        // what they get.
        if (i >= 0 && i < state.m_T.Columns() && k >= 0 && k < state.m_T.Rows())
            cells.emplace_back(i, k);
    }
    return cells;
}

} // namespace

// Without given limits the colours span the cells that hold no source, so that a few extreme cells
// do not flatten the rest: a field from 8 to 20 with one source cell at 60 gets limits of 8 and
// 20. fieldMin and fieldMax still come from FieldRange, for DrawClipNote to state.
CFigureRange FigureColourRange(const CSoilState& state, const std::optional<CColourLimits>& given) {
    CFigureRange range;
    state.FieldRange(&range.fieldMin, &range.fieldMax);
    if (given) {
        range.limits = *given;
        return range;
    }
    const int columns = state.m_T.Columns();
    const int rows = state.m_T.Rows();
    // One flag per cell, column after column, so that the scan below looks a cell up instead of
    // searching the list. Two sources in one cell just set the same flag twice.
    std::vector<bool> source(size_t(columns) * size_t(rows), false);
    for (const auto& [i, k] : SourceCells(state))
        source[size_t(i) * size_t(rows) + size_t(k)] = true;
    // Starts reversed: if no cell is counted, low stays above high, and the choice of limits below
    // relies on that.
    float low = INFINITY, high = -INFINITY;
    for (int i = 0; i < columns; ++i)
        for (int k = 0; k < rows; ++k) {
            if (source[size_t(i) * size_t(rows) + size_t(k)])
                continue;
            low = std::min(low, state.CellAt(i, k));
            high = std::max(high, state.CellAt(i, k));
        }
    // A field of nothing but sources keeps its own range.
    range.limits = low <= high ? CColourLimits{low, high} : CColourLimits{range.fieldMin, range.fieldMax};
    return range;
}

namespace {

// The cells as an image of `map`'s size, the surface row at the top: each cell one block of
// pixels, its edges where the truncated multiples of the cell's size fall.
QImage CellImage(const CSoilState& state, const QSize& map, const CColourLimits& limits) {
    int columns = 0, rows = 0;
    float lengthX = 0.0f, lengthY = 0.0f;
    state.GetGeometry(&columns, &rows, &lengthX, &lengthY);
    CColorComponent red, green, blue;
    BuildColorTable(red, green, blue);
    const float fieldMin = limits.low, fieldMax = limits.high;
    QImage image(map, QImage::Format_RGB32);
    std::vector<int> column(size_t(map.width()));
    // The column of each x is the same on all rows, so it is worked out once. The cap at columns -
    // 1 guards against rounding up past the last cell.
    for (int x = 0; x < map.width(); ++x)
        column[size_t(x)] = std::min(columns - 1, int(double(x) * columns / map.width()));
    for (int y = 0; y < map.height(); ++y) {
        // Row 0 of the state is the deepest, while y = 0 is the top of the image, so the order is
        // turned round here.
        const int k = rows - 1 - std::min(rows - 1, int(double(y) * rows / map.height()));
        // Writing QRgb values straight into the line relies on the 32-bit pixels of Format_RGB32;
        // another format would need another way of writing.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < map.width(); ++x) {
            const int c = ColorIndex(state.CellAt(column[size_t(x)], k), fieldMin, fieldMax);
            line[x] = qRgb(red[c] & 0xFF, green[c] & 0xFF, blue[c] & 0xFF);
        }
    }
    return image;
}

// The pixel of `map` where position `metres` along `length` metres falls, over `pixels`.
int PixelOf(double metres, double length, int pixels) {
    // 2.5 m of a 10 m domain over 600 pixels gives 150. The full length gives 600, one past the
    // map's last pixel, so the last tick can fall on the frame.
    return int(std::lround(metres / length * pixels));
}

// The left edge of column i, as CellImage draws it.
int ColumnEdge(int i, int columns, int width) {
    // The first x whose column is i.
    int x = int(double(i) * width / columns);
    // The division only gives a first guess; these loops settle it with the very formula CellImage
    // uses. For column 4 of 30 on 100 pixels the guess is 13, but 13 × 30 / 100 = 3.9 still
    // belongs to column 3, so the edge is 14.
    while (x > 0 && int(double(x - 1) * columns / width) >= i)
        --x;
    while (x < width && int(double(x) * columns / width) < i)
        ++x;
    // Column `columns`, one past the last, gives the full width, so that DrawMarks can ask for the
    // right edge of the last cell.
    return x;
}

// The top edge of row k, found as ColumnEdge finds a left one. k = -1 is allowed and gives the
// full height: it is the lower edge of the deepest row.
int RowTop(int k, int rows, int height) {
    // Rows are drawn from the surface (k = rows - 1) downward: display row r = rows - 1 - k.
    const int r = rows - 1 - k;
    int y = int(double(r) * height / rows);
    while (y > 0 && int(double(y - 1) * rows / height) >= r)
        --y;
    while (y < height && int(double(y) * rows / height) < r)
        ++y;
    return y;
}

void DrawAxes(QPainter& painter, const QRect& map, float lengthX, float lengthY) {
    painter.setPen(Qt::black);
    painter.setFont(FigureLabelFont());
    const QFontMetrics metrics = painter.fontMetrics();
    // At most one tick per 70 pixels across, and per 45 down, where labels take less room: a map
    // 700 pixels wide gets up to 10. The step is asked for with the same arguments as the ticks,
    // so that the labels carry the decimals it needs.
    const int xTicks = std::max(2, map.width() / 70);
    const double xStep = ColorBarTickStep(0.0f, lengthX, xTicks);
    for (const double x : ColorBarTicks(0.0f, lengthX, xTicks)) {
        const int px = map.left() + PixelOf(x, lengthX, map.width());
        painter.drawLine(px, map.bottom() + 1, px, map.bottom() + kTick);
        const QString label = ColorBarLabel(x, xStep);
        painter.drawText(
            QPoint(px - metrics.horizontalAdvance(label) / 2, map.bottom() + kTick + 2 + metrics.ascent()),
            label);
    }
    const int yTicks = std::max(2, map.height() / 45);
    const double yStep = ColorBarTickStep(0.0f, lengthY, yTicks);
    for (const double depth : ColorBarTicks(0.0f, lengthY, yTicks)) {
        // Depth 0 lies on the map's top edge and grows downward, so it needs no reversal as the
        // rows of the state do.
        const int py = map.top() + PixelOf(depth, lengthY, map.height());
        painter.drawLine(map.left() - kTick, py, map.left() - 1, py);
        const QString label = ColorBarLabel(depth, yStep);
        painter.drawText(QPoint(map.left() - kTick - 3 - metrics.horizontalAdvance(label),
                                py + (metrics.ascent() - metrics.descent()) / 2),
                         label);
    }
    const QString xTitle = QStringLiteral("x (m)");
    painter.drawText(QPoint(map.center().x() - metrics.horizontalAdvance(xTitle) / 2,
                            map.bottom() + kTick + 6 + metrics.height() + metrics.ascent()),
                     xTitle);
    const QString yTitle = QStringLiteral("profondeur (m)");
    painter.save();
    // The turned text runs upward from its origin, so the origin goes half the text's length below
    // the middle of the map. The painter is saved around this to keep the rotation off the frame.
    painter.translate(map.left() - kLeftAxis + 4 + metrics.ascent(),
                      map.center().y() + metrics.horizontalAdvance(yTitle) / 2);
    painter.rotate(-90);
    painter.drawText(QPoint(0, 0), yTitle);
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(map.adjusted(-1, -1, 0, 0));
}

// The walls as black lines between their two columns, from the surface to their foot, and the
// source cells as rings, white inside black so that they show on any colour.
void DrawMarks(QPainter& painter, const QRect& map, const CSoilState& state) {
    const int columns = state.m_T.Columns();
    const int rows = state.m_T.Rows();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The top of the row beneath the wall's deepest row is that row's lower edge, so the wall
    // covers the row of its depth entirely.
    const int foot = map.top() + RowTop(state.RowOfDepth(state.m_wallDepth) - 1, rows, map.height());
    for (const float x : {state.m_wallX1, state.m_wallX2}) {
        const int i = state.ColumnOf(x);
        // A wall is drawn on the boundary between columns i - 1 and i; at either end of the grid
        // there is no such pair.
        if (i <= 0 || i >= columns)
            continue;
        const int px = map.left() + ColumnEdge(i, columns, map.width());
        painter.fillRect(QRect(px - 1, map.top(), 3, std::max(1, foot - map.top())), Qt::black);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& [i, k] : SourceCells(state)) {
        // Each far side is the next cell's edge less one pixel, so the rectangle matches the block
        // CellImage painted, even where neighbouring blocks differ by a pixel.
        const QRect cell(QPoint(map.left() + ColumnEdge(i, columns, map.width()),
                                map.top() + RowTop(k, rows, map.height())),
                         QPoint(map.left() + ColumnEdge(i + 1, columns, map.width()) - 1,
                                map.top() + RowTop(k - 1, rows, map.height()) - 1));
        const QPointF centre = QRectF(cell).center();
        // 0.9 of the longer side goes round the whole cell and leaves its colour visible: a
        // 20-pixel square has its corners about 14 from the centre and gets a radius of 18. Tiny
        // cells get 4, so that the ring can still be seen.
        const double radius = std::max(4.0, std::max(cell.width(), cell.height()) * 0.9);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::black, 3.0));
        painter.drawEllipse(centre, radius, radius);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.drawEllipse(centre, radius, radius);
    }
    painter.restore();
}

// Under the x axis, what the colour bar leaves out: the cells beyond its ends take its end colours.
void DrawClipNote(QPainter& painter, const QRect& map, int width, const CFigureRange& range) {
    if (!range.ClipsLow() && !range.ClipsHigh())
        return;
    const auto label = [](float t) { return QString::fromStdString(FrenchNumber(t, 1)) + QStringLiteral("\u00a0\u00b0C"); };
    const QString note =
        QStringLiteral("\u00c9chelle de %1 \u00e0 %2 ; le champ va de %3 \u00e0 %4 : au-del\u00e0, les couleurs "
                       "des extr\u00e9mit\u00e9s")
            .arg(label(range.limits.low), label(range.limits.high), label(range.fieldMin), label(range.fieldMax));
    painter.setPen(Qt::black);
    painter.setFont(FigureLabelFont());
    const QFontMetrics metrics = painter.fontMetrics();
    // One line below the axis title. The text may run on under the colour bar and is cut at the
    // page's right margin.
    painter.drawText(QPoint(map.left(), map.bottom() + kTick + 10 + 2 * metrics.height() + metrics.ascent()),
                     metrics.elidedText(note, Qt::ElideRight, width - map.left() - kMargin));
}

} // namespace

// Uses the automatic colour range. To match a drawing made with given limits, call the overload
// that takes the range.
void FigureLayout(const QSize& size, const CSoilState& state, QRect& map, QRect& colorBar) {
    FigureLayout(size, state, FigureColourRange(state), map, colorBar);
}

void FigureLayout(const QSize& size, const CSoilState& state, const CFigureRange& range, QRect& map,
                  QRect& colorBar) {
    int columns = 0, rows = 0;
    float lengthX = 0.0f, lengthY = 0.0f;
    state.GetGeometry(&columns, &rows, &lengthX, &lengthY);
    const float low = range.limits.low, high = range.limits.high;
    const QFont font = FigureLabelFont();
    const QFontMetrics metrics(font);
    const QRect plot(kMargin + kLeftAxis, kMargin + kTitleHeight, size.width() - 2 * kMargin - kLeftAxis,
                     size.height() - 2 * kMargin - kTitleHeight - kBottomAxis);
    const int barWidth = ColorBarWidth(metrics, low, high, plot.height(), CColorBarStyle{});
    // The bar is measured before the map, which gets the width that is left; the floor of 1 keeps
    // a very small page from giving a negative width.
    const int available = std::max(1, plot.width() - kBarGap - barWidth);
    // The domain's proportions: metres are as long across as down.
    const double aspect = lengthX > 0.0f && lengthY > 0.0f ? double(lengthX) / lengthY : 1.6;
    int width = available;
    int height = int(std::lround(width / aspect));
    // The width is tried first and gives way if the height does not fit: 900 available for a
    // domain twice as wide as deep asks for 450, but with 400 of height the map becomes 800 by
    // 400.
    if (height > plot.height()) {
        height = std::max(1, plot.height());
        width = std::max(1, int(std::lround(height * aspect)));
    }
    map = QRect(plot.left(), plot.top(), width, height);
    // Starts a text line above the map and ends half a line below it, the room ColorBarStrip takes
    // off for the caption and the lowest label. The strip thus ends on the map's last row and
    // starts 3 pixels under its top.
    colorBar = QRect(map.right() + 1 + kBarGap, map.top() - metrics.height(), barWidth,
                     height + metrics.height() + metrics.height() / 2);
}

QSize FigureSize(const CSoilState& state) {
    return FigureSize(state, FigureColourRange(state));
}

QSize FigureSize(const CSoilState& state, const CFigureRange& range) {
    int columns = 0, rows = 0;
    float lengthX = 0.0f, lengthY = 0.0f;
    state.GetGeometry(&columns, &rows, &lengthX, &lengthY);
    const float low = range.limits.low, high = range.limits.high;
    const QFontMetrics metrics(FigureLabelFont());
    // The height is not known yet, so the bar is measured at a nominal 500. FigureLayout measures
    // it again at the real height, where another tick count may change the width a little.
    const int barWidth = ColorBarWidth(metrics, low, high, 500, CColorBarStyle{});
    const int mapWidth = kFigureWidth - 2 * kMargin - kLeftAxis - kBarGap - barWidth;
    const double aspect = lengthX > 0.0f && lengthY > 0.0f ? double(lengthX) / lengthY : 1.6;
    const int height = 2 * kMargin + kTitleHeight + kBottomAxis + int(std::lround(mapWidth / aspect)) + 1;
    // Where the upper bound cuts the height, FigureLayout narrows the map to keep the domain's
    // proportions.
    return QSize(kFigureWidth, std::clamp(height, kFigureMinHeight, kFigureMaxHeight));
}

void DrawFigure(QPainter& painter, const QSize& size, const CSoilState& state, const QString& title) {
    DrawFigure(painter, size, state, title, FigureColourRange(state));
}

void DrawFigure(QPainter& painter, const QSize& size, const CSoilState& state, const QString& title,
                const CFigureRange& range) {
    QRect map, bar;
    FigureLayout(size, state, range, map, bar);
    painter.save();
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    // Keeps the cells' edges sharp where the output device scales the image.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The image goes first, since the marks lie over it and would be hidden if drawn earlier.
    painter.drawImage(map.topLeft(), CellImage(state, map.size(), range.limits));
    DrawMarks(painter, map, state);
    float lengthX = 0.0f, lengthY = 0.0f;
    int columns = 0, rows = 0;
    state.GetGeometry(&columns, &rows, &lengthX, &lengthY);
    DrawAxes(painter, map, lengthX, lengthY);

    CColorComponent red, green, blue;
    BuildColorTable(red, green, blue);
    painter.setFont(FigureLabelFont());
    DrawColorBar(painter, bar, range.limits.low, range.limits.high, red, green, blue);
    DrawClipNote(painter, map, size.width(), range);

    painter.setPen(Qt::black);
    const int width = size.width() - 2 * kMargin;
    int top = kMargin;
    const QStringList lines = title.split(QLatin1Char('\n'));
    // The band above the map holds three lines; further ones are dropped, and a line too wide for
    // the page is elided.
    for (qsizetype n = 0; n < std::min<qsizetype>(lines.size(), 3); ++n) {
        painter.setFont(n == 0 ? FigureFont(17, true) : FigureFont(14));
        const QFontMetrics metrics = painter.fontMetrics();
        painter.drawText(QRect(kMargin, top, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(lines[n].simplified(), Qt::ElideRight, width));
        top += metrics.height() + 2;
    }
    painter.restore();
}

// On success `bytes` is replaced and true is returned. On failure `error` gets the reason and
// `bytes` is left as it was.
bool EncodeFigure(const CSoilState& state, const std::string& title, CFigureFormat format, std::string& bytes,
                  std::string& error, const std::optional<CColourLimits>& limits) {
    // A state that was never initialised has no domain: its rows and columns have no position.
    if (!(state.m_lengthX > 0.0f && state.m_lengthY > 0.0f) || state.m_T.Columns() < 3 || state.m_T.Rows() < 3) {
        error = "aucun champ de température à dessiner";
        return false;
    }
    // Must come before FigureSize, as measuring fonts needs a Qt application. Being declared ahead
    // of the buffer, the image and the painters, it is also destroyed after them.
    const CBatchApplication app;
    const CFigureRange range = FigureColourRange(state, limits);
    const QSize size = FigureSize(state, range);
    const QString text = QString::fromUtf8(title.data(), qsizetype(title.size()));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    switch (format) {
    case CFigureFormat::Png: {
        QImage image(size, QImage::Format_RGB32);
        {
            // The inner block ends the painter before the writer reads the image.
            QPainter painter(&image);
            DrawFigure(painter, size, state, text, range);
        }
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image)) {
            error = "Impossible de dessiner la figure (" + writer.errorString().toStdString() + ")";
            return false;
        }
        break;
    }
    case CFigureFormat::Svg: {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(size);
        generator.setResolution(96); // a CSS pixel per unit
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setTitle(text.toHtmlEscaped()); // written as it is given
        // Declared after the generator, so it is destroyed first and finishes the document while
        // its device still exists. The PDF case depends on the same order.
        QPainter painter(&generator);
        DrawFigure(painter, size, state, text, range);
        break;
    }
    case CFigureFormat::Pdf: {
        QPdfWriter writer(&buffer);
        writer.setTitle(text);
        writer.setCreator(QStringLiteral("Tepidor"));
        // At 72 dots per inch one unit is one point, so a page of `size` points holds the same
        // layout as an image of `size` pixels.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(size), QPageSize::Point), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter(&writer);
        DrawFigure(painter, size, state, text, range);
        break;
    }
    }
    // The SVG and PDF cases report no failure of their own, so an empty result is caught here.
    if (data.isEmpty()) {
        error = "Impossible de dessiner la figure";
        return false;
    }
    bytes.assign(data.constData(), size_t(data.size()));
    return true;
}
