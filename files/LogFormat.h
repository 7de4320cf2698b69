#pragma once
// The printf conversions of the run log, written with a point as decimal separator whatever
// the process's locale, and with the exponent of at least three digits that the log has always
// had ("2.634731e-007").

#include <string>

// "%*.*f": `precision` decimals, right-aligned in `width` characters padded with spaces.
void AppendFixed(std::string& out, double value, int precision = 6, int width = 0);
// "%e" with at least three exponent digits.
void AppendExponent(std::string& out, double value);

// The shortest text that reads back as the same float ("0.1", "1e-06"), and that text read as a
// double, so that a summary shows the float's digits (0.1, not 0.10000000149011612).
std::string ShortestText(float value);
double ShortestDecimal(float value);
