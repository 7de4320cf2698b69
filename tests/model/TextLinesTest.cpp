/*
 * Pins the exact text FormatTextLines builds from a model state and the field range its caller
 * passes, down to padding and signs.
 */
#include "ModelFixture.h"
#include "model/TextLines.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(TextLines, AfterInitialize) {
    auto m = MakeInitializedState();
    float lo, hi;
    m->FieldRange(&lo, &hi);
    const auto lines = FormatTextLines(*m, lo, hi);
    EXPECT_EQ(lines[0], "   0.0(0)   10.0   20.0");
    // Floor row at 20 over 14 (columns 46…102) and the outdoor 10 over 14 elsewhere.
    EXPECT_EQ(lines[3], "Cumul(kWh) Plancher=  0.00(  0.00) Ech=   0.0");
    EXPECT_EQ(lines[2].substr(0, 20), "T=20.0(-20.0+20.0) T");
}

TEST(TextLines, NegativeFloorMinimumShowsTwoMinusSigns) {
    auto m = MakeInitializedState();
    // The minus and plus inside the parentheses are fixed marks before the floor's lowest and
    // highest values, so -3.5 prints as --3.5.
    m->m_T[50][kSurfaceRow] = -3.5f;
    const auto lines = FormatTextLines(*m, -3.5f, 20.0f);
    EXPECT_NE(lines[2].find("(--3.5+20.0)"), std::string::npos) << lines[2];
}

TEST(TextLines, EmptyFloorSpanShowsNegativeZeroFlux) {
    auto m = MakeInitializedState();
    m->m_floorFirstColumn = 10;
    m->m_floorLastColumn = 9;
    // Negative zero compares equal to zero, so only the sign bit tells them apart.
    EXPECT_TRUE(std::signbit(m->FloorHeatFlux()));
    const auto lines = FormatTextLines(*m, 0.0f, 1.0f);
    EXPECT_NE(lines[1].find("(  -0.0)"), std::string::npos) << lines[1];
}

TEST(TextLines, DivergedValuesAreFormattedWhole) {
    auto m = MakeInitializedState();
    // Field widths are minimums: values near the float limit, about 3.4e38, lengthen the line
    // instead of being cut.
    const auto lines = FormatTextLines(*m, -3.0e38f, 3.0e38f);
    EXPECT_EQ(lines[0], "   0.0(0) -300000000549775575777803994281145270272.0 "
                        "300000000549775575777803994281145270272.0");
}
