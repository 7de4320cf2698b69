// The batch tool with a weather file: the study's [weather] and --weather, and the original
// scheme's refusal before anything is written.
#include "BatchFixture.h"

#include "files/WeatherSchedule.h"

#include <gtest/gtest.h>

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

bool IsSentinelRowOf(const CScheduleRow& row) {
    return row.power == 999.0f && row.extTemp == 999.0f;
}

// A series file read back with the NetCDF library: its frame times, its cycle, and its last
// frame, from the surface down.
struct CSeriesFile {
    std::vector<double> time;
    std::vector<float> temperature;
    size_t depths = 0, columns = 0;
    int cycle = 0;
};

CSeriesFile ReadSeries(const std::string& path) {
    CSeriesFile file;
    int id = -1, dim = -1, variable = -1;
    if (nc_open(path.c_str(), NC_NOWRITE, &id) != NC_NOERR)
        return file;
    size_t frames = 0;
    nc_inq_dimid(id, "time", &dim);
    nc_inq_dimlen(id, dim, &frames);
    nc_inq_dimid(id, "depth", &dim);
    nc_inq_dimlen(id, dim, &file.depths);
    nc_inq_dimid(id, "x", &dim);
    nc_inq_dimlen(id, dim, &file.columns);
    file.time.resize(frames);
    nc_inq_varid(id, "time", &variable);
    nc_get_var_double(id, variable, file.time.data());
    file.temperature.resize(frames * file.depths * file.columns);
    nc_inq_varid(id, "temperature", &variable);
    nc_get_var_float(id, variable, file.temperature.data());
    nc_get_att_int(id, NC_GLOBAL, "cycle", &file.cycle);
    nc_close(id);
    return file;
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

// Under the conservative scheme a weather file drives the run: a cycle of the file's hours,
// each frame of the series at its hour, the last one the cycle's end.
TEST(BatchWeather, ConservativeSchemeRunsOnTheWeather) {
    CTempDir dir;
    const std::string weather = dir.Path("deux-jours.csv");
    std::string text = "hour,exterior_temperature_degC\n";
    for (int h = 0; h < 48; ++h)
        text += std::to_string(h) + "," + std::to_string(h < 24 ? -5 : 5) + "\n";
    WriteBytes(weather, text);
    const std::string nc = dir.Path("series.nc");
    const CBatchResult run =
        RunTool({kWinter, "--weather", weather, "--set", "run.scheme=conservative", "--set", "run.time_step=3600",
                 "--periodic", "--log", dir.Path("l.log"), "--netcdf", nc, "--every", "12", "--json"});
    ASSERT_EQ(run.status, kExitConverged) << run.err;
    const nlohmann::json summary = JsonOf(run.out);
    EXPECT_EQ(summary["stop_reason"], "periodic");
    const CSeriesFile series = ReadSeries(nc);
    EXPECT_EQ(series.time, (std::vector<double>{12, 24, 36, 48}));
    ASSERT_GT(series.depths * series.columns, 0u);
    // The surface's cells, nearest the outdoor air: colder on the first day than on the second.
    EXPECT_LT(series.temperature[series.columns * series.depths * 1], series.temperature[series.columns * series.depths * 3]);
}

// The weather's sun reaches the outdoor surface hour by hour, and the bottom's flux every hour:
// each is its own term of the cycle's balance, set from the command line by their words.
TEST(BatchWeather, SunAndBottomFluxInTheBalance) {
    CTempDir dir;
    const std::string weather = dir.Path("soleil.csv");
    std::string text = "hour,exterior_temperature_degC,global_horizontal_Wh_m2\n";
    for (int h = 0; h < 48; ++h)
        text += std::to_string(h) + ",2," + (h % 24 >= 8 && h % 24 < 16 ? "300" : "0") + "\n";
    WriteBytes(weather, text);
    const std::vector<std::string> settings = {
        "--set", "run.scheme=conservative",      "--set", "run.time_step=3600",
        "--set", "ground.surface_h=10",          "--set", "ground.solar_absorptance=0.5",
        "--set", "domain.sides=adiabatic",       "--set", "ground.bottom=flux",
        "--set", "ground.bottom_flux=0.05"};
    std::vector<std::string> args = {kWinter, "--weather", weather, "--max-cycles", "1", "--log", dir.Path("l.log"),
                                     "--json"};
    args.insert(args.end(), settings.begin(), settings.end());
    const CBatchResult run = RunTool(args);
    ASSERT_EQ(run.status, kExitStoppedAtLimit) << run.err;
    const nlohmann::json balance = JsonOf(run.out)["energy_balance"];
    // 300 W/m² for 16 h, half of it absorbed, on the 10 m outside the walls; 0.05 W/m² under
    // 16 m for 48 h.
    EXPECT_NEAR(balance["solar_kwh"].get<double>(), 0.5 * 300 * 16 * 10 / 1000.0, 1e-9);
    EXPECT_NEAR(balance["geothermal_kwh"].get<double>(), double(0.05f) * 16 * 48 / 1000.0, 1e-12);
    EXPECT_EQ(balance["left_kwh"].get<double>(), 0.0);
    EXPECT_EQ(balance["bottom_kwh"].get<double>(), 0.0);
    EXPECT_LT(std::fabs(balance["residual_kwh"].get<double>()), 1e-9 * balance["source_kwh"].get<double>());
    args.erase(std::find(args.begin(), args.end(), "--json"));
    const CBatchResult summary = RunTool(args);
    EXPECT_NE((summary.out + summary.err).find("soleil 24.0000, flux g\u00e9othermique 0.0384"), std::string::npos)
        << summary.out << summary.err;

    // The settings as a study file, and back.
    std::vector<std::string> print = {"--print-params"};
    print.insert(print.end(), settings.begin(), settings.end());
    const CBatchResult printed = RunTool(print);
    ASSERT_EQ(printed.status, kExitConverged) << printed.err;
    for (const char* line : {"sides = \"adiabatic\"", "surface_h = 10", "solar_absorptance = 0.5", "bottom = \"flux\"",
                             "bottom_flux = 0.05"})
        EXPECT_NE(printed.out.find(line), std::string::npos) << line << "\n" << printed.out;
    // The original scheme names the scheme these keys need.
    const CBatchResult original = RunTool({kWinter, "--set", "ground.bottom=adiabatic", "--log", dir.Path("o.log")});
    EXPECT_EQ(original.status, kExitBadInput);
    EXPECT_NE(original.err.find("ground.bottom"), std::string::npos) << original.err;
    EXPECT_NE(original.err.find("sch\u00e9ma conservatif"), std::string::npos) << original.err;
}

// An absorptance that no row's irradiance reaches would do nothing: refused before the run, with
// a schedule (which has no sun) and with a weather file that has no irradiance, and no log written.
TEST(BatchWeather, AnAbsorptanceWithoutSunIsRefused) {
    CTempDir dir;
    const std::string dark = dir.Path("sans-soleil.csv");
    WriteBytes(dark, "hour,exterior_temperature_degC\n0,2\n1,3\n2,2\n");
    const std::vector<std::string> sun = {"--set", "run.scheme=conservative", "--set", "run.time_step=3600",
                                          "--set", "ground.surface_h=10", "--set", "ground.solar_absorptance=0.5"};
    for (const std::vector<std::string>& rows : {std::vector<std::string>{kWinter},
                                                 std::vector<std::string>{kWinter, "--weather", dark}}) {
        SCOPED_TRACE(rows.back());
        std::vector<std::string> args = rows;
        args.insert(args.end(), sun.begin(), sun.end());
        args.insert(args.end(), {"--log", dir.Path("run.log"), "--max-cycles", "1", "--quiet"});
        const CBatchResult r = RunTool(args);
        EXPECT_EQ(r.status, kExitBadInput) << r.err;
        EXPECT_NE(r.err.find("ground.solar_absorptance"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("rayonnement solaire"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.Path("run.log")));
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

TEST(BatchNetcdf, FramesOfTheLastCycle) {
    CTempDir dir;
    const std::string nc = dir.Path("series.nc"), npy = dir.Path("field.npy");
    const std::vector<std::string> common = {kWinter, "--log", dir.Path("l.log"), "--netcdf", nc, "--every", "5",
                                             "--field-out", npy, "--set", "domain.columns=30", "--set",
                                             "domain.rows=40", "--set", "hypocaust.source_points=2"};
    std::vector<std::string> args = common;
    args.push_back("--periodic");
    CBatchResult run = RunTool(args);
    ASSERT_EQ(run.status, kExitConverged) << run.err;
    CSeriesFile series = ReadSeries(nc);
    // 5, 10, 15, 20 h and the cycle's end at 24 h; the periodic solve stops at that end.
    EXPECT_EQ(series.time, (std::vector<double>{5, 10, 15, 20, 24}));
    ASSERT_EQ(series.depths, 40u);
    ASSERT_EQ(series.columns, 30u);
    const std::string field = *ReadBytes(npy);
    const float* cells = reinterpret_cast<const float*>(field.data() + field.size() - 30 * 40 * sizeof(float));
    const float* last = series.temperature.data() + 4 * 40 * 30;
    for (int depth = 0; depth < 40; ++depth)
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(last[depth * 30 + i], cells[i * 40 + (39 - depth)]) << depth << " " << i;

    // A run stopped by its cycle limit keeps the cycle it completed, not the step it began after.
    args = common;
    args.insert(args.end(), {"--max-cycles", "2"});
    run = RunTool(args);
    ASSERT_EQ(run.status, kExitStoppedAtLimit) << run.err;
    series = ReadSeries(nc);
    EXPECT_EQ(series.cycle, 2);
    EXPECT_EQ(series.time, (std::vector<double>{5, 10, 15, 20, 24}));
    // Stopped within its third cycle, after 12 h: the frames it reached.
    args = common;
    args.insert(args.end(), {"--max-steps", std::to_string(2 * 346 + 173)});
    run = RunTool(args);
    ASSERT_EQ(run.status, kExitStoppedAtLimit) << run.err;
    series = ReadSeries(nc);
    EXPECT_EQ(series.cycle, 3);
    EXPECT_EQ(series.time, (std::vector<double>{5, 10}));
}

TEST(BatchNetcdf, RefusedBeforeTheRun) {
    CTempDir dir;
    const std::string log = dir.Path("l.log");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--every", "2"}, kExitUsage, "sans objet sans --netcdf"},
        {{"--netcdf", dir.Path("s.nc"), "--every", "0"}, kExitUsage, "un nombre d'heures positif"},
        {{"--netcdf", dir.Path("s.nc"), "--every", "0.01"}, kExitBadInput, "au moins un pas de temps"},
        {{"--netcdf", dir.Path("s.nc"), "--every", "0.1", "--set", "domain.columns=4000", "--set",
          "domain.rows=4000", "--set", "run.time_step=1", "--force"},
         kExitBadInput,
         "d\u00e9passent les 512 Mo"},
        {{"--netcdf", kWinter}, kExitBadInput, "est aussi le fichier de donn\u00e9es"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {kWinter, "--log", log};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CBatchResult run = RunTool(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(ReadBytes(log)) << c.message;
        EXPECT_FALSE(ReadBytes(dir.Path("s.nc")));
    }
}

} // namespace
