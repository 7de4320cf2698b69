// The charts dock's refresh from the run's tables: only what is new is read, the hourly chart
// keeps to the last cycle, and tables emptied behind its back are read again from the start.
#include "ui/ChartsDock.h"
#include "files/RunTables.h"
#include "model/SoilModel.h"

#include <QChart>
#include <QLineSeries>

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
        {1, 10, false, 0, 10}, // a cycle under way
        {1, 14, true, 1, 24},  // the rest of it, and its row
        {2, 3, false, 1, 3},   // the next cycle replaces it on the hourly chart
        {2, 0, false, 1, 3},   // nothing new
        {2, 21, true, 2, 24},
    };
    int hoursInCycle = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "cycle " << s.cycle << " +" << s.hours);
        for (int h = 1; h <= s.hours; ++h)
            tables.AddRecord({s.cycle, double(++hoursInCycle), 15.0f, 20.0f, 1.0f, 0.1f});
        if (s.endsCycle) {
            tables.AddCycle({s.cycle, 100, 1.0e7f, 2.0e7f, {}});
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
