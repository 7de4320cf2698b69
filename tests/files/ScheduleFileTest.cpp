/*
 * Checks how the text of a heating schedule becomes rows of hour, power and exterior temperature,
 * from the splitting of single lines up to the load command with its dialogs. Files are written
 * into a temporary folder that belongs to the test. One table of file contents drives both the
 * reader and the model, so both are held to the same verdicts: the reader keeps the rows before a
 * bad line, the model takes a whole schedule or nothing. Dialogs and messages go to scripted
 * prompts, whose recorded events are compared as strings.
 */
#include "FilesFixture.h"

#include "files/LineReader.h"
#include "files/LoggedModel.h"
#include "files/ScheduleReader.h"
#include "files/ScheduleRow.h"
#include "model/SoilModel.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <clocale>
#include <cstdio>
#include <random>
#include <sys/stat.h>
#include <thread>

using namespace std::string_literals;

namespace {

using Row = std::array<float, 3>;

// The model keeps a schedule as three parallel arrays. The length of the times drives the loop, so
// the other two must be at least as long, and extra powers or temperatures would go unnoticed
// here.
std::vector<Row> RowsOf(const CSoilModel& m) {
    std::vector<Row> rows;
    for (size_t n = 0; n < m.ScheduleTimes().size(); ++n)
        rows.push_back({m.ScheduleTimes()[n], m.SchedulePowers()[n], m.ScheduleExtTemps()[n]});
    return rows;
}

// A file's bytes, the reader's verdict, the rows it read (before the bad line, when it failed)
// and the number of the line at fault (0 when it read to the end row).
struct FormatCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters and
    // digits.
    const char* name;
    // A std::string rather than a C string, because some cases hold NUL bytes; their literals need
    // the s suffix, or the text would end at the first NUL.
    std::string bytes;
    bool loaded;
    std::vector<Row> rows;
    int faultLine = 0;
    // Compared only when loaded is false, so the cases that load can leave the default.
    CScheduleFault fault = CScheduleFault::BadLine;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormatCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.name;
}

// Must stand before the table: objects of one source file are initialized in the order of their
// definitions, and the table copies this string while it is built.
const std::string kMegabytes(3 * 1024 * 1024, 'x');

// The end row counts as a row and is kept with the others; its hour and power are free, so
// 24,5,999 ends a schedule too. Text behind the third number is ignored, which is why
// "1,5,200,10", typed with decimal commas, loads as 1, 5 and 200. A line that says EOF is a bad
// line, while the real end of the file gives EndOfFile. A value too small for a float becomes 0,
// one too large is refused. The literal after \x7f is split because the E of ELF would otherwise
// be read as a further hexadecimal digit.
const FormatCase kFormatCases[] = {
    {"WinterWeek",
     "# winter week, floor heating\n0,2000,-5\n6, 0, -2.5\n18,2000,-5\n24,999,999\nEOF\n",
     true,
     {{0, 2000, -5}, {6, 0, -2.5f}, {18, 2000, -5}, {24, 999, 999}}},
    {"SentinelOnly", "24,999,999\n", true, {{24, 999, 999}}},
    {"CrLf",
     "# c\r\n0,2000,-5\r\n6, 0, -2.5\r\n24,999,999\r\n",
     true,
     {{0, 2000, -5}, {6, 0, -2.5f}, {24, 999, 999}}},
    {"LastLineWithoutEnd", "0,2000,-5\n24,999,999", true, {{0, 2000, -5}, {24, 999, 999}}},
    {"CommentedSentinel", "#24,999,999\n24,999,999\n", true, {{24, 999, 999}}},
    {"BlankBeforeHash", "0,1,2\n #x\n24,999,999\n", false, {{0, 1, 2}}, 2},
    {"TabsAndBlanksBeforeNumbers", "\t0,\t 1, \t2\n24,999,999", true, {{0, 1, 2}, {24, 999, 999}}},
    {"BlankBeforeComma", "6 ,0,-2.5\n24,999,999\n", false, {}, 1},
    {"FourthFieldIgnored", "6,0,-2.5,7\n24,999,999\n", true, {{6, 0, -2.5f}, {24, 999, 999}}},
    {"DecimalCommasMisread", "1,5,200,10\n24,999,999\n", true, {{1, 5, 200}, {24, 999, 999}}},
    {"SentinelWithExponents", "2.4e1,9.99e2,9.99E+2\n", true, {{24, 999, 999}}},
    {"SignsPointsExponents", "+.5,-3.,1.25e-1xyz\n24,999,999", true, {{0.5f, -3, 0.125f}, {24, 999, 999}}},
    {"LinesBehindSentinelNeverRead", "24,999,999\nEOF\n,,garbage\n\n\0\xff"s, true, {{24, 999, 999}}},
    {"NoSentinel", "0,1,2\n6,0,0\n", false, {{0, 1, 2}, {6, 0, 0}}, 3, CScheduleFault::EndOfFile},
    {"BlankLineBetweenRows", "0,1,2\n\n24,999,999\n", false, {{0, 1, 2}}, 2},
    {"LoneCrLine", "0,1,2\r\n\r\n24,999,999\r\n", false, {{0, 1, 2}}, 2},
    {"EmptyFile", "", false, {}, 1, CScheduleFault::EndOfFile},
    {"EofLineBeforeSentinel", "0,1,2\nEOF\n24,999,999\n", false, {{0, 1, 2}}, 2},
    {"SentinelWithOtherPower", "0,1,2\n24,5,999\n", true, {{0, 1, 2}, {24, 5, 999}}},
    {"Infinity", "0,inf,2\n24,999,999\n", false, {}, 1},
    {"NotANumber", "0,1,2\n6,0,nan\n24,999,999\n", false, {{0, 1, 2}}, 2},
    {"NegativeInfinityWord", "-infinity,1,2\n24,999,999\n", false, {}, 1},
    {"Hexadecimal", "0x10,1,2\n24,999,999\n", false, {}, 1},
    {"HexadecimalThird", "1,2,0x5\n24,999,999\n", false, {}, 1},
    {"TooLargeForFloat", "1,2,3.5e38\n24,999,999\n", false, {}, 1},
    {"HugeExponent", "1e99999999999999999999,2,3\n24,999,999\n", false, {}, 1},
    {"TinyBecomesZero", "1e-50,2,3\n24,999,999\n", true, {{0, 2, 3}, {24, 999, 999}}},
    {"NulAfterThirdNumber", "24,999,999\0junk\n"s, true, {{24, 999, 999}}},
    {"NulInsideRow", "0,\0 1,2\n24,999,999\n"s, false, {}, 1},
    {"LineOfMegabytes", "0,1,2" + kMegabytes + "\n24,999,999\n", true, {{0, 1, 2}, {24, 999, 999}}},
    {"MegabytesWithoutLineEnd", kMegabytes, false, {}, 1},
    {"Binary",
     "\x7f"
     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0"s,
     false,
     {},
     1},
    // The bounds of what a run can carry, each on both sides, and an end row behind none of them.
    {"ValuesAtTheirBounds",
     "100000,1e9,-273.15\n-100000,-1e9,10000\n100000,999,999\n",
     true,
     {{1e5f, 1e9f, -273.15f}, {-1e5f, -1e9f, 1e4f}, {1e5f, 999, 999}}},
    {"HourBeyondTheClock", "0,1,2\n1e30,5,3\n24,999,999\n", false, {{0, 1, 2}}, 2, CScheduleFault::OutOfBounds},
    {"NegativeHourBeyond", "# c\n-100001,5,3\n24,999,999\n", false, {}, 2, CScheduleFault::OutOfBounds},
    {"EndRowBeyondTheClock", "0,1,2\n1e6,999,999\n", false, {{0, 1, 2}}, 2, CScheduleFault::OutOfBounds},
    {"HugePower", "0,3.4e38,-3\n24,999,999\n", false, {}, 1, CScheduleFault::OutOfBounds},
    {"PowerOneFloatAboveItsBound", "0,-1.00000006e9,-3\n24,999,999\n", false, {}, 1, CScheduleFault::OutOfBounds},
    {"HugeExteriorTemperature", "0,5,-3.4e38\n24,999,999\n", false, {}, 1, CScheduleFault::OutOfBounds},
    {"BelowAbsoluteZero", "0,5,-273.2\n24,999,999\n", false, {}, 1, CScheduleFault::OutOfBounds},
    {"ExteriorAboveItsBound", "0,5,10001\n24,999,999\n", false, {}, 1, CScheduleFault::OutOfBounds},
    // Only a third value of exactly 999 ends the reading.
    {"ThirdValueAbove999", "0,5,1000\n0,5,998\n24,999,999\n", true, {{0, 5, 1000}, {0, 5, 998}, {24, 999, 999}}},
};

// Holds no state; it only lets both tests below run over the same table.
class ScheduleFormat : public ::testing::TestWithParam<FormatCase> {};

// Turns the reader's rows into arrays, which compare element by element with the expected ones and
// which GoogleTest can print.
std::vector<Row> RowsOf(const std::vector<CScheduleRow>& read) {
    std::vector<Row> rows;
    for (const CScheduleRow& r : read)
        rows.push_back({r.hour, r.power, r.extTemp});
    return rows;
}

TEST_P(ScheduleFormat, ReaderReadsRowsAndNamesTheLineAtFault) {
    const FormatCase& c = GetParam();
    CTempDir dir;
    const std::string path = dir.Path("schedule.txt");
    WriteBytes(path, c.bytes);
    CScheduleReader reader;
    // Opening succeeds even for the empty file. Whatever is wrong with the content is reported by
    // ReadRows, not here.
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.ReadRows(), c.loaded);
    // Also checked after a failure: the rows read before the bad line stay in the reader, so it is
    // the caller that must not use them without looking at the verdict.
    EXPECT_EQ(RowsOf(reader.Rows()), c.rows);
    EXPECT_EQ(reader.Fault(), c.loaded ? CScheduleFault::None : c.fault);
    EXPECT_EQ(reader.FaultLine(), c.faultLine);
}

// The model takes the rows of a load that succeeds, and keeps its own when one fails.
TEST_P(ScheduleFormat, ModelTakesTheRowsOnlyWhenTheLoadSucceeds) {
    const FormatCase& c = GetParam();
    CTempDir dir;
    CSoilModel m;
    // A marker row that no case contains. With an empty model, a failed load that wrongly cleared
    // the rows would look the same as one that left them alone.
    m.AddScheduleRow(7, 8, 9);
    m.SetSchedulePath(dir.Path("schedule.txt"));
    WriteBytes(m.SchedulePath(), c.bytes);
    std::string detail;
    EXPECT_EQ(LoadSchedule(m, &detail), c.loaded);
    const std::vector<Row> before = {{7, 8, 9}};
    EXPECT_EQ(RowsOf(m), c.loaded ? c.rows : before);
    // The detail is filled exactly when the load fails, so a caller can append it to a message
    // without a further test.
    EXPECT_EQ(detail.empty(), c.loaded);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScheduleFormat, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The carriage return stays at the end of the line and falls into the ignored text behind the
// third number. Nothing strips it beforehand, so stricter parsing of that text would break files
// with CR LF line ends.
TEST(ScheduleFile, CrLfAndLfGiveIdenticalArrays) {
    CTempDir dir;
    CSoilModel lf, crlf;
    lf.SetSchedulePath(dir.Path("lf.txt"));
    crlf.SetSchedulePath(dir.Path("crlf.txt"));
    WriteBytes(lf.SchedulePath(), "# a\n0,2000,-5\n6, 0, -2.5\n24,999,999\n");
    WriteBytes(crlf.SchedulePath(), "# a\r\n0,2000,-5\r\n6, 0, -2.5\r\n24,999,999\r\n");
    ASSERT_TRUE(LoadSchedule(lf));
    ASSERT_TRUE(LoadSchedule(crlf));
    EXPECT_EQ(RowsOf(lf), RowsOf(crlf));
}

TEST(ScheduleFile, EachLoadReplacesTheRowsAndAFailedLoadChangesNothing) {
    CTempDir dir;
    CSoilModel m;
    m.SetSchedulePath(dir.Path("first.txt"));
    WriteBytes(m.SchedulePath(), "0,1,2\n24,999,999\n");
    ASSERT_TRUE(LoadSchedule(m));
    m.SetSchedulePath(dir.Path("second.txt"));
    WriteBytes(m.SchedulePath(), "3,4,5\n48,999,999\n");
    ASSERT_TRUE(LoadSchedule(m));
    m.SetSchedulePath(dir.Path("bad.txt"));
    // The first line is a valid row and the second lacks its third number, so the failure comes
    // when a row has already been read. That row must not reach the model, which still has to hold
    // the 48-hour schedule.
    WriteBytes(m.SchedulePath(), "6,7,8\n6,7\n");
    EXPECT_FALSE(LoadSchedule(m));
    const std::vector<Row> expected = {{3, 4, 5}, {48, 999, 999}};
    EXPECT_EQ(RowsOf(m), expected);
}

// The parser against glibc's sscanf on decimal input: same verdict, same bits. The non-decimal
// forms it refuses on purpose are kept out of the generated lines.
TEST(ScheduleRow, AgreesWithSscanfOnDecimalInput) {
    // All of these are white space that %f skips before a number, vertical tab and form feed
    // included, so the parser has to skip them as well.
    const char* blanks[] = {"", " ", "\t", " \t ", "\r", "\v\f"};
    const char* signs[] = {"", "+", "-", "--", "+-"};
    // Beside ordinary numbers there are empty and digitless ones, one far below the normal float
    // range, and the largest finite float written out in full, which overflows as soon as e2
    // follows it.
    const char* mantissas[] = {"0",
                               "7",
                               "12",
                               "003",
                               "1.5",
                               ".25",
                               "5.",
                               ".",
                               "",
                               "999",
                               "9.99",
                               "123456789012",
                               "0.000000000000000000000000000000000000000000001",
                               "340282346638528859811704183484516925440"};
    // The forms without digits and with a doubled e test where a number stops. The negative ones
    // reach the lower edge of a float: 7e-45 is still a subnormal, while 7e-46 lies just under
    // half of the smallest one and rounds to 0.
    const char* exponents[] = {"", "e", "E+", "e-", "e2", "E-3", "e+07", "e38", "e-45", "e-46", "ee1", "e 1"};
    // White space is skipped only in front of a number, so ", " separates two values and " ," does
    // not.
    const char* separators[] = {",", ", ", " ,", ";", ",,", ""};
    const char* tails[] = {"", "\r", " 7", ",8", "abc", "\t#"};
    // The seed is fixed, so a line that fails comes back when the same build runs again.
    std::mt19937 random(20091103);
    const auto pick = [&](const auto& options) { return options[random() % std::size(options)]; };
    const auto number = [&] {
        // The first piece must be a std::string: pick returns plain character pointers, which +
        // cannot join.
        return std::string(pick(blanks)) + pick(signs) + pick(mantissas) + pick(exponents);
    };

    int accepted = 0;
    for (int n = 0; n < 30000; ++n) {
        const std::string line =
            number() + pick(separators) + number() + pick(separators) + number() + pick(tails);
        float a = 0, b = 0, c = 0;
        // A count of 3 means that all three numbers were converted, whatever follows them. On
        // overflow sscanf still counts the value and stores an infinity, which the parser refuses,
        // hence the extra conditions.
        const bool expected = std::sscanf(line.c_str(), "%f,%f,%f\n", &a, &b, &c) == 3 && !std::isinf(a) &&
                              !std::isinf(b) && !std::isinf(c);
        float x = 0, y = 0, z = 0;
        ASSERT_EQ(ParseScheduleRow(line, &x, &y, &z), expected) << '"' << line << '"';
        if (expected) {
            ++accepted;
            // Bits are compared instead of values because == takes -0 and 0 for equal, and "-0" is
            // among the generated numbers.
            ASSERT_EQ(std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(a)) << line;
            ASSERT_EQ(std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(b)) << line;
            ASSERT_EQ(std::bit_cast<uint32_t>(z), std::bit_cast<uint32_t>(c)) << line;
        }
    }
    EXPECT_GT(accepted, 100); // the generator does reach valid rows
}

TEST(ScheduleRow, PointIsTheSeparatorInAnyLocale) {
    // A failed setlocale leaves the locale as it was, so nothing has to be restored before the
    // skip.
    if (std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr &&
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    float h, p, t;
    const bool parsed = ParseScheduleRow("6.5,0,-2.5", &h, &p, &t);
    // The locale belongs to the whole process. It is put back before the assertion, since a
    // failing ASSERT leaves the function at once and later tests would then run with a decimal
    // comma.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(h, 6.5f);
    EXPECT_EQ(t, -2.5f);
}

// The end of the file is returned as the text "EOF", and again at each further call. The text
// alone therefore does not tell the end from a line that really says EOF.
TEST(LineReader, SplitsAtLfKeepsCrAndNulThenSaysEof) {
    CTempDir dir;
    const std::string path = dir.Path("lines.txt");
    WriteBytes(path, "a\r\n\nb\0c\nlast"s);
    CInputFile file;
    ASSERT_TRUE(file.Open(path));
    CLineReader reader;
    EXPECT_EQ(reader.ReadTextLine(file), "a\r");
    EXPECT_EQ(reader.ReadTextLine(file), "");
    EXPECT_EQ(reader.ReadTextLine(file), "b\0c"s);
    EXPECT_EQ(reader.ReadTextLine(file), "last");
    EXPECT_EQ(reader.ReadTextLine(file), "EOF");
    EXPECT_EQ(reader.ReadTextLine(file), "EOF");
}

// The 70000 bytes beyond the limit are read and dropped. If they were left in place, the second
// call would return more of the y's instead of "next", and line numbers would drift.
TEST(LineReader, OverlongLineIsCutAndTheNextLineFollows) {
    CTempDir dir;
    const std::string path = dir.Path("long.txt");
    WriteBytes(path, std::string(CLineReader::kMaxLineBytes + 70000, 'y') + "\nnext\n");
    CInputFile file;
    ASSERT_TRUE(file.Open(path));
    CLineReader reader;
    EXPECT_EQ(reader.ReadTextLine(file).size(), CLineReader::kMaxLineBytes);
    EXPECT_EQ(reader.ReadTextLine(file), "next");
}

// ---- Choice, load command and messages ----

const std::string kChoose =
    "choose Ouvrir un programme de chauffe: Fichier de données hypocauste (*.txt) *.txt";
// Stands alone when no file could be read; a fault inside a file adds its line and, where known,
// the reason in brackets.
const std::string kStructure = "ok Erreur dans la structure des données";

// The order of the events is part of what is checked: the wait starts only once the file is open,
// so a missing file or a folder gives no wait events, and it ends before the error message
// appears.
TEST(LoadScheduleCommand, MessagesInOrder) {
    CTempDir dir;
    WriteBytes(dir.Path("good.txt"), "0,1,2\n24,999,999\n");
    WriteBytes(dir.Path("bad.txt"), "0,1,2\nfoo\n");
    WriteBytes(dir.Path("huge.txt"), "0,3.4e38,2\n24,999,999\n");
    WriteBytes(dir.Path("late.txt"), "# hour 1e30: a float clock never gets there\n1e30,1,2\n");
    WriteBytes(dir.Path("cold.txt"), "0,1,-300\n24,999,999\n");
    WriteBytes(dir.Path("short.txt"), "0,1,2");
    std::filesystem::create_directory(dir.Path("folder"));
    const std::string missing = dir.Path("missing.txt");
    const std::string folder = dir.Path("folder");

    struct Case {
        const char* name;
        // An empty optional stands for a cancelled dialog.
        std::optional<std::string> answer;
        bool loaded;
        std::vector<std::string> events;
        size_t rows;
    } cases[] = {
        {"FirstDialogCancelled", std::nullopt, false, {kChoose, kStructure}, 0},
        {"Missing",
         missing,
         false,
         {kChoose, "okcancel Impossible d'ouvrir le fichier de données" + missing, kStructure},
         0},
        {"Directory",
         folder,
         false,
         {kChoose, "okcancel Impossible d'ouvrir le fichier de données" + folder, kStructure},
         0},
        {"Good", dir.Path("good.txt"), true, {kChoose, "wait", "end wait"}, 2},
        {"BadLine", dir.Path("bad.txt"), false, {kChoose, "wait", "end wait", kStructure + " (ligne 2)"}, 0},
        {"HugePower",
         dir.Path("huge.txt"),
         false,
         {kChoose, "wait", "end wait", kStructure + " (ligne 1 : puissance hors des bornes, de -1e9 à 1e9 W)"},
         0},
        {"HourBeyondTheClock",
         dir.Path("late.txt"),
         false,
         {kChoose, "wait", "end wait", kStructure + " (ligne 2 : heure hors des bornes, de -100000 à 100000 h)"},
         0},
        {"ColdBeyondAbsoluteZero",
         dir.Path("cold.txt"),
         false,
         {kChoose, "wait", "end wait",
          kStructure + " (ligne 1 : température extérieure hors des bornes, de -273,15 à 10000 °C)"},
         0},
        {"NoEndRow",
         dir.Path("short.txt"),
         false,
         {kChoose, "wait", "end wait",
          kStructure + " (ligne 2 : fin du fichier avant une ligne dont la troisième valeur est 999)"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedPrompts prompts;
        prompts.m_choices.push_back(c.answer);
        CSoilModel m;
        m.SetPrompts(&prompts);
        EXPECT_EQ(LoadScheduleCommand(m), c.loaded);
        EXPECT_EQ(prompts.m_events, c.events);
        EXPECT_EQ(m.ScheduleTimes().size(), c.rows);
        // The wait must be closed after a failed load as well.
        EXPECT_EQ(prompts.m_waitDepth, 0);
        // The chosen path is stored even when its load fails; only a cancelled dialog leaves it as
        // it was.
        EXPECT_EQ(m.SchedulePath(), c.answer.value_or(""));
    }
}

// With a path already in the model, cancelling is no failure: that file is loaded again and its 2
// rows replace the old ones instead of making 4. The very first cancel has no path to fall back on
// and fails.
TEST(LoadScheduleCommand, CancelLaterReadsThePreviousFileAgain) {
    CTempDir dir;
    const std::string path = dir.Path("good.txt");
    WriteBytes(path, "0,1,2\n24,999,999\n");
    CScriptedPrompts prompts;
    prompts.m_choices = {path, std::nullopt};
    CSoilModel m;
    m.SetPrompts(&prompts);
    ASSERT_TRUE(LoadScheduleCommand(m));
    ASSERT_TRUE(LoadScheduleCommand(m));
    EXPECT_EQ(m.SchedulePath(), path);
    EXPECT_EQ(m.ScheduleTimes().size(), 2u);
}

TEST(LoadSchedule, UnreadableFileGivesTheOpenMessage) {
    CTempDir dir;
    const std::string path = dir.Path("locked.txt");
    WriteBytes(path, "24,999,999\n");
    chmod(path.c_str(), 0);
    // A user such as root can open the file despite its mode, and the load would then succeed, so
    // the test first tries it with a plain fopen.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        GTEST_SKIP() << "permissions do not apply to this user";
    }
    CScriptedPrompts prompts;
    CSoilModel m;
    m.SetPrompts(&prompts);
    m.SetSchedulePath(path);
    EXPECT_FALSE(LoadSchedule(m));
    // Exactly one event: the general message about the data's structure, seen after a missing file
    // above, is added by the command and not by LoadSchedule.
    EXPECT_EQ(prompts.m_events,
              std::vector<std::string>{"okcancel Impossible d'ouvrir le fichier de données" + path});
}

// A pipe without a writer would block a plain open or read forever.
TEST(LoadSchedule, PipeIsRefusedWithoutBlocking) {
    CTempDir dir;
    const std::string path = dir.Path("pipe.txt");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    CScriptedPrompts prompts;
    CSoilModel m;
    m.SetPrompts(&prompts);
    m.SetSchedulePath(path);
    EXPECT_FALSE(LoadSchedule(m));
    EXPECT_EQ(prompts.m_events.size(), 1u);
}

// The load button stays enabled during a run: a load must not race with the worker's reads.
TEST(LoadSchedule, LoadWhileTheWorkerSteps) {
    // Declared before the model, so destroyed after it: the folder outlives the model that logs
    // into it.
    CTempDir dir;
    CLoggedModel m;
    m.Log().SetFile(dir.Path("run.log"));
    m.SetSchedulePath(dir.Path("s.txt"));
    WriteBytes(m.SchedulePath(), "0,2000,-5\n6,0,-2.5\n24,999,999\n");
    ASSERT_TRUE(LoadSchedule(m));
    m.Initialize();
    m.Start();
    std::thread worker(&CSoilModel::SolverThreadProc, &m);
    // Each load reads the same file, so 3 rows are expected whichever load comes last and wherever
    // the worker stands.
    for (int n = 0; n < 20; ++n)
        EXPECT_TRUE(LoadSchedule(m));
    m.RequestStop();
    // The arrays are read only after the join, when no other thread can touch the model.
    worker.join();
    EXPECT_EQ(m.ScheduleTimes().size(), 3u);
    EXPECT_EQ(m.SchedulePowers().size(), m.ScheduleTimes().size());
    EXPECT_EQ(m.ScheduleExtTemps().size(), m.ScheduleTimes().size());
}

} // namespace
