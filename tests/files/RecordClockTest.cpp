// The hourly record at clock values far beyond any day: an hour ends when the whole seconds
// modulo 3600 are fewer than one step, however large the float time.
#include "FilesFixture.h"

#include "model/SoilModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(HourlyRecord, EveryFloatTimeEndsAnHourOrNot) {
    struct Case {
        float time; // s
        bool record;
    };
    // Remainders computed apart with integers: 2147500800 and 3774873600 are multiples of 3600,
    // the float after the latter is 256 s further on.
    const Case cases[] = {
        {3600.0f, true},
        {3849.0f, true},
        {3850.0f, false},
        {2147483648.0f, false}, // 2^31, remainder 848
        {2147500800.0f, true},  // just beyond what a 32-bit integer holds
        {3774873600.0f, true},
        {3774873856.0f, false},
        {3.4e38f, false}, // remainder 3104
        {INFINITY, false},
        {NAN, false},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        CSoilModel m;
        m.m_logFile = dir.Path("run.log");
        m.Initialize();
        const size_t header = ReadBytes(m.m_logFile).value_or("").size();
        m.m_time = c.time;
        m.WriteHourlyRecord();
        const size_t grown = ReadBytes(m.m_logFile).value_or("").size() - header;
        EXPECT_EQ(grown > 0, c.record) << "time " << c.time;
    }
}

} // namespace
