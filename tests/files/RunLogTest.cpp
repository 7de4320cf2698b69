/*
 * Checks the run's text log byte for byte, and the rules for which file may serve as that log.
 * Model tests point the log into a temporary directory, where Initialize writes the header;
 * records then come from whole steps, or from a cycle time set by hand followed by
 * WriteHourlyRecord. The results are read back from disk rather than from the model. Where the
 * choice of file is itself under test, CRunLog is driven alone: Prepare takes or refuses a path,
 * and AppendLine then writes to it or counts a lost record.
 */
#include "AllocationCounter.h"
#include "FilesFixture.h"

#include "files/LoggedModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Values that depend on each other must be changed together: the diffusivity is 0.33 / (1500 *
// 835) = 2.634731e-7. Its exponent has three digits, whereas standard C formatting gives e-07, so
// the log has to produce this form on purpose.
const char* const kHeaderLines[] = {
    "Dimension domaine : x 16.000000 y 10.000000",
    "Profondeur hypocauste 1.000000",
    "Position isolants verticaux 5.000000 11.000000",
    "Masse volumique (kg/m3) 1500.000000",
    "Capacité thermique massique (J/kg/°) 835.000000",
    "Conductivité thermique (W/m/°) 0.330000",
    "Coefficient de diffusivité thermique (m²/s) 2.634731e-007",
    "Pas de temps (s) 250.000000",
    "Pas d'espace x 0.106667 y 0.100000",
};
// This line closes the header. RecordHours searches for it to find where the records begin.
const char* const kTitles = "Date (heures);Température Sol;TempératureEchangeur;CumulChaleurEchangeur(kWh);"
                            "CumulChaleurTransféréeSol(kWh)";

// The lines in the log's encoding, each followed by CR LF.
std::string LogText(const std::vector<std::string>& lines) {
    std::string text;
    // The conversion knows just é, ° and ², so any other accented letter added to an expected line
    // would stay in UTF-8.
    for (const std::string& line : lines)
        text += ToWindows1252(line) + "\r\n";
    return text;
}

// The schedule lines go between the parameters and the titles. With no schedule lines the titles
// follow the parameters directly.
std::vector<std::string> HeaderWith(const std::vector<std::string>& scheduleLines) {
    std::vector<std::string> lines(std::begin(kHeaderLines), std::end(kHeaderLines));
    lines.insert(lines.end(), scheduleLines.begin(), scheduleLines.end());
    lines.push_back(kTitles);
    return lines;
}

// Members are destroyed in reverse order, so the model goes before the directory that holds its
// log. Keep `dir` declared first. Log() gives "<absent>" for a file that cannot be opened, which
// keeps it apart from an empty one.
struct CLogged {
    CTempDir dir;
    CLoggedModel model;
    std::string Log() const { return ReadBytes(model.Log().Path()).value_or("<absent>"); }
};

// The log's path and the rows must be set before Initialize, which writes both the header and the
// schedule lines. The result is on the heap because CTempDir can be neither copied nor moved.
std::unique_ptr<CLogged> MakeLoggedModel(const std::vector<std::array<float, 3>>& rows) {
    auto m = std::make_unique<CLogged>();
    m->model.Log().SetFile(m->dir.Path("run.log"));
    for (const auto& r : rows)
        m->model.AddScheduleRow(r[0], r[1], r[2]);
    m->model.Initialize();
    return m;
}

// The last row is logged as the point where the cycle starts over, whatever its power and
// temperature: {6, 7, 8} gives "A partir de    6.0 heures on recommence ..." although it holds no
// 999. A single row is therefore the cycle end, and an empty schedule adds no line.
TEST(RunLogHeader, ParametersAndScheduleByteForByte) {
    struct Case {
        const char* name;
        std::vector<std::array<float, 3>> rows;
        std::vector<std::string> scheduleLines;
    } cases[] = {
        {"ThreeRows",
         {{0, 2000, 5}, {12, 0, -3.5f}, {24, 999, 999}},
         {"A partir de    0.0 heures, puissance échangeur=2000.0 W, température ext=  5.0°",
          "A partir de   12.0 heures, puissance échangeur=   0.0 W, température ext= -3.5°",
          "A partir de   24.0 heures on recommence ..."}},
        {"OneRow", {{24, 999, 999}}, {"A partir de   24.0 heures on recommence ..."}},
        {"LastRowNotASentinel",
         {{0, 1, 2}, {6, 7, 8}},
         {"A partir de    0.0 heures, puissance échangeur=   1.0 W, température ext=  2.0°",
          "A partir de    6.0 heures on recommence ..."}},
        {"Empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = MakeLoggedModel(c.rows);
        EXPECT_EQ(m->Log(), LogText(HeaderWith(c.scheduleLines)));
    }
}

TEST(RunLogRecord, FieldsOfOneRecord) {
    auto m = MakeLoggedModel({});
    const std::string header = m->Log();
    CSoilModel& s = m->model;
    s.SetCycleUnderWay({.seconds = 3750.0f, .floorHeat = 900000.0f, .sourceEnergy = 1800000.0f}); // 0.25 and 0.5 kWh
    // Cell (74, 99) fills the soil column and cell (74, 89) the exchanger column. Different values
    // make a swap of the two visible.
    s.SetCell(74, 99, 20.0f);
    s.SetCell(74, 89, 14.5f);
    s.WriteHourlyRecord();
    // Energies are divided by 3.6e6 J per kWh. The source energy comes before the floor heat, the
    // reverse of their order in the initialiser above.
    EXPECT_EQ(m->Log(), header + "1.041667;20.000000;14.500000;0.500000;0.250000\r\n");
}

// Which step ends write a record, and the hour they write: the time stays in double.
TEST(RunLogRecord, OneRecordAtTheFirstStepOfEachHour) {
    // A record needs whole seconds modulo 3600 below the 250 s step: 3849.5 leaves 249 and is
    // written, 3850 leaves 250 and is not. The fraction still counts in the hours, as 3849 s would
    // print 1.069167. The expected hours lie about 2.4e-8 in proportion above time / 3600, so
    // 90000 s gives 25.0000006, printed as 25.000001, and the same ratio gives 600000.014529.
    const struct {
        float time;
        const char* hours; // nullptr: no record
    } cases[] = {
        {3600.0f, "1.000000"},
        {3750.0f, "1.041667"},
        {3849.5f, "1.069306"},
        {3850.0f, nullptr},
        {250.0f, nullptr},
        {7000.0f, nullptr},
        {7250.0f, "2.013889"},
        {90000.0f, "25.000001"},
        // Past 2^31 s the whole seconds no longer fit an int, and the hours go on.
        {2160000000.0f, "600000.014529"},
        {2160000256.0f, nullptr},
        {INFINITY, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        auto m = MakeLoggedModel({});
        const std::string header = m->Log();
        // Setting the time and writing directly, without Step, tests exactly this value with no
        // step added to it.
        m->model.SetCycleUnderWay({.seconds = c.time});
        m->model.WriteHourlyRecord();
        // Dropping the header leaves only what the call appended, so an empty string means no
        // record.
        const std::string records = m->Log().substr(header.size());
        if (c.hours == nullptr)
            EXPECT_EQ(records, "");
        else
            EXPECT_EQ(records.substr(0, records.find(';')), c.hours);
    }
}

TEST(RunLogRecord, StepsWithoutARecordNeitherAllocateNorTouchTheFile) {
    auto m = MakeLoggedModel({});
    // With the file gone, even an open that wrote nothing would show if it created the file again.
    std::filesystem::remove(m->model.Log().Path());
    m->model.SetCycleUnderWay({.seconds = 3850.0f});
    // Read after the time is set, so that only WriteHourlyRecord lies between the two counts.
    const long long before = AllocationsOnThisThread();
    m->model.WriteHourlyRecord();
    EXPECT_EQ(AllocationsOnThisThread(), before);
    EXPECT_FALSE(std::filesystem::exists(m->model.Log().Path()));
    m->model.SetCycleUnderWay({.seconds = 3750.0f}); // the counter does see a step that writes
    m->model.WriteHourlyRecord();
    EXPECT_GT(AllocationsOnThisThread(), before);
}

// Returns the first field of each record. A log created again during a run has no titles, so
// reading then starts at its first byte.
std::vector<std::string> RecordHours(const std::string& log) {
    std::vector<std::string> hours;
    const std::string titles = ToWindows1252(kTitles) + "\r\n";
    size_t at = log.find(titles);
    at = at == std::string::npos ? 0 : at + titles.size();
    while (at < log.size()) {
        const size_t end = log.find("\r\n", at);
        hours.push_back(log.substr(at, log.find(';', at) - at));
        at = end == std::string::npos ? log.size() : end + 2;
    }
    return hours;
}

const std::vector<std::array<float, 3>> kWinter = {
    {0, 2000, -5}, {6, 0, -2.5f}, {18, 2000, -5}, {24, 999, 999}};

// Eighty steps of 250 s reach 20000 s, or 5.56 h. The first step ends in each hour are 3750, 7250,
// 11000, 14500 and 18000 s, with remainders 150, 50, 200, 100 and 0.
TEST(RunLogRecord, RunOfEightyStepsLogsFiveHours) {
    auto m = MakeLoggedModel(kWinter);
    for (int n = 0; n < 80; ++n)
        m->model.Step();
    const std::vector<std::string> expected = {"1.041667", "2.013889", "3.055556", "4.027778", "5.000000"};
    EXPECT_EQ(RecordHours(m->Log()), expected);
}

// The first 20 steps end at 5000 s and the next 20 at 10000 s, so just the record of 7250 s falls
// after the deletion. The new file holds that one line and no header.
TEST(RunLogFile, DeletedDuringARunIsCreatedAgain) {
    auto m = MakeLoggedModel(kWinter);
    for (int n = 0; n < 20; ++n)
        m->model.Step();
    ASSERT_TRUE(std::filesystem::remove(m->model.Log().Path()));
    for (int n = 0; n < 20; ++n)
        m->model.Step();
    const std::string log = m->Log();
    EXPECT_EQ(log.substr(0, 9), "2.013889;");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST(RunLogFile, UnwritableDirectoryChangesNothingAndSaysNothing) {
    CTempDir dir;
    CScriptedPrompts prompts;
    CLoggedModel logged, unlogged;
    logged.Log().SetFile(dir.Path("run.log"));
    unlogged.Log().SetDirectory(dir.Path("no-such-directory") + "/");
    unlogged.SetPrompts(&prompts);
    for (CSoilModel* m : {&logged, &unlogged}) {
        for (const auto& r : kWinter)
            m->AddScheduleRow(r[0], r[1], r[2]);
        m->Initialize();
        // 800 steps make 200000 s, while the cycle ends at 24 h, or 86400 s.
        for (int n = 0; n < 800; ++n) // past a cycle end
            m->Step();
    }
    // Both models had the same rows and steps, so any difference in bits would mean that a failing
    // log disturbs the calculation.
    EXPECT_TRUE(logged.State().m_T.SameBits(unlogged.State().m_T));
    EXPECT_EQ(logged.State().m_floorHeat, unlogged.State().m_floorHeat);
    EXPECT_EQ(logged.State().m_exchangerHeat, unlogged.State().m_exchangerHeat);
    EXPECT_EQ(logged.State().m_cycleCount, unlogged.State().m_cycleCount);
    EXPECT_TRUE(prompts.m_events.empty());
    EXPECT_FALSE(std::filesystem::exists(unlogged.Log().Path()));
    EXPECT_TRUE(std::filesystem::exists(logged.Log().Path()));
}

TEST(RunLogFile, SecondInitialisationOfTheDayStartsTheDatedFileOver) {
    CTempDir dir;
    CLoggedModel m;
    const std::string directory = dir.Root().string() + "/";
    m.Log().SetDirectory(directory);
    for (const auto& r : kWinter)
        m.AddScheduleRow(r[0], r[1], r[2]);
    m.Initialize();
    // These 10000 s write two records, which the second Initialize must clear.
    for (int n = 0; n < 40; ++n)
        m.Step();
    m.Initialize();

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Root()))
        names.push_back(entry.path().filename().string());
    // One file shows that a model preparing its log again gets its own name back, not the next
    // number.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(HypoFile\d\d-\d\d-\d{4}\.log)"))) << names[0];
    EXPECT_EQ(m.Log().Path(), directory + names[0]);
    // An exact match with the header proves that the old records are gone and that the schedule
    // rows outlived the second Initialize.
    EXPECT_EQ(ReadBytes(m.Log().Path()),
              LogText(HeaderWith({
                  "A partir de    0.0 heures, puissance échangeur=2000.0 W, température ext= -5.0°",
                  "A partir de    6.0 heures, puissance échangeur=   0.0 W, température ext= -2.5°",
                  "A partir de   18.0 heures, puissance échangeur=2000.0 W, température ext= -5.0°",
                  "A partir de   24.0 heures on recommence ...",
              })));
}

// The log only ever empties a regular file that is not the run's input; anything else is
// refused, with the reason, and left as it was.
TEST(RunLogFile, RefusesWhatIsNotARegularFileOrIsTheSchedule) {
    CTempDir dir;
    WriteBytes(dir.Path("s.txt"), "0,1,2\n24,999,999\n");
    WriteBytes(dir.Path("target"), "someone's file");
    symlink(dir.Path("target").c_str(), dir.Path("link").c_str());
    mkdir(dir.Path("folder").c_str(), 0700);
    mkfifo(dir.Path("pipe").c_str(), 0600);
    // Creating a device node usually needs root rights; without them that case is skipped.
    const bool haveDevice = mknod(dir.Path("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    const std::string refused = "Journal refus\u00e9 : ";
    const struct {
        const char* name;
        std::string reason;
    } cases[] = {
        {"link", " est un lien symbolique"},
        {"folder", " n'est pas un fichier ordinaire"},
        {"pipe", " n'est pas un fichier ordinaire"},
        {"device", " n'est pas un fichier ordinaire"},
        {"s.txt", " est aussi un fichier d'entr\u00e9e ou de sortie du calcul"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        if (!haveDevice && std::string(c.name) == "device")
            continue;
        struct stat before {};
        // lstat looks at the link itself, where stat would follow it to the target.
        lstat(path.c_str(), &before);
        CRunLog log;
        EXPECT_FALSE(log.Prepare(path, "", "24-12-2026", {dir.Path("s.txt")}));
        EXPECT_EQ(log.Error(), refused + path + c.reason);
        log.AppendLine("1.041667;20.000000;14.500000;0.500000;0.250000");
        // A refused log stays usable: the line is counted as lost instead of being written.
        EXPECT_EQ(log.LostRecords(), 1);
        struct stat after {};
        lstat(path.c_str(), &after);
        // The same inode and mode show that the entry was not deleted and replaced by a new file.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    EXPECT_EQ(ReadBytes(dir.Path("target")), "someone's file");
    EXPECT_EQ(ReadBytes(dir.Path("s.txt")), "0,1,2\n24,999,999\n");
}

TEST(RunLogFile, ALogSwappedForALinkDuringARunLeavesTheLinksTargetAlone) {
    auto m = MakeLoggedModel(kWinter);
    const std::string path = m->model.Log().Path();
    const std::string target = m->dir.Path("target");
    WriteBytes(target, "someone's file");
    // These steps end at 5000 s; the next 20 include the record due at 7250 s, which meets the
    // link.
    for (int n = 0; n < 20; ++n) // one record
        m->model.Step();
    const std::string before = m->Log();
    ASSERT_EQ(std::rename(path.c_str(), m->dir.Path("moved.log").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    for (int n = 0; n < 20; ++n)
        m->model.Step();
    EXPECT_EQ(ReadBytes(target), "someone's file");
    // The due record must not follow the renamed file either.
    EXPECT_EQ(ReadBytes(m->dir.Path("moved.log")), before);
}

// A run holds its log: a second run on the same day takes the next free number, a second run
// on a fixed path is refused, and a log given up is free again.
TEST(RunLogFile, ALogInUseIsNeverShared) {
    CTempDir dir;
    const std::string directory = dir.Root().string() + "/";
    const std::string plain = directory + "HypoFile24-12-2026.log";
    // Held by pointer so that the test can destroy this log, and so release its file, before the
    // others.
    auto first = std::make_unique<CRunLog>();
    CRunLog second, third, fixed;
    ASSERT_TRUE(first->Prepare("", directory, "24-12-2026", {}));
    first->AppendLine("first");
    ASSERT_TRUE(second.Prepare("", directory, "24-12-2026", {}));
    ASSERT_TRUE(third.Prepare("", directory, "24-12-2026", {}));
    EXPECT_EQ(first->Path(), plain);
    EXPECT_EQ(first->Number(), 1);
    EXPECT_EQ(second.Path(), directory + "HypoFile24-12-2026-2.log");
    EXPECT_EQ(second.Number(), 2);
    EXPECT_EQ(third.Path(), directory + "HypoFile24-12-2026-3.log");
    third.AppendLine("third");
    EXPECT_EQ(ReadBytes(third.Path()), "third\r\n");

    EXPECT_FALSE(fixed.Prepare(plain, "", "24-12-2026", {}));
    EXPECT_EQ(fixed.Error(), "Journal refus\u00e9 : " + plain + " est utilis\u00e9 par un autre calcul");
    EXPECT_EQ(ReadBytes(plain), "first\r\n");

    // The same log prepared again by its own run starts over, as a second initialisation does.
    ASSERT_TRUE(first->Prepare("", directory, "24-12-2026", {}));
    // Its own hold does not count as use by another run, so it keeps the plain name instead of
    // moving on to a number.
    EXPECT_EQ(first->Path(), plain);
    EXPECT_EQ(ReadBytes(plain), "");

    // Deleted during the run and created again by the next record: still held.
    std::filesystem::remove(plain);
    // This record creates a new file at the path, and the hold has to cover that one too.
    first->AppendLine("again");
    EXPECT_FALSE(fixed.Prepare(plain, "", "24-12-2026", {}));

    first.reset();
    // The object refused twice above now succeeds, so a refusal does not outlast its cause.
    EXPECT_TRUE(fixed.Prepare(plain, "", "24-12-2026", {}));
}

} // namespace
