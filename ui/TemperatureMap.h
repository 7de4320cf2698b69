#pragma once
// The temperature map: the colour table, and the picture of a model state (one coloured
// rectangle per cell, 150 x 100 on the default grid, the ground surface along the bottom edge, four lines of black text at the top
// left). The drawing is a free function so that any QPaintDevice can receive it: the view, a
// printer, or a QImage drawn without a window.

#include <array>

class QFont;
class QPainter;
class QPoint;
class QRect;
struct CSoilState;

constexpr int kColorCount = 1000;
using CColorComponent = std::array<int, kColorCount>;

// Blue through green to red; red and green stay within 0…254, blue within 0…255.
void BuildColorTable(CColorComponent& red, CColorComponent& green, CColorComponent& blue);

// The colour index 0…999 of temperature t in the range [fieldMin, fieldMax]. A value outside
// the range (the field moved between the scan and the drawing) is clamped, and a uniform field
// (a 0/0 quotient) gives 0.
int ColorIndex(float t, float fieldMin, float fieldMax);

// The font of the text lines: the application's interface font, fixed in pixels at the size it
// has on screen, so that a printer or an image does not rescale it.
QFont TextLinesFont();

// The cell [i][k] of a columns x rows grid that the map drawn into client (left and top 0)
// paints at pixel point; false for a pixel outside the map.
bool CellUnderPixel(const QRect& client, int columns, int rows, const QPoint& point, int& i, int& k);

// Draws the map into client (left and top 0) unless printing, then the four text lines at
// y = 0, 20, 40, 60 in device units, black on an opaque white box.
void DrawTemperatureMap(QPainter& painter, const QRect& client, const CSoilState& state,
                        const CColorComponent& red, const CColorComponent& green, const CColorComponent& blue,
                        bool printing);
