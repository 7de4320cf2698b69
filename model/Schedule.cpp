// The model's schedule: its rows, their bounds, and their replacement at a cycle start.
#include "model/SoilModel.h"

#include <cmath>
#include <utility>

CRowBound RowOutOfBounds(const CScheduleRow& row) {
    if (!(std::fabs(row.hour) <= kMaxScheduleHour))
        return CRowBound::Hour;
    if (!(std::fabs(row.power) <= kMaxSchedulePower))
        return CRowBound::Power;
    if (!(row.extTemp >= kMinExteriorTemperature && row.extTemp <= kMaxExteriorTemperature))
        return CRowBound::ExteriorTemperature;
    return CRowBound::None;
}

void CSoilModel::AddScheduleRow(float hour, float power, float extTemp) {
    // Under the mutex: a test or a tool may add rows while the worker reads the schedule.
    const auto lock = LockBetweenSteps();
    m_schedTime.push_back(hour);
    m_schedPower.push_back(power);
    m_schedExtTemp.push_back(extTemp);
    m_schedIrradiance.push_back(0.0f);
    ++m_scheduleRevision;
}

void CSoilModel::ReplaceSchedule(std::vector<CScheduleRow> rows) {
    const auto lock = LockBetweenSteps();
    m_pendingSchedule = std::move(rows);
    // A cycle under way keeps the rows it runs on, unless they can no longer end it.
    if (m_time == 0.0f || !SentinelReachable())
        AdoptPendingSchedule();
}

void CSoilModel::AdoptPendingSchedule() {
    if (!m_pendingSchedule)
        return;
    m_schedTime.clear();
    m_schedPower.clear();
    m_schedExtTemp.clear();
    m_schedIrradiance.clear();
    for (const CScheduleRow& row : *m_pendingSchedule) {
        m_schedTime.push_back(row.hour);
        m_schedPower.push_back(row.power);
        m_schedExtTemp.push_back(row.extTemp);
        m_schedIrradiance.push_back(row.irradiance);
    }
    m_pendingSchedule.reset();
    ++m_scheduleRevision;
    m_schedIndex = 0;
}

std::vector<CScheduleRow> CSoilModel::ScheduleRows() const {
    std::vector<CScheduleRow> rows;
    rows.reserve(m_schedTime.size());
    for (size_t r = 0; r < m_schedTime.size(); ++r)
        rows.push_back({m_schedTime[r], m_schedPower[r], m_schedExtTemp[r], m_schedIrradiance[r]});
    return rows;
}
