// The model's schedule operations: the choice of the file, the load through CScheduleReader,
// and the load command shared by the window and the batch tool.
#include "files/ScheduleReader.h"
#include "model/SoilModel.h"
#include "platform/UserPrompts.h"

#include <string>
#include <utility>

namespace {
// Shows the wait cursor for as long as it lives.
class CWaitCursor {
  public:
    explicit CWaitCursor(UserPrompts& prompts) : m_prompts(prompts) { m_prompts.BeginWaitCursor(); }
    ~CWaitCursor() { m_prompts.EndWaitCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

  private:
    UserPrompts& m_prompts;
};
} // namespace

void CSoilModel::AddScheduleRow(float hour, float power, float extTemp) {
    // Under the mutex: a test or a tool may add rows while the worker reads the schedule.
    const auto lock = LockBetweenSteps();
    m_schedTime.push_back(hour);
    m_schedPower.push_back(power);
    m_schedExtTemp.push_back(extTemp);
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
    for (const CScheduleRow& row : *m_pendingSchedule) {
        m_schedTime.push_back(row.hour);
        m_schedPower.push_back(row.power);
        m_schedExtTemp.push_back(row.extTemp);
    }
    m_pendingSchedule.reset();
    m_schedIndex = 0;
}

void CSoilModel::ChooseScheduleFile() {
    std::string path;
    if (Prompts().ChooseFileToOpen("Fichier de données hypocauste (*.txt)", "*.txt", path))
        m_schedulePath = path;
}

bool CSoilModel::LoadSchedule() {
    m_scheduleFaultDetail.clear();
    if (m_schedulePath.empty())
        return false;
    CScheduleReader reader;
    if (!reader.Open(m_schedulePath)) {
        Prompts().ShowMessage("Impossible d'ouvrir le fichier de données" + m_schedulePath,
                              PromptButtons::OkCancel);
        return false;
    }
    {
        CWaitCursor wait(Prompts());
        if (!reader.ReadRows()) {
            m_scheduleFaultDetail = reader.FaultDetail();
            return false; // the rows in use stay as they were
        }
    }
    ReplaceSchedule(reader.TakeRows());
    return true;
}

bool CSoilModel::LoadScheduleCommand() {
    ChooseScheduleFile();
    const bool loaded = LoadSchedule();
    if (!loaded)
        Prompts().ShowMessage("Erreur dans la structure des données" + m_scheduleFaultDetail, PromptButtons::Ok);
    return loaded;
}
