// The colour table and the picture, pixel by pixel, drawn onto images without a window.
#include "ColorTableFixture.h"
#include "model/SoilModel.h"
#include "model/TextLines.h"
#include "ui/TemperatureMap.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QPrinter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr QRgb kUnpainted = 0xFFFF00FF; // magenta: never a colour of the map

// A state fit for the text lines (geometry and floor columns as Initialize sets them) with
// every cell at t.
std::unique_ptr<CSoilState> MakeState(float t) {
    auto state = std::make_unique<CSoilState>();
    state->m_lengthX = 16.0f;
    state->m_lengthY = 10.0f;
    state->m_dt = 250.0f;
    state->m_dx = 0.10666667f;
    state->m_dy = 0.1f;
    state->m_conductivity = 0.33f;
    state->m_floorFirstColumn = 46;
    state->m_floorLastColumn = 103;
    for (float& cell : state->m_T.Cells())
        cell = t;
    return state;
}

QImage Draw(const CSoilState& state, int width, int height, bool printing = false) {
    static const CTable table;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kUnpainted);
    QPainter painter(&image);
    DrawTemperatureMap(painter, QRect(0, 0, width, height), state, table.red, table.green, table.blue, printing);
    painter.end();
    return image;
}

// Below the text: the four lines end before y = 80 with any interface font of ours.
constexpr int kBelowText = 80;

bool IsGrey(QRgb p) { return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p); }

} // namespace

TEST(ColorTableTest, EntriesFollowTheBlueGreenRedScale) {
    const CTable table;
    struct Entry {
        int index, red, green, blue;
    };
    const Entry entries[] = {{0, 0, 0, 255},       {1, 0, 0, 254},     {100, 39, 78, 248},  {250, 97, 180, 217},
                             {500, 180, 254, 127}, {750, 235, 180, 37}, {999, 254, 0, 0}};
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(table.red[e.index], e.red);
        EXPECT_EQ(table.green[e.index], e.green);
        EXPECT_EQ(table.blue[e.index], e.blue);
    }
    for (int i = 0; i < kColorCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(table.red[i], 255);
        EXPECT_LT(table.green[i], 255);
        EXPECT_GE(table.green[i], 0);
        EXPECT_EQ(table.blue[i] == 255, i == 0);
        if (i > 0) {
            EXPECT_GE(table.red[i], table.red[i - 1]);
            EXPECT_LE(table.blue[i], table.blue[i - 1]);
        }
    }
    EXPECT_EQ(table.red[944], 253);
    EXPECT_EQ(table.red[945], 254);
    EXPECT_EQ(table.blue[960], 1);
    EXPECT_EQ(table.blue[961], 0);
}

TEST(ColorIndexTest, ClampsAndTruncates) {
    const float nan = std::nanf("");
    struct Case {
        float t, lo, hi;
        int index;
    };
    const Case cases[] = {
        {10.0f, 10.0f, 20.0f, 0},     // the minimum
        {20.0f, 10.0f, 20.0f, 999},   // the maximum
        {14.0f, 14.0f, 14.0f, 0},     // uniform: 0/0
        {9.0f, 10.0f, 20.0f, 0},      // below the scanned range
        {25.0f, 10.0f, 20.0f, 999},   // above it
        {1e30f, -1e30f, 1e30f, 999},  // a diverged field: no overflow of the conversion
        {nan, 10.0f, 20.0f, 0},       // a non-number
        {500.9f, 0.0f, 999.0f, 500},  // truncated, not rounded
        {15.0f, 10.0f, 20.0f, 499},   // 5 * 999 / 10 = 499.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " in [" << c.lo << ", " << c.hi << "]");
        EXPECT_EQ(ColorIndex(c.t, c.lo, c.hi), c.index);
    }
}

TEST(TemperatureMapTest, UniformFieldIsAllPureBlue) {
    const auto state = MakeState(14.0f);
    const QImage image = Draw(*state, 600, 400);
    for (int y = kBelowText; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(0, 0, 255)) << x << "," << y;
}

// Cells alternate between the minimum (blue) and the maximum (red): every cell edge shows. A
// study's grid divides the client area by its own counts.
TEST(TemperatureMapTest, CellsTileTheClientAreaWithTruncatedEdges) {
    struct Case {
        int columns, rows;
        int width, height;
        float cw, ch; // the cell sizes as floats, worked out by hand
        int paintedWidth, paintedHeight;
    };
    const Case cases[] = {
        {150, 100, 600, 400, 4.0f, 4.0f, 600, 400},
        {150, 100, 1000, 768, 6.6666665f, 7.6799998f, 999, 767}, // the last column and row fall short
        {30, 20, 300, 200, 10.0f, 10.0f, 300, 200},
        {37, 23, 310, 230, 8.378378f, 10.0f, 309, 230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " cells in " << c.width << "x" << c.height);
        auto state = MakeState(10.0f);
        state->m_T.Assign(c.columns, c.rows, 10.0f);
        state->m_floorFirstColumn = std::min(46, c.columns / 3);
        state->m_floorLastColumn = std::min(103, 2 * c.columns / 3);
        for (int i = 0; i < c.columns; ++i)
            for (int k = 0; k < c.rows; ++k)
                state->m_T[i][k] = (i + k) % 2 != 0 ? 20.0f : 10.0f;
        const QImage image = Draw(*state, c.width, c.height);
        for (int y = 0; y < c.height; ++y) {
            if (y < kBelowText)
                continue;
            for (int x = 0; x < c.width; ++x) {
                const QRgb p = image.pixel(x, y);
                if (x >= c.paintedWidth || y >= c.paintedHeight) {
                    ASSERT_EQ(p, kUnpainted) << x << "," << y;
                    continue;
                }
                int i = 0;
                while (int(double(i + 1) * c.cw) <= x)
                    ++i;
                int k = 0;
                while (int(double(k + 1) * c.ch) <= y)
                    ++k;
                const QRgb expected = (i + k) % 2 != 0 ? qRgb(254, 0, 0) : qRgb(0, 0, 255);
                ASSERT_EQ(p, expected) << x << "," << y << " cell " << i << "," << k;
            }
        }
    }
    auto state = MakeState(10.0f);
    for (int i = 0; i < kColumns; ++i)
        for (int k = 0; k < kRows; ++k)
            state->m_T[i][k] = (i + k) % 2 != 0 ? 20.0f : 10.0f;
    // Exactly 4 pixels a column at 600: the colour changes every 4 pixels along a row.
    const QImage image = Draw(*state, 600, 400);
    for (int x = 1; x < 600; ++x)
        ASSERT_EQ(image.pixel(x, 200) != image.pixel(x - 1, 200), x % 4 == 0) << x;
}

TEST(TemperatureMapTest, SurfaceRowIsTheBottomBand) {
    auto state = MakeState(10.0f);
    for (int i = 0; i < kColumns; ++i)
        state->m_T[i][kSurfaceRow] = 20.0f;
    const QImage image = Draw(*state, 300, 500); // ch = 5: the surface is y = 495…499
    for (int y = kBelowText; y < 500; ++y)
        for (int x = 0; x < 300; x += 7)
            ASSERT_EQ(image.pixel(x, y), y >= 495 ? qRgb(254, 0, 0) : qRgb(0, 0, 255)) << x << "," << y;
}

TEST(TemperatureMapTest, TextLinesAreBlackOnWhiteBoxesAtTheTopLeft) {
    const auto state = MakeState(14.0f);
    const QImage image = Draw(*state, 1000, 700);
    const auto lines = FormatTextLines(*state, 14.0f, 14.0f);

    const QFont font = TextLinesFont();
    EXPECT_FALSE(QFontInfo(font).family().isEmpty());
    const QFontMetrics metrics(font);
    ASSERT_GT(metrics.height(), 5);
    ASSERT_LE(metrics.height(), 20); // the lines must not overlap
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const int width = metrics.horizontalAdvance(QString::fromStdString(lines[size_t(n)]));
        ASSERT_LT(width, 1000);
        int dark = 0;
        for (int y = 20 * n; y < 20 * n + metrics.height(); ++y)
            for (int x = 0; x < width; ++x) {
                const QRgb p = image.pixel(x, y);
                ASSERT_TRUE(IsGrey(p)) << x << "," << y; // black on white, only its antialiasing
                dark += qRed(p) < 100 ? 1 : 0;
            }
        EXPECT_GT(dark, 20 * n == 0 ? 30 : 60);
        // The box ends with the text: the map shows right after it and between the lines.
        EXPECT_EQ(image.pixel(width, 20 * n + 1), qRgb(0, 0, 255));
        if (metrics.height() < 20) {
            EXPECT_EQ(image.pixel(0, 20 * n + 19), qRgb(0, 0, 255));
        }
    }
}

TEST(TemperatureMapTest, PrintingDrawsOnlyTheText) {
    const auto state = MakeState(14.0f);
    const QImage image = Draw(*state, 600, 400, true);
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (p == kUnpainted)
                continue;
            ASSERT_TRUE(IsGrey(p)) << x << "," << y;
            ASSERT_LT(y, 80);
            dark += qRed(p) < 100 ? 1 : 0;
        }
    EXPECT_GT(dark, 200);
}

// On a 1200 dpi printer the text keeps its pixel size in device units: four lines 20 units
// apart, not a point size blown up to the printer's resolution.
TEST(TemperatureMapTest, PrinterPageHoldsTheFourLinesInDeviceUnits) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a child process under ThreadSanitizer stops the later tests; nothing threaded here";
#endif
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm is not installed";
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setFullPage(true);
    ASSERT_EQ(printer.resolution(), 1200);
    {
        static const CTable table;
        QPainter painter;
        ASSERT_TRUE(painter.begin(&printer));
        const auto state = MakeState(14.0f);
        DrawTemperatureMap(painter, QRect(0, 0, 600, 400), *state, table.red, table.green, table.blue, true);
    }
    QProcess render;
    render.start(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("1200"),
                            QStringLiteral("-x"), QStringLiteral("0"), QStringLiteral("-y"), QStringLiteral("0"),
                            QStringLiteral("-W"), QStringLiteral("1500"), QStringLiteral("-H"), QStringLiteral("400"),
                            QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(render.waitForFinished(30000));
    QImage page(dir.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());
    int darkRows[4] = {};
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb p = page.pixel(x, y);
            ASSERT_LT(std::abs(qRed(p) - qBlue(p)), 8) << "no colour on the page " << x << "," << y;
            if (qRed(p) < 128) {
                ASSERT_LT(y, 80) << "text below the fourth line";
                ++darkRows[y / 20];
            }
        }
    for (int n = 0; n < 4; ++n)
        EXPECT_GT(darkRows[n], 20) << "line " << n;
}
