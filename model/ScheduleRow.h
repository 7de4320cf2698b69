#pragma once
// A row of the heating schedule, and the values a run can carry: the model's own, whatever file
// the rows came from.

struct CScheduleRow {
    float hour;    // h from the start of the cycle
    float power;   // W
    float extTemp; // °C
    // The global horizontal irradiance's mean over the row, W/m²: a weather file's, else none.
    float irradiance = 0.0f;
};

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
