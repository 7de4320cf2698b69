/*
 * Checks the mode that solves for a schedule's repeating cycle, mainly against the ordinary run to
 * convergence. One table runs both modes with and without a cap on cycles and compares status,
 * stop reason, log length and which summary members are null; cases that converge go on to the
 * physical results. A second test covers the summary in words and the refusal of a step limit.
 */
#include "cli/BatchFixture.h"

#include <cmath>

namespace {
// The lines after the column titles of the example's log.
size_t Records(const std::string& log) {
    // Counts from the title line, so the height of the header does not matter; a log without
    // titles has no records. It relies on every line, the titles included, ending in CRLF: each
    // jump lands on the start of a line, and the last one on the end of the text.
    const size_t titles = log.find("Date (heures)");
    if (titles == std::string::npos)
        return 0;
    size_t records = 0;
    for (size_t at = log.find("\r\n", titles) + 2; at < log.size(); at = log.find("\r\n", at) + 2)
        ++records;
    return records;
}

// --periodic reaches the example's periodic state (-16.9065 kWh per cycle in double precision)
// and logs its final cycle; a cap of cycles stops it with exit 1 and no record; without it, the
// summary says it is a run to "Convergé".
TEST(BatchPeriodic, ModeCyclesLogAndExit) {
    CTempDir dir;
    const std::string log = dir.Path("run.log");
    // With the same cap of two cycles, the periodic mode logs nothing, as its final cycle was
    // never reached, while the ordinary mode has already logged 2 x 24 records.
    const struct {
        std::vector<std::string> options;
        int status;
        const char* stop;
        const char* mode;
        size_t records;
    } cases[] = {
        {{"--periodic"}, kExitConverged, "periodic", "periodic", 24},
        {{"--periodic", "--max-cycles", "2"}, kExitStoppedAtLimit, "max_cycles", "periodic", 0},
        {{"--periodic", "--max-cycles", "0"}, kExitConverged, "periodic", "periodic", 24}, // 0: no cap
        {{"--max-cycles", "2"}, kExitStoppedAtLimit, "max_cycles", "convergence", 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.size() > 1 ? c.options[1] : c.options[0]);
        std::vector<std::string> args = {kWinter, "--log", log, "--field-out", dir.Path("field.npy"),
                                         "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CBatchResult r = RunTool(args);
        // Ends the test on a wrong status, since the reads below need a complete summary.
        ASSERT_EQ(r.status, c.status) << r.err;
        const nlohmann::json j = JsonOf(r.out);
        EXPECT_EQ(j["stop_reason"], c.stop);
        EXPECT_EQ(j["mode"], c.mode);
        EXPECT_EQ(Records(ReadBytes(log).value_or("")), c.records);
        // The field is written even when the cap stops the run.
        EXPECT_EQ(ReadBytes(dir.Path("field.npy")).value_or("").size(), 128u + 4u * 150u * 100u);
        const int cycles = j["cycles"].get<int>();
        // A change between cycles needs two of them. The largest cell change exists only in the
        // periodic mode, from its first cycle on.
        EXPECT_EQ(j["cycle_change"].is_null(), cycles < 2);
        EXPECT_EQ(j["max_cell_change_kelvin"].is_null(), std::string(c.mode) == "convergence" || cycles == 0);
        if (c.status != kExitConverged)
            continue;
        EXPECT_TRUE(j["converged"].get<bool>());
        EXPECT_LE(cycles, 15);
        // Every cycle has 346 steps here; the ordinary mode's first one has 347.
        EXPECT_EQ(j["steps"].get<int>(), 346 * cycles);
        // The tolerance is 0.05 percent, about 0.0085 kWh either way.
        EXPECT_NEAR(j["floor_heat_kwh"].get<double>(), -16.9065, 16.9065 * 0.0005);
        EXPECT_LT(j["cycle_change"].get<double>(), 1e-6);
        EXPECT_LT(j["max_cell_change_kelvin"].get<double>(), 1e-3);
        // (172 x 2000 W + 999 W) x 250 s = 86249750 J, or 23.958 kWh: the repeating cycle includes
        // the step at the sentinel's power.
        EXPECT_NEAR(j["source_energy_kwh"].get<double>(), 23.958, 0.001);
    }
}

TEST(BatchPeriodic, SummaryInWordsAndStepsRefused) {
    CTempDir dir;
    const CBatchResult r = RunTool({kWinter, "--log", dir.Path("run.log"), "--periodic", "--quiet"});
    EXPECT_EQ(r.status, kExitConverged);
    EXPECT_EQ(r.out.rfind("Résultat : régime périodique atteint\nCycles : ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Le dernier cycle, celui du journal, se répète"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, ""); // no "Convergé" notice

    // A step limit could stop the solve inside a cycle, so the pair is a usage error, not an
    // option silently ignored. Only the start of the message is compared.
    const CBatchResult refused = RunTool({kWinter, "--periodic", "--max-steps", "10"});
    EXPECT_EQ(refused.status, kExitUsage);
    EXPECT_EQ(refused.err.rfind("tepidor-batch : option --max-steps : sans objet avec --periodic", 0), 0u)
        << refused.err;
}
} // namespace
