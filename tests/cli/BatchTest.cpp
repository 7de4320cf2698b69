#include "files/FilesFixture.h"

#include "cli/BatchRunner.h"
#include "model/SoilModel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sys/wait.h>

namespace {

const std::string kWinter = std::string(TEPIDOR_EXAMPLES_DIR) + "/hiver-semaine.txt";
constexpr double kStepHours = 250.0 / 3600.0;

struct CBatchResult {
    int status;
    std::string out;
    std::string err;
};

CBatchResult RunTool(const std::vector<std::string>& args, bool showProgress = false) {
    std::ostringstream out, err;
    const int status = RunBatch(args, out, err, showProgress);
    return {status, out.str(), err.str()};
}

// The raw text of a scalar member of the one-level summary object.
std::string JsonValue(const std::string& json, const std::string& key) {
    std::smatch m;
    const std::regex member("\"" + key + "\": (\"(?:[^\"\\\\]|\\\\.)*\"|[^,}\\]]+)");
    return std::regex_search(json, m, member) ? m[1].str() : "<missing>";
}

double JsonNumber(const std::string& json, const std::string& key) {
    return std::stod(JsonValue(json, key));
}

size_t RecordCount(const std::string& log) {
    size_t records = 0;
    for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2))
        ++records;
    return records - 14; // the header of a four-row schedule
}

TEST(BatchUsage, BadUsageExits64WithTheUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--json"},
        {"--bogus", kWinter},
        {kWinter, "--max-steps"},
        {kWinter, "--max-steps", "abc"},
        {kWinter, "--max-steps", "-1"},
        {kWinter, "--max-cycles", "2x"},
        {kWinter, "--log", ""},
        {kWinter, "--field-out"},
        {kWinter, "--png"},
        {kWinter, "--size", "1200"},
        {kWinter, "--size", "0x800"},
        {kWinter, "--size", "1200x-8"},
        {kWinter, "--size", "99999x10"},
        {kWinter, kWinter},
        {"", "--json"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const CBatchResult r = RunTool(args);
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_NE(r.err.find("usage : tepidor-batch SCHEDULE"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

TEST(BatchUsage, HelpGoesToStandardOutput) {
    const CBatchResult r = RunTool({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BatchUsage());
}

// Bad input: the reader's messages, exit 2, and the day's log left as it was.
TEST(BatchBadInput, ReaderMessagesAndNothingWritten) {
    CTempDir dir;
    WriteBytes(dir.Path("bad-line.txt"), "0,2000,-5\n6 ,0,-2.5\n24,999,999\n");
    WriteBytes(dir.Path("no-end.txt"), "0,2000,-5\n6,0,-2.5\n");
    WriteBytes(dir.Path("empty.txt"), "");
    WriteBytes(dir.Path("no-cycle-end.txt"), "0,2000,-5\n24,5,999\n");
    std::filesystem::create_directory(dir.Path("folder"));
    const std::string structure = "Erreur dans la structure des données\n";
    const std::string noCycleEnd = "Le fichier de données n'a pas de ligne de fin de cycle (puissance 999, "
                                   "température 999) : ";
    const struct {
        std::string path;
        std::string err;
    } cases[] = {
        {dir.Path("missing.txt"),
         "Impossible d'ouvrir le fichier de données" + dir.Path("missing.txt") + "\n" + structure},
        {dir.Path("folder"),
         "Impossible d'ouvrir le fichier de données" + dir.Path("folder") + "\n" + structure},
        {dir.Path("bad-line.txt"), "Erreur dans la structure des données (ligne 2)\n"},
        {dir.Path("no-end.txt"), "Erreur dans la structure des données (ligne 3 : fin du fichier avant une ligne "
                                 "dont la troisième valeur est 999)\n"},
        {dir.Path("empty.txt"), "Erreur dans la structure des données (ligne 1 : fin du fichier avant une ligne "
                                "dont la troisième valeur est 999)\n"},
        {dir.Path("no-cycle-end.txt"), noCycleEnd + dir.Path("no-cycle-end.txt") + "\n"},
    };
    const std::string log = dir.Path("day.log");
    WriteBytes(log, "an earlier run\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const CBatchResult r = RunTool({c.path, "--log", log, "--json", "--field-out", dir.Path("f.npy")});
        EXPECT_EQ(r.status, kExitBadInput);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadBytes(log), "an earlier run\r\n");
        EXPECT_FALSE(std::filesystem::exists(dir.Path("f.npy")));
    }
}

// The first cycle ends at the step that starts after hour 24 (step 347); each later cycle after
// another 346 steps; every hour of a cycle gets one record.
TEST(BatchLimits, StopsAtTheLimitWithExit1) {
    CTempDir dir;
    const std::string log = dir.Path("run.log");
    const struct {
        std::vector<std::string> limit;
        const char* stop;
        long long steps;
        int cycles;
        size_t records;
        bool energies;
    } cases[] = {
        {{"--max-steps", "0"}, "max_steps", 0, 0, 0, false},
        {{"--max-steps", "100"}, "max_steps", 100, 0, 6, false},
        {{"--max-cycles", "1"}, "max_cycles", 347, 1, 24, true},
        {{"--max-cycles", "2"}, "max_cycles", 693, 2, 48, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop + std::to_string(c.steps));
        std::vector<std::string> args = {kWinter, "--log", log, "--json"};
        args.insert(args.end(), c.limit.begin(), c.limit.end());
        const CBatchResult r = RunTool(args);
        EXPECT_EQ(r.status, kExitStoppedAtLimit);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(JsonValue(r.out, "converged"), "false");
        EXPECT_EQ(JsonValue(r.out, "stop_reason"), '"' + std::string(c.stop) + '"');
        EXPECT_EQ(JsonNumber(r.out, "steps"), double(c.steps));
        EXPECT_EQ(JsonNumber(r.out, "cycles"), c.cycles);
        EXPECT_NEAR(JsonNumber(r.out, "simulated_hours"), double(c.steps) * kStepHours, 1e-9);
        EXPECT_EQ(JsonValue(r.out, "floor_heat_kwh") != "null", c.energies);
        EXPECT_EQ(JsonValue(r.out, "source_energy_kwh") != "null", c.energies);
        EXPECT_EQ(JsonValue(r.out, "previous_floor_heat_kwh") != "null", c.cycles >= 2);
        EXPECT_EQ(JsonValue(r.out, "log"), '"' + log + '"');
        EXPECT_EQ(RecordCount(ReadBytes(log).value_or("")), c.records);
    }
}

// The source energy of a cycle from the schedule alone. Rows are taken at the first step that
// starts after their hour: 2000 W from t = 250 s to 21 500 s and from 65 000 s to 86 250 s, 86
// steps each; a later cycle also opens with one step at the sentinel's 999 W. Summed in float.
float CycleSourceKwh(bool firstCycle) {
    float joules = firstCycle ? 0.0f : float(999.0 * 250.0);
    for (int n = 0; n < 2 * 86; ++n)
        joules = float(double(joules) + 2000.0 * 250.0);
    return float(double(joules) * double(2.7777779e-7f));
}

TEST(BatchLimits, FirstCycleSourceEnergyFollowsTheSchedule) {
    CTempDir dir;
    const CBatchResult r = RunTool({kWinter, "--log", dir.Path("l.log"), "--json", "--max-cycles", "1"});
    EXPECT_EQ(float(JsonNumber(r.out, "source_energy_kwh")), CycleSourceKwh(true)) << r.out;
}

// One run to convergence, and the checks on its summary and outputs: one test, so that CTest,
// which runs each test in a process of its own, makes the whole run once.
TEST(BatchConverged, SummaryProgressAndFieldOfTheWholeExample) {
    CTempDir dir;
    const CBatchResult r =
        RunTool({kWinter, "--log", dir.Path("run.log"), "--field-out", dir.Path("field.npy"), "--json"}, true);

    [&] {
        SCOPED_TRACE("the summary");
        const std::string& json = r.out;
        EXPECT_EQ(r.status, kExitConverged);
        EXPECT_EQ(json.back(), '\n');
        EXPECT_EQ(JsonValue(json, "converged"), "true");
        EXPECT_EQ(JsonValue(json, "stop_reason"), "\"converged\"");
        const double cycles = JsonNumber(json, "cycles");
        const double steps = JsonNumber(json, "steps");
        EXPECT_EQ(steps, 347 + 346 * (cycles - 1));
        EXPECT_NEAR(JsonNumber(json, "simulated_hours"), (steps - 1) * kStepHours, 1e-9);
        const double floor = JsonNumber(json, "floor_heat_kwh");
        const double previous = JsonNumber(json, "previous_floor_heat_kwh");
        EXPECT_LT(floor, 0.0);
        EXPECT_LT(std::fabs((previous - floor) / floor), 0.001);
        EXPECT_EQ(float(JsonNumber(json, "source_energy_kwh")), CycleSourceKwh(false));
        EXPECT_GT(JsonNumber(json, "steps_per_second"), 0.0);
        EXPECT_GT(JsonNumber(json, "wall_seconds"), 0.0);
        EXPECT_EQ(RecordCount(ReadBytes(dir.Path("run.log")).value_or("")), size_t(24 * cycles));

        const std::regex textLines(
            R"re("text_lines": \["  24\.0\(\d+\) [^"]*", "Fup=[^"]*", "T=[^"]*", "Cumul\(kWh\) Plancher=[^"]*"\]\}\n$)re");
        EXPECT_TRUE(std::regex_search(json, textLines)) << json;
        EXPECT_NE(json.find("(" + std::to_string(int(cycles)) + ")"), std::string::npos);
    }();

    [&] {
        SCOPED_TRACE("progress on its own line, then the notice");
        EXPECT_EQ(r.err.rfind("\rcycle ", 0), 0u) << r.err;
        ASSERT_GE(r.err.size(), 11u);
        EXPECT_EQ(r.err.substr(r.err.size() - 11), "\nConvergé\n");
    }();

    [&] {
        SCOPED_TRACE("the field file holds the final field");
        const std::string npy = ReadBytes(dir.Path("field.npy")).value_or("");
        ASSERT_EQ(npy.size(), 128u + 4u * 150u * 100u);
        float surface, corner;
        std::memcpy(&surface, npy.data() + 128 + 4 * (100 * 60 + 99), 4); // floor surface, under the building
        std::memcpy(&corner, npy.data() + 128 + 4 * (100 * 0 + 0), 4);
        EXPECT_GT(surface, 14.0f);
        EXPECT_EQ(corner, 14.0f); // the edges keep their initial temperature
    }();
}

TEST(BatchOutputs, QuietRunSaysOnlyTheNotice) {
    CTempDir dir;
    const CBatchResult r =
        RunTool({kWinter, "--log", dir.Path("l.log"), "--max-steps", "5000", "--quiet"}, true);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, kExitStoppedAtLimit);
    EXPECT_NE(r.out.find("Résultat : arrêté, nombre de pas atteint\nCycles : 14, pas : 5000"), std::string::npos)
        << r.out;
}

TEST(BatchOutputs, FieldFileLayout) {
    CSoilState state;
    for (int i = 0; i < kColumns; ++i)
        for (int k = 0; k < kRows; ++k)
            state.m_T[i][k] = float(i * 1000 + k) + 0.5f;
    CTempDir dir;
    std::string error;
    ASSERT_TRUE(WriteFieldNpy(state, dir.Path("f.npy"), error)) << error;
    const std::string npy = ReadBytes(dir.Path("f.npy")).value_or("");
    const std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (150, 100), }";
    ASSERT_EQ(npy.size(), 128u + 60000u);
    EXPECT_EQ(npy.substr(0, 10), std::string("\x93NUMPY\x01\x00\x76\x00", 10));
    EXPECT_EQ(npy.substr(10, header.size()), header);
    EXPECT_EQ(npy.substr(10 + header.size()), std::string(117 - header.size(), ' ') + "\n" + npy.substr(128));
    for (const auto& [i, k] : {std::pair{0, 0}, {0, 99}, {1, 0}, {74, 89}, {149, 99}}) {
        const size_t at = 128 + 4 * size_t(100 * i + k);
        uint32_t bits = 0;
        for (int b = 0; b < 4; ++b)
            bits |= uint32_t(uint8_t(npy[at + b])) << (8 * b);
        EXPECT_EQ(std::bit_cast<float>(bits), float(i * 1000 + k) + 0.5f) << i << "," << k;
    }
}

struct CPictureCall {
    int calls = 0;
    std::string path;
    int width = 0, height = 0;
    float cell = 0.0f;
} g_picture;

bool RecordPicture(const CSoilState& state, const std::string& path, int width, int height, std::string& error) {
    g_picture = {g_picture.calls + 1, path, width, height, state.m_T[74][89]};
    error = "refus\u00e9";
    return path.find("refuse") == std::string::npos;
}

TEST(BatchOutputs, PictureOfTheFinalState) {
    CTempDir dir;
    const auto run = [&](std::vector<std::string> extra, CMapPictureWriter writer) {
        std::vector<std::string> args = {kWinter, "--log", dir.Path("l.log"), "--max-steps", "30"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::ostringstream out, err;
        const int status = RunBatch(args, out, err, false, writer);
        return CBatchResult{status, out.str(), err.str()};
    };
    g_picture = {};
    EXPECT_EQ(run({"--png", dir.Path("m.png"), "--size", "640x480"}, &RecordPicture).status, kExitStoppedAtLimit);
    EXPECT_EQ(g_picture.calls, 1);
    EXPECT_EQ(g_picture.path, dir.Path("m.png"));
    EXPECT_EQ(g_picture.width, 640);
    EXPECT_EQ(g_picture.height, 480);
    EXPECT_GT(g_picture.cell, 14.0f); // drawn after the run, not before

    g_picture = {};
    run({"--png", dir.Path("m.png")}, &RecordPicture);
    EXPECT_EQ(g_picture.width, 1200);
    EXPECT_EQ(g_picture.height, 800);

    const CBatchResult refused = run({"--png", dir.Path("refuse.png")}, &RecordPicture);
    EXPECT_EQ(refused.status, kExitBadInput);
    EXPECT_NE(refused.err.find("refus\u00e9"), std::string::npos);

    // A build without the interface library cannot draw: refused before anything runs.
    const CBatchResult unavailable = run({"--png", dir.Path("m.png")}, nullptr);
    EXPECT_EQ(unavailable.status, kExitUsage);
    EXPECT_EQ(unavailable.out, "");
}

TEST(BatchOutputs, UnwritableFieldFileIsBadInput) {
    CTempDir dir;
    const std::string path = dir.Path("no-such-directory/f.npy");
    const CBatchResult r =
        RunTool({kWinter, "--log", dir.Path("l.log"), "--max-steps", "3", "--field-out", path});
    EXPECT_EQ(r.status, kExitBadInput);
    EXPECT_NE(r.err.find("Impossible d'écrire le champ de température : " + path), std::string::npos)
        << r.err;
}

TEST(BatchOutputs, JsonStringsAreEscaped) {
    CTempDir dir;
    const std::string log = dir.Path("we\"ird\\na\tme\xff.log");
    const CBatchResult r = RunTool({kWinter, "--log", log, "--max-steps", "0", "--json"});
    const std::string escaped = dir.Path("we\\\"ird\\\\na\\tme\\ufffd.log");
    EXPECT_EQ(JsonValue(r.out, "log"), '"' + escaped + '"');
}

TEST(BatchOutputs, DefaultLogIsTheDatedNameInTheCurrentDirectory) {
    CTempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Root());
    const CBatchResult r = RunTool({kWinter, "--max-steps", "20", "--json"});
    std::filesystem::current_path(previous);
    const std::string log = JsonValue(r.out, "log");
    EXPECT_TRUE(std::regex_match(log, std::regex(R"("HypoFile\d\d-\d\d-\d{4}\.log")"))) << log;
    EXPECT_TRUE(std::filesystem::exists(dir.Root() / log.substr(1, log.size() - 2)));
}

// The executable, as a shell sees it.
TEST(BatchExecutable, ExitStatusAndOutput) {
    CTempDir dir;
    const struct {
        std::string args;
        int status;
        const char* outStart;
    } cases[] = {
        {"'" + kWinter + "' --max-steps 10 --json --log '" + dir.Path("l.log") + "'", 1,
         "{\"converged\": false"},
        {"--no-such-option", 64, ""},
        {"'" + dir.Path("missing.txt") + "'", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string command = std::string("'") + TEPIDOR_BATCH_PATH + "' " + c.args + " 2>/dev/null";
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        const int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(out.rfind(c.outStart, 0), 0u) << out;
    }
}

} // namespace
