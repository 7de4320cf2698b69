#pragma once
// The study file: the parameters of a study and the schedule it runs, as TOML. One table per
// group of ParameterKeys() ([domain], [soil], ...), the keys without their group's prefix, and
// [schedule] path = "...". A file may set only some keys; the others keep the values it is
// read over.

#include "files/WeatherSchedule.h"
#include "model/SoilParameters.h"

#include <string>
#include <string_view>

struct CStudy {
    CSoilParameters parameters;
    // Empty when the study names no schedule.
    std::string schedulePath;
    // [weather] path, heating_from, heating_to: a weather file drives the run when it is set.
    CWeatherChoice weather;
};

enum class CStudyRead {
    Study,     // read and applied
    NotAStudy, // not TOML, or TOML without any of the study's tables: any other file
    Failed,    // cannot be read, or a study with a fault (a broken line, an unknown key, a wrong type)
};

// Reads `path` over `study`: the keys it holds replace those of `study`, the others stay. A
// relative schedule path is taken from the study file's directory. Unless the result is Study,
// `study` is unchanged and `error` says in French why, with the line at fault where there is
// one; a caller that wants a study (the batch tool) treats NotAStudy as a fault too.
CStudyRead ReadStudyFile(const std::string& path, CStudy& study, std::string& error);

// Applies one "KEY=VALUE" (KEY dotted or as the Python keyword, VALUE as in the study file;
// soil.layers takes an inline array of tables and replaces every layer);
// false with a French message, and `parameters` unchanged, for an unknown key or a bad value.
bool ApplyParameterSetting(CSoilParameters& parameters, std::string_view setting, std::string& error);

// Applies one "KEY=VALUE" to the study: weather.path, weather.heating_from or
// weather.heating_to (a path or a date MM-DD, quoted or not), else a parameter as
// ApplyParameterSetting does. False with a French message, and `study` unchanged.
bool ApplyStudySetting(CStudy& study, std::string_view setting, std::string& error);

// A parameter's value as the study file writes it: the shortest text that reads back as the
// same float ("0.33", "16.0", "1e-05"), or the integer.
std::string FormatParameterValue(const CSoilParameters& parameters, const CParameterKey& key);

// The soil layers as the [soil] table's array: one [[soil.layers]] table each, from the surface
// down, the last one's thickness left out when it is 0. Empty without layers.
std::string FormatSoilLayers(const std::vector<CSoilLayer>& layers);

// The study as TOML: every key with its label and unit in a comment, and the schedule's path.
// Empty, with the reason in `error`, when the schedule's path cannot be written in a TOML
// string (it is not UTF-8).
std::string FormatStudy(const CStudy& study, std::string& error);

// Writes FormatStudy's text to `path`, whole or not at all (WriteFileReplacing). False, with
// "Impossible d'écrire l'étude : PATH (reason)" in `error`, when the text or the file cannot be
// written; then `path` is as it was.
bool WriteStudyFile(const std::string& path, const CStudy& study, std::string& error);
