/*
 * Compares the log's two number formats with expected text: fixed notation with what snprintf
 * writes for the same value, and exponent notation with literals, as its exponents have three
 * digits where glibc writes two.
 */
#include "files/LogFormat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>

namespace {

const double kValues[] = {0.0,         -0.0,          1.0,          -3.5,   0.05,      0.25,
                          2.634731e-7, 2.6347305e-7f, 16.0,         1500.0, 0.33f,     1e-5,
                          999.0,       -0.049,        123456.789,   1e100,  1e-300,    DBL_MAX,
                          FLT_MAX,     25.0000006,    0.5000000149, 5e-324, 9.9999995, 0.95};

// glibc's printf, in the C locale of the tests, is the reference for the digits.
TEST(LogFormat, FixedMatchesPrintf) {
    for (const double v : kValues)
        for (const auto& [precision, width] : {std::pair{6, 0}, {1, 6}, {1, 5}, {0, 3}}) {
            // DBL_MAX needs the most room: 309 digits, the point and six decimals make 316
            // characters.
            char expected[512];
            std::snprintf(expected, sizeof expected, "%*.*f", width, precision, v);
            // The leading "<" shows that the formatter appends to the string instead of replacing
            // what it holds.
            std::string got = "<";
            AppendFixed(got, v, precision, width);
            EXPECT_EQ(got, std::string("<") + expected) << v;
        }
}

TEST(LogFormat, ExponentHasAtLeastThreeDigits) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {2.6347305e-7f, "2.634731e-007"}, {0.0, "0.000000e+000"},   {1.5, "1.500000e+000"},
        {-12345.0, "-1.234500e+004"},     {1e100, "1.000000e+100"}, {1e-300, "1.000000e-300"},
    };
    for (const auto& c : cases) {
        std::string got;
        AppendExponent(got, c.value);
        EXPECT_EQ(got, c.text);
    }
}

} // namespace
