#pragma once
// The four lines of diagnostics drawn over the temperature map (and printed by the batch tool).

#include "model/SoilModel.h"

#include <array>
#include <string>

// printf into a string of whatever length the values need.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The four lines, from top to bottom, for a state whose field range is [fieldMin, fieldMax].
std::array<std::string, 4> FormatTextLines(const CSoilState& state, float fieldMin, float fieldMax);
