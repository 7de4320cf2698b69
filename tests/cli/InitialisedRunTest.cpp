// The batch tool's run of a model that another front end holds (the Python module): the same
// summary and tables as the tool's own, also for models that run side by side on threads, as
// the module's runs do once they release the interpreter.
#include "BatchFixture.h"

#include "files/RunTables.h"
#include "files/ScheduleReader.h"
#include "model/SoilModel.h"

#include <memory>
#include <thread>

namespace {

struct CInitialisedRun {
    int status = -1;
    nlohmann::json summary;
    size_t records = 0;
    size_t cycles = 0;
};

CInitialisedRun RunHeld(const CBatchOptions& options) {
    auto model = std::make_unique<CSoilModel>();
    model->SetSchedulePath(kWinter);
    model->Kernel().SetThreads(1);
    CInitialisedRun run;
    if (!LoadSchedule(*model))
        return run;
    model->Initialize();
    std::string json;
    CRunTables tables;
    run.status = RunInitialisedModel(*model, options, "", json, tables);
    run.summary = JsonOf(json);
    run.records = tables.RecordsFrom().size();
    run.cycles = tables.Cycles().size();
    return run;
}

// What differs between two runs of one case: the clock, the log, the threads' choice.
nlohmann::json Stable(nlohmann::json summary) {
    for (const char* key : {"wall_seconds", "steps_per_second", "log", "threads"})
        summary.erase(key);
    return summary;
}

TEST(InitialisedRun, SummaryOfTheToolAndSideBySideRunsAgree) {
    CTempDir dir;
    struct CCase {
        std::vector<std::string> args;
        CBatchOptions options;
    };
    CBatchOptions periodic;
    periodic.periodic = true;
    CBatchOptions capped;
    capped.maxCycles = 2;
    for (const CCase& c : {CCase{{"--periodic"}, periodic}, CCase{{"--max-cycles", "2"}, capped}}) {
        std::vector<std::string> args = {kWinter, "--log", dir.Path("l.log"), "--json", "--threads", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CBatchResult tool = RunTool(args);
        const CInitialisedRun alone = RunHeld(c.options);
        EXPECT_EQ(alone.status, tool.status);
        EXPECT_EQ(Stable(alone.summary), Stable(JsonOf(tool.out)));
        EXPECT_EQ(alone.cycles, size_t(alone.summary["cycles"].get<int>()));
        EXPECT_GT(alone.records, 0u);

        CInitialisedRun side[2];
        std::thread other([&] { side[1] = RunHeld(c.options); });
        side[0] = RunHeld(c.options);
        other.join();
        for (const CInitialisedRun& run : side) {
            EXPECT_EQ(Stable(run.summary), Stable(alone.summary));
            EXPECT_EQ(run.records, alone.records);
        }
    }
}

} // namespace
