#pragma once
// Numbers as a French reader expects them in the report, the figure and the summary: a decimal
// comma, a narrow no-break space between thousands, a true minus sign (U+2212). UTF-8.

#include <string>

// `value` with `decimals` decimals: "−14,538", "59 513", "0,1". A value that rounds to zero has
// no sign.
std::string FrenchNumber(double value, int decimals);

// `value` with `digits` significant digits in scientific form: "9,94 × 10⁻⁴"; plain when its
// exponent is 0 ("2,5").
std::string FrenchScientific(double value, int digits);

// The shortest digits that read back as the float, in French notation: "0,33", "1 500",
// "1 × 10⁻⁶".
std::string FrenchShortest(float value);

// A signed percentage, whole above 10 % and with one decimal below: "+16 %", "−0,4 %".
std::string FrenchPercent(double fraction);
