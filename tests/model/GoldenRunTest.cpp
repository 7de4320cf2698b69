// The example schedule run to convergence, checked as a whole: a wrong constant anywhere in a
// step, a boundary treatment, the cycling or the log changes one of these figures. They were
// recorded from the model's float and double arithmetic and confirmed apart (other builds,
// compilers and the literal kernel give the same bytes).
#include "ModelFixture.h"

#include "files/FilesFixture.h"
#include "files/LoggedModel.h"
#include "files/ScheduleReader.h"
#include "model/TextLines.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Sha256(const void* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1)
        return "<no digest>";
    std::string hex;
    for (unsigned int n = 0; n < length; ++n) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", digest[n]);
        hex += byte;
    }
    return hex;
}

// Then, started again: the end row's time has passed, so the first step ends the cycle again and
// converges at once, the field as it was.
TEST(GoldenRun, ExampleScheduleConvergesThenAtOnceAgain) {
    CTempDir dir;
    CRecordingPrompts prompts;
    CLoggedModel m;
    m.SetPrompts(&prompts);
    m.Log().SetFile(dir.Path("run.log"));
    m.m_schedulePath = TEPIDOR_EXAMPLES_DIR "/hiver-semaine.txt";
    ASSERT_TRUE(LoadSchedule(m));
    m.Initialize();
    m.m_running = true;
    long steps = 0;
    while (m.m_running && steps < 100000) {
        m.Step();
        ++steps;
    }

    EXPECT_EQ(m.m_stopReason, CStopReason::Converged);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Convergé"});
    EXPECT_EQ(m.m_cycleCount, 172);
    EXPECT_EQ(steps, 59513);
    EXPECT_EQ(m.m_floorHeat, -52336296.0f);
    EXPECT_EQ(m.m_prevCycleFloorHeat, -52284248.0f);

    const std::string log = ReadBytes(m.Log().Path()).value_or("");
    EXPECT_EQ(Sha256(log.data(), log.size()), "96dd2e102daae43e4991fea773cf764e121fe47a27fd4a8bce9cd8b291e75aa9");
    EXPECT_EQ(Sha256(m.m_T.Data(), sizeof(float) * m.m_T.Cells().size()),
              "975a09de7bc029d770d47025b83ae7716ba65792bbf6bf0354c3e4d5228f9b3e");

    float lo, hi;
    m.FieldRange(&lo, &hi);
    const std::array<std::string, 4> expected = {
        "  24.0(172)   -5.0  602.5",
        "Fup=-762.3(-605.7) Fdown=  -1.3 Fdroite=   9.7 FGauche=   9.6 Sum=-744.33",
        "T=113.1(-83.3+128.1) Tdown=  14.0 Tdroite=  14.0 TGauche=  14.0",
        "Cumul(kWh) Plancher=-14.54(-14.52) Ech=  24.0",
    };
    EXPECT_EQ(FormatTextLines(m, lo, hi), expected);

    const CSoilState before = m.Snapshot();
    m.m_running = true;
    m.Step();
    EXPECT_FALSE(m.m_running);
    EXPECT_EQ(m.m_cycleCount, before.m_cycleCount + 1);
    EXPECT_EQ(prompts.messages.size(), 2u);
    EXPECT_TRUE(before.m_T.SameBits(m.m_T));
    EXPECT_EQ(m.m_time, before.m_time);
}

} // namespace
