#pragma once
#include "model/SoilModel.h"
#include "platform/UserPrompts.h"

#include <memory>
#include <string>
#include <vector>

// Records every message; answers with `answer`.
class CRecordingPrompts : public UserPrompts {
public:
    bool ChooseFileToOpen(const COpenQuestion&, std::string&) override { return false; }
    PromptAnswer ShowMessage(const std::string& text, PromptButtons) override {
        messages.push_back(text);
        return PromptAnswer::Ok;
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    std::vector<std::string> messages;
};

// A model initialised to these parameters (the defaults unless given), with no log attached.
// Parameters that fail the checks leave the defaults in force.
inline std::unique_ptr<CSoilModel> MakeInitializedModel(const CSoilParameters& parameters = {}) {
    auto model = std::make_unique<CSoilModel>();
    model->SetParameters(parameters);
    model->Initialize();
    return model;
}

// The state of such a model, whose cells a test may set: the diagnostics are the state's own.
inline std::unique_ptr<CSoilState> MakeInitializedState(const CSoilParameters& parameters = {}) {
    return std::make_unique<CSoilState>(MakeInitializedModel(parameters)->State());
}

// Every cell of m's field to value.
inline void FillField(CSoilModel& m, float value) {
    const std::vector<float> cells(m.State().m_T.Cells().size(), value);
    m.SetField(cells);
}

// The coefficients of the interior update in force in s.
inline CKernelCoefficients CoefficientsOf(const CSoilState& s) { return {s.m_dx2, s.m_dy2, s.m_dt, s.m_diffusivity}; }

inline void FillField(CSoilState& s, float value) {
    for (float& cell : s.m_T.Cells())
        cell = value;
}

struct ScheduleRow {
    float hour, power, extTemp;
};

inline void AddRows(CSoilModel& m, const std::vector<ScheduleRow>& rows) {
    for (const auto& r : rows)
        m.AddScheduleRow(r.hour, r.power, r.extTemp);
}

// The example schedule: 2000 W from hour 0, nothing from hour 6, 2000 W again from hour 18.
inline const std::vector<ScheduleRow> kWinterWeek = {
    {0.0f, 2000.0f, -5.0f}, {6.0f, 0.0f, -2.5f}, {18.0f, 2000.0f, -5.0f}, {24.0f, 999.0f, 999.0f}};
