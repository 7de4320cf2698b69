/*
 * Turns hourly weather, with or without a repeating heating schedule, into the time-ordered rows
 * that drive a run. WeatherRunRows is the full path: it settles the season, reads the weather,
 * reads the schedule if a path is given, then hands all three to WeatherScheduleRows. That
 * function first unrolls the schedule into a list of power changes, then walks the hours once,
 * merging the changes with the temperatures. Failures come back as false with a French message,
 * and the caller's rows are replaced only when the whole table has been built.
 */
#include "files/WeatherSchedule.h"

#include "files/ScheduleReader.h"
#include "model/SoilParameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// A schedule of a few seconds a cycle over a year would make rows by the million.
constexpr double kMaxRows = 2.0e6;

int DaysIn(int month, bool leap) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap ? 29 : days[month - 1];
}

// The date of day `day` (from 0) of the weather's year; a longer file goes on into the next year.
CMonthDay DateOfDay(long long day, bool leap) {
    // Day 59 of a common year: 59 - 31 leaves 28, not below February's 28, so 0 is left in March,
    // giving March 1st. In a leap year 28 is below 29, giving February 29th.
    day %= leap ? 366 : 365;
    CMonthDay date;
    while (day >= DaysIn(date.month, leap))
        day -= DaysIn(date.month++, leap);
    date.day = int(day) + 1;
    return date;
}

// Dates compare as month * 100 + day. A season from 10-15 to 04-15 has 1015 > 415, so it wraps
// over the new year and a day needs to pass just one of the two bounds: 1203 is in, 701 is out.
bool InSeason(const CHeatingSeason& season, const CMonthDay& date) {
    const auto key = [](const CMonthDay& d) { return d.month * 100 + d.day; };
    const int at = key(date), from = key(season.from), to = key(season.to);
    return from <= to ? at >= from && at <= to : at >= from || at <= to;
}

} // namespace

bool ParseMonthDay(std::string_view text, CMonthDay& date) {
    // Quotes come off only as a matching pair; a lone or mixed quote stays and makes the number
    // parsing fail.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos)
        return false;
    // One or two characters, all consumed by the number: "1-5" is accepted, "1x-05" is not. A
    // minus sign can get through here, but the range test below refuses the negative value.
    const auto whole = [](std::string_view part, int& value) {
        if (part.empty() || part.size() > 2)
            return false;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        return ec == std::errc() && end == part.data() + part.size();
    };
    // Parsed into a local so that `date` keeps its old value on failure. The day is checked
    // against a leap year because no year is known here, which lets 02-29 through.
    CMonthDay read;
    if (!whole(text.substr(0, dash), read.month) || !whole(text.substr(dash + 1), read.day) || read.month < 1 ||
        read.month > 12 || read.day < 1 || read.day > DaysIn(read.month, true))
        return false;
    date = read;
    return true;
}

std::string FormatMonthDay(const CMonthDay& date) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d-%02d", date.month, date.day);
    return text;
}

bool SeasonOf(const CWeatherChoice& choice, std::optional<CHeatingSeason>& season, std::string& error) {
    season.reset();
    if (choice.heatingFrom.has_value() != choice.heatingTo.has_value()) {
        error = "weather.heating_from et weather.heating_to vont ensemble : la saison de chauffe a un d\u00e9but "
                "et une fin";
        return false;
    }
    // The test above guarantees that heatingTo is set whenever heatingFrom is, so both can be
    // dereferenced.
    if (choice.heatingFrom)
        season = CHeatingSeason{*choice.heatingFrom, *choice.heatingTo};
    return true;
}

bool WeatherScheduleRows(const CWeatherSeries& weather, const std::vector<CScheduleRow>* schedule,
                         const std::optional<CHeatingSeason>& season, std::vector<CScheduleRow>& rows,
                         std::string& error) {
    const size_t hours = weather.Hours();
    const bool powerColumn = !weather.power.empty();
    if (hours == 0) {
        error = "le fichier m\u00e9t\u00e9o n'a aucune heure";
        return false;
    }
    if (powerColumn && schedule != nullptr) {
        error = "le fichier m\u00e9t\u00e9o donne d\u00e9j\u00e0 la puissance (colonne power_W) : pas de "
                "programme de chauffe avec lui";
        return false;
    }
    if (!powerColumn && schedule == nullptr) {
        error = "la puissance de la source manque : ni colonne power_W dans le fichier m\u00e9t\u00e9o, ni "
                "programme de chauffe";
        return false;
    }

    // The schedule's changes of power over the weather's hours: (hour, power), in time order.
    std::vector<std::pair<double, float>> changes;
    float power = 0.0f;
    if (schedule != nullptr) {
        const auto end = std::find_if(schedule->begin(), schedule->end(),
                                      [](const CScheduleRow& r) { return r.power == 999.0f && r.extTemp == 999.0f; });
        // The negated comparison also refuses a NaN hour. A cycle above zero is needed because it
        // divides and steps the loops below.
        if (end == schedule->end() || !(end->hour > 0.0f)) {
            error = "le programme de chauffe doit finir par une ligne de fin de cycle (999, 999) apr\u00e8s "
                    "l'heure 0";
            return false;
        }
        const double cycle = end->hour;
        std::vector<CScheduleRow> reached;
        // Keeps the rows before the end row's hour, the ones a cycle can reach; a row at or after
        // it stops the scan. Equal hours are allowed, and the last of them wins later on.
        for (auto row = schedule->begin(); row != end && row->hour < end->hour; ++row) {
            if (!reached.empty() && row->hour < reached.back().hour) {
                error = "les heures du programme de chauffe doivent se suivre sans d\u00e9cro\u00eetre (" +
                        std::to_string(row->hour) + " h apr\u00e8s " + std::to_string(reached.back().hour) + " h)";
                return false;
            }
            reached.push_back(*row);
        }
        // Estimated in double before anything is unrolled, with one row more per cycle as margin.
        // Over 8760 h, a one-row cycle of 0.01 h gives 1 752 000 and passes; one of 0.005 h gives
        // 3 504 000 and is refused.
        if (double(hours) / cycle * double(reached.size() + 1) > kMaxRows) {
            error = "le programme de chauffe, r\u00e9p\u00e9t\u00e9 sur les heures du fichier m\u00e9t\u00e9o, "
                    "donnerait plus de 2 millions de lignes";
            return false;
        }
        // Before a cycle's first row, the power of the cycle before it holds.
        if (!reached.empty())
            power = reached.back().power;
        // Each cycle's start is a product, not a running sum, so rounding does not build up over
        // the year. A negative row hour counts as 0, which keeps the list in time order.
        for (long long k = 0; double(k) * cycle < double(hours); ++k)
            for (const CScheduleRow& row : reached) {
                const double at = double(k) * cycle + std::max(0.0, double(row.hour));
                if (at < double(hours))
                    changes.emplace_back(at, row.power);
            }
    }

    std::vector<CScheduleRow> made;
    size_t next = 0;
    // Adds a row for time `at`, reading `power` as it stands at the call, so the loops below must
    // update it first. `at` must stay below `hours`, since its whole part indexes the weather
    // vectors.
    const auto push = [&](double at, float extTemp) {
        const long long hour = (long long)std::floor(at);
        const float p = powerColumn ? weather.power[size_t(hour)] : power;
        // The season switches on whole days and masks the power without touching `power`: the
        // schedule keeps running underneath, and its current value applies again on the season's
        // first day.
        const float inForce = !season || InSeason(*season, DateOfDay(hour / 24, weather.leapYear)) ? p : 0.0f;
        // An hour's irradiation (Wh/m²) is its mean irradiance (W/m²).
        const float sun = weather.globalHorizontal.empty() ? 0.0f : weather.globalHorizontal[size_t(hour)];
        // A row that changes nothing is left out; the run holds the one before.
        if (!made.empty() && made.back().power == inForce && made.back().extTemp == extTemp &&
            made.back().irradiance == sun)
            return;
        made.push_back({float(at), inForce, extTemp, sun});
    };
    for (size_t hour = 0; hour < hours; ++hour) {
        // The schedule's changes up to this hour's start, and those within it.
        for (; next < changes.size() && changes[next].first <= double(hour); ++next)
            power = changes[next].second;
        push(double(hour), weather.extTemp[hour]);
        for (; next < changes.size() && changes[next].first < double(hour + 1); ++next) {
            const double at = changes[next].first;
            // Changes at the same instant collapse into one row carrying the last power, so no two
            // rows share a time.
            for (power = changes[next].second; next + 1 < changes.size() && changes[next + 1].first == at; ++next)
                power = changes[next + 1].second;
            push(at, weather.extTemp[hour]);
        }
    }
    made.push_back({float(hours), 999.0f, 999.0f});
    rows = std::move(made);
    return true;
}

bool SchemeTakesWeather(const CSoilParameters& parameters) {
    return parameters.Conservative();
}

std::string WeatherNeedsConservativeScheme() {
    return "La m\u00e9t\u00e9o d'un fichier (--weather, weather.path) n'est possible qu'avec le sch\u00e9ma "
           "conservatif (run.scheme = \"conservative\")";
}

bool WeatherRunRows(const CWeatherChoice& choice, const std::string& schedulePath, std::vector<CScheduleRow>& rows,
                    std::string& error) {
    std::optional<CHeatingSeason> season;
    CWeatherSeries weather;
    if (!SeasonOf(choice, season, error) || !ReadWeatherFile(choice.path, weather, error))
        return false;
    std::optional<std::vector<CScheduleRow>> schedule;
    if (!schedulePath.empty()) {
        // The schedule reader's own messages, as the window and the batch tool give them.
        CScheduleReader reader;
        if (!reader.Open(schedulePath)) {
            error = "Impossible d'ouvrir le fichier de donn\u00e9es" + schedulePath;
            return false;
        }
        if (!reader.ReadRows()) {
            error = "Erreur dans la structure des donn\u00e9es" + reader.FaultDetail() + " : " + schedulePath;
            return false;
        }
        schedule = reader.TakeRows();
    }
    // A null schedule means that the weather file must bring its own power column; giving both is
    // refused there.
    if (!WeatherScheduleRows(weather, schedule ? &*schedule : nullptr, season, rows, error)) {
        error = "M\u00e9t\u00e9o " + choice.path + " : " + error;
        return false;
    }
    return true;
}
