#pragma once
// The example schedule, examples/hiver-semaine.txt: 2 kW at night, none by day, -5 °C then
// -2.5 °C outside.
#include "model/SoilModel.h"

inline void AddExampleSchedule(CSoilModel& model) {
    model.AddScheduleRow(0.0f, 2000.0f, -5.0f);
    model.AddScheduleRow(6.0f, 0.0f, -2.5f);
    model.AddScheduleRow(18.0f, 2000.0f, -5.0f);
    model.AddScheduleRow(24.0f, 999.0f, 999.0f);
}
