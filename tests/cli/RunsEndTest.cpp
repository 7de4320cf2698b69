// Careless and hostile options to the batch tool: every run ends, every refusal comes before a
// file is touched and says why, and what the tool prints reads back.
#include "cli/BatchFixture.h"

#include <csignal>
#include <filesystem>

namespace {

// Cycles of two steps that never meet the convergence rule (found by running it: the change
// stays above the threshold for 5000 cycles), 0.6 s to the cap.
const std::string kNeverConverges = "0,0,5\n0.07,999,999\n";

TEST(BatchRunsEnd, CarelessOptionsTable) {
    CTempDir dir;
    const std::string schedule = dir.Path("s.txt");
    WriteBytes(schedule, ReadBytes(kWinter).value());
    WriteBytes(dir.Path("warm.txt"), kNeverConverges);
    const std::string log = dir.Path("run.log");
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string message; // in standard error
    } cases[] = {
        {"a schedule that never converges stops at the default cap",
         {dir.Path("warm.txt"), "--set", "floor.room_temperature=100", "--set", "ground.temperature=0"},
         kExitStoppedAtLimit,
         "Plafond de 5000 cycles atteint sans convergence (--max-cycles N pour un autre, 0 : sans limite)"},
        {"a room above any temperature",
         {schedule, "--set", "floor.room_temperature=3e38"},
         kExitBadInput,
         "floor.room_temperature (Temp\u00e9rature de la pi\u00e8ce) = 3.00000001e+38 : la temp\u00e9rature doit "
         "\u00eatre comprise entre -273,15 et 10000 \u00b0C"},
        {"a ground below absolute zero",
         {schedule, "--set", "ground.temperature=-1e4"},
         kExitBadInput,
         "ground.temperature (Temp\u00e9rature du sol profond) = -10000 : la temp\u00e9rature"},
        {"a setting of two lines",
         {schedule, "--set", "soil.conductivity=1.2\nsoil.density=5"},
         kExitBadInput,
         "une seule ligne CL\u00c9=VALEUR est attendue"},
        {"a study printed over its own schedule",
         {schedule, "--print-params=" + schedule},
         kExitBadInput,
         "Sortie refus\u00e9e : l'\u00e9tude \u00e9crite " + schedule + " est aussi le fichier de donn\u00e9es"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(log, "an earlier run\r\n");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--log", log, "--json"});
        const CBatchResult r = RunTool(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadBytes(schedule), ReadBytes(kWinter));
        if (c.status == kExitBadInput) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(ReadBytes(log), "an earlier run\r\n");
        } else {
            EXPECT_EQ(JsonValue(r.out, "cycles"), "5000");
        }
    }
}

// What --print-params writes reads back to the same study: the float maximum, and the schedule
// wherever the text is saved (absolute on standard output, relative to the file's folder).
TEST(BatchRunsEnd, PrintedStudiesReadBack) {
    CTempDir dir;
    std::filesystem::create_directory(dir.Path("sub"));
    const std::string schedule = dir.Path("sub/s.txt");
    WriteBytes(schedule, ReadBytes(kWinter).value());

    const CBatchResult printed = RunTool({schedule, "--set", "soil.density=3.4028234e38", "--print-params"});
    ASSERT_EQ(printed.status, kExitConverged) << printed.err;
    EXPECT_NE(printed.out.find("density = 3.4028235e+38 "), std::string::npos) << printed.out;
    EXPECT_NE(printed.out.find("path = \"" + schedule + "\""), std::string::npos) << printed.out;
    WriteBytes(dir.Path("elsewhere.toml"), printed.out);
    EXPECT_EQ(RunTool({"--params", dir.Path("elsewhere.toml"), "--print-params"}).out, printed.out);

    const CBatchResult saved = RunTool({schedule, "--print-params=" + dir.Path("sub/study.toml")});
    ASSERT_EQ(saved.status, kExitConverged) << saved.err;
    EXPECT_EQ(saved.out, "");
    EXPECT_NE(ReadBytes(dir.Path("sub/study.toml")).value_or("").find("path = \"s.txt\""), std::string::npos);
    const CBatchResult again = RunTool({"--params", dir.Path("sub/study.toml"), "--print-params"});
    EXPECT_NE(again.out.find("path = \"" + schedule + "\""), std::string::npos) << again.out;
}

// The step that the instability message proposes is itself accepted, on grids whose dx² and
// dy² round unevenly.
TEST(BatchRunsEnd, TheProposedStableStepIsAccepted) {
    for (const char* columns : {"4096", "3000", "1234", "151"}) {
        SCOPED_TRACE(columns);
        const std::vector<std::string> grid = {"--set", std::string("domain.columns=") + columns, "--set",
                                               "domain.rows=100", "--print-params"};
        std::vector<std::string> args = grid;
        args.insert(args.end(), {"--set", "run.time_step=1e6"});
        const std::string err = RunTool(args).err;
        const std::string lead = "le plus grand pas stable est ";
        const size_t at = err.find(lead);
        ASSERT_NE(at, std::string::npos) << err;
        const std::string step = err.substr(at + lead.size(), err.find(" s", at + lead.size()) - at - lead.size());
        args = grid;
        args.insert(args.end(), {"--set", "run.time_step=" + step});
        EXPECT_EQ(RunTool(args).status, kExitConverged) << step;
    }
}

// A run larger than the memory the process may use (here its address-space limit) is refused
// before anything is written.
TEST(BatchRunsEnd, MemoryIsEstimatedBeforeTheRun) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not start under an address-space limit";
#endif
    CTempDir dir;
    const std::string log = dir.Path("run.log");
    WriteBytes(log, "an earlier run\r\n");
    const std::string grid = " --set domain.columns=1000 --set domain.rows=1000 --set run.time_step=1 --periodic";
    const auto [status, out] = RunExecutable("'" + kWinter + "' --log '" + log + "'" + grid, "ulimit -v 1500000; ",
                                             dir.Path("err.txt"));
    EXPECT_EQ(status, kExitBadInput);
    const std::string err = ReadBytes(dir.Path("err.txt")).value_or("");
    EXPECT_EQ(err.rfind("M\u00e9moire insuffisante : le calcul sur la grille 1000 \u00d7 1000 demande environ ", 0), 0u)
        << err;
    EXPECT_NE(err.find("--force pour le lancer quand m\u00eame"), std::string::npos) << err;
    EXPECT_EQ(ReadBytes(log), "an earlier run\r\n");
}

// The periodic solve says what it does on a terminal before its first cycle.
TEST(BatchRunsEnd, TheFactorisationIsAnnounced) {
    CTempDir dir;
    const std::string log = dir.Path("run.log");
    const CBatchResult shown = RunTool({kWinter, "--periodic", "--max-cycles", "1", "--log", log}, true);
    EXPECT_NE(shown.err.find("factorisation (150 \u00d7 100 cellules)"), std::string::npos) << shown.err;
}

} // namespace

namespace {

// A signal that ends the tool while it writes an output leaves the target as it was and no hidden
// temporary beside it: here the file-size limit's signal, which comes in the middle of the
// field's write, every time.
TEST(BatchRunsEnd, ASignalDuringAWriteLeavesNoTemporary) {
    CTempDir dir;
    const std::string field = dir.Path("f.npy");
    WriteBytes(field, "an earlier field");
    const auto [status, out] = RunExecutable("'" + kWinter + "' --max-steps 0 --quiet --log '" + dir.Path("l.log") +
                                                 "' --set domain.columns=1024 --set domain.rows=1024 " +
                                                 "--set run.time_step=1 --field-out '" + field + "'",
                                             "ulimit -f 1024; ");
    EXPECT_EQ(status, 128 + SIGXFSZ); // the shell says the tool was ended by the signal
    for (const auto& entry : std::filesystem::directory_iterator(dir.Root()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    EXPECT_EQ(ReadBytes(field), "an earlier field");
}

} // namespace
