#pragma once
// The data row of a schedule file: three decimal numbers, as sscanf(line, "%f,%f,%f\n") reads
// them, without the non-decimal forms that would poison the field.

#include "model/ScheduleRow.h"

#include <string>
#include <string_view>

// Parses `line` into hour, power and exterior temperature. Each number may be preceded by white
// space and is an optional sign, digits with an optional point, and an optional exponent; the
// first two are followed at once by a comma; whatever follows the third is ignored. False when
// fewer than three numbers are read, and also for inf, nan, hexadecimal numbers and numbers too
// large for a float, which sscanf would accept.
bool ParseScheduleRow(std::string_view line, float* hour, float* power, float* extTemp);

// The bound in French ("heure hors des bornes, de -100000 à 100000 h"); empty for None.
std::string RowBoundText(CRowBound bound);
