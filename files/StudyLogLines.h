#pragma once
// The run log's lines for a study: the header's nine lines show the original program's
// parameters; each other parameter that differs from its default follows them on a line of its
// own, in the header's style.

#include "model/SoilParameters.h"

#include <string>

// "Label (unit) %f" and CR LF, Windows-1252, for each parameter the header does not show and
// whose value is not its default, in the order of ParameterKeys(); empty at the defaults.
std::string StudyLogLines(const CSoilParameters& parameters);
