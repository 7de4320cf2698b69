// The batch tool on every kind of bad schedule: what it writes on standard error, its exit
// status, and a log it leaves alone.
#include "files/BadInputCases.h"

#include "cli/BatchRunner.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

const std::string kStructure = "Erreur dans la structure des données\n";

TEST(BatchBadInputTable, EveryKindOfBadInput) {
    CTempDir dir;
    const std::string log = dir.Path("jour.log");
    for (const CBadInput& c : BadInputs()) {
        SCOPED_TRACE(c.name);
        bool usable = true;
        const std::string path = MakeBadInput(c, dir, usable);
        if (!usable) {
            std::printf("skipped \"%s\": permissions do not stop this user\n", c.name);
            continue;
        }
        WriteBytes(log, "an earlier run\r\n");
        std::ostringstream out, err;
        // No step is run: a good schedule stops at once, at the limit.
        const int status = RunBatch({path, "--log", log, "--max-steps", "0", "--json"}, out, err, false);

        switch (c.verdict) {
        case CBadVerdict::NoFile: // no dialog here: an empty name is bad usage
            EXPECT_EQ(status, kExitUsage);
            EXPECT_NE(err.str().find("usage : tepidor-batch SCHEDULE"), std::string::npos) << err.str();
            break;
        case CBadVerdict::CannotOpen:
            EXPECT_EQ(status, kExitBadInput);
            EXPECT_EQ(err.str(), "Impossible d'ouvrir le fichier de données" + path + "\n" + kStructure);
            break;
        case CBadVerdict::Structure:
            EXPECT_EQ(status, kExitBadInput);
            EXPECT_EQ(err.str(), StructureMessage(c) + "\n");
            break;
        case CBadVerdict::NoCycleEnd:
            EXPECT_EQ(status, kExitBadInput);
            EXPECT_EQ(err.str(), "Le fichier de données n'a pas de ligne de fin de cycle (puissance 999, "
                                 "température 999) : " +
                                     path + "\n");
            break;
        case CBadVerdict::Accepted:
            EXPECT_EQ(status, kExitStoppedAtLimit);
            EXPECT_EQ(err.str(), "");
            EXPECT_EQ(out.str().rfind("{\"converged\":false", 0), 0u) << out.str();
            continue; // a run that started rewrites the log
        }
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(ReadBytes(log), "an earlier run\r\n");
    }
}

} // namespace
