#pragma once
// A model with a run log of its own attached, for the programs and tests that hold the two
// together. The log is a member, so that it is gone only after the model's last step.

#include "files/RunLog.h"
#include "model/SoilModel.h"

class CLoggedModel : public CSoilModel {
  public:
    CLoggedModel() { SetRunReport(&m_runLog); }
    ~CLoggedModel() override { SetRunReport(nullptr); }

    CRunLog& Log() { return m_runLog; }
    const CRunLog& Log() const { return m_runLog; }

  private:
    CRunLog m_runLog;
};
