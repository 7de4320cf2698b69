#pragma once
// The figure of a state: the field as a section of the ground is drawn (the surface at the top),
// axes in metres (x along the surface, depth downward), a colour bar in °C, the insulation walls
// and the source cells marked, and a title line; written as PNG, SVG or PDF. The specified map
// (TemperatureMap.h) is another picture and stays as it is.
//
// The declarations need no Qt, so that the batch tool, which links no interface, can be handed
// the writer; the format and the colour span are plain data in files/PictureInputs.h.

#include "files/PictureInputs.h"

#include <optional>
#include <string>

class QFont;
class QPainter;
class QRect;
class QSize;
class QString;
struct CSoilState;

// The colours' span of a figure, and the whole field's beside it.
struct CFigureRange {
    CColourLimits limits;
    float fieldMin = 0.0f; // sources included
    float fieldMax = 0.0f;
    bool ClipsLow() const { return fieldMin < limits.low; }
    bool ClipsHigh() const { return fieldMax > limits.high; }
};
// The given limits, or else the field's range outside its source cells: a source of one cell
// is hundreds of degrees hotter than the ground beside it, and over the whole field's range
// the ground below the floor would be one colour. Cells beyond the limits take the end colours.
CFigureRange FigureColourRange(const CSoilState& state, const std::optional<CColourLimits>& given = std::nullopt);

// The figure's size in device units (pixels for PNG and SVG, points for PDF): a fixed width,
// and the height that the domain's proportions need, within bounds.
constexpr int kFigureWidth = 1000;
constexpr int kFigureMinHeight = 360;
constexpr int kFigureMaxHeight = 1000;
QSize FigureSize(const CSoilState& state, const CFigureRange& range);
QSize FigureSize(const CSoilState& state);

// Where the figure of `size` puts the map (whole cells scaled to the domain's proportions) and
// the colour bar's area.
void FigureLayout(const QSize& size, const CSoilState& state, const CFigureRange& range, QRect& map,
                  QRect& colorBar);
void FigureLayout(const QSize& size, const CSoilState& state, QRect& map, QRect& colorBar);

// The font of the axes' and the colour bar's labels.
QFont FigureLabelFont();

// Draws the figure into a white device of `size`. The title's first line is drawn bold, up to
// two more lines (after line ends) below it in regular type.
void DrawFigure(QPainter& painter, const QSize& size, const CSoilState& state, const QString& title,
                const CFigureRange& range);
void DrawFigure(QPainter& painter, const QSize& size, const CSoilState& state, const QString& title);

// The figure as the bytes of a file of `format` (title in UTF-8), its colours over `limits`
// when given. Creates a Qt application on the offscreen platform when none exists. False, with
// the reason, on failure.
bool EncodeFigure(const CSoilState& state, const std::string& title, CFigureFormat format, std::string& bytes,
                  std::string& error, const std::optional<CColourLimits>& limits = std::nullopt);
