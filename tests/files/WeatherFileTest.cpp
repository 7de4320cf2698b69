/*
 * Checks that weather files, EPW or CSV, read into a CWeatherSeries or are refused with the line
 * at fault, and that such a series becomes schedule rows. The read tests build file text in
 * memory, edit one detail, write it to a temporary directory and compare the result or the
 * message. The row tests skip files and fill the series directly. They combine it with a repeating
 * day schedule or with its own power column, optionally limited to a heating season. On both paths
 * a refusal has to leave the caller's output as it was.
 */
#include "FilesFixture.h"

#include "files/WeatherFile.h"
#include "files/WeatherSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

// Found by argument lookup, as CScheduleRow is: for EXPECT_EQ and for comparing vectors.
static bool operator==(const CScheduleRow& a, const CScheduleRow& b) {
    // The comparison is exact, so expected values have to be ones a float holds exactly, such as
    // 6.5 or 30.5. A field added to CScheduleRow has to be added here too, or rows that differ
    // only in it would compare equal.
    return a.hour == b.hour && a.power == b.power && a.extTemp == b.extTemp && a.irradiance == b.irradiance;
}
// GoogleTest calls this when a comparison of rows fails. The fields come in the order of the
// braced rows below, so a printed row can be compared with its initialiser directly.
static void PrintTo(const CScheduleRow& r, std::ostream* os) {
    *os << "(" << r.hour << ", " << r.power << ", " << r.extTemp << ", " << r.irradiance << ")";
}

namespace {

// An EPW year: 8 header lines, then a row an hour with the temperature (field 7) and the
// irradiation (field 14) that the hour's number gives, so that any value can be checked.
std::vector<std::string> EpwLines(bool leap) {
    std::vector<std::string> lines = {"LOCATION,Nulle Part,-,-,-,000000,45.0,5.0,1.0,200.0"};
    for (int n = 2; n <= 8; ++n)
        lines.push_back("HEADER " + std::to_string(n));
    // The year field of the rows stays 2001 even for a leap year, so only the rows of February
    // 29th tell the two kinds of year apart.
    const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Counts from 0 through the whole year, while the hour written in a row runs from 1 to 24:
    // hour 24 here is the row 1/2, 1 h.
    int hour = 0;
    for (int month = 1; month <= 12; ++month)
        for (int day = 1; day <= days[month - 1]; ++day)
            for (int h = 1; h <= 24; ++h, ++hour) {
                char row[256];
                // The temperature climbs from -10.0 to 29.9 and starts again every 400 hours; the
                // irradiation goes from 0 to 999. Neither reaches 99.9 or 9999, which the cases
                // use as marks for a missing value, so an unedited row is never taken for one.
                std::snprintf(row, sizeof row,
                              "2001,%d,%d,%d,60,A7A7,%.1f,1.0,80,101325,0,0,300,%d,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
                              "0,0,0,0",
                              month, day, h, (hour % 400) * 0.1 - 10.0, hour % 1000);
                lines.push_back(row);
            }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines, const char* end = "\n") {
    // The last line gets its ending too, so the text ends with a line break and a case that adds
    // "\n\n" adds two blank lines.
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

// The edit works on the list of lines before they are joined, so index i is line i + 1 of the
// file. Without an edit the text is a full year of 8760 hours.
std::string Epw(const std::function<void(std::vector<std::string>&)>& change = nullptr) {
    std::vector<std::string> lines = EpwLines(false);
    if (change)
        change(lines);
    return Joined(lines);
}

// Replaces field `field` (from 1) of line `line` (from 1).
void SetField(std::vector<std::string>& lines, int line, int field, const std::string& value) {
    std::string& text = lines[size_t(line - 1)];
    size_t start = 0;
    // Each pass moves start just past the next comma; field 7 takes six passes. The line must hold
    // the field asked for.
    for (int n = 1; n < field; ++n)
        start = text.find(',', start) + 1;
    // For the last field there is no further comma: find gives npos, and replace cuts the
    // oversized length at the end of the line.
    text.replace(start, text.find(',', start) - start, value);
}

struct ReadCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::string bytes;
    // Empty: the file reads; else the words the message holds (its line first).
    std::vector<std::string> fault;
    // Compared only when the file is meant to read, so the faulty cases leave it at 0.
    size_t hours = 0;
};

const ReadCase kReadCases[] = {
    {"EpwYear", Epw(), {}, 8760},
    {"EpwLeapYear", Joined(EpwLines(true)), {}, 8784},
    {"EpwCrLf", Joined(EpwLines(false), "\r\n"), {}, 8760},
    {"EpwTrailingBlankLines", Epw() + "\n\n", {}, 8760},
    {"EpwShortHeader", "LOCATION,x\nA\nB\n", {"ligne 4 :", "en-t\u00eate EPW"}},
    {"EpwMissingGlobalField",
     Epw([](auto& l) { l[20] = l[20].substr(0, l[20].find(",300,") + 4); }),
     {"ligne 21 :", "champ 14 manquant"}},
    {"EpwHourOutOfOrder", Epw([](auto& l) { std::swap(l[30], l[31]); }), {"ligne 31 :", "hors d'ordre", "1/1 23 h"}},
    {"EpwDayMissing",
     Epw([](auto& l) { l.erase(l.begin() + 8 + 24 * 40, l.begin() + 8 + 24 * 41); }),
     {"ligne 969 :", "hors d'ordre", "10/2 1 h"}},
    {"EpwLeapDayWithoutItsHours",
     Joined([] {
         auto l = EpwLines(true);
         l.erase(l.begin() + 8 + 24 * 59 + 5);
         return l;
     }()),
     {"ligne 1430 :", "29/2 6 h"}},
    {"EpwEndsEarly", Epw([](auto& l) { l.pop_back(); }), {"ligne 8768 :", "fin du fichier avant le 31/12"}},
    {"EpwRowAfterYear", Epw([](auto& l) { l.push_back(l.back()); }), {"ligne 8769 :", "ligne de trop"}},
    {"EpwBlankLineInside", Epw([](auto& l) { l.insert(l.begin() + 100, ""); }), {"ligne 101 :", "ligne vide"}},
    {"EpwMissingTemperatureMark", Epw([](auto& l) { SetField(l, 50, 7, "99.9"); }), {"ligne 50 :", "manquante"}},
    {"EpwMissingGlobalMark", Epw([](auto& l) { SetField(l, 51, 14, "9999"); }), {"ligne 51 :", "manquant (9999)"}},
    {"EpwTemperatureBelowAbsoluteZero",
     Epw([](auto& l) { SetField(l, 52, 7, "-300"); }),
     {"ligne 52 :", "-300 hors des bornes", "-273,15"}},
    {"EpwNegativeIrradiation", Epw([](auto& l) { SetField(l, 53, 14, "-1"); }), {"ligne 53 :", "hors des bornes"}},
    {"EpwTemperatureNotANumber", Epw([](auto& l) { SetField(l, 54, 7, "nan"); }), {"ligne 54 :", "n'est pas un nombre"}},
    {"EpwHourWithFraction", Epw([](auto& l) { SetField(l, 9, 4, "1.5"); }), {"ligne 9 :", "hors d'ordre"}},
    {"EpwHugeMonth", Epw([](auto& l) { SetField(l, 9, 2, "1e300"); }), {"ligne 9 :", "hors d'ordre"}},
    {"CsvTemperatureOnly", "hour,exterior_temperature_degC\n0,-5\n1,-4.5\n2,-4\n", {}, 3},
    {"CsvAllColumnsAndComments",
     "# synthetic\nhour,exterior_temperature_degC,global_horizontal_Wh_m2,power_W\n0,1,0,100\n# note\n1,2,50,0\r\n",
     {},
     2},
    {"CsvPowerWithoutIrradiation", "hour, exterior_temperature_degC, power_W\n0, 1, 100\n", {}, 1},
    {"CsvUnknownColumn", "hour,exterior_temperature_degC,wind\n0,1,2\n", {"ligne 1 :", "\u00ab wind \u00bb"}},
    {"CsvColumnsOutOfOrder",
     "hour,exterior_temperature_degC,power_W,global_horizontal_Wh_m2\n0,1,2,3\n",
     {"ligne 1 :", "global_horizontal_Wh_m2"}},
    {"CsvNoHeader", "0,1\n1,2\n", {"ligne 1 :", "en-t\u00eate hour,exterior_temperature_degC"}},
    {"CsvMissingField", "hour,exterior_temperature_degC,power_W\n0,1,2\n1,1\n", {"ligne 3 :", "power_W manquante"}},
    {"CsvExtraField", "hour,exterior_temperature_degC\n0,1,2\n", {"ligne 2 :", "2 colonnes attendues, 3"}},
    {"CsvHourSkipped", "hour,exterior_temperature_degC\n0,1\n2,1\n", {"ligne 3 :", "1 attendue", "\u00ab 2 \u00bb"}},
    {"CsvStartsAtOne", "hour,exterior_temperature_degC\n1,1\n", {"ligne 2 :", "0 attendue"}},
    {"CsvPowerBeyondBounds",
     "hour,exterior_temperature_degC,power_W\n0,1,2e9\n",
     {"ligne 2 :", "puissance = 2e+09 hors des bornes"}},
    {"CsvEndRowMark", "hour,exterior_temperature_degC\n0,999\n", {"ligne 2 :", "fin de cycle"}},
    {"CsvDecimalComma", "hour,exterior_temperature_degC\n0,1,5\n", {"ligne 2 :", "2 colonnes attendues"}},
    {"CsvHeaderOnly", "hour,exterior_temperature_degC\n", {"ligne 2 :", "aucune ligne horaire"}},
    {"Empty", "", {"ligne 1 :", "fichier vide"}},
    {"CsvTooLong",
     [] {
         std::string text = "hour,exterior_temperature_degC\n";
         for (int n = 0; n <= 100000; ++n)
             text += std::to_string(n) + ",1\n";
         return text;
     }(),
     {"ligne 100002 :", "plus de 100000 heures"}},
};

// Without this, a failure would print the members of the case, among them the text of a whole
// year.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class WeatherReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(WeatherReadTest, ReadsOrRefusesWithTheLine) {
    const ReadCase& c = GetParam();
    CTempDir dir;
    const std::string path = dir.Path("weather.txt");
    WriteBytes(path, c.bytes);
    CWeatherSeries series;
    // A value that no read is expected to leave by accident: it must still be there, alone, after
    // a refusal.
    series.extTemp = {42.0f};
    std::string error;
    const bool read = ReadWeatherFile(path, series, error);
    if (c.fault.empty()) {
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(series.Hours(), c.hours);
        return;
    }
    EXPECT_FALSE(read);
    // Searching backwards from position 0 can match only at 0, so this checks that the message
    // starts with these words.
    EXPECT_EQ(error.rfind("Fichier m\u00e9t\u00e9o " + path + ", ", 0), 0u) << error;
    for (const std::string& words : c.fault)
        EXPECT_NE(error.find(words), std::string::npos) << error << "\nlacks: " << words;
    // Nothing of a bad file is kept.
    EXPECT_EQ(series.extTemp, std::vector<float>{42.0f});
}

INSTANTIATE_TEST_SUITE_P(Files, WeatherReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WeatherReadValues, EpwColumnsAndLeapYear) {
    CTempDir dir;
    const std::string path = dir.Path("year.epw");
    WriteBytes(path, Joined(EpwLines(true)));
    CWeatherSeries series;
    std::string error;
    ASSERT_TRUE(ReadWeatherFile(path, series, error)) << error;
    EXPECT_TRUE(series.leapYear);
    // Stops the test here if the size is wrong, because the loop below indexes up to hour 8783.
    ASSERT_EQ(series.globalHorizontal.size(), 8784u);
    EXPECT_TRUE(series.power.empty());
    // The first two hours, the last before the temperature starts again, one in mid-year and the
    // last of the leap year. Hour 5000, for example, has 200 * 0.1 - 10 = 10.0 degrees and an
    // irradiation of 0.
    for (const size_t hour : {0, 1, 399, 5000, 8783}) {
        EXPECT_EQ(series.extTemp[hour], float((hour % 400) * 0.1 - 10.0)) << hour;
        EXPECT_EQ(series.globalHorizontal[hour], float(hour % 1000)) << hour;
    }
}

TEST(WeatherReadValues, CannotOpen) {
    CTempDir dir;
    CWeatherSeries series;
    std::string error;
    EXPECT_FALSE(ReadWeatherFile(dir.Path("none.epw"), series, error));
    EXPECT_EQ(error, "Impossible d'ouvrir le fichier m\u00e9t\u00e9o " + dir.Path("none.epw"));
    // A directory exists but is no weather file; only the refusal is checked, not its words.
    EXPECT_FALSE(ReadWeatherFile(dir.Root().string(), series, error));
}

TEST(MonthDay, ParsesAndFormats) {
    // One digit is enough for a month and three are too many, quotes have to match, and February
    // 29th is accepted since no year is given.
    const std::pair<const char*, std::optional<CMonthDay>> cases[] = {
        {"10-15", CMonthDay{10, 15}}, {"\"04-01\"", CMonthDay{4, 1}}, {"2-29", CMonthDay{2, 29}},
        {"02-30", std::nullopt},      {"13-01", std::nullopt},        {"00-10", std::nullopt},
        {"10/15", std::nullopt},      {"10-", std::nullopt},          {"-5-1", std::nullopt},
        {"010-01", std::nullopt},     {"\"10-15'", std::nullopt},     {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // No case expects July 7th, so a success that left the date unwritten would show.
        CMonthDay date{7, 7};
        EXPECT_EQ(ParseMonthDay(text, date), expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(date, *expected) << text;
        }
    }
    EXPECT_EQ(FormatMonthDay({4, 1}), "04-01");
}

// The sun and the leap year flag keep their defaults; tests that need them set them afterwards. An
// empty power means that the series has no power column.
CWeatherSeries Hours(std::vector<float> temperatures, std::vector<float> power = {}) {
    CWeatherSeries series;
    series.extTemp = std::move(temperatures);
    series.power = std::move(power);
    return series;
}

using Rows = std::vector<CScheduleRow>;

TEST(WeatherScheduleRows, TemperatureHourByHourPowerFromTheSchedule) {
    // A 24 h schedule whose rows fall inside hours and one on an hour, over 50 h of weather:
    // the power wraps round from the day before until the day's first row.
    const Rows day = {{6.5f, 2000, -5}, {18, 0, -5}, {24, 999, 999}};
    std::vector<float> temperatures(50);
    for (size_t n = 0; n < temperatures.size(); ++n)
        temperatures[n] = n < 3 ? 1.0f : float(n);
    Rows rows;
    std::string error;
    ASSERT_TRUE(WeatherScheduleRows(Hours(temperatures), &day, std::nullopt, rows, error)) << error;
    ASSERT_GE(rows.size(), 8u);
    // Hours 1 and 2 change nothing and are left out.
    EXPECT_EQ(rows[0], (CScheduleRow{0, 0, 1}));
    // Hours 0, 3, 4, 5, 6, 6.5 and 7 have rows, hence index 1 for hour 3, 4 for hour 6 and 5 for
    // the schedule's own 6.5 h.
    EXPECT_EQ(rows[1], (CScheduleRow{3, 0, 3}));
    EXPECT_EQ(rows[4], (CScheduleRow{6, 0, 6}));
    EXPECT_EQ(rows[5], (CScheduleRow{6.5f, 2000, 6}));
    EXPECT_EQ(rows[6], (CScheduleRow{7, 2000, 7}));
    // The first 18 h row is an hour row too.
    const auto at = [&](float hour) {
        return *std::find_if(rows.begin(), rows.end(), [&](const CScheduleRow& r) { return r.hour == hour; });
    };
    EXPECT_EQ(at(18), (CScheduleRow{18, 0, 18}));
    // The second day starts with the 0 W left by the 18 h row, and keeps it until 30.5 h.
    EXPECT_EQ(at(30), (CScheduleRow{30, 0, 30}));
    EXPECT_EQ(at(30.5f), (CScheduleRow{30.5f, 2000, 30}));
    EXPECT_EQ(at(42), (CScheduleRow{42, 0, 42}));
    // The end row stands at the end of the weather, 50 h, and not at the end of the third cycle,
    // 72 h.
    EXPECT_EQ(rows.back(), (CScheduleRow{50, 999, 999}));
    // Strictly rising hours also show that 18 h, where an hour and a schedule row meet, gives one
    // row and not two.
    for (size_t n = 1; n < rows.size(); ++n)
        EXPECT_LT(rows[n - 1].hour, rows[n].hour);
}

TEST(WeatherScheduleRows, PowerColumnAndSeasonOverTheNewYear) {
    // A year of constant weather and power, heated from October 15th to April 15th.
    const CWeatherSeries year = Hours(std::vector<float>(8760, 5.0f), std::vector<float>(8760, 300.0f));
    const std::optional<CHeatingSeason> season = CHeatingSeason{{10, 15}, {4, 15}};
    Rows rows;
    std::string error;
    ASSERT_TRUE(WeatherScheduleRows(year, nullptr, season, rows, error)) << error;
    // Both count from midnight on January 1st. April 15th is still heated, so the power stops 105
    // days in, at hour 2520; it returns after 287 days, at hour 6888.
    const int april16 = (31 + 28 + 31 + 15) * 24, october15 = (31 + 28 + 31 + 30 + 31 + 30 + 31 + 31 + 30 + 14) * 24;
    const Rows expected = {{0, 300, 5}, {float(april16), 0, 5}, {float(october15), 300, 5}, {8760, 999, 999}};
    EXPECT_EQ(rows, expected);

    // The same season within one year, and a leap year's February 29th.
    CWeatherSeries leap = Hours(std::vector<float>(8784, 5.0f), std::vector<float>(8784, 300.0f));
    leap.leapYear = true;
    ASSERT_TRUE(WeatherScheduleRows(leap, nullptr, CHeatingSeason{{2, 29}, {3, 1}}, rows, error)) << error;
    // February 29th and March 1st are both heated, 48 hours from 1416 to 1464. Counting February
    // as 28 days would end the heating a day off. The rows of the first call are still in the
    // vector, so equality also shows that they are replaced.
    const Rows leapRows = {{0, 0, 5}, {float((31 + 28) * 24), 300, 5}, {float((31 + 30) * 24), 0, 5}, {8784, 999, 999}};
    EXPECT_EQ(rows, leapRows);
}

TEST(WeatherScheduleRows, IrradianceHourByHour) {
    // The sun of each hour goes with the hour's row, and the schedule's row within an hour takes
    // that hour's; an hour that changes only the sun is a row of its own.
    CWeatherSeries weather = Hours({4, 4, 4, 4});
    weather.globalHorizontal = {0, 0, 250, 600};
    const Rows day = {{0, 0, 0}, {3.5f, 100, 0}, {24, 999, 999}};
    Rows rows;
    std::string error;
    ASSERT_TRUE(WeatherScheduleRows(weather, &day, std::nullopt, rows, error)) << error;
    // Hour 1 repeats hour 0 and has no row. The 3.5 h row brings 100 W but keeps the 600 of hour
    // 3, and the 24 h schedule is cut at the 4 h of weather.
    const Rows expected = {{0, 0, 4, 0}, {2, 0, 4, 250}, {3, 0, 4, 600}, {3.5f, 100, 4, 600}, {4, 999, 999}};
    EXPECT_EQ(rows, expected);
}

TEST(WeatherScheduleRows, RefusesWhatCannotMakeRows) {
    const CWeatherSeries withPower = Hours({1, 2}, {5, 5});
    const CWeatherSeries withoutPower = Hours({1, 2});
    const Rows day = {{0, 100, 0}, {24, 999, 999}};
    const Rows noEnd = {{0, 100, 0}, {12, 0, 0}};
    const Rows backwards = {{6, 100, 0}, {3, 0, 0}, {24, 999, 999}};
    // A cycle of a millionth of an hour would repeat about two million times in the 2 h of
    // weather.
    const Rows tiny = {{0, 1, 0}, {1e-6f, 999, 999}};
    const struct {
        const char* name;
        // A reference and, below it, a pointer: the series and schedules above have to outlive the
        // table.
        const CWeatherSeries& weather;
        const Rows* schedule;
        const char* words;
    } cases[] = {
        {"both powers", withPower, &day, "power_W"},
        {"no power", withoutPower, nullptr, "ni programme"},
        {"no end row", withoutPower, &noEnd, "fin de cycle"},
        {"hours going back", withoutPower, &backwards, "d\u00e9cro\u00eetre"},
        {"rows by the million", withoutPower, &tiny, "2 millions"},
    };
    for (const auto& c : cases) {
        // One row is put in beforehand, so that a refusal that cleared or added rows would change
        // the size checked below.
        Rows rows = {{1, 2, 3}};
        std::string error;
        EXPECT_FALSE(WeatherScheduleRows(c.weather, c.schedule, std::nullopt, rows, error)) << c.name;
        EXPECT_NE(error.find(c.words), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(rows.size(), 1u) << c.name;
    }
    std::optional<CHeatingSeason> season;
    std::string error;
    // A start without an end is refused, while giving neither date succeeds and leaves the season
    // empty.
    EXPECT_FALSE(SeasonOf({"w.csv", CMonthDay{10, 1}, std::nullopt}, season, error));
    EXPECT_NE(error.find("vont ensemble"), std::string::npos);
    EXPECT_TRUE(SeasonOf({"w.csv", std::nullopt, std::nullopt}, season, error));
    EXPECT_FALSE(season);
}

} // namespace
