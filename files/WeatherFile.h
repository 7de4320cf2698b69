#pragma once
// A year (or any run of hours) of weather, read from an EPW file or from a CSV table of ours,
// one value a hour from hour 0. Both formats are plain line formats; bad lines are refused with
// the line's number and the reason, in French, and nothing of a bad file is kept.
//
// EPW: 8 header lines (the first begins with LOCATION), then one row an hour from January 1st,
// hour 1, to December 31st, hour 24: 8 760 rows, or 8 784 with February 29th. Field 7 is the
// dry-bulb temperature (°C), field 14 the global horizontal irradiation (Wh/m²).
//
// CSV: "#" comment lines anywhere, a header hour,exterior_temperature_degC with, optionally and
// in this order, global_horizontal_Wh_m2 and power_W; then one row an hour, hours 0, 1, 2...

#include <string>
#include <vector>

struct CWeatherSeries {
    std::vector<float> extTemp;          // °C, hour n holds from n to n + 1
    std::vector<float> globalHorizontal; // Wh/m² in hour n; empty when the file gives none
    std::vector<float> power;            // W; empty when the file gives none (EPW never does)
    bool leapYear = false;               // the hours' dates: an EPW file with February 29th, a CSV of 8 784 h
    size_t Hours() const { return extTemp.size(); }
};

// The largest irradiation an hour may carry; the sun gives some 1 400 Wh/m² at most.
constexpr float kMaxGlobalHorizontal = 1.0e4f; // Wh/m²

// Reads `path` into `series` (replaced only on success). False, with the French reason in
// `error` ("Fichier météo PATH, ligne 12 : ..."), when the file cannot be opened or a line is
// bad: a missing field, a word that is no number, an hour out of order, a value beyond the
// schedule's bounds, a file of the wrong length.
bool ReadWeatherFile(const std::string& path, CWeatherSeries& series, std::string& error);
