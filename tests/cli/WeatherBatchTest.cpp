// The batch tool with a weather file: the study's [weather] and --weather, and the original
// scheme's refusal before anything is written.
#include "BatchFixture.h"

#include "files/WeatherSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool IsSentinelRowOf(const CScheduleRow& row) {
    return row.power == 999.0f && row.extTemp == 999.0f;
}

TEST(BatchWeather, OriginalSchemeRefusesBeforeWritingAnything) {
    CTempDir dir;
    const std::string weather = dir.Path("an.csv");
    WriteBytes(weather, "hour,exterior_temperature_degC\n0,-5\n1,-4\n");
    const std::string study = dir.Path("study.toml");
    WriteBytes(study, "[weather]\npath = \"an.csv\"\n");
    const std::string log = dir.Path("jour.log");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{kWinter, "--weather", weather, "--log", log},
          std::vector<std::string>{"--weather", weather, "--log", log, "--set", "weather.heating_from=10-01"},
          std::vector<std::string>{"--params", study, kWinter, "--log", log}}) {
        const CBatchResult run = RunTool(args);
        EXPECT_EQ(run.status, kExitBadInput) << run.err;
        EXPECT_EQ(run.err, WeatherNeedsConservativeScheme() + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(ReadBytes(log));
    }
}

TEST(BatchWeather, PrintParamsShowsTheWeather) {
    CTempDir dir;
    const std::string weather = dir.Path("an.epw");
    const CBatchResult run = RunTool({"--print-params", "--weather", weather, "--set", "weather.heating_from=10-15",
                                      "--set", "weather.heating_to=4-15"});
    EXPECT_EQ(run.status, kExitConverged) << run.err;
    EXPECT_NE(run.out.find("[weather]\npath = \"" + weather + "\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("heating_from = \"10-15\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("heating_to = \"04-15\""), std::string::npos) << run.out;
}

// The example's year: its formula's coldest and warmest hours, and the rows it makes with the
// example's daily schedule.
TEST(BatchWeather, ExampleYearReadsAndMakesRows) {
    const std::string path = std::string(TEPIDOR_EXAMPLES_DIR) + "/meteo-synthetique.csv";
    CWeatherSeries year;
    std::string error;
    ASSERT_TRUE(ReadWeatherFile(path, year, error)) << error;
    ASSERT_EQ(year.Hours(), 8760u);
    EXPECT_EQ(year.extTemp[15 * 24 + 4], -2.0f);
    EXPECT_EQ(*std::max_element(year.extTemp.begin(), year.extTemp.end()), 24.0f);
    EXPECT_EQ(year.globalHorizontal[0], 0.0f);
    std::vector<CScheduleRow> rows;
    ASSERT_TRUE(WeatherRunRows({path, CMonthDay{10, 15}, CMonthDay{4, 15}}, kWinter, rows, error)) << error;
    EXPECT_EQ(rows.back().hour, 8760.0f);
    EXPECT_TRUE(IsSentinelRowOf(rows.back()));
}

} // namespace
