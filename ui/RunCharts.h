#pragma once
// The run's two charts, drawn with Qt Charts from the run's tables: the floor heat and the
// source energy of each completed cycle (the convergence history), and the last cycle's hourly
// temperatures at the surface and at the source's depth. A chart is made once and given new
// rows as often as wanted (the window's dock, live), or rendered to SVG text (the report).

#include "files/RunTables.h"

#include <QByteArray>
#include <QSize>

#include <memory>
#include <vector>

QT_BEGIN_NAMESPACE
class QChart;
QT_END_NAMESPACE

// The charts, empty, with their French titles, axes and series. A QChart needs a QApplication.
std::unique_ptr<QChart> MakeCycleChart();
std::unique_ptr<QChart> MakeHourlyChart();

// Replaces the chart's points with the rows (kWh per cycle) and fits the axes to them.
void ShowCycles(QChart& chart, const std::vector<CCycleRow>& cycles);
// Replaces the chart's points with the records of the last cycle among `records` (the last
// record's cycle), over the hour of the cycle, and fits the axes.
void ShowLastCycle(QChart& chart, const std::vector<CHourRecord>& records);

// The records of the last record's cycle.
std::vector<CHourRecord> LastCycleRecords(const std::vector<CHourRecord>& records);

// The chart drawn at `size` as the text of an SVG picture (UTF-8).
QByteArray ChartSvg(QChart& chart, const QSize& size);
