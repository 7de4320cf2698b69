/*
 * Formats numbers for French text by letting the C library round them first, then rewriting its
 * digits. FrenchNumber does the plain form, through Grouped, and the other functions build on it,
 * so signs, separators and non-finite values are treated alike.
 */
#include "files/FrenchNumber.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const char* const kMinus = "\u2212";
const char* const kThousands = "\u202f"; // narrow no-break space

// Digits of a non-negative number as "%.*f" writes them, regrouped.
std::string Grouped(const std::string& digits) {
    const size_t point = digits.find('.');
    const std::string whole = digits.substr(0, point);
    std::string text;
    for (size_t n = 0; n < whole.size(); ++n) {
        // A separator goes where a multiple of three digits remains: in "59513", before the third
        // digit, giving 59 and 513.
        if (n > 0 && (whole.size() - n) % 3 == 0)
            text += kThousands;
        text += whole[n];
    }
    if (point != std::string::npos)
        text += ',' + digits.substr(point + 1);
    return text;
}

} // namespace

std::string FrenchNumber(double value, int decimals) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "NaN" : (value > 0 ? "+\u221e" : "\u2212\u221e");
    // The largest double has 309 digits before the point, which leaves room for the decimals.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
    // Tested on the rounded text, not the value: -0.04 with one decimal prints as "0.0" and so
    // loses its sign.
    const bool zero = std::strtod(text, nullptr) == 0.0;
    return (value < 0.0 && !zero ? kMinus : "") + Grouped(text);
}

std::string FrenchScientific(double value, int digits) {
    if (value == 0.0 || !std::isfinite(value))
        return FrenchNumber(value, 0);
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
    const char* e = text;
    while (*e != '\0' && *e != 'e')
        ++e;
    // Read from the rounded text, so a carry is included: 9.996 with 3 digits prints as
    // "1.00e+01", exponent 1 and mantissa 1,00.
    const int exponent = std::atoi(e + 1);
    const std::string mantissa = FrenchNumber(std::strtod(text, nullptr) / std::pow(10.0, exponent), digits - 1);
    if (exponent == 0)
        return mantissa;
    static const char* const kSuperscripts[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                                "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    std::string power = exponent < 0 ? "\u207b" : "";
    for (const char digit : std::to_string(std::abs(exponent)))
        power += kSuperscripts[digit - '0'];
    return mantissa + " \u00d7 10" + power;
}

std::string FrenchPercent(double fraction) {
    const double percent = fraction * 100.0;
    // The choice is made before rounding, so 9.96 % keeps its decimal and reads "+10,0 %".
    const std::string number = FrenchNumber(percent, std::fabs(percent) >= 10.0 ? 0 : 1);
    const bool negative = number.rfind(kMinus, 0) == 0;
    const bool zero = number == "0" || number == "0,0";
    return (negative || zero ? "" : "+") + number + "\u00a0%";
}

std::string FrenchShortest(float value) {
    if (!std::isfinite(value))
        return FrenchNumber(value, 0);
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero; its end pointer gives the length.
    std::string digits(text, result.ptr);
    const size_t e = digits.find('e');
    const std::string mantissa = digits.substr(0, e);
    const size_t point = mantissa.find('.');
    const int decimals = point == std::string::npos ? 0 : int(mantissa.size() - point - 1);
    if (e == std::string::npos)
        return FrenchNumber(value, decimals);
    // One digit stands before the point: 1.5e-07 has one decimal, so two significant digits.
    return FrenchScientific(value, decimals + 1);
}
