// The figure of a state, pixel by pixel: the surface row on top, the colour bar's ends at the
// colour table's ends, the walls on the columns the model puts them, and the three formats.
#include "ui/Figure.h"
#include "ColorTableFixture.h"
#include "model/SoilModel.h"
#include "ui/ColorBar.h"
#include "ui/TemperatureMap.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An initialised model (the default study) with its field set by `cell(i, k)`.
template <typename F> std::unique_ptr<CSoilModel> ModelWithField(F cell) {
    auto model = std::make_unique<CSoilModel>();
    model->Initialize();
    for (int i = 0; i < model->State().m_T.Columns(); ++i)
        for (int k = 0; k < model->State().m_T.Rows(); ++k)
            model->SetCell(i, k, cell(i, k));
    return model;
}

struct CFigure {
    QImage image;
    QRect map, bar;
};

CFigure Draw(const CSoilState& state, const QString& title = QStringLiteral("Titre \u00e9t\u00e9")) {
    const QSize size = FigureSize(state);
    CFigure f{QImage(size, QImage::Format_RGB32), {}, {}};
    f.image.fill(Qt::magenta);
    FigureLayout(size, state, f.map, f.bar);
    QPainter painter(&f.image);
    DrawFigure(painter, size, state, title);
    return f;
}

// The colour the field range gives t.
QRgb ColourOf(const CSoilState& state, float t) {
    float low = 0.0f, high = 0.0f;
    state.FieldRange(&low, &high);
    return Table().At(ColorIndex(t, low, high));
}

} // namespace

// A field that warms toward the surface: the figure's top row of cells is the hottest colour,
// its bottom row the coldest, and the colour bar's strip runs from the table's last colour at
// the top to its first at the bottom. Nothing is left unpainted.
TEST(Figure, SurfaceOnTopAndTheColourBarsEnds) {
    const auto model = ModelWithField([](int, int k) { return 10.0f + float(k); });
    const CFigure f = Draw(model->State());
    const int rows = model->State().m_T.Rows();
    // A column away from the walls and the source marks.
    const int x = f.map.left() + 5;
    EXPECT_EQ(f.image.pixel(x, f.map.top()), ColourOf(model->State(), 10.0f + float(rows - 1)));
    EXPECT_EQ(f.image.pixel(x, f.map.top()), Table().At(999));
    EXPECT_EQ(f.image.pixel(x, f.map.bottom()), Table().At(0));
    // Going down, the colour index never rises.
    for (int y = f.map.top() + 1; y <= f.map.bottom(); ++y)
        ASSERT_LE(qBlue(f.image.pixel(x, y - 1)), qBlue(f.image.pixel(x, y))) << y;

    const QRect strip = ColorBarStrip(f.bar, QFontMetrics(FigureLabelFont()), CColorBarStyle{});
    const int sx = strip.center().x();
    EXPECT_EQ(f.image.pixel(sx, strip.top()), Table().At(999));
    EXPECT_EQ(f.image.pixel(sx, strip.bottom()), Table().At(0));
    EXPECT_GT(f.bar.left(), f.map.right());
    EXPECT_LE(f.bar.right(), f.image.width());

    for (int y = 0; y < f.image.height(); ++y)
        for (int px = 0; px < f.image.width(); ++px)
            ASSERT_NE(f.image.pixel(px, y), qRgb(255, 0, 255)) << px << "," << y;
}

// A field that changes by column: each wall is a black line on the edge between the columns the
// model puts on either side of it (ColumnOf(x) - 1 and ColumnOf(x)), from the surface to the
// wall's foot, with those columns' colours on either side and no line below the foot.
TEST(Figure, WallsFallBetweenTheirColumns) {
    const auto model = ModelWithField([](int i, int) { return float(i); });
    const CFigure f = Draw(model->State());
    const int columns = model->State().m_T.Columns();
    const int rows = model->State().m_T.Rows();
    const double cell = double(f.map.width()) / columns;
    const int wallFoot =
        f.map.top() + int((rows - model->RowOfDepth(model->State().m_wallDepth)) * f.map.height() / rows);
    const int below = wallFoot + int(double(f.map.height()) / rows) + 2;
    for (const float wallX : {model->State().m_wallX1, model->State().m_wallX2}) {
        SCOPED_TRACE(wallX);
        const int i = model->ColumnOf(wallX);
        // The first pixel column whose cell is column i.
        int edge = f.map.left() + int(i * cell);
        while (int(double(edge - f.map.left()) * columns / f.map.width()) < i)
            ++edge;
        const int y = f.map.top() + 3;
        EXPECT_EQ(f.image.pixel(edge, y), qRgb(0, 0, 0));
        EXPECT_EQ(f.image.pixel(edge, wallFoot - 2), qRgb(0, 0, 0));
        EXPECT_EQ(f.image.pixel(edge - 2, y), ColourOf(model->State(), float(i - 1)));
        EXPECT_EQ(f.image.pixel(edge + 2, y), ColourOf(model->State(), float(i)));
        EXPECT_EQ(f.image.pixel(edge, below), ColourOf(model->State(), float(i)));
    }
}

// Each format by its own reader: a PNG of the figure's size, an SVG that renders at that size,
// and a one-page PDF of that size in points.
TEST(Figure, EncodedAsPngSvgAndPdf) {
    const auto model = ModelWithField([](int i, int k) { return float(i + k); });
    const QSize size = FigureSize(model->State());
    EXPECT_EQ(size.width(), kFigureWidth);
    // The default domain, 16 m by 10 m, leaves the height between its bounds.
    EXPECT_GT(size.height(), kFigureMinHeight);
    EXPECT_LT(size.height(), kFigureMaxHeight);
    std::string bytes, error;

    ASSERT_TRUE(EncodeFigure(model->State(), "Titre", CFigureFormat::Png, bytes, error)) << error;
    QImage png;
    ASSERT_TRUE(png.loadFromData(QByteArray(bytes.data(), qsizetype(bytes.size())), "PNG"));
    EXPECT_EQ(png.size(), size);
    EXPECT_EQ(png, Draw(model->State(), QStringLiteral("Titre")).image.convertToFormat(png.format()).copy())
        << "the PNG is the drawing";

    ASSERT_TRUE(EncodeFigure(model->State(), "Titre <&>", CFigureFormat::Svg, bytes, error)) << error;
    const QByteArray svg(bytes.data(), qsizetype(bytes.size()));
    QSvgRenderer renderer(svg);
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.viewBox(), QRect(QPoint(0, 0), size));
    EXPECT_TRUE(svg.contains("Titre &lt;&amp;&gt;"));
    EXPECT_TRUE(svg.contains("data:image/png;base64,")) << "the cells travel inside the file";

    ASSERT_TRUE(EncodeFigure(model->State(), "Titre", CFigureFormat::Pdf, bytes, error)) << error;
    EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
    const std::string mediaBox = "/MediaBox [0 0 " + std::to_string(size.width()) + ".000000 " +
                                 std::to_string(size.height()) + ".000000]";
    EXPECT_NE(bytes.find(mediaBox), std::string::npos) << mediaBox;
}

// A state that was never initialised has no domain to place rows in: refused, nothing drawn.
TEST(Figure, RefusesAStateWithoutADomain) {
    const CSoilState never;
    std::string bytes, error;
    EXPECT_FALSE(EncodeFigure(never, "titre", CFigureFormat::Png, bytes, error));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(error.empty());
}

namespace {

// Whether any pixel of the rows from `top` down `height` is dark, as text is.
bool DarkPixelsIn(const QImage& image, int top, int height) {
    for (int y = top; y < std::min(image.height(), top + height); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 80)
                return true;
    return false;
}

} // namespace

// One-cell sources hundreds of degrees above the ground beside them: by default the colours span
// the field outside the source cells, so that the ground's own temperatures spread over the
// whole table and the sources take its top colour; given limits replace that span. A note under
// the axis says when cells lie beyond the colours' span, and only then.
TEST(Figure, ColoursSpanTheFieldOutsideTheSourcesOrTheGivenLimits) {
    // The ground from 10 °C at the bottom to 60 °C at the top; the sources at 900 °C.
    const auto ground = [](int, int k) { return 10.0f + 50.0f * float(k) / 99.0f; };
    const auto model = ModelWithField(ground);
    const int sourceRow = model->RowOfDepth(model->State().m_sourceDepth);
    std::vector<int> sourceColumns;
    for (int n = 1; n <= model->State().m_sourcePoints; ++n) {
        const float x = float(((double(model->State().m_wallX2) - model->State().m_wallX1) * n) * double(model->State().m_sourceSpacing) +
                              model->State().m_wallX1);
        sourceColumns.push_back(model->ColumnOf(x));
        model->SetCell(sourceColumns.back(), sourceRow, 900.0f);
    }
    const CFigureRange range = FigureColourRange(model->State());
    EXPECT_EQ(range.limits.low, 10.0f);
    EXPECT_EQ(range.limits.high, ground(0, 99));
    EXPECT_EQ(range.fieldMax, 900.0f);
    EXPECT_TRUE(range.ClipsHigh());
    EXPECT_FALSE(range.ClipsLow());

    const auto drawn = [&](const CFigureRange& r) {
        const QSize size = FigureSize(model->State(), r);
        CFigure f{QImage(size, QImage::Format_RGB32), {}, {}};
        FigureLayout(size, model->State(), r, f.map, f.bar);
        QPainter painter(&f.image);
        DrawFigure(painter, size, model->State(), QStringLiteral("Titre"), r);
        return f;
    };
    const int rows = model->State().m_T.Rows();
    const auto pixelOfRow = [&](const CFigure& f, int k) {
        // Mid-cell, in a column clear of the walls and the source rings.
        const double cell = double(f.map.height()) / rows;
        return f.image.pixel(f.map.left() + 5, f.map.top() + int((rows - 1 - k + 0.5) * cell));
    };
    const CFigure f = drawn(range);
    EXPECT_EQ(pixelOfRow(f, rows - 1), Table().At(999)) << "the ground's warmest cell takes the top colour";
    EXPECT_EQ(pixelOfRow(f, 0), Table().At(0));
    EXPECT_EQ(pixelOfRow(f, 50), Table().At(ColorIndex(ground(0, 50), 10.0f, ground(0, 99))));
    // The source cell itself, under its ring's centre, saturates.
    {
        const int i = sourceColumns[4];
        const double width = double(f.map.width()) / model->State().m_T.Columns();
        const double height = double(f.map.height()) / rows;
        EXPECT_EQ(f.image.pixel(f.map.left() + int((i + 0.5) * width), f.map.top() + int((rows - 1 - sourceRow + 0.5) * height)),
                  Table().At(999));
    }
    const QFontMetrics metrics(FigureLabelFont());
    // Below the x axis title.
    const int noteTop = f.map.bottom() + 2 * metrics.height() + 14;
    EXPECT_TRUE(DarkPixelsIn(f.image, noteTop, metrics.height() + 4)) << "the note that the colours clip";

    // Given limits: 35 °C in the middle of 20 to 50.
    const CFigureRange given = FigureColourRange(model->State(), CColourLimits{20.0f, 50.0f});
    EXPECT_TRUE(given.ClipsLow() && given.ClipsHigh());
    const CFigure g = drawn(given);
    EXPECT_EQ(pixelOfRow(g, 0), Table().At(0)) << "below the limits: the bottom colour";
    EXPECT_EQ(pixelOfRow(g, 50), Table().At(ColorIndex(ground(0, 50), 20.0f, 50.0f)));

    // Without sources beyond the ground's range, nothing clips and there is no note.
    const auto plain = ModelWithField(ground);
    const CFigureRange whole = FigureColourRange(plain->State());
    EXPECT_FALSE(whole.ClipsLow() || whole.ClipsHigh());
    const QSize size = FigureSize(plain->State(), whole);
    CFigure p{QImage(size, QImage::Format_RGB32), {}, {}};
    FigureLayout(size, plain->State(), whole, p.map, p.bar);
    {
        QPainter painter(&p.image);
        DrawFigure(painter, size, plain->State(), QStringLiteral("Titre"), whole);
    }
    EXPECT_FALSE(DarkPixelsIn(p.image, noteTop, metrics.height() + 4));
}
