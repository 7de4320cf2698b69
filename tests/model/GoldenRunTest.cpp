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

#include <lzma.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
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

constexpr const char* kLogDigest = "96dd2e102daae43e4991fea773cf764e121fe47a27fd4a8bce9cd8b291e75aa9";
constexpr const char* kFieldDigest = "975a09de7bc029d770d47025b83ae7716ba65792bbf6bf0354c3e4d5228f9b3e";

// The run's recorded log and field (raw floats, cell [i][k] at i * rows + k), xz-compressed.
std::optional<std::string> ReadReference(const char* name) {
    const std::optional<std::string> packed = ReadBytes(std::string(TEPIDOR_GOLDEN_DIR "/") + name);
    if (!packed)
        return std::nullopt;
    std::string text(4 << 20, '\0');
    uint64_t memory = 256 << 20;
    size_t in = 0, out = 0;
    if (lzma_stream_buffer_decode(&memory, 0, nullptr, reinterpret_cast<const uint8_t*>(packed->data()), &in,
                                  packed->size(), reinterpret_cast<uint8_t*>(text.data()), &out,
                                  text.size()) != LZMA_OK)
        return std::nullopt;
    text.resize(out);
    return text;
}

std::string LineAt(const std::string& text, size_t from) {
    const size_t end = text.find("\r\n", from);
    return from >= text.size() ? "<end of file>" : text.substr(from, end == std::string::npos ? end : end - from);
}

// "line 731: expected «…», got «…»": the first line where the log leaves the reference.
std::string FirstDifferingLine(const std::string& expected, const std::string& actual) {
    size_t at = 0, line = 1;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        if (expected[at++] == '\n')
            ++line;
    const size_t start = expected.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
    return "line " + std::to_string(line) + ": expected \"" + LineAt(expected, from) + "\", got \"" +
           LineAt(actual, from) + "\"";
}

// "cell [i][k]: expected …, got …": the first cell whose bits differ.
std::string FirstDifferingCell(const std::string& expected, const CSoilModel& m) {
    const size_t cells = m.State().m_T.Cells().size();
    if (expected.size() != cells * sizeof(float))
        return "the reference holds " + std::to_string(expected.size() / sizeof(float)) + " cells, the field " +
               std::to_string(cells);
    for (size_t n = 0; n < cells; ++n) {
        float want, got;
        std::memcpy(&want, expected.data() + n * sizeof(float), sizeof want);
        std::memcpy(&got, reinterpret_cast<const char*>(m.State().m_T.Data()) + n * sizeof(float), sizeof got);
        if (std::memcmp(&want, &got, sizeof want) != 0) {
            char text[160];
            std::snprintf(text, sizeof text, "cell [%zu][%zu]: expected %.9g, got %.9g", n / m.State().m_T.Rows(),
                          n % m.State().m_T.Rows(), want, got);
            return text;
        }
    }
    return "no cell differs";
}

// The stored references are the recorded run: a stale file would name false differences.
TEST(GoldenRun, ReferencesHoldTheRecordedDigests) {
    const std::optional<std::string> log = ReadReference("hiver-semaine.log.xz");
    const std::optional<std::string> field = ReadReference("hiver-semaine.field.f32.xz");
    ASSERT_TRUE(log && field);
    EXPECT_EQ(Sha256(log->data(), log->size()), kLogDigest);
    EXPECT_EQ(Sha256(field->data(), field->size()), kFieldDigest);
    EXPECT_EQ(FirstDifferingLine("a\r\nbc\r\nd\r\n", "a\r\nbx\r\nd\r\n"), "line 2: expected \"bc\", got \"bx\"");
    EXPECT_EQ(FirstDifferingLine("a\r\nb\r\n", "a\r\n"), "line 2: expected \"b\", got \"<end of file>\"");
}

// Then, started again: the end row's time has passed, so the first step ends the cycle again and
// converges at once, the field as it was.
TEST(GoldenRun, ExampleScheduleConvergesThenAtOnceAgain) {
    CTempDir dir;
    CRecordingPrompts prompts;
    CLoggedModel m;
    m.SetPrompts(&prompts);
    m.Log().SetFile(dir.Path("run.log"));
    m.SetSchedulePath(TEPIDOR_EXAMPLES_DIR "/hiver-semaine.txt");
    ASSERT_TRUE(LoadSchedule(m));
    m.Initialize();
    m.Start();
    long steps = 0;
    while (m.IsRunning() && steps < 100000) {
        m.Step();
        ++steps;
    }

    EXPECT_EQ(m.State().m_stopReason, CStopReason::Converged);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Convergé"});
    EXPECT_EQ(m.State().m_cycleCount, 172);
    EXPECT_EQ(steps, 59513);
    EXPECT_EQ(m.State().m_floorHeat, -52336296.0f);
    EXPECT_EQ(m.State().m_prevCycleFloorHeat, -52284248.0f);

    const std::string log = ReadBytes(m.Log().Path()).value_or("");
    if (Sha256(log.data(), log.size()) != kLogDigest)
        ADD_FAILURE() << "the log's digest differs, first at "
                      << FirstDifferingLine(ReadReference("hiver-semaine.log.xz").value_or(""), log);
    if (Sha256(m.State().m_T.Data(), sizeof(float) * m.State().m_T.Cells().size()) != kFieldDigest)
        ADD_FAILURE() << "the field's digest differs, first at "
                      << FirstDifferingCell(ReadReference("hiver-semaine.field.f32.xz").value_or(""), m);

    float lo, hi;
    m.FieldRange(&lo, &hi);
    const std::array<std::string, 4> expected = {
        "  24.0(172)   -5.0  602.5",
        "Fup=-762.3(-605.7) Fdown=  -1.3 Fdroite=   9.7 FGauche=   9.6 Sum=-744.33",
        "T=113.1(-83.3+128.1) Tdown=  14.0 Tdroite=  14.0 TGauche=  14.0",
        "Cumul(kWh) Plancher=-14.54(-14.52) Ech=  24.0",
    };
    EXPECT_EQ(FormatTextLines(m.State(), lo, hi), expected);

    const CSoilState before = m.Snapshot();
    m.Start();
    m.Step();
    EXPECT_FALSE(m.IsRunning());
    EXPECT_EQ(m.State().m_cycleCount, before.m_cycleCount + 1);
    EXPECT_EQ(prompts.messages.size(), 2u);
    EXPECT_TRUE(before.m_T.SameBits(m.State().m_T));
    EXPECT_EQ(m.State().m_time, before.m_time);
}

} // namespace
