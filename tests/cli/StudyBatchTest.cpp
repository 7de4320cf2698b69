// The batch tool on a study: --params, --set, --print-params, the checks before a run, and the
// parameters in the summary.
#include "cli/BatchFixture.h"

#include "model/SoilParameters.h"

#include <cstring>

namespace {

// A quick study: 6 m x 4 m on 30 x 20 cells, another soil, walls and source, 600 s steps.
const char* const kSmallStudy = "[domain]\n"
                                "length_x = 6.0\n"
                                "length_y = 4.0\n"
                                "columns = 30\n"
                                "rows = 20\n"
                                "[soil]\n"
                                "conductivity = 1.5\n"
                                "density = 1800.0\n"
                                "heat_capacity = 900.0\n"
                                "[hypocaust]\n"
                                "source_depth = 0.6\n"
                                "source_points = 4\n"
                                "wall_x1 = 1.5\n"
                                "wall_x2 = 4.5\n"
                                "wall_depth = 0.8\n"
                                "[run]\n"
                                "time_step = 600.0\n"
                                "convergence = 0.002\n";

// Each row is hour, power, outdoor temperature and holds until the next row's hour: 600 W at -5
// degrees up to 6 h, no power at -2.5 degrees up to 18 h, then 600 W again. The row with 999 in
// both values is the sentinel that closes the 24 h cycle.
const char* const kSmallDay = "0,600,-5\n6,0,-2.5\n18,600,-5\n24,999,999\n";

} // namespace

// One run is checked through three outputs, the JSON summary, the field file and the log, so that
// a parameter lost on the way to one of them shows up. The grid, soil and walls come from the
// study, the room temperature from --set.
TEST(BatchStudy, RunOfAStudyConvergesOnItsGridAndReportsItsParameters) {
    CTempDir dir;
    WriteBytes(dir.Path("small.toml"), kSmallStudy);
    WriteBytes(dir.Path("day.txt"), kSmallDay);
    const CBatchResult r = RunTool({dir.Path("day.txt"), "--params", dir.Path("small.toml"), "--set",
                                    "floor.room_temperature=19", "--log", dir.Path("run.log"), "--field-out",
                                    dir.Path("field.npy"), "--json"});
    ASSERT_EQ(r.status, kExitConverged) << r.err;
    const nlohmann::json j = JsonOf(r.out);
    // Fatal on purpose: the lookups below use operator[] on a const value, which throws on
    // anything but an object.
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j["stop_reason"], "converged");
    const nlohmann::json& p = j["parameters"];
    EXPECT_EQ(p.size(), ParameterKeys().size() + 1); // and the list of soil layers
    EXPECT_EQ(p["soil.layers"], nlohmann::json::array());
    EXPECT_EQ(p["domain.columns"], 30);
    EXPECT_EQ(p["soil.conductivity"], 1.5);
    EXPECT_EQ(p["hypocaust.wall_x1"], 1.5);
    EXPECT_EQ(p["floor.room_temperature"], 19.0); // --set after the file
    EXPECT_EQ(p["run.convergence"], 0.002);       // the float's shortest decimal
    EXPECT_EQ(p["ground.temperature"], 14.0);     // not in the file: the default

    const std::string npy = ReadBytes(dir.Path("field.npy")).value_or("");
    // A 128-byte header, then one 4-byte float per cell: 128 + 4 * 600 = 2528 bytes.
    ASSERT_EQ(npy.size(), 128u + 4u * 30u * 20u);
    // Columns come first in the shape, so the values of one column lie next to each other in the
    // file.
    EXPECT_NE(npy.find("'shape': (30, 20)"), std::string::npos);

    const std::string log = ReadBytes(dir.Path("run.log")).value_or("");
    // The space steps are derived from the study, 6.0 / 30 and 4.0 / 20, both 0.2. The log ends
    // its lines with CR LF and prints even the column count with six decimals.
    EXPECT_NE(log.find("Pas d'espace x 0.200000 y 0.200000\r\nNombre de colonnes 30.000000\r\n"), std::string::npos);
    // The log's accents are single Latin-1 bytes, unlike the UTF-8 of standard error. The literal
    // is cut after \xE8 and \xB0 because a hex escape takes in every hex digit that follows, and
    // c, e and C are hex digits.
    EXPECT_NE(log.find("Temp\xE9rature de la pi\xE8" "ce (\xB0" "C) 19.000000\r\nSeuil de convergence 0.002000\r\n"),
              std::string::npos);
}

// The study names its schedule (relative to the study's folder); the command line may leave it out.
TEST(BatchStudy, ScheduleNamedByTheStudy) {
    CTempDir dir;
    WriteBytes(dir.Path("small.toml"), std::string(kSmallStudy) + "[schedule]\npath = \"day.txt\"\n");
    WriteBytes(dir.Path("day.txt"), kSmallDay);
    // No schedule is given here, so the run can only get its rows from the study's path. Ten steps
    // of 600 s cover 6000 s of the 24 h day, so the step limit ends the run before the first cycle
    // does.
    const CBatchResult r =
        RunTool({"--params", dir.Path("small.toml"), "--max-steps", "10", "--log", dir.Path("run.log"), "--json"});
    EXPECT_EQ(r.status, kExitStoppedAtLimit) << r.err;
    EXPECT_EQ(JsonNumber(r.out, "steps"), 10.0);

    // The same study without its [schedule] section: with no schedule from either side the command
    // line is incomplete, hence the usage status and not the bad input one.
    WriteBytes(dir.Path("bare.toml"), kSmallStudy);
    const CBatchResult none = RunTool({"--params", dir.Path("bare.toml"), "--log", dir.Path("none.log")});
    EXPECT_EQ(none.status, kExitUsage);
    EXPECT_NE(none.err.find("fichier de donn\u00e9es manquant"), std::string::npos) << none.err;
    EXPECT_FALSE(ReadBytes(dir.Path("none.log")));
}

// --print-params writes every key, the study's and --set's values resolved, as a study file
// that reads back to the same parameters; nothing runs.
TEST(BatchStudy, PrintParamsWritesTheResolvedStudy) {
    CTempDir dir;
    WriteBytes(dir.Path("small.toml"), kSmallStudy);
    // The key is spelled soil_density here, and the output must show it as the density of [soil],
    // 2000 in place of the file's 1800.
    const CBatchResult r =
        RunTool({"--params", dir.Path("small.toml"), "--set", "soil_density=2000", "--print-params"});
    ASSERT_EQ(r.status, kExitConverged) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\n[soil]\nconductivity = 1.5 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ndensity = 2000.0 "), std::string::npos) << r.out;
    // The leading newline keeps room_temperature from matching. The small study sets no ground
    // temperature, so this is the default.
    EXPECT_NE(r.out.find("\ntemperature = 14.0 "), std::string::npos) << r.out;

    // The second run has no --set, so 2000 can only come from the printed file. Comparing the
    // whole text also covers the keys not looked at above.
    WriteBytes(dir.Path("printed.toml"), r.out);
    const CBatchResult again = RunTool({"--params", dir.Path("printed.toml"), "--print-params"});
    EXPECT_EQ(again.status, kExitConverged) << again.err;
    EXPECT_EQ(again.out, r.out);

    // Parameters that fail the checks print nothing: a study that cannot run is not written.
    const CBatchResult unstable = RunTool({"--print-params", "--set", "run.time_step=20000"});
    EXPECT_EQ(unstable.status, kExitBadInput);
    EXPECT_EQ(unstable.out, "");
    EXPECT_NE(unstable.err.find("plus grand pas stable"), std::string::npos) << unstable.err;
}

// Every fault of a study: exit 2 with the message (the file's line where there is one), nothing
// run, no log written.
TEST(BatchStudy, StudyFaultsExit2BeforeAnythingIsWritten) {
    CTempDir dir;
    const std::string study = dir.Path("study.toml");
    // Messages are matched as substrings of standard error. The two cases with a 20000 s step go
    // together: alone, the step is reported, but with a density of 1e39, too large for a float,
    // the setting is reported first.
    const struct {
        const char* what;
        const char* file; // nullptr: no study file
        std::vector<std::string> settings;
        std::string message;
    } cases[] = {
        {"an unknown key", "[soil]\nconductivity = 1.2\ncolour = 3\n", {}, ", ligne 3 : cl\u00e9 inconnue \u00ab soil.colour \u00bb"},
        {"a string for a number", "[soil]\nconductivity = \"a\"\n", {}, ", ligne 2 : soil.conductivity"},
        {"a fraction for an integer", "[domain]\ncolumns = 150.5\n", {}, ", ligne 2 : domain.columns"},
        {"broken TOML", "[soil]\nconductivity = = 3\n", {}, ", ligne 2 : syntaxe TOML incorrecte"},
        {"a file that is no study", "0,2000,-5\n24,999,999\n", {}, ", ligne 1 : "},
        {"an unknown key to --set", nullptr, {"soil.colour=1"}, "--set soil.colour=1 : cl\u00e9 inconnue"},
        {"a value that is no number", nullptr, {"soil.conductivity=abc"}, "--set soil.conductivity=abc : "},
        {"a setting without =", nullptr, {"soil.conductivity"}, "CL\u00c9=VALEUR est attendu"},
        {"--set over a bad file", "[run]\ntime_step = 20000.0\n", {"soil.density=1e39"}, "soil.density"},
        {"a check that fails", "[run]\ntime_step = 20000.0\n", {}, "run.time_step (Pas de temps) = 20000 : "},
        {"walls out of the domain", nullptr, {"hypocaust.wall_x2=30"}, "hypocaust.wall_x2 (Position du second mur) = 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The schedule is a valid one and both outputs are named, so the study or the setting is
        // the only fault, and a file written too early would be found below.
        std::vector<std::string> args = {kWinter, "--log", dir.Path("run.log"), "--field-out", dir.Path("f.npy")};
        if (c.file != nullptr) {
            WriteBytes(study, c.file);
            args.insert(args.end(), {"--params", study});
        }
        for (const std::string& setting : c.settings)
            args.insert(args.end(), {"--set", setting});
        const CBatchResult r = RunTool(args);
        EXPECT_EQ(r.status, kExitBadInput);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(ReadBytes(dir.Path("run.log")));
        EXPECT_FALSE(ReadBytes(dir.Path("f.npy")));
        // With no study file the read gives nothing, which value_or turns into the empty string
        // expected here; otherwise the study must be unchanged.
        EXPECT_EQ(ReadBytes(study).value_or(""), c.file != nullptr ? c.file : "");
        // Cases without a file follow cases with one, so a study left behind would fail their
        // check above. The checks in this loop are all non-fatal, so this line is reached even
        // after a failure.
        std::remove(study.c_str());
    }
}

// The study is an input: no output may be written over it.
TEST(BatchStudy, OutputsNeverReplaceTheStudy) {
    CTempDir dir;
    WriteBytes(dir.Path("small.toml"), kSmallStudy);
    WriteBytes(dir.Path("day.txt"), kSmallDay);
    // The study is written once, before the loop, so the second option is also tested against the
    // first one's effects.
    for (const char* option : {"--log", "--field-out"}) {
        SCOPED_TRACE(option);
        const CBatchResult r = RunTool({dir.Path("day.txt"), "--params", dir.Path("small.toml"), option,
                                        dir.Path("small.toml"), "--max-steps", "3"});
        EXPECT_EQ(r.status, kExitBadInput);
        EXPECT_NE(r.err.find("l'\u00e9tude"), std::string::npos) << r.err;
        EXPECT_EQ(ReadBytes(dir.Path("small.toml")).value_or(""), kSmallStudy);
    }
}

TEST(BatchStudy, SetNeedsAValue) {
    // --set is the last argument, so there is nothing left for it to take as its value.
    const CBatchResult r = RunTool({kWinter, "--set"});
    EXPECT_EQ(r.status, kExitUsage);
    // The whole of standard error is compared: one line naming the option, then the usage text.
    EXPECT_EQ(r.err, "tepidor-batch : option --set : valeur manquante\n" + BatchUsage());
}
