#include "model/SoilModel.h"

#include "platform/Platform.h"
#include "platform/UserPrompts.h"

#include <utility>

namespace {
CSilentPrompts g_silentPrompts;
}

CSoilModel::CSoilModel() : m_logDirectory(DefaultLogDirectory()), m_prompts(&g_silentPrompts) {}

CSoilModel::~CSoilModel() = default;

void CSoilModel::SetPrompts(UserPrompts* prompts) { m_prompts = prompts != nullptr ? prompts : &g_silentPrompts; }

void CSoilModel::Initialize() {
    std::lock_guard<std::mutex> lock(m_mutex);
    PrepareLogFile();

    for (auto& column : m_T)
        for (float& cell : column)
            cell = 14.0f;

    m_dt = 250.0f;
    m_time = 0.0f;
    m_cycleCount = 0;
    m_lengthX = 16.0f;
    m_lengthY = 10.0f;
    m_sourceDepth = 1.0f;
    m_wallX1 = 5.0f;
    m_wallX2 = 11.0f;
    m_floorFirstColumn = 46;
    m_floorLastColumn = 103;
    m_dx = 0.10666667f;
    m_dy = 0.1f;
    m_dx2 = 0.011377778f;
    m_dy2 = 0.01f;
    m_density = 1500.0f;
    m_heatCapacity = 835.0f;
    m_conductivity = 0.33f;
    m_diffusivity = 2.6347305e-7f;
    m_stopReason = CStopReason::None;

    for (int i = 0; i < kColumns; ++i) {
        m_T[i][0] = 14.0f;
        m_T[i][kSurfaceRow] = 20.0f;
    }
    // Second pass: also puts the two top corners back to 14.
    for (int k = 0; k < kRows; ++k) {
        m_T[0][k] = 14.0f;
        m_T[kColumns - 1][k] = 14.0f;
    }

    // After a cycle end the values in force may be the sentinel row's 999 W and 999 °C, which
    // mark the end of a cycle and are no power or temperature: the new field starts from the
    // constructor's values instead.
    if (IsSentinelRow(m_power, m_extTemp)) {
        m_power = 0.0f;
        m_extTemp = 10.0f;
    }
    ApplyExteriorTemperature();
    // A new field is a cycle start: rows loaded during the last run take over, and the header
    // lists them.
    AdoptPendingSchedule();
    WriteLogHeader();
}

void CSoilModel::PrepareLogFile() {
    m_log.Prepare(m_logFile, m_logDirectory, LocalDateText(), {m_schedulePath});
    m_logPath = m_log.Path();
}

void CSoilModel::WriteLogHeader() { m_log.WriteHeader(*this, m_schedTime, m_schedPower, m_schedExtTemp); }

void CSoilModel::WriteHourlyRecord() { m_log.WriteHourlyRecord(*this); }

void CSoilModel::AppendLogLine(std::string line) { m_log.AppendLine(std::move(line)); }

std::unique_lock<std::mutex> CSoilModel::LockBetweenSteps() const {
    ++m_lockWaiters;
    std::unique_lock<std::mutex> lock(m_mutex);
    --m_lockWaiters;
    return lock;
}

CSoilState CSoilModel::Snapshot() const {
    const auto lock = LockBetweenSteps();
    return static_cast<const CSoilState&>(*this);
}

bool CSoilModel::HasReachableSentinel() const {
    const auto lock = LockBetweenSteps();
    return SentinelReachable();
}

bool CSoilModel::SentinelReachable() const {
    for (size_t n = m_schedIndex < 0 ? 0 : size_t(m_schedIndex); n < m_schedPower.size(); ++n)
        if (IsSentinelRow(m_schedPower[n], m_schedExtTemp[n]))
            return true;
    return false;
}

int CSoilState::ColumnOf(float x) const { return int(double(x) / m_lengthX * 150.0); }

int CSoilState::RowOfDepth(float depth) const { return 100 - int(double(depth) / m_lengthY * 100.0); }
