// The charts dock's refresh from the run's tables: only what is new is read, the hourly chart
// keeps to the last cycle, and tables emptied behind its back are read again from the start.
#include "ui/ChartsDock.h"
#include "files/RunTables.h"
#include "model/SoilModel.h"

#include <QChart>
#include <QLineSeries>
#include <QValueAxis>

#include <cmath>

#include <gtest/gtest.h>

namespace {

int Points(QChart& chart) {
    return static_cast<QLineSeries*>(chart.series().at(0))->count();
}

void AddDay(CRunTables& tables, int cycle, int hours) {
    for (int h = 1; h <= hours; ++h)
        tables.AddRecord({cycle, double(h), 15.0f, 20.0f + float(h), 1.0f, 0.1f});
}

} // namespace

TEST(ChartsDock, RefreshTakesTheNewRowsAndKeepsToTheLastCycle) {
    CChartsDock dock;
    CRunTables tables;
    dock.Refresh(tables);
    EXPECT_EQ(Points(dock.CycleChart()), 0);
    EXPECT_EQ(Points(dock.HourlyChart()), 0);

    struct Step {
        int cycle, hours;
        bool endsCycle;
        int cycles, lastCycleRecords; // shown after the refresh
    };
    const Step steps[] = {
        {1, 10, false, 0, 10}, // a cycle under way, the only one
        {1, 14, true, 1, 24},  // the rest of it, and its row
        {2, 3, false, 1, 24},  // the next one under way: the whole one stays on the hourly chart
        {2, 0, false, 1, 24},  // nothing new
        {2, 20, false, 1, 24}, // one record short of the whole one
        {2, 1, true, 2, 24},   // as many: the new cycle replaces it
    };
    int hoursInCycle = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "cycle " << s.cycle << " +" << s.hours);
        for (int h = 1; h <= s.hours; ++h)
            tables.AddRecord({s.cycle, double(++hoursInCycle), 15.0f, 20.0f, 1.0f, 0.1f});
        if (s.endsCycle) {
            tables.AddCycle({s.cycle, 100, 1.0e7f, 2.0e7f, {}, 0.0, {}});
            hoursInCycle = 0;
        }
        dock.Refresh(tables);
        EXPECT_EQ(dock.CyclesShown(), size_t(s.cycles));
        EXPECT_EQ(Points(dock.CycleChart()), s.cycles);
        EXPECT_EQ(dock.LastCycleRecords(), size_t(s.lastCycleRecords));
        EXPECT_EQ(Points(dock.HourlyChart()), s.lastCycleRecords);
    }

    // Emptied and refilled with fewer records than were read: read again from the start.
    tables.Reset(CSoilState{});
    AddDay(tables, 1, 5);
    dock.Refresh(tables);
    EXPECT_EQ(dock.CyclesShown(), 0u);
    EXPECT_EQ(Points(dock.HourlyChart()), 5);
    dock.Clear();
    EXPECT_EQ(Points(dock.HourlyChart()), 0);
}

// The horizontal labels are whole numbers: with one record, or two cycles, the ticks still fall
// on whole numbers, so that no label repeats.
TEST(ChartsDock, NarrowRangesKeepWholeNumberTicks) {
    CChartsDock dock;
    CRunTables tables;
    tables.AddRecord({1, 1.041667, 15.0f, 20.0f, 1.0f, 0.1f});
    tables.AddCycle({1, 346, 1.0e7f, 2.0e7f, {}, 0.0, {}});
    tables.AddCycle({2, 346, 1.1e7f, 2.0e7f, 0.1, 0.0, {}});
    dock.Refresh(tables);
    for (QChart* chart : {&dock.HourlyChart(), &dock.CycleChart()}) {
        const auto* x = static_cast<QValueAxis*>(chart->axes(Qt::Horizontal).front());
        ASSERT_EQ(x->tickType(), QValueAxis::TicksDynamic);
        EXPECT_GE(x->tickInterval(), 1.0);
        EXPECT_EQ(x->tickInterval(), std::round(x->tickInterval()));
        EXPECT_EQ(x->tickAnchor(), 0.0);
        EXPECT_EQ(x->min(), std::round(x->min()));
        EXPECT_LE((x->max() - x->min()) / x->tickInterval(), 6.0) << x->min() << " " << x->max();
    }
    // A whole day afterwards spans the axis to its last hour, as if the narrow range had never
    // been, labelled every 6 h.
    for (int h = 2; h <= 24; ++h)
        tables.AddRecord({1, double(h), 15.0f, 20.0f, 1.0f, 0.1f});
    dock.Refresh(tables);
    const auto* hours = static_cast<QValueAxis*>(dock.HourlyChart().axes(Qt::Horizontal).front());
    EXPECT_EQ(hours->min(), 0.0);
    EXPECT_EQ(hours->max(), 24.0);
    EXPECT_EQ(hours->tickInterval(), 6.0);
}
