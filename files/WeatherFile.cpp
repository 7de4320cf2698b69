/*
 * Reads an hourly weather file, EPW or CSV, into a CWeatherSeries, or fails with a French message
 * giving the line at fault. ReadWeatherFile picks the format from the first line that is not a
 * comment, then ReadEpw or ReadCsv takes the remaining lines from the same CLines, which counts
 * them. Both demand rows in unbroken hourly order and pass values through the same bounds checks
 * before storing them. The series is built apart and reaches the caller only when the whole file
 * is accepted.
 */
#include "files/WeatherFile.h"

#include "files/LineReader.h"
#include "files/ScheduleRow.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

constexpr int kEpwHeaderLines = 8;
constexpr size_t kEpwTemperatureField = 6; // from 0: the file's field 7
constexpr size_t kEpwGlobalField = 13;     // the file's field 14
// The EPW marks of a missing value.
constexpr double kEpwMissingTemperature = 99.9;
constexpr double kEpwMissingGlobal = 9999.0;
// The end row of a run is (hours, 999, 999): no more hours than a schedule's hour may reach.
const size_t kMaxHours = size_t(kMaxScheduleHour);

// ReadCsv refers to these by index: 0 and 1 are compulsory, 2 and 3 optional.
const char* const kCsvColumns[] = {"hour", "exterior_temperature_degC", "global_horizontal_Wh_m2", "power_W"};

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

// Splits at each comma and keeps empty fields: "a,,b" gives three, an empty line gives one. The
// fields are views into the given line, so they last only until that text changes.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t comma = line.find(',');
        fields.push_back(Trimmed(line.substr(0, comma)));
        if (comma == std::string_view::npos)
            return fields;
        line.remove_prefix(comma + 1);
    }
}

// A decimal number, the point its separator whatever the locale; no inf, nan or hexadecimal.
std::optional<double> Number(std::string_view text) {
    // from_chars does not accept a leading '+', so it is dropped first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end must be reached: "12h" is
    // refused, not read as 12. It also accepts "inf" and "nan", which isfinite turns away.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A field that must hold a small whole number (a month, a day, an hour).
std::optional<int> Whole(std::string_view text) {
    const std::optional<double> value = Number(text);
    // "3.0" passes as 3 and "3.5" does not. The limit of 1e6 keeps the conversion to int in range.
    if (!value || *value != std::trunc(*value) || std::fabs(*value) > 1e6)
        return std::nullopt;
    return int(*value);
}

std::string Decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The month must be 1 to 12, as it indexes the table directly. February's 29 is the leap-year
// length; ReadEpw settles that month itself.
int DaysIn(int month) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return days[month - 1];
}

// The default value is the first hour of an EPW year, which ReadEpw expects of its first row.
struct CDate {
    int month = 1, day = 1, hour = 1; // EPW hours run from 1 to 24
    bool operator==(const CDate&) const = default;
};

std::string DateText(const CDate& d) {
    return std::to_string(d.day) + "/" + std::to_string(d.month) + " " + std::to_string(d.hour) + " h";
}

// Reads line after line, counting them, and words the faults.
class CLines {
  public:
    CLines(const std::string& path) : m_path(path) {}
    bool Open() { return m_file.Open(m_path); }
    // Returns false at the end of the file and leaves the count at the last line read. The '\r' is
    // removed so that CR LF files read like LF ones.
    bool Next(std::string& line) {
        if (m_file.AtEnd())
            return false;
        line = m_reader.ReadTextLine(m_file);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++m_number;
        return true;
    }
    int Number() const { return m_number; }
    bool Fail(std::string& error, const std::string& reason) const { return FailAt(m_number, error, reason); }
    // Blank lines may end a file (an editor adds them); one with rows after it is at fault.
    bool SkipBlank(const std::string& line) {
        if (!Trimmed(line).empty())
            return false;
        // Only the first blank line is kept, so that a fault points at the start of the gap.
        if (m_blank == 0)
            m_blank = m_number;
        return true;
    }
    // True means a fault, the reverse of Fail: FailAt returns false and is negated here. Call it
    // once SkipBlank has said the line is not blank, that is, when a row follows.
    bool AfterBlank(std::string& error) const {
        return m_blank != 0 && !FailAt(m_blank, error, "ligne vide entre deux lignes horaires");
    }
    // A fault at the end of the file: the line after the last.
    bool FailAtEnd(std::string& error, const std::string& reason) {
        ++m_number;
        return Fail(error, reason);
    }

  private:
    // Returns false in every case, so a caller can report a fault and leave with a single return.
    bool FailAt(int number, std::string& error, const std::string& reason) const {
        error = "Fichier m\u00e9t\u00e9o " + m_path + ", ligne " + std::to_string(number) + " : " + reason;
        return false;
    }

    std::string m_path;
    int m_blank = 0; // the first blank line since the last row, 0 when none
    CInputFile m_file;
    CLineReader m_reader;
    int m_number = 0;
};

// One value of a row, checked against its bounds; `name` says which it is in a message.
bool Value(CLines& lines, std::string& error, std::string_view text, const char* name, double low,
           double high, const char* bounds, float& value) {
    const std::optional<double> number = Number(text);
    if (!number)
        return lines.Fail(error, std::string(name) + " : \u00ab " + std::string(text) + " \u00bb n'est pas un nombre");
    if (!(*number >= low && *number <= high))
        return lines.Fail(error, std::string(name) + " = " + Decimal(*number) + " hors des bornes, " + bounds);
    // The bounds, both included, are checked on the double before it is narrowed; on failure
    // `value` is left alone.
    value = float(*number);
    return true;
}

// The end mark is compared with the stored float, so a text such as 999.00001, which rounds to 999
// as a float, is refused too.
bool Temperature(CLines& lines, std::string& error, std::string_view text, float& value) {
    if (!Value(lines, error, text, "temp\u00e9rature ext\u00e9rieure", kMinExteriorTemperature,
               kMaxExteriorTemperature, "de -273,15 \u00e0 10000 \u00b0C", value))
        return false;
    // (999 W, 999 °C) is the row that ends a cycle: a run would stop at it.
    if (value == 999.0f)
        return lines.Fail(error, "999 \u00b0C est la marque de fin de cycle des programmes de chauffe");
    return true;
}

bool Global(CLines& lines, std::string& error, std::string_view text, float& value) {
    return Value(lines, error, text, "rayonnement global horizontal", 0.0, kMaxGlobalHorizontal,
                 "de 0 \u00e0 10000 Wh/m\u00b2", value);
}

bool TooLong(CLines& lines, std::string& error) {
    return lines.Fail(error, "plus de " + std::to_string(kMaxHours) + " heures, au-del\u00e0 de ce qu'un calcul porte");
}

bool ReadEpw(CLines& lines, CWeatherSeries& series, std::string& error) {
    std::string line;
    // Starts at 2 because ReadWeatherFile has already consumed the LOCATION line.
    for (int n = 2; n <= kEpwHeaderLines; ++n)
        if (!lines.Next(line))
            return lines.FailAtEnd(error, "fin du fichier dans l'en-t\u00eate EPW (8 lignes)");
    CDate expected;
    bool started = false, leapDay = false;
    while (lines.Next(line)) {
        if (lines.SkipBlank(line))
            continue;
        if (lines.AfterBlank(error))
            return false;
        // `expected` holds the date of the previous row until it is advanced here. The first row
        // skips this and must be 1/1 at 1 h.
        if (started) {
            // The hour after the last row's.
            if (expected.month == 12 && expected.day == 31 && expected.hour == 24)
                return lines.Fail(error, "ligne de trop apr\u00e8s le 31/12 \u00e0 24 h");
            if (expected.hour < 24) {
                ++expected.hour;
            } else {
                expected.hour = 1;
                // After February 28th comes the 29th or March 1st, whichever the file says.
                const bool toLeapDay = expected.month == 2 && expected.day == 28 && Fields(line).size() > 2 &&
                                       Whole(Fields(line)[2]) == 29;
                // After 28/2 at 24 h, a row whose day is 29 makes the limit 29, and 28 < 29 moves
                // on to 29/2. Any other day makes it 28, and the next date is 1/3. From 29/2 the
                // limit is 28 again, so March follows.
                if (expected.day < (expected.month == 2 ? (toLeapDay ? 29 : 28) : DaysIn(expected.month))) {
                    ++expected.day;
                } else {
                    ++expected.month;
                    expected.day = 1;
                }
                leapDay = leapDay || toLeapDay;
            }
        }
        started = true;
        const std::vector<std::string_view> fields = Fields(line);
        // fields.size() + 1 is the first missing field counted from 1: a row of 10 fields reports
        // field 11.
        if (fields.size() <= kEpwGlobalField)
            return lines.Fail(error, "champ " + std::to_string(fields.size() + 1) + " manquant (" +
                                         std::to_string(fields.size()) +
                                         " champs ; la temp\u00e9rature est le 7e, le rayonnement global le 14e)");
        const std::optional<int> month = Whole(fields[1]), day = Whole(fields[2]), hour = Whole(fields[3]);
        // fields[0], the year, is not compared, so a file may join months taken from different
        // years. An unreadable month, day or hour gets the same message as a wrong one.
        if (!month || !day || !hour || CDate{*month, *day, *hour} != expected)
            return lines.Fail(error, "heure hors d'ordre : " + DateText(expected) + " attendu, \u00ab " +
                                         std::string(fields[2]) + "/" + std::string(fields[1]) + " " +
                                         std::string(fields[3]) + " h \u00bb trouv\u00e9");
        // The missing marks must be tested before the bounds: 99.9 and 9999 both lie within them
        // and would be stored as real values. Text that is not a number equals neither mark and is
        // reported by Value.
        if (Number(fields[kEpwTemperatureField]) == kEpwMissingTemperature)
            return lines.Fail(error, "temp\u00e9rature s\u00e8che manquante (99.9)");
        if (Number(fields[kEpwGlobalField]) == kEpwMissingGlobal)
            return lines.Fail(error, "rayonnement global horizontal manquant (9999)");
        float temperature, global;
        if (!Temperature(lines, error, fields[kEpwTemperatureField], temperature) ||
            !Global(lines, error, fields[kEpwGlobalField], global))
            return false;
        series.extTemp.push_back(temperature);
        series.globalHorizontal.push_back(global);
    }
    // `expected` is still the last row's date here, so a file cut short at 30/12 fails, while
    // blank lines after 31/12 at 24 h do no harm.
    if (!(expected == CDate{12, 31, 24}) || !started)
        return lines.FailAtEnd(error, "fin du fichier avant le 31/12 \u00e0 24 h (8760 lignes horaires, 8784 "
                                      "avec le 29 f\u00e9vrier)");
    series.leapYear = leapDay;
    return true;
}

bool ReadCsv(CLines& lines, std::string line, CWeatherSeries& series, std::string& error) {
    const std::string header =
        "en-t\u00eate hour,exterior_temperature_degC[,global_horizontal_Wh_m2][,power_W] attendu";
    // The header: the two first columns, then the optional ones in their order.
    const std::vector<std::string_view> names = Fields(line);
    if (names.size() < 2 || names[0] != kCsvColumns[0] || names[1] != kCsvColumns[1])
        return lines.Fail(error, header + " (ou un fichier EPW, dont la premi\u00e8re ligne commence par LOCATION)");
    bool hasGlobal = false, hasPower = false;
    // Accepts either optional column alone, or both with the radiation first; a repeated, reversed
    // or unknown column is a fault.
    for (size_t n = 2; n < names.size(); ++n) {
        if (names[n] == kCsvColumns[2] && !hasGlobal && !hasPower)
            hasGlobal = true;
        else if (names[n] == kCsvColumns[3] && !hasPower)
            hasPower = true;
        else
            return lines.Fail(error, header + ", colonne \u00ab " + std::string(names[n]) + " \u00bb inattendue");
    }
    while (lines.Next(line)) {
        // Lines starting with '#' may stand between rows: they take no hour and do not count as
        // blank, though they do count in line numbers.
        if ((!line.empty() && line[0] == '#') || lines.SkipBlank(line))
            continue;
        if (lines.AfterBlank(error))
            return false;
        const std::vector<std::string_view> fields = Fields(line);
        if (fields.size() < names.size())
            return lines.Fail(error, "colonne " + std::string(names[fields.size()]) + " manquante");
        if (fields.size() > names.size())
            return lines.Fail(error, std::to_string(names.size()) + " colonnes attendues, " +
                                         std::to_string(fields.size()) + " trouv\u00e9es");
        // The number of hours stored so far is the hour this row must carry: the third row must
        // say 2. Testing it against kMaxHours before storing keeps the series to that many rows.
        const size_t expected = series.Hours();
        if (expected >= kMaxHours)
            return TooLong(lines, error);
        const std::optional<double> hour = Number(fields[0]);
        // An unreadable hour is an empty optional, which never equals a number, so it fails here
        // as well.
        if (hour != double(expected))
            return lines.Fail(error, "heure hors d'ordre : " + std::to_string(expected) + " attendue, \u00ab " +
                                         std::string(fields[0]) + " \u00bb trouv\u00e9e (une ligne par heure, \u00e0 partir de 0)");
        float temperature = 0.0f, global = 0.0f, power = 0.0f;
        if (!Temperature(lines, error, fields[1], temperature))
            return false;
        if (hasGlobal && !Global(lines, error, fields[2], global))
            return false;
        // Power is the last column whether or not radiation is present: index 2 without it, 3 with
        // it.
        if (hasPower && !Value(lines, error, fields[names.size() - 1], "puissance", -kMaxSchedulePower,
                               kMaxSchedulePower, "de -1e9 \u00e0 1e9 W", power))
            return false;
        // Stored only after every value of the row has passed. An absent column leaves its vector
        // untouched instead of filling it with zeros.
        series.extTemp.push_back(temperature);
        if (hasGlobal)
            series.globalHorizontal.push_back(global);
        if (hasPower)
            series.power.push_back(power);
    }
    if (series.Hours() == 0)
        return lines.FailAtEnd(error, "aucune ligne horaire apr\u00e8s l'en-t\u00eate");
    // A CSV carries no dates, so only its length can tell: 366 × 24 = 8784. Any other number of
    // hours counts as not a leap year.
    series.leapYear = series.Hours() == 8784;
    return true;
}

} // namespace

bool ReadWeatherFile(const std::string& path, CWeatherSeries& series, std::string& error) {
    CLines lines(path);
    if (!lines.Open()) {
        error = "Impossible d'ouvrir le fichier m\u00e9t\u00e9o " + path;
        return false;
    }
    std::string line;
    bool epw = false;
    // Leaves in `line` the first line that is not a comment, which ReadCsv needs as its header. If
    // the file holds only comments, the last one is passed on and refused as a header.
    while (lines.Next(line)) {
        epw = line.rfind("LOCATION", 0) == 0;
        // A CSV may open with comments; an EPW file opens with its LOCATION line.
        if (epw || line.empty() || line[0] != '#')
            break;
    }
    if (lines.Number() == 0)
        return lines.FailAtEnd(error, "fichier vide");
    // Filled apart from `series`, so that a fault halfway through leaves the caller's data as it
    // was.
    CWeatherSeries read;
    if (!(epw ? ReadEpw(lines, read, error) : ReadCsv(lines, line, read, error)))
        return false;
    series = std::move(read);
    return true;
}
