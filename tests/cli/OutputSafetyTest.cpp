// The batch tool never destroys a file it was not asked to write: outputs that are the
// schedule or each other, special files as outputs, a log in use, a full disk.
#include "cli/BatchFixture.h"
#include "files/FileSizeLimit.h"

#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// What a folder holds: each name's type, inode and, for a regular file, its bytes.
std::map<std::string, std::string> Contents(const CTempDir& dir) {
    // Keyed by path in sorted order, so two snapshots compare equal whatever order the folder is
    // read in.
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Root())) {
        struct stat s {};
        // lstat describes a link itself, not its target, so a link replaced by a plain file shows
        // up as another type.
        lstat(entry.path().c_str(), &s);
        // The inode tells a file left alone from one deleted and written again with the same
        // bytes.
        std::string what = std::to_string(s.st_mode) + " " + std::to_string(s.st_ino);
        // Only regular files are read: opening the test's pipe for reading would block until a
        // writer came.
        if (S_ISREG(s.st_mode))
            what += " " + ReadBytes(entry.path().string()).value_or("?");
        contents[entry.path().string()] = what;
    }
    return contents;
}

// Reports success with three bytes that are no picture, so a refused --png in the cases below
// cannot come from a failed drawing.
bool DrawNothing(const CSoilState&, int, int, std::string& png, std::string&) {
    png = "png";
    return true;
}

// Each case names one bad output and expects the exact message, no summary, and a folder identical
// to its state before the call. The schedule is a copy, so a check that fails to refuse would
// damage only the copy and not the example that the other tests read.
TEST(BatchOutputSafety, OutputsThatWouldDestroyAFileAreRefusedBeforeTheRun) {
    CTempDir dir;
    const std::string schedule = dir.Path("s.txt");
    const std::string log = dir.Path("l.log");
    WriteBytes(schedule, ReadBytes(kWinter).value());
    WriteBytes(log, "an earlier run\r\n");
    // A hard link shares the schedule's inode under another name, so comparing resolved paths
    // would not find it; the symbolic link below does resolve to the same path.
    link(schedule.c_str(), dir.Path("hard.txt").c_str());
    symlink(schedule.c_str(), dir.Path("soft.txt").c_str());
    symlink("/dev/null", dir.Path("null").c_str());
    mkdir(dir.Path("folder").c_str(), 0700);
    // Opening a pipe for writing blocks while nobody reads it, so a missed refusal could hang here
    // rather than fail.
    mkfifo(dir.Path("pipe").c_str(), 0600);
    // A device of our own, where this user may make one (the system's would be at stake).
    const bool haveDevice = mknod(dir.Path("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;

    const std::string same = "Sortie refus\u00e9e : ";
    const std::string special = " n'est pas un fichier ordinaire";
    const struct {
        const char* name;
        std::vector<std::string> outputs;
        std::string message;
    } cases[] = {
        {"log is the schedule", {"--log", schedule}, same + "le journal " + schedule + " est aussi le fichier de donn\u00e9es"},
        {"log is the schedule spelt otherwise", {"--log", dir.Path("folder/../s.txt")},
         same + "le journal " + dir.Path("folder/../s.txt") + " est aussi le fichier de donn\u00e9es"},
        {"log is a hard link to the schedule", {"--log", dir.Path("hard.txt")},
         same + "le journal " + dir.Path("hard.txt") + " est aussi le fichier de donn\u00e9es"},
        {"log is a symbolic link to the schedule", {"--log", dir.Path("soft.txt")},
         same + "le journal " + dir.Path("soft.txt") + " est aussi le fichier de donn\u00e9es"},
        {"field is the schedule", {"--field-out", schedule},
         same + "le champ de temp\u00e9rature " + schedule + " est aussi le fichier de donn\u00e9es"},
        {"field is the log", {"--log", log, "--field-out", log},
         same + "le champ de temp\u00e9rature " + log + " est aussi le journal"},
        {"picture is the field", {"--log", log, "--field-out", dir.Path("f.npy"), "--png", dir.Path("f.npy")},
         same + "l'image " + dir.Path("f.npy") + " est aussi le champ de temp\u00e9rature"},
        {"log is a pipe", {"--log", dir.Path("pipe")}, same + "le journal " + dir.Path("pipe") + special},
        {"log is an empty folder", {"--log", dir.Path("folder")}, same + "le journal " + dir.Path("folder") + special},
        {"log is a link to a device", {"--log", dir.Path("null")}, same + "le journal " + dir.Path("null") + special},
        {"field is a device", {"--log", log, "--field-out", "/dev/null"},
         same + "le champ de temp\u00e9rature /dev/null" + special},
        {"picture is a folder", {"--log", log, "--png", dir.Path("folder")},
         same + "l'image " + dir.Path("folder") + special},
        {"log is a device", {"--log", dir.Path("device")}, same + "le journal " + dir.Path("device") + special},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // outputs[1] is the path given to the first option. Only the last case has the device
        // there, and it is skipped where mknod was not permitted.
        if (!haveDevice && c.outputs[1] == dir.Path("device"))
            continue;
        // Taken anew for each case, so that a change made by one case is not reported again by the
        // next.
        const auto before = Contents(dir);
        // Five steps keep the run short if a case is wrongly accepted.
        std::vector<std::string> args = {schedule, "--max-steps", "5", "--json"};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        // RunBatch is called directly because the cases with --png need a drawing function passed
        // to it.
        std::ostringstream out, err;
        EXPECT_EQ(RunBatch(args, out, err, false, &DrawNothing), kExitBadInput);
        EXPECT_EQ(err.str(), c.message + "\n");
        EXPECT_EQ(out.str(), "");
        // Covers new files as well as changed ones: f.npy must not appear, and l.log must still
        // hold the earlier run's text.
        EXPECT_EQ(Contents(dir), before);
    }
    // The field case names /dev/null itself, which is outside the folder and so not in Contents;
    // it must still be a character device.
    struct stat null {};
    stat("/dev/null", &null);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
}

// The test plays the other run itself. An flock lock belongs to the open file description, so a
// second open of the log conflicts with it even within one process.
TEST(BatchOutputSafety, LogInUseByAnotherRunIsRefusedAndLeftAlone) {
    CTempDir dir;
    const std::string log = dir.Path("l.log");
    WriteBytes(log, "another run\r\n");
    // Opened without O_TRUNC, so the text that must survive is still there when the tool is
    // refused.
    const int other = open(log.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    const CBatchResult refused = RunTool({kWinter, "--log", log, "--max-steps", "30"});
    EXPECT_EQ(refused.status, kExitBadInput);
    EXPECT_EQ(refused.err, "Journal refus\u00e9 : " + log + " est utilis\u00e9 par un autre calcul\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(ReadBytes(log), "another run\r\n");

    // Closing the only descriptor releases the lock. The same command then runs to its step limit,
    // which shows that the lock alone caused the refusal.
    close(other);
    EXPECT_EQ(RunTool({kWinter, "--log", log, "--max-steps", "30"}).status, kExitStoppedAtLimit);
}

// The header fits, a few records fit, the next is cut back to the last whole line, and the
// rest are counted.
TEST(BatchOutputSafety, FullDiskGivesWholeRecordsThenExit2AndTheCount) {
    CTempDir dir;
    const std::string log = dir.Path("l.log");
    CBatchResult r;
    {
        // The limit holds for this block only, so it is lifted before the log is read back and
        // checked.
        CFileSizeLimit full(1024);
        r = RunTool({kWinter, "--log", log, "--max-cycles", "1", "--quiet"});
    }
    const std::string text = ReadBytes(log).value_or("");
    // A header of 774 bytes leaves 250 of the 1024 for records: room for a few of the cycle's 24,
    // not for all.
    ASSERT_GT(text.size(), 774u) << "the header";
    // A record cut in the middle would leave the file without a final line end.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    size_t lines = 0;
    // Stepping by 2 moves past the line end just found; without it the search would find the same
    // one for ever.
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
        ++lines;
    // The header takes 14 lines, so 17 line ends would mean 3 records in the file and 21 reported
    // as lost.
    const size_t records = lines - 14;
    EXPECT_GT(records, 0u);
    EXPECT_EQ(r.status, kExitBadInput);
    const std::string lost = std::to_string(24 - records);
    // "File too large" is the system's text for EFBIG, the error of a write beyond the file size
    // limit.
    EXPECT_EQ(r.err, "Journal incomplet : " + log + " (" + lost + " enregistrements horaires non \u00e9crits : File too large)\n");
}

} // namespace
