#pragma once
#include "model/SoilModel.h"

#include <memory>

// A model initialised to its defaults with the log switched off (an unwritable location).
inline std::unique_ptr<CSoilModel> MakeInitializedModel() {
    auto model = std::make_unique<CSoilModel>();
    model->m_logFile = "/nonexistent-directory/tepidor-test.log";
    model->Initialize();
    return model;
}

inline void FillField(CSoilState& s, float value) {
    for (auto& column : s.m_T)
        for (float& cell : column)
            cell = value;
}
