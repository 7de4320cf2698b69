#pragma once
// The rows a run takes from a weather file: the exterior temperature hour by hour, and the
// source's power from the file's own column or from a heating schedule repeated cycle after
// cycle (a day's, a week's), zero outside the heating season when one is given. The rows end
// with the end row (999, 999) at the file's last hour, so that a cycle lasts the file (a year).

#include "files/ScheduleRow.h"
#include "files/WeatherFile.h"

#include <optional>

struct CSoilParameters;
#include <string>
#include <string_view>
#include <vector>

struct CMonthDay {
    int month = 1; // 1 to 12
    int day = 1;   // 1 to the month's days (29 for February)
    bool operator==(const CMonthDay&) const = default;
};

// "MM-DD" (10-15 for October 15th), optionally quoted; false for another text or no such date.
bool ParseMonthDay(std::string_view text, CMonthDay& date);
std::string FormatMonthDay(const CMonthDay& date);

// The heating season, both days included; it may run over the new year (10-15 to 04-15).
struct CHeatingSeason {
    CMonthDay from, to;
};

// The weather of a study: the file, and the heating season when there is one.
struct CWeatherChoice {
    std::string path; // empty: no weather, the schedule alone drives the run
    std::optional<CMonthDay> heatingFrom, heatingTo;
    bool operator==(const CWeatherChoice&) const = default;
};

// The season of a choice: none when neither day is given; false, with a French message, when
// only one is.
bool SeasonOf(const CWeatherChoice& choice, std::optional<CHeatingSeason>& season, std::string& error);

// The rows of a run on `weather`. `schedule`: the heating schedule's rows up to its end row,
// or nullptr; it gives the power when the weather has no power column, and must not be given
// when it has one. The schedule's hours must not decrease and its end row must come after
// hour 0; rows from the end row's hour on are never reached. False with a French message.
bool WeatherScheduleRows(const CWeatherSeries& weather, const std::vector<CScheduleRow>* schedule,
                         const std::optional<CHeatingSeason>& season, std::vector<CScheduleRow>& rows,
                         std::string& error);

// Whether the parameters' scheme may run on weather rows: not the original scheme, which takes
// each row a step late and whose float clock drifts over a year of hours.
bool SchemeTakesWeather(const CSoilParameters& parameters);
// The message of a run that the original scheme cannot take.
std::string WeatherNeedsConservativeScheme();

// The rows of a run of `choice`: its weather file read, and the schedule at `schedulePath`
// (empty: none) for the power; false with the French message of the first fault.
bool WeatherRunRows(const CWeatherChoice& choice, const std::string& schedulePath, std::vector<CScheduleRow>& rows,
                    std::string& error);
