// The colour bar: its ticks and labels, and its pixels drawn onto images without a window.
#include "ui/ColorBar.h"
#include "ColorTableFixture.h"
#include "ui/TemperatureMap.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The alpha byte is FF because pixel() on an RGB32 image gives opaque colours; with any other
// alpha the equality tests below would fail.
constexpr QRgb kUnpainted = 0xFFFF00FF; // magenta: never a colour of the table

struct CDrawn {
    QImage image;
    QRect strip;
};

// Draws the bar on an image filled with one marker colour, so any pixel the bar leaves alone can
// be told from one it paints. The strip is worked out from the same area, font and style as the
// drawing, which lets the tests look up pixels relative to it.
CDrawn Draw(const QRect& area, float low, float high, const CColorBarStyle& style,
            QSize size = QSize(200, 400)) {
    CDrawn drawn{QImage(size, QImage::Format_RGB32), {}};
    drawn.image.fill(kUnpainted);
    QPainter painter(&drawn.image);
    // Set before fontMetrics() is read: the strip's place is computed from those metrics and must
    // match what is drawn with this font.
    painter.setFont(TextLinesFont());
    drawn.strip = ColorBarStrip(area, painter.fontMetrics(), style);
    DrawColorBar(painter, area, low, high, Table().red, Table().green, Table().blue, style);
    return drawn;
}

struct TickCase {
    float low, high;
    int maxTicks;
    std::vector<double> expected;
};

TEST(ColorBarTest, TicksAreRoundMultiplesWithinTheRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The count is an upper limit, not a target. For 10 to 35, steps of 5 give six ticks; with at
    // most 3 the step becomes 10; with at most 2, a step of 10 would still give three, so the step
    // is 20 and only one multiple is left. Reversed, NaN and infinite ranges give no tick.
    const TickCase cases[] = {
        {10.0f, 35.0f, 6, {10, 15, 20, 25, 30, 35}},
        {10.0f, 35.0f, 3, {10, 20, 30}},
        {10.0f, 35.0f, 2, {20}},
        {-3.2f, 7.9f, 6, {-2, 0, 2, 4, 6}},
        {0.0f, 1.0f, 2, {0, 1}},
        {12.31f, 12.39f, 2, {12.35}},
        {20.0f, 20.0f, 6, {20}}, // a uniform field
        {21.0f, 20.0f, 6, {}},
        {nan, 20.0f, 6, {}},
        {0.0f, std::numeric_limits<float>::infinity(), 6, {}},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " max " << c.maxTicks);
        const std::vector<double> ticks = ColorBarTicks(c.low, c.high, c.maxTicks);
        // Stops here on a mismatch, since the loop indexes both vectors by the same n.
        ASSERT_EQ(ticks.size(), c.expected.size());
        for (size_t n = 0; n < ticks.size(); ++n)
            EXPECT_NEAR(ticks[n], c.expected[n], 1e-6);
    }
}

TEST(ColorBarTest, TicksNeverExceedTheirCountOrLeaveTheRange) {
    for (int maxTicks = 2; maxTicks <= 12; ++maxTicks) {
        for (const float span : {0.003f, 0.7f, 1.0f, 9.99f, 25.0f, 140.0f, 3000.0f}) {
            const float low = -4.37f;
            const std::vector<double> ticks = ColorBarTicks(low, low + span, maxTicks);
            SCOPED_TRACE(testing::Message() << "span " << span << " max " << maxTicks);
            // front() and back() below need at least one tick.
            ASSERT_FALSE(ticks.empty());
            EXPECT_LE(int(ticks.size()), maxTicks);
            EXPECT_GE(ticks.front(), double(low) - 1e-9);
            EXPECT_LE(ticks.back(), double(low + span) + 1e-9);
        }
    }
}

TEST(ColorBarTest, LabelsAreFrenchWithTheStepsDecimals) {
    // The step sets the decimals: 0.5 gives one, 0.05 two, 5 none. A value that rounds to zero
    // loses its minus sign, as -1e-12 does, and a step of 0 gives a whole number. The minus is
    // U+2212 and thousands are parted by U+202F.
    struct {
        double value, step;
        const char* text;
    } const cases[] = {
        {12.5, 0.5, "12,5"},  {12.0, 5.0, "12"},       {-0.25, 0.05, "\u22120,25"},
        {-1e-12, 0.5, "0,0"}, {1500.0, 500.0, "1\u202f500"}, {3.0, 0.0, "3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColorBarLabel(c.value, c.step).toStdString(), c.text) << c.value << " step " << c.step;
}

TEST(ColorBarTest, StripEndsAreTheTablesEnds) {
    for (const CColorBarLabels side : {CColorBarLabels::Left, CColorBarLabels::Right}) {
        CColorBarStyle style;
        style.labels = side;
        const CDrawn drawn = Draw(QRect(20, 10, 90, 300), 8.0f, 31.0f, style);
        const QRect& s = drawn.strip;
        ASSERT_GT(s.height(), 100);
        for (int x = s.left(); x <= s.right(); ++x) {
            EXPECT_EQ(drawn.image.pixel(x, s.top()), Table().At(kColorCount - 1)) << x;
            EXPECT_EQ(drawn.image.pixel(x, s.bottom()), Table().At(0)) << x;
            // The black frame lies just outside the strip.
            EXPECT_EQ(drawn.image.pixel(x, s.top() - 1), qRgb(0, 0, 0)) << x;
            // QRect's bottom() is the last row inside the strip, so the frame is one row further.
            EXPECT_EQ(drawn.image.pixel(x, s.bottom() + 1), qRgb(0, 0, 0)) << x;
        }
        // Every row is one colour of the table, the index falling from top to bottom.
        int previous = kColorCount;
        for (int y = s.top(); y <= s.bottom(); ++y) {
            const int c = ColorBarIndex(s, y);
            // The fall is strict, so no two rows may share an index; the strip can't have more
            // rows than the table has colours.
            EXPECT_LT(c, previous);
            previous = c;
            EXPECT_EQ(drawn.image.pixel(s.center().x(), y), Table().At(c)) << y;
        }
    }
}

TEST(ColorBarTest, DrawsOnlyInsideItsArea) {
    for (const CColorBarLabels side : {CColorBarLabels::Left, CColorBarLabels::Right}) {
        for (const bool background : {false, true}) {
            CColorBarStyle style;
            style.labels = side;
            style.background = background;
            QFontMetrics metrics(TextLinesFont());
            // The width is asked for the same range, height and style as the drawing, so a label
            // wider than ColorBarWidth allowed for would show up as paint outside the area.
            const int width = ColorBarWidth(metrics, -12.75f, 118.4f, 300, style);
            const QRect area(40, 30, width, 300);
            const CDrawn drawn = Draw(area, -12.75f, 118.4f, style);
            bool labelsLeft = false, labelsRight = false;
            for (int y = 0; y < drawn.image.height(); ++y) {
                for (int x = 0; x < drawn.image.width(); ++x) {
                    const QRgb p = drawn.image.pixel(x, y);
                    if (!area.contains(x, y)) {
                        ASSERT_EQ(p, kUnpainted) << x << "," << y;
                        continue;
                    }
                    // White is left out because it is the background fill when the style asks for
                    // one.
                    const bool ink = p != kUnpainted && p != qRgb(255, 255, 255);
                    // Starting below the strip's top keeps the caption out of the count, and the
                    // extra column skips the frame.
                    if (ink && y > drawn.strip.top() + 5 && x < drawn.strip.left() - 1)
                        labelsLeft = true;
                    if (ink && y > drawn.strip.top() + 5 && x > drawn.strip.right() + 1)
                        labelsRight = true;
                }
            }
            EXPECT_EQ(labelsLeft, side == CColorBarLabels::Left);
            EXPECT_EQ(labelsRight, side == CColorBarLabels::Right);
            // Between the caption and the frame only the background shows.
            const QPoint gap(drawn.strip.center().x(), drawn.strip.top() - 2);
            // The frame is on the row just above the strip, so this pixel is one row higher still.
            // It must be white exactly when the background is on.
            EXPECT_EQ(drawn.image.pixel(gap) == qRgb(255, 255, 255), background);
        }
    }
}

TEST(ColorBarTest, TicksSitOnTheirValuesRows) {
    const QRect strip(0, 100, 10, 201);
    // The strip covers rows 100 to 300, so 20 units span 200 steps, 10 rows a unit: 20 lies 100
    // rows above the bottom, on row 200. Values outside the range are held to the end rows.
    EXPECT_EQ(ColorBarRow(strip, 10.0f, 30.0f, 10.0), 300);
    EXPECT_EQ(ColorBarRow(strip, 10.0f, 30.0f, 30.0), 100);
    EXPECT_EQ(ColorBarRow(strip, 10.0f, 30.0f, 20.0), 200);
    EXPECT_EQ(ColorBarRow(strip, 10.0f, 30.0f, 99.0), 100);
    EXPECT_EQ(ColorBarRow(strip, 10.0f, 30.0f, -99.0), 300);
    // A tick's mark is drawn on its row, right of the frame.
    CColorBarStyle style;
    // With at most three ticks, 0 to 20 is marked every 10, which gives the three values looped
    // over below.
    style.maxTicks = 3;
    const CDrawn drawn = Draw(QRect(0, 0, 80, 300), 0.0f, 20.0f, style);
    for (const double tick : {0.0, 10.0, 20.0}) {
        const int y = ColorBarRow(drawn.strip, 0.0f, 20.0f, tick);
        EXPECT_EQ(drawn.image.pixel(drawn.strip.right() + 3, y), qRgb(0, 0, 0)) << tick;
        // Two rows lower the same column is no longer black, so what was found is a thin mark and
        // not a vertical line.
        EXPECT_NE(drawn.image.pixel(drawn.strip.right() + 3, y + 2), qRgb(0, 0, 0)) << tick;
    }
}

TEST(ColorBarTest, UniformFieldIsTheFirstColourAsOnTheMap) {
    const CDrawn drawn = Draw(QRect(0, 0, 80, 300), 17.0f, 17.0f, {});
    for (int y = drawn.strip.top(); y <= drawn.strip.bottom(); ++y)
        ASSERT_EQ(drawn.image.pixel(drawn.strip.center().x(), y), Table().At(0)) << y;
    // ColorBarIndex knows only the strip and the row, not the range, so it still gives the last
    // colour at the top; the single colour comes from how DrawColorBar treats equal ends.
    EXPECT_EQ(ColorBarIndex(drawn.strip, drawn.strip.top()), kColorCount - 1);
}

} // namespace
