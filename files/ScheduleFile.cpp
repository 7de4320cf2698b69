#include "model/SoilModel.h"

void CSoilModel::AddScheduleRow(float hour, float power, float extTemp) {
    // Under the mutex: a load may run while the worker reads the schedule.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_schedTime.push_back(hour);
    m_schedPower.push_back(power);
    m_schedExtTemp.push_back(extTemp);
}

void CSoilModel::ChooseScheduleFile() {}
bool CSoilModel::LoadSchedule() { return false; }
bool CSoilModel::LoadScheduleCommand() { return false; }
