#pragma once
// The colour bar: the map's colour table as a vertical strip in °C, its warm end at the top,
// with round ticks, drawn into any QPaintDevice (the window over its map, a figure file).
//
// Layout within an area: the caption "°C" on top, then the strip, whose top row is the table's
// last colour (the field's maximum) and whose bottom row is its first (the minimum), framed in
// black outside the strip, with tick marks and labels on one side. The labels use the painter's
// font, in French notation ("12,5", "1 500", "−3").

#include "ui/TemperatureMap.h"

#include <QString>

#include <vector>

class QFontMetrics;
class QPainter;
class QRect;

enum class CColorBarLabels { Left, Right };

struct CColorBarStyle {
    CColorBarLabels labels = CColorBarLabels::Right;
    int stripWidth = 16;
    // At most this many ticks; 0 chooses from the strip's height (about two text lines apart).
    int maxTicks = 0;
    // An opaque white box behind the bar and its labels, for a bar drawn over the map.
    bool background = false;
};

// Round tick values within [low, high]: the multiples of one step of 1, 2 or 5 × 10^n, at most
// maxTicks (taken as at least 2) of them; a narrow range that holds no round value gets its two
// ends. One value (low) for a uniform range; none for a reversed or non-finite one.
std::vector<double> ColorBarTicks(float low, float high, int maxTicks);

// The step between the ticks that ColorBarTicks gives, which sets their labels' decimals (0 for a
// uniform, reversed or non-finite range).
double ColorBarTickStep(float low, float high, int maxTicks);

// A tick's text in French notation, with the decimals that step needs: "12", "12,5", "−0,25".
QString ColorBarLabel(double value, double step);

// The colour index of pixel row y of strip: 999 on its top row, 0 on its bottom row, linear
// between (rounded to the nearest index).
int ColorBarIndex(const QRect& strip, int y);

// The pixel row of strip at which value lies (low on the bottom row, high on the top row);
// values outside the range are clamped to the strip.
int ColorBarRow(const QRect& strip, float low, float high, double value);

// The width of the whole bar (frame, strip, ticks, labels) drawn into an area of that height.
int ColorBarWidth(const QFontMetrics& metrics, float low, float high, int areaHeight,
                  const CColorBarStyle& style);

// The strip of a bar drawn into area: below the caption, above half a text line that the lowest
// label needs, at the area's left (labels on the right) or right (labels on the left) edge.
QRect ColorBarStrip(const QRect& area, const QFontMetrics& metrics, const CColorBarStyle& style);

// Draws the bar into area with the painter's font and restores the painter. A uniform range
// fills the strip with the table's first colour, as the map draws a uniform field, and gives
// one tick; a reversed or non-finite range draws the strip without ticks.
void DrawColorBar(QPainter& painter, const QRect& area, float low, float high, const CColorComponent& red,
                  const CColorComponent& green, const CColorComponent& blue,
                  const CColorBarStyle& style = {});
