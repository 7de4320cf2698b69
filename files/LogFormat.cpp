/*
 * Turns floating-point values into text with std::to_chars in stack buffers. The two Append
 * functions add to the caller's string and do the padding of width or exponent themselves, since
 * to_chars does neither. ShortestDecimal parses what ShortestText gives, so both show the same
 * digits.
 */
#include "files/LogFormat.h"

#include <charconv>
#include <cstring>

namespace {
// Room for the longest fixed form of a double (309 integer digits) and its decimals.
constexpr size_t kBufferSize = 400;
} // namespace

void AppendFixed(std::string& out, double value, int precision, int width) {
    char text[kBufferSize];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    // A text that does not fit counts as empty, which leaves just the padding.
    const size_t n = result.ec == std::errc() ? size_t(result.ptr - text) : 0;
    if (int(n) < width)
        out.append(size_t(width) - n, ' ');
    out.append(text, n);
}

void AppendExponent(std::string& out, double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 6);
    const size_t n = result.ec == std::errc() ? size_t(result.ptr - text) : 0;
    const char* e = static_cast<const char*>(std::memchr(text, 'e', n));
    if (e == nullptr) { // inf, nan
        out.append(text, n);
        return;
    }
    const char* digits = e + 2; // behind the sign
    const size_t exponentDigits = size_t(text + n - digits);
    out.append(text, size_t(digits - text));
    // to_chars writes at least two exponent digits: for 2.634731e-07, "2.634731e-" is copied, one
    // 0 is added, then "07" follows, giving e-007.
    if (exponentDigits < 3)
        out.append(3 - exponentDigits, '0');
    out.append(digits, exponentDigits);
}

std::string ShortestText(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

double ShortestDecimal(float value) {
    const std::string text = ShortestText(value);
    double shortest = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), shortest);
    return shortest;
}
