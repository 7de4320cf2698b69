// Steps the float clock cannot carry are refused before the run, with the rule and a step that
// would do; before, a run at 0.003 s never reached the end row and never returned.
#include "BatchFixture.h"

TEST(BatchClock, StepsTheClockCannotCarryAreRefusedBeforeTheRun) {
    CTempDir dir;
    const std::string year = dir.Path("annee.txt");
    WriteBytes(year, "0,1000,5\n8760,999,999\n");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* words;
    } cases[] = {
        {{kWinter, "--set", "run.time_step=0.003", "--max-cycles", "1"}, kExitBadInput, "au moins 1 s"},
        {{year, "--set", "run.time_step=1", "--periodic"}, kExitBadInput, "le plus petit pas qui la fait avancer"},
        {{year, "--set", "run.time_step=2", "--max-steps", "3"}, kExitStoppedAtLimit, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2] + " " + c.args[3]);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--log", dir.Path("run.log"), "--quiet"});
        const CBatchResult r = RunTool(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        if (c.status == kExitBadInput) {
            EXPECT_NE(r.err.find("run.time_step"), std::string::npos) << r.err;
        }
    }
}
