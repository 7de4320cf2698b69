// What the model reports through its CRunReport, and when: the two calls of Initialize, a record
// at the first step of each simulated hour, and each cycle end, in the order they happen.
#include "ModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class CRecordingReport final : public CRunReport {
  public:
    void BeginRun(const std::vector<std::string>& inputs) override {
        events.push_back("begin");
        this->inputs = inputs;
    }
    void RunHeader(const CRunHeader& header) override {
        events.push_back("header " + std::to_string(header.hours.size()) + " rows");
    }
    void HourlyRecord(const CHourRecord& record) override {
        events.push_back("record " + std::to_string(record.cycle));
        records.push_back(record);
    }
    void CycleEnded(const CSoilState& state) override { events.push_back("end " + std::to_string(state.m_cycleCount)); }

    std::vector<std::string> events;
    std::vector<std::string> inputs;
    std::vector<CHourRecord> records;
};

TEST(RunReport, InitializeThenARecordEachHourAndEachCycleEnd) {
    CRecordingReport report;
    CSoilModel m;
    m.SetRunReport(&report);
    m.SetSchedulePath("semaine.txt");
    m.SetStudyPath("etude.toml");
    for (const auto& [hour, power, ext] : {std::array{0.0f, 2000.0f, -5.0f}, std::array{6.0f, 0.0f, -2.5f},
                                           std::array{18.0f, 2000.0f, -5.0f}, std::array{24.0f, 999.0f, 999.0f}})
        m.AddScheduleRow(hour, power, ext);
    m.Initialize();
    // A 24-hour cycle is 346 steps of 250 s; one more step ends the second cycle.
    for (int n = 0; n < 2 * 346 + 1; ++n)
        m.Step();

    std::vector<std::string> expected = {"begin", "header 4 rows"};
    for (int cycle = 1; cycle <= 2; ++cycle) {
        expected.insert(expected.end(), 24, "record " + std::to_string(cycle));
        expected.push_back("end " + std::to_string(cycle));
    }
    EXPECT_EQ(report.events, expected);
    EXPECT_EQ(report.inputs, (std::vector<std::string>{"semaine.txt", "etude.toml"}));
    // Each cycle's records fall at 3 750 s, 7 250 s ... 86 500 s of the cycle.
    ASSERT_EQ(report.records.size(), 48u);
    for (const size_t first : {size_t(0), size_t(24)}) {
        EXPECT_NEAR(report.records[first].hour, 3750.0 / 3600.0, 1e-6);
        EXPECT_NEAR(report.records[first + 23].hour, 86500.0 / 3600.0, 1e-6);
    }

    // Detached, the model reports nothing more.
    m.SetRunReport(nullptr);
    for (int n = 0; n < 400; ++n)
        m.Step();
    EXPECT_EQ(report.events.size(), expected.size());
}

} // namespace
