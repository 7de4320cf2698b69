#pragma once
// The data row of a schedule file: three decimal numbers, as sscanf(line, "%f,%f,%f\n") reads
// them, without the non-decimal forms that would poison the field.

#include <string>
#include <string_view>

struct CScheduleRow {
    float hour;    // h from the start of the cycle
    float power;   // W
    float extTemp; // °C
};

// Parses `line` into hour, power and exterior temperature. Each number may be preceded by white
// space and is an optional sign, digits with an optional point, and an optional exponent; the
// first two are followed at once by a comma; whatever follows the third is ignored. False when
// fewer than three numbers are read, and also for inf, nan, hexadecimal numbers and numbers too
// large for a float, which sscanf would accept.
bool ParseScheduleRow(std::string_view line, float* hour, float* power, float* extTemp);

// The values a run can carry. Beyond them the energies overflow to infinity, or the float clock
// (which stands still once 250 s are less than half its step, near 2^32 s) never reaches the
// hour. A negative hour is taken at the first step, as it always was. The end row (999, 999)
// lies inside every bound.
constexpr float kMaxScheduleHour = 1.0e5f;      // h, either sign
constexpr float kMaxSchedulePower = 1.0e9f;     // W, either sign
constexpr float kMinExteriorTemperature = -273.15f; // °C
constexpr float kMaxExteriorTemperature = 1.0e4f;   // °C

// Which value of a row lies outside its bound.
enum class CRowBound { None, Hour, Power, ExteriorTemperature };
CRowBound RowOutOfBounds(const CScheduleRow& row);
// The bound in French ("heure hors des bornes, de -100000 à 100000 h"); empty for None.
std::string RowBoundText(CRowBound bound);
