/*
 * Runs the batch tool on an example schedule and on small broken ones, and checks its exit status,
 * both output streams and the files it leaves. In-process runs go through RunTool, or straight to
 * RunBatch where a picture writer has to be passed; the last two tests start the built executable
 * through a shell, where exit codes and system limits are real. Expected steps, hours and energies
 * are worked out from the 250 s step and the schedule's rows, so a change to either moves numbers
 * throughout. Tests that write files each use their own CTempDir; g_picture is the one mutable
 * global, reset before its calls are counted.
 */
#include "cli/BatchFixture.h"

#include "model/KernelThreads.h"
#include "model/SoilModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>

namespace {

// One step of 250 s in hours, about 0.0694. A day is 86400 / 250 = 345.6 steps, not a whole
// number, which is why cycles end at step 347 and not exactly at hour 24.
constexpr double kStepHours = 250.0 / 3600.0;

// Counts CRLF line ends, so it holds only for a log whose header has exactly 14 lines: 20 line
// ends give 6 records. The subtraction is unsigned: a missing log, passed in as empty text, wraps
// to a huge number and fails the comparison rather than passing as zero records.
size_t RecordCount(const std::string& log) {
    size_t records = 0;
    for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2))
        ++records;
    return records - 14; // the header of a four-row schedule
}

// Each case's message, after "tepidor-batch : ", then the usage. A value option never takes
// the next option as its value.
TEST(BatchUsage, BadUsageExits64WithTheReasonAndTheUsage) {
    // The part shared by the messages for --max-steps and --max-cycles; each case adds the
    // rejected word and the closing quote mark. The accented letters and quote marks are escapes
    // here, but they compare equal to the tool's UTF-8 text.
    const std::string positive = " : nombre entier positif attendu, pas \u00ab ";
    // Some rows fix finer rules. The twenty nines exceed a 64-bit integer and must be refused, not
    // wrapped or clamped. "--log=" followed by another word is still a missing value, because the
    // equals sign already ended it. After "--", "--json" is a file name, hence the complaint about
    // a second schedule. An empty name differs from no name and has its own message.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "fichier de donn\u00e9es manquant"},
        {{"--json"}, "fichier de donn\u00e9es manquant"},
        {{"--bogus", kWinter}, "option inconnue : --bogus"},
        {{kWinter, "-x"}, "option inconnue : -x"},
        {{kWinter, "--max-steps"}, "option --max-steps : valeur manquante"},
        {{kWinter, "--max-steps", "abc"}, "option --max-steps" + positive + "abc \u00bb"},
        {{kWinter, "--max-steps", "-1"}, "option --max-steps" + positive + "-1 \u00bb"},
        {{kWinter, "--max-steps", "99999999999999999999"},
         "option --max-steps" + positive + "99999999999999999999 \u00bb"},
        {{kWinter, "--max-cycles", "2x"}, "option --max-cycles" + positive + "2x \u00bb"},
        {{kWinter, "--log", ""}, "option --log : valeur manquante"},
        {{kWinter, "--log", "--json"}, "option --log : valeur manquante"},
        {{kWinter, "--log=", "--json"}, "option --log : valeur manquante"},
        {{kWinter, "--field-out", "--max-steps", "5"}, "option --field-out : valeur manquante"},
        {{kWinter, "--field-out"}, "option --field-out : valeur manquante"},
        {{kWinter, "--png"}, "option --png : valeur manquante"},
        {{kWinter, "--log", "a.log", "--log", "b.log"}, "option --log donn\u00e9e plusieurs fois"},
        {{kWinter, "--max-steps=1", "--max-steps", "2"}, "option --max-steps donn\u00e9e plusieurs fois"},
        {{kWinter, "--json", "--json"}, "option --json donn\u00e9e plusieurs fois"},
        {{kWinter, "--set", "a=1", "--set"}, "option --set : valeur manquante"}, // repeatable, so not "twice"
        {{kWinter, "--quiet=no"}, "option --quiet : pas de valeur attendue"},
        {{kWinter, "--size", "1200"},
         "option --size : taille WxH attendue (par exemple 1200x800), pas \u00ab 1200 \u00bb"},
        {{kWinter, "--size", "0x800"},
         "option --size : taille WxH attendue (par exemple 1200x800), pas \u00ab 0x800 \u00bb"},
        {{kWinter, "--size", "1200x-8"},
         "option --size : taille WxH attendue (par exemple 1200x800), pas \u00ab 1200x-8 \u00bb"},
        {{kWinter, "--size", "99999x10"},
         "option --size : taille WxH attendue (par exemple 1200x800), pas \u00ab 99999x10 \u00bb"},
        {{kWinter, "--threads", "65"}, "option --threads : un nombre de 1 \u00e0 64 ou auto attendu, pas \u00ab 65 \u00bb"},
        {{kWinter, "--threads", "0"}, "option --threads : un nombre de 1 \u00e0 64 ou auto attendu, pas \u00ab 0 \u00bb"},
        {{kWinter, "--threads", "2x"}, "option --threads : un nombre de 1 \u00e0 64 ou auto attendu, pas \u00ab 2x \u00bb"},
        {{kWinter, "--threads"}, "option --threads : valeur manquante"},
        {{kWinter, kWinter}, "un seul fichier de donn\u00e9es attendu : " + kWinter},
        {{kWinter, "--", "--json"}, "un seul fichier de donn\u00e9es attendu : --json"},
        {{"", "--json"}, "nom de fichier de donn\u00e9es vide"},
    };
    // Standard error is compared whole, so an extra warning or a second reason would fail.
    // Standard output must stay empty even in the cases that ask for --json, so a caller that
    // parses it never meets a partial object.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CBatchResult r = RunTool(c.args);
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_EQ(r.err, "tepidor-batch : " + c.message + "\n" + BatchUsage());
        EXPECT_EQ(r.out, "");
    }
}

// The same request in three spellings: the schedule late, the schedule between options with values
// joined by an equals sign, and the schedule after "--". All must give the same step count and log
// path, which shows that position does not change meaning.
TEST(BatchUsage, OptionsInAnyOrderAndWithEquals) {
    CTempDir dir;
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"--max-steps", "3", "--log", dir.Path("l.log"), kWinter, "--json"},
             std::vector<std::string>{"--json", kWinter, "--max-steps=3", "--log=" + dir.Path("l.log")},
             std::vector<std::string>{"--log", dir.Path("l.log"), "--json", "--max-steps", "3", "--",
                                      kWinter},
         }) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const CBatchResult r = RunTool(args);
        EXPECT_EQ(r.status, kExitStoppedAtLimit) << r.err;
        EXPECT_EQ(JsonNumber(r.out, "steps"), 3.0);
        // Compares the decoded string, not the JSON text, so the check does not depend on how the
        // path is escaped.
        EXPECT_EQ(JsonOf(r.out)["log"], dir.Path("l.log"));
    }
}

// The kernel's threads as asked, at most the CPUs this process may use, and as the run used them.
TEST(BatchUsage, ThreadsOption) {
    CTempDir dir;
    for (int threads : {1, 2, 4}) {
        const CBatchResult r = RunTool({kWinter, "--log", dir.Path("l.log"), "--max-steps", "20", "--json",
                                        "--threads", std::to_string(threads)});
        // A request above the CPUs available is lowered, not refused: with two usable CPUs, the
        // requests 1, 2 and 4 report 1, 2 and 2. The summary must give the number used, not the
        // number asked for.
        EXPECT_EQ(JsonNumber(r.out, "threads"), std::min(threads, UsableCpus())) << r.out;
    }
    const CBatchResult automatic =
        RunTool({kWinter, "--log", dir.Path("l.log"), "--max-steps", "20", "--json"});
    // Decided by the run: one, or a team no larger than the CPUs this process may use.
    const double used = JsonNumber(automatic.out, "threads");
    EXPECT_TRUE(used >= 1 && used <= UsableCpus()) << automatic.out;
    const CBatchResult text =
        RunTool({kWinter, "--log", dir.Path("l.log"), "--max-steps", "20", "--threads", "1"});
    // The run without --json reports the thread count in its sentence form, so both forms of the
    // summary are covered.
    EXPECT_NE(text.out.find("pas/s), fils de calcul : 1\n"), std::string::npos) << text.out;
}

// Asked-for help is a success on standard output; the same text after a usage error goes to
// standard error with status 64.
TEST(BatchUsage, HelpGoesToStandardOutput) {
    const CBatchResult r = RunTool({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BatchUsage());
}

// Bad input: the reader's messages, exit 2, and the day's log left as it was.
TEST(BatchBadInput, ReaderMessagesAndNothingWritten) {
    CTempDir dir;
    WriteBytes(dir.Path("bad-line.txt"), "0,2000,-5\n6 ,0,-2.5\n24,999,999\n");
    // Reading ends at a line whose third value is 999. Without one, the reader runs past the last
    // line and names the line it wanted next: 3 for this two-line file, 1 for the empty one.
    WriteBytes(dir.Path("no-end.txt"), "0,2000,-5\n6,0,-2.5\n");
    WriteBytes(dir.Path("empty.txt"), "");
    // This file does read to its end, since the third value of its last line is 999, but the power
    // there is 5 and not 999. It therefore passes the structure check and fails the later one for
    // the end of the cycle, with a different message.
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
        {dir.Path("no-end.txt"),
         "Erreur dans la structure des données (ligne 3 : fin du fichier avant une ligne "
         "dont la troisième valeur est 999)\n"},
        {dir.Path("empty.txt"),
         "Erreur dans la structure des données (ligne 1 : fin du fichier avant une ligne "
         "dont la troisième valeur est 999)\n"},
        {dir.Path("no-cycle-end.txt"), noCycleEnd + dir.Path("no-cycle-end.txt") + "\n"},
    };
    const std::string log = dir.Path("day.log");
    // Stands for a log from a previous run. Finding it unchanged after each case proves that the
    // schedule is checked before the log is opened for writing; opening it first would empty it.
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
    // Records follow the hours passed: 100 steps are 25000 s, or 6.94 h, so hours 1 to 6 are
    // logged. Two cycles are 347 + 346 = 693 steps and 48 records. A limit of zero steps is valid
    // and still gives a full summary.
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
        // Energies are totals of a completed cycle, so they are null, not zero, while the first
        // one is unfinished. The previous cycle's heat needs two completed cycles.
        EXPECT_EQ(JsonValue(r.out, "floor_heat_kwh") != "null", c.energies);
        EXPECT_EQ(JsonValue(r.out, "source_energy_kwh") != "null", c.energies);
        EXPECT_EQ(JsonValue(r.out, "previous_floor_heat_kwh") != "null", c.cycles >= 2);
        EXPECT_EQ(JsonValue(r.out, "log"), '"' + log + '"');
        EXPECT_EQ(RecordCount(ReadBytes(log).value_or("")), c.records);
    }
}

// The conservative scheme's steps differ (a damped half after each row's start, a step that
// fits the rows' hours): the time it simulated is whole cycles of the schedule's 24 h, and the
// half step that opened the next one, not the steps times the last one. Its half step is the
// largest at or below half of run.time_step that puts hours 6 and 18 on one: a day's count a
// multiple of 4; 1800 s when run.time_step is left at its default.
TEST(BatchLimits, ConservativeSimulatedHoursAreWholeCycles) {
    CTempDir dir;
    // The half step is a day divided by a multiple of 4. For 1000 s it may be at most 500 s, so at
    // least 172.8 per day, rounded up to 176, which is 490.9 s; the run then reports 72 h plus
    // that one half step. For 240 s, 120 s already fits, 720 to the day.
    const struct {
        std::vector<std::string> args;
        double hours;
    } cases[] = {
        {{"--max-cycles", "2"}, 48.0 + 900.0 / 3600.0},
        {{"--max-cycles", "2", "--set", "run.time_step=240"}, 48.0 + 120.0 / 3600.0},
        {{"--max-cycles", "3", "--set", "run.time_step=1000"}, 72.0 + 86400.0 / 176.0 / 3600.0},
        {{"--periodic"}, 0.0}, // the solve's cycles, whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = {kWinter, "--log", dir.Path("run.log"), "--json", "--set", "run.scheme=conservative"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CBatchResult r = RunTool(args);
        // An expected value of 0.0 marks the periodic case, where the number of cycles is not
        // known beforehand: the hours must then be exactly 24 times the cycles the summary itself
        // reports.
        const double hours = c.hours > 0.0 ? c.hours : 24.0 * JsonNumber(r.out, "cycles");
        EXPECT_NEAR(JsonNumber(r.out, "simulated_hours"), hours, 1e-9) << r.out;
    }
}

// The source energy of a cycle from the schedule alone. Rows are taken at the first step that
// starts after their hour: 2000 W from t = 250 s to 21 500 s and from 65 000 s to 86 250 s, 86
// steps each; a later cycle also opens with one step at the sentinel's 999 W. Summed in float.
float CycleSourceKwh(bool firstCycle) {
    // The sentinel's step is added first, in the order the steps are run, because the tests
    // compare for exact equality. From 249750 J the sum passes 2^25, where floats are 4 apart, and
    // begins to round; another order could round differently. The first cycle's sum, 172 x 500000
    // = 86000000 J, stays exact.
    float joules = firstCycle ? 0.0f : float(999.0 * 250.0);
    for (int n = 0; n < 2 * 86; ++n)
        joules = float(double(joules) + 2000.0 * 250.0);
    // Joules to kWh: 86000000 J gives about 23.889 for a first cycle, and 86249750 J about 23.958
    // for a later one.
    return float(double(joules) * double(2.7777779e-7f));
}

TEST(BatchLimits, FirstCycleSourceEnergyFollowsTheSchedule) {
    CTempDir dir;
    const CBatchResult r = RunTool({kWinter, "--log", dir.Path("l.log"), "--json", "--max-cycles", "1"});
    // The JSON number is read as a double and narrowed to float before the exact comparison, since
    // the expected value is a float.
    EXPECT_EQ(float(JsonNumber(r.out, "source_energy_kwh")), CycleSourceKwh(true)) << r.out;
}

// One run to convergence, and the checks on its summary and outputs: one test, so that CTest,
// which runs each test in a process of its own, makes the whole run once.
TEST(BatchConverged, SummaryProgressAndFieldOfTheWholeExample) {
    CTempDir dir;
    const CBatchResult r = RunTool(
        {kWinter, "--log", dir.Path("run.log"), "--field-out", dir.Path("field.npy"), "--json"}, true);

    // Each group of checks is a lambda called at once. A failed ASSERT returns only from its own
    // lambda, so the remaining groups still run and report on this long run, and each trace
    // message ends with its group.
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
        // A converged run reports one step less than a run stopped at a limit, which counts every
        // step: two cycles would be 693 steps but 692 x 250 s, or 48.06 h.
        EXPECT_NEAR(JsonNumber(json, "simulated_hours"), (steps - 1) * kStepHours, 1e-9);
        const double floor = JsonNumber(json, "floor_heat_kwh");
        const double previous = JsonNumber(json, "previous_floor_heat_kwh");
        EXPECT_LT(floor, 0.0);
        // The convergence rule itself: the floor heat of the last two cycles differs by less than
        // 0.1 percent. If the previous value were null, JsonNumber would return NaN and the
        // comparison would fail.
        EXPECT_LT(std::fabs((previous - floor) / floor), 0.001);
        // The last cycle is a later one, so its source energy includes the opening step at 999 W.
        EXPECT_EQ(float(JsonNumber(json, "source_energy_kwh")), CycleSourceKwh(false));
        EXPECT_GT(JsonNumber(json, "steps_per_second"), 0.0);
        EXPECT_GT(JsonNumber(json, "wall_seconds"), 0.0);
        EXPECT_EQ(RecordCount(ReadBytes(dir.Path("run.log")).value_or("")), size_t(24 * cycles));

        const nlohmann::json lines = JsonOf(json)["text_lines"];
        const char* const patterns[] = {R"(  24\.0\(\d+\) .*)", "Fup=.*", "T=.*",
                                        R"(Cumul\(kWh\) Plancher=.*)"};
        // Must stop the group on failure, because the loop and the check after it index these
        // lines.
        ASSERT_EQ(lines.size(), 4u) << json;
        for (size_t n = 0; n < 4; ++n)
            EXPECT_TRUE(std::regex_match(lines[n].get<std::string>(), std::regex(patterns[n]))) << lines[n];
        // The number in parentheses on the first line is the cycle count and must agree with the
        // summary's.
        EXPECT_NE(lines[0].get<std::string>().find("(" + std::to_string(int(cycles)) + ")"),
                  std::string::npos);
    }();

    [&] {
        SCOPED_TRACE("progress on its own line, then the notice");
        EXPECT_EQ(r.err.rfind("\rcycle ", 0), 0u) << r.err;
        // The notice with its two line ends is 11 bytes, as the accented letter takes two in
        // UTF-8. Shorter text would make the subtraction below wrap.
        ASSERT_GE(r.err.size(), 11u);
        EXPECT_EQ(r.err.substr(r.err.size() - 11), "\nConvergé\n");
    }();

    [&] {
        SCOPED_TRACE("the field file holds the final field");
        const std::string npy = ReadBytes(dir.Path("field.npy")).value_or("");
        // A 128-byte header, then 150 rows of 100 four-byte floats: 60128 bytes. Checked with
        // ASSERT because the copies below read at fixed offsets.
        ASSERT_EQ(npy.size(), 128u + 4u * 150u * 100u);
        float surface, corner;
        // Values are stored row by row, so row 60, column 99 is value 6099, at byte 128 + 4 x 6099
        // = 24524. Copying the bytes avoids reading a float through a misaligned pointer.
        std::memcpy(&surface, npy.data() + 128 + 4 * (100 * 60 + 99), 4); // floor surface, under the building
        std::memcpy(&corner, npy.data() + 128 + 4 * (100 * 0 + 0), 4);
        EXPECT_GT(surface, 14.0f);
        EXPECT_EQ(corner, 14.0f); // the edges keep their initial temperature
    }();
}

TEST(BatchOutputs, QuietRunSaysOnlyTheNotice) {
    CTempDir dir;
    // Progress is requested by the caller here, so the empty standard error shows that --quiet
    // overrides it. The summary still goes to standard output. The 14th cycle ends at step 347 +
    // 13 x 346 = 4845 and the 15th would end at 5191, hence 14 cycles in 5000 steps.
    const CBatchResult r =
        RunTool({kWinter, "--log", dir.Path("l.log"), "--max-steps", "5000", "--quiet"}, true);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, kExitStoppedAtLimit);
    EXPECT_NE(r.out.find("Résultat : arrêté, nombre de pas atteint\nCycles : 14, pas : 5000"),
              std::string::npos)
        << r.out;
}

// What the last picture call received. It is global because RecordPicture has no parameter through
// which a test could hand it a place to write.
struct CPictureCall {
    int calls = 0;
    int width = 0, height = 0;
    float cell = 0.0f;
} g_picture;

// Refuses to draw a picture 13 pixels wide.
bool RecordPicture(const CSoilState& state, int width, int height, std::string& png, std::string& error) {
    g_picture = {g_picture.calls + 1, width, height, state.m_T[74][89]};
    // Both outputs are filled whatever the result, so the refused case can show that the tool goes
    // by the return value and does not write the bytes it was given.
    png = "picture " + std::to_string(width);
    error = "refus\u00e9";
    return width != 13;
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
    EXPECT_EQ(run({"--png", dir.Path("m.png"), "--size", "640x480"}, &RecordPicture).status,
              kExitStoppedAtLimit);
    EXPECT_EQ(g_picture.calls, 1);
    EXPECT_EQ(ReadBytes(dir.Path("m.png")), "picture 640");
    EXPECT_EQ(g_picture.width, 640);
    EXPECT_EQ(g_picture.height, 480);
    EXPECT_GT(g_picture.cell, 14.0f); // drawn after the run, not before

    g_picture = {};
    run({"--png", dir.Path("m.png")}, &RecordPicture);
    EXPECT_EQ(g_picture.width, 1200);
    EXPECT_EQ(g_picture.height, 800);

    // Depends on the call before it, which left "picture 1200" in the same file. A refusal turns
    // the status into bad input although the run itself went well.
    const CBatchResult refused = run({"--png", dir.Path("m.png"), "--size", "13x10"}, &RecordPicture);
    EXPECT_EQ(refused.status, kExitBadInput);
    EXPECT_NE(refused.err.find("refus\u00e9"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir.Path("m.png")), "picture 1200"); // the earlier picture stays

    // A build without the interface library cannot draw: refused before anything runs.
    const CBatchResult unavailable = run({"--png", dir.Path("m.png")}, nullptr);
    EXPECT_EQ(unavailable.status, kExitUsage);
    EXPECT_EQ(unavailable.out, "");
}

// The run completes its 3 steps, but the missing directory prevents the field file from being
// created, and that failure takes the place of the stopped-at-limit status.
TEST(BatchOutputs, UnwritableFieldFileIsBadInput) {
    CTempDir dir;
    const std::string path = dir.Path("no-such-directory/f.npy");
    const CBatchResult r =
        RunTool({kWinter, "--log", dir.Path("l.log"), "--max-steps", "3", "--field-out", path});
    EXPECT_EQ(r.status, kExitBadInput);
    EXPECT_NE(r.err.find("Impossible d'écrire le champ de température : " + path), std::string::npos)
        << r.err;
}

TEST(BatchOutputs, JsonStringsAreEscapedAndInvalidUtf8Replaced) {
    CTempDir dir;
    // The name holds a quote, a backslash, a tab and the byte 0xFF, which is never valid in UTF-8.
    // The first three must survive a JSON round trip; the last comes back as the replacement
    // character, so the reported path is then not the exact name on disk.
    const std::string log = dir.Path("we\"ird\\na\tme\xff.log");
    const CBatchResult r = RunTool({kWinter, "--log", log, "--max-steps", "0", "--json"});
    EXPECT_EQ(JsonOf(r.out)["log"], dir.Path("we\"ird\\na\tme\uFFFD.log")) << r.out;
}

TEST(BatchOutputs, DefaultLogIsTheDatedNameInTheCurrentDirectory) {
    CTempDir dir;
    const auto previous = std::filesystem::current_path();
    // The current directory belongs to the whole process, so it is put back right after the run,
    // before any check. The schedule's path has to be absolute to be found from here.
    std::filesystem::current_path(dir.Root());
    const CBatchResult r = RunTool({kWinter, "--max-steps", "20", "--json"});
    std::filesystem::current_path(previous);
    const std::string log = JsonValue(r.out, "log");
    EXPECT_TRUE(std::regex_match(log, std::regex(R"("HypoFile\d\d-\d\d-\d{4}\.log")"))) << log;
    // JsonValue returns JSON text, so the surrounding quotes are cut off to get the file name.
    EXPECT_TRUE(std::filesystem::exists(dir.Root() / log.substr(1, log.size() - 2)));
}

// The executable, as a shell sees it.
TEST(BatchExecutable, ExitStatusAndOutput) {
    CTempDir dir;
    // Statuses are written as numbers, not constants, because these are what a calling script
    // sees: 1 for a limit, 64 for bad usage, 2 for bad input. Paths are quoted since the shell
    // splits the arguments. A tool killed by a signal would give -1 and match none.
    const struct {
        std::string args;
        int status;
        const char* outStart;
    } cases[] = {
        {"'" + kWinter + "' --max-steps 10 --json --log '" + dir.Path("l.log") + "'", 1,
         "{\"converged\":false"},
        {"--no-such-option", 64, ""},
        {"'" + dir.Path("missing.txt") + "'", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto [status, out] = RunExecutable(c.args);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out.rfind(c.outStart, 0), 0u) << out;
    }
}

// A picture write cut short (here by a file size limit, as on a full disk): the system's reason,
// exit 2, no file and no temporary left, and under the sanitizers nothing leaked.
TEST(BatchExecutable, PictureWriteCutShort) {
    CTempDir dir;
    const std::string picture = dir.Path("m.png");
    // Ignoring XFSZ is inherited by the tool, so exceeding the limit makes its write fail with an
    // error instead of killing it. The limit applies to every file it writes; a quiet run of 3
    // steps keeps the log and the error text small, leaving the picture as the one cut short.
    const auto [status, out] = RunExecutable("'" + kWinter + "' --max-steps 3 --quiet --log '" +
                                                 dir.Path("l.log") + "' --png '" + picture + "'",
                                             "trap '' XFSZ; ulimit -f 8; ", dir.Path("err.txt"));
    EXPECT_EQ(status, kExitBadInput);
    EXPECT_EQ(ReadBytes(dir.Path("err.txt")),
              "Impossible d'\u00e9crire l'image : " + picture + " (File too large)\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Root()))
        names.push_back(entry.path().filename().string());
    // Directory entries come in no defined order, so they are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"err.txt", "l.log"}));
}

} // namespace
