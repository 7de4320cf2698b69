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
    for (int i = 0; i < model->m_T.Columns(); ++i)
        for (int k = 0; k < model->m_T.Rows(); ++k)
            model->m_T[i][k] = cell(i, k);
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
    const CFigure f = Draw(*model);
    const int rows = model->m_T.Rows();
    // A column away from the walls and the source marks.
    const int x = f.map.left() + 5;
    EXPECT_EQ(f.image.pixel(x, f.map.top()), ColourOf(*model, 10.0f + float(rows - 1)));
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
    const CFigure f = Draw(*model);
    const int columns = model->m_T.Columns();
    const int rows = model->m_T.Rows();
    const double cell = double(f.map.width()) / columns;
    const int wallFoot =
        f.map.top() + int((rows - model->RowOfDepth(model->m_wallDepth)) * f.map.height() / rows);
    const int below = wallFoot + int(double(f.map.height()) / rows) + 2;
    for (const float wallX : {model->m_wallX1, model->m_wallX2}) {
        SCOPED_TRACE(wallX);
        const int i = model->ColumnOf(wallX);
        // The first pixel column whose cell is column i.
        int edge = f.map.left() + int(i * cell);
        while (int(double(edge - f.map.left()) * columns / f.map.width()) < i)
            ++edge;
        const int y = f.map.top() + 3;
        EXPECT_EQ(f.image.pixel(edge, y), qRgb(0, 0, 0));
        EXPECT_EQ(f.image.pixel(edge, wallFoot - 2), qRgb(0, 0, 0));
        EXPECT_EQ(f.image.pixel(edge - 2, y), ColourOf(*model, float(i - 1)));
        EXPECT_EQ(f.image.pixel(edge + 2, y), ColourOf(*model, float(i)));
        EXPECT_EQ(f.image.pixel(edge, below), ColourOf(*model, float(i)));
    }
}

// Each format by its own reader: a PNG of the figure's size, an SVG that renders at that size,
// and a one-page PDF of that size in points.
TEST(Figure, EncodedAsPngSvgAndPdf) {
    const auto model = ModelWithField([](int i, int k) { return float(i + k); });
    const QSize size = FigureSize(*model);
    EXPECT_EQ(size.width(), kFigureWidth);
    // The default domain, 16 m by 10 m, leaves the height between its bounds.
    EXPECT_GT(size.height(), kFigureMinHeight);
    EXPECT_LT(size.height(), kFigureMaxHeight);
    std::string bytes, error;

    ASSERT_TRUE(EncodeFigure(*model, "Titre", CFigureFormat::Png, bytes, error)) << error;
    QImage png;
    ASSERT_TRUE(png.loadFromData(QByteArray(bytes.data(), qsizetype(bytes.size())), "PNG"));
    EXPECT_EQ(png.size(), size);
    EXPECT_EQ(png, Draw(*model, QStringLiteral("Titre")).image.convertToFormat(png.format()).copy())
        << "the PNG is the drawing";

    ASSERT_TRUE(EncodeFigure(*model, "Titre <&>", CFigureFormat::Svg, bytes, error)) << error;
    const QByteArray svg(bytes.data(), qsizetype(bytes.size()));
    QSvgRenderer renderer(svg);
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.viewBox(), QRect(QPoint(0, 0), size));
    EXPECT_TRUE(svg.contains("Titre &lt;&amp;&gt;"));
    EXPECT_TRUE(svg.contains("data:image/png;base64,")) << "the cells travel inside the file";

    ASSERT_TRUE(EncodeFigure(*model, "Titre", CFigureFormat::Pdf, bytes, error)) << error;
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
