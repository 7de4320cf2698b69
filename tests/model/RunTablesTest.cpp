#include "ModelFixture.h"

#include "files/RunTables.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
bool SameRecord(const CHourRecord& a, const CHourRecord& b) {
    return a.cycle == b.cycle && a.hour == b.hour && a.surface == b.surface &&
           a.sourceDepth == b.sourceDepth && a.sourceKwh == b.sourceKwh && a.floorKwh == b.floorKwh;
}
} // namespace

// The window's use: the worker feeds the tables while another thread reads what is new. The
// pieces read make up the whole table, and a run that goes on after a Reset numbers its cycles
// after those behind it.
TEST(RunTables, LiveReadsAndACycleCountCarriedOver) {
    auto model = MakeInitializedModel();
    AddRows(*model, kWinterWeek);
    model->Initialize();
    CRunTables tables;
    tables.Reset(model->State());
    model->Start();
    std::thread worker([&] { model->RunWorker({-1, 3}, [&](long long) { tables.ObserveStep(model->State()); }); });
    std::vector<CHourRecord> seen;
    for (bool done = false; !done;) {
        done = !model->IsRunning();
        const std::vector<CHourRecord> fresh = tables.RecordsFrom(seen.size());
        seen.insert(seen.end(), fresh.begin(), fresh.end());
    }
    worker.join();
    tables.ObserveEnd(model->State());
    const std::vector<CHourRecord> all = tables.RecordsFrom();
    ASSERT_EQ(seen.size(), all.size());
    EXPECT_EQ(all.size(), 3u * 24u);
    for (size_t n = 0; n < all.size(); ++n)
        EXPECT_TRUE(SameRecord(seen[n], all[n])) << n;
    const std::vector<CCycleRow> cycles = tables.Cycles();
    ASSERT_EQ(cycles.size(), 3u);
    EXPECT_EQ(cycles[2].floorHeat, model->State().m_lastCycles[0].floorHeat);
    EXPECT_EQ(cycles[1].floorHeat, model->State().m_lastCycles[1].floorHeat);
    EXPECT_FALSE(cycles[0].change);
    EXPECT_EQ(*cycles[2].change, FloorHeatChange(cycles[1].floorHeat, cycles[2].floorHeat));

    tables.Reset(model->State());
    EXPECT_EQ(tables.RecordCount(), 0u);
    model->Start();
    model->RunWorker({-1, 4}, [&](long long) { tables.ObserveStep(model->State()); });
    ASSERT_EQ(tables.Cycles().size(), 1u);
    EXPECT_EQ(tables.Cycles()[0].cycle, 4);
    // The cycle's first step ran before the Reset.
    EXPECT_EQ(tables.Cycles()[0].steps, 345);
    EXPECT_EQ(tables.RecordsFrom().front().cycle, 4);
    // Its change compares with the cycle before, which the tables did not see.
    EXPECT_TRUE(tables.Cycles()[0].change);
}

// The cycles table gives the energies as the summary does, the float kWh's shortest digits, and
// the relative change of each cycle's floor heat from the cycle before as a part of its own.
TEST(RunTables, CyclesCsvGivesTheSummarysDigits) {
    CCycleRow first;
    first.cycle = 1;
    first.steps = 345;
    first.floorHeat = -52336296.0f; // -14.5378600 kWh, the float nearest is -14.5378609
    first.sourceEnergy = 36000000.0f;
    CCycleRow second = first;
    second.cycle = 2;
    second.floorHeat = -50000000.0f;
    second.change = FloorHeatChange(first.floorHeat, second.floorHeat);
    const std::string csv = FormatCyclesCsv({first, second});
    const std::vector<std::string> expected = {"1,345,-14.537861,10,,", "2,345,-13.888889,10,0.04672592,"};
    size_t at = csv.find('\n') + 1;
    for (const std::string& line : expected) {
        EXPECT_EQ(csv.substr(at, line.size()), line);
        at = csv.find('\n', at) + 1;
    }
}
