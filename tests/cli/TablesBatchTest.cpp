#include "cli/BatchFixture.h"

#include "files/LogFormat.h"

#include <charconv>
#include <cmath>
#include <set>

namespace {

std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t at; (at = line.find(separator, from)) != std::string::npos; from = at + 1)
        fields.push_back(line.substr(from, at - from));
    fields.push_back(line.substr(from));
    return fields;
}

// The lines of a text, without their ends ("\r\n" or "\n").
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::string line : Split(text, '\n')) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// The hourly records of a log: its lines after the column titles, split at ';'.
std::vector<std::vector<std::string>> LogRecords(const std::string& log) {
    std::vector<std::vector<std::string>> records;
    bool titles = false;
    for (const std::string& line : Lines(log)) {
        if (titles)
            records.push_back(Split(line, ';'));
        titles = titles || line.rfind("Date (heures)", 0) == 0;
    }
    return records;
}

std::vector<std::vector<std::string>> CsvRows(const std::string& csv, std::string& header) {
    std::vector<std::string> lines = Lines(csv);
    header = lines.empty() ? "" : lines.front();
    std::vector<std::vector<std::string>> rows;
    for (size_t n = 1; n < lines.size(); ++n)
        rows.push_back(Split(lines[n], ','));
    return rows;
}

float FloatOf(const std::string& text) {
    float value = std::nanf("");
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(result.ec == std::errc() && result.ptr == text.data() + text.size()) << text;
    return value;
}

// The log's rendering of a value: what the table's value must give back.
std::string LogText(double value) {
    std::string text;
    AppendFixed(text, value);
    return text;
}

const char* const kRecordsHeader = "cycle,hour_h,time_s,surface_temperature_degC,source_depth_temperature_degC,"
                                   "source_energy_kWh_per_m,floor_heat_kWh_per_m,source_power_W_per_m,"
                                   "floor_heat_flow_W_per_m";
const char* const kCyclesHeader = "cycle,steps,floor_heat_kWh_per_m,source_energy_kWh_per_m,relative_change,"
                                  "mean_floor_heat_flow_W_per_m,mean_source_power_W_per_m,source_kwh_per_m,floor_kwh_per_m,"
                                  "outdoor_surface_kwh_per_m,bottom_kwh_per_m,left_kwh_per_m,right_kwh_per_m,"
                                  "solar_kwh_per_m,geothermal_kwh_per_m,walls_kwh_per_m,storage_change_kwh_per_m,residual_kwh_per_m";
const char* const kBalanceKeys[] = {"source_kwh", "floor_kwh",          "outdoor_surface_kwh",
                                    "bottom_kwh", "left_kwh",           "right_kwh",
                                    "solar_kwh",  "geothermal_kwh",     "walls_kwh",
                                    "storage_change_kwh", "residual_kwh"};
// The example's schedule: 2000 W but from 6 h to 18 h, in 250 s steps.
constexpr double kStep = 250.0;
double WinterPower(double hours) {
    return hours >= 6.0 && hours < 18.0 ? 0.0 : 2000.0;
}

} // namespace

// Both tables of a run, read back: each record is the log's record (every value written by the
// log from the table's float gives the log's text), the hour restarts with each cycle, and the
// cycle table's rows add up to the summary. Runs to a limit and to convergence, and the periodic solve, whose
// table holds the cycles of the solve and whose records are the final cycle's, as in its log.
TEST(BatchTables, RecordsAgreeWithTheLogAndCyclesWithTheSummary) {
    CTempDir dir;
    const struct {
        std::vector<std::string> options;
        int status;
        int recordCycles; // cycles the records span
    } cases[] = {
        {{"--max-cycles", "3"}, kExitStoppedAtLimit, 3},
        {{"--max-steps", "100"}, kExitStoppedAtLimit, 1},
        // Converged at the second cycle end, by a step that does not advance the time.
        {{"--set", "ground.temperature=30", "--set", "floor.room_temperature=10", "--set",
          "run.convergence=0.5"},
         kExitConverged,
         2},
        {{"--periodic"}, kExitConverged, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options[0]);
        const std::string log = dir.Path("run.log");
        std::vector<std::string> args = {kWinter,        "--log",          log,
                                         "--json",       "--records-csv",  dir.Path("r.csv"),
                                         "--cycles-csv", dir.Path("c.csv")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CBatchResult r = RunTool(args);
        ASSERT_EQ(r.status, c.status) << r.err;
        const nlohmann::json summary = JsonOf(r.out);

        std::string header;
        const auto records = CsvRows(ReadBytes(dir.Path("r.csv")).value_or(""), header);
        EXPECT_EQ(header, kRecordsHeader);
        const auto logged = LogRecords(ReadBytes(log).value_or(""));
        ASSERT_EQ(records.size(), logged.size());
        ASSERT_FALSE(records.empty());
        std::set<std::string> cycles;
        for (size_t n = 0; n < records.size(); ++n) {
            SCOPED_TRACE("record " + std::to_string(n));
            ASSERT_EQ(records[n].size(), 9u);
            ASSERT_EQ(logged[n].size(), 5u);
            cycles.insert(records[n][0]);
            EXPECT_EQ(records[n][1], logged[n][0]);
            for (size_t f = 3; f < 7; ++f)
                EXPECT_EQ(LogText(FloatOf(records[n][f])), logged[n][f - 2]) << records[n][f];
            // The record is the first step at or past its whole hour: a whole number of steps
            // into the cycle, and not one more.
            const double seconds = std::stod(records[n][2]);
            const double hour = std::floor(std::stod(records[n][1]));
            EXPECT_EQ(seconds, kStep * std::ceil(hour * 3600.0 / kStep)) << records[n][1];
            // The step's flows: the power of the row in force when the step began, and in the
            // periodic state heat that goes up to the room.
            EXPECT_NEAR(std::stod(records[n][7]), WinterPower((seconds - kStep) / 3600.0), 0.05);
            if (summary["mode"] == "periodic") {
                EXPECT_LT(std::stod(records[n][8]), 0.0);
            }
            if (n > 0 && records[n][0] == records[n - 1][0]) {
                EXPECT_GT(FloatOf(records[n][1]), FloatOf(records[n - 1][1]));
            }
        }
        EXPECT_EQ(int(cycles.size()), c.recordCycles);

        const auto table = CsvRows(ReadBytes(dir.Path("c.csv")).value_or(""), header);
        EXPECT_EQ(header, kCyclesHeader);
        const int completed = summary["cycles"].get<int>();
        ASSERT_EQ(int(table.size()), completed);
        long long steps = 0;
        for (size_t n = 0; n < table.size(); ++n) {
            ASSERT_EQ(table[n].size(), 18u);
            EXPECT_EQ(table[n][0], std::to_string(n + 1));
            EXPECT_EQ(table[n][1], "346");
            steps += std::stoll(table[n][1]);
            // No change for the first cycle: there is nothing to compare it with.
            EXPECT_EQ(table[n][4].empty(), n == 0);
            // The mean flows over the cycle's 346 steps give its energies back.
            const double seconds = 346 * kStep;
            EXPECT_NEAR(std::stod(table[n][5]) * seconds / 3.6e6, std::stod(table[n][2]), 1e-5);
            EXPECT_NEAR(std::stod(table[n][6]) * seconds / 3.6e6, std::stod(table[n][3]), 1e-5);
        }
        if (table.empty())
            continue;
        EXPECT_EQ(FloatOf(table.back()[2]), summary["floor_heat_kwh"].get<float>());
        EXPECT_EQ(FloatOf(table.back()[3]), summary["source_energy_kwh"].get<float>());
        // The last row's balance is the summary's, to the last bit.
        for (size_t t = 0; t < std::size(kBalanceKeys); ++t)
            EXPECT_EQ(std::stod(table.back()[7 + t]), summary["energy_balance"][kBalanceKeys[t]].get<double>())
                << kBalanceKeys[t];
        if (completed >= 2) {
            EXPECT_EQ(FloatOf(table[table.size() - 2][2]), summary["previous_floor_heat_kwh"].get<float>());
            EXPECT_EQ(std::stod(table.back()[4]), summary["cycle_change"].get<double>());
        }
        if (summary["mode"] == "periodic") {
            EXPECT_EQ(steps, summary["steps"].get<long long>());
            EXPECT_EQ(records.front()[0], std::to_string(completed)); // the final cycle's records
        } else {
            // The steps of the cycles so far, and the cycle under way's.
            EXPECT_LE(steps, summary["steps"].get<long long>());
        }
    }
}

// The table outputs follow the rules of every output: refused when they are an input, and a
// failed write is bad input with the reason; a figure of another kind is bad usage.
TEST(BatchTables, RefusedAndFailedOutputs) {
    CTempDir dir;
    const std::string log = dir.Path("run.log");
    const std::string schedule = ReadBytes(kWinter).value_or("");
    const struct {
        std::vector<std::string> options;
        int status;
        const char* message;
    } cases[] = {
        {{"--records-csv", kWinter}, kExitBadInput, "est aussi le fichier de donn\u00e9es"},
        {{"--cycles-csv", log}, kExitBadInput, "est aussi le journal"},
        {{"--records-csv", dir.Path("t.csv"), "--cycles-csv", dir.Path("t.csv")},
         kExitBadInput,
         "la table des cycles"},
        {{"--cycles-csv", dir.Path("missing/c.csv")},
         kExitBadInput,
         "Impossible d'\u00e9crire la table des cycles"},
        {{"--figure", dir.Path("f.jpg")}, kExitUsage, "option --figure : fichier .png, .svg ou .pdf attendu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {kWinter, "--log", log, "--max-steps", "30", "--quiet"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CBatchResult r = RunTool(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadBytes(kWinter).value_or(""), schedule);
    }
}

// The executable draws the figure in the format its name asks for, and the report; the runner
// without the interface library refuses both as bad usage, before it runs anything.
TEST(BatchPictures, FigureAndReportFromTheExecutable) {
    CTempDir dir;
    const auto path = [&](const char* name) { return dir.Path(name); };
    const struct {
        const char* figure;
        const char* start;
    } cases[] = {{"f.svg", "<?xml"}, {"f.PDF", "%PDF-"}, {"f.png", "\x89PNG\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.figure);
        const auto [status, out] = RunExecutable("'" + kWinter + "' --log '" + path("run.log") +
                                                 "' --max-cycles 2 --quiet --figure '" + path(c.figure) +
                                                 "' --report '" + path("r.html") + "'");
        EXPECT_EQ(status, kExitStoppedAtLimit) << out;
        EXPECT_EQ(ReadBytes(path(c.figure)).value_or("").rfind(c.start, 0), 0u);
    }
    const std::string html = ReadBytes(path("r.html")).value_or("");
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    size_t svgs = 0;
    for (size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1))
        ++svgs;
    EXPECT_EQ(svgs, 3u);

    const auto [status, out] =
        RunExecutable("'" + kWinter + "' --log '" + path("run.log") + "' --max-cycles 1 --quiet --figure '" +
                          path("same.svg") + "' --report '" + path("same.svg") + "'",
                      "", path("err.txt"));
    EXPECT_EQ(status, kExitBadInput);
    EXPECT_NE(ReadBytes(path("err.txt")).value_or("").find("est aussi la figure"), std::string::npos);

    for (const char* option : {"--figure", "--report"}) {
        const CBatchResult r = RunTool({kWinter, "--log", path("other.log"), option, path("x.svg")});
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_NE(r.err.find(std::string(option) + " n'est pas disponible"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(path("other.log")));
    }
}
