// The view's study commands: a study's start-up, and the parameters dialog of "Calculs ... >
// Hypocauste".
#include "files/ScheduleReader.h"
#include "platform/UserPrompts.h"
#include "ui/ParametersDlg.h"
#include "ui/TepidorView.h"

#include <QPointer>

#include <utility>

namespace {

// Answers the start-up's schedule question with the study's schedule, once; everything else
// goes to the person.
class CStudySchedulePrompts final : public UserPrompts {
  public:
    CStudySchedulePrompts(UserPrompts& person, std::string schedulePath)
        : m_person(person), m_schedulePath(std::move(schedulePath)) {}

    bool ChooseFileToOpen(const COpenQuestion& question, std::string& path) override {
        if (m_schedulePath.empty())
            return m_chose = m_person.ChooseFileToOpen(question, path);
        path = std::exchange(m_schedulePath, {});
        return m_chose = true;
    }
    // Whether the question was answered with a file, rather than cancelled.
    bool Chose() const { return m_chose; }
    PromptAnswer ShowMessage(const std::string& text, PromptButtons buttons) override {
        return m_person.ShowMessage(text, buttons);
    }
    void BeginWaitCursor() override { m_person.BeginWaitCursor(); }
    void EndWaitCursor() override { m_person.EndWaitCursor(); }

  private:
    UserPrompts& m_person;
    std::string m_schedulePath;
    bool m_chose = false;
};

} // namespace

void CTepidorView::StartStudy(const CStudy& study) {
    if (m_waitDepth > 0)
        return;
    if (!StopAndWaitForWorker())
        return;
    // A new document is a new study: nothing of the previous run's bookkeeping carries over.
    m_model.ResetStudy();
    OnUpdate();
    m_model.SetParameters(study.parameters);
    {
        // No worker runs now: the model's prompts can be swapped for the load.
        CStudySchedulePrompts prompts(m_prompts, study.schedulePath);
        m_model.SetPrompts(&prompts);
        LoadScheduleCommand(m_model); // the start-up's load: the study is as it opened
        m_model.SetPrompts(&m_prompts);
        m_scheduleChosen = prompts.Chose();
    }
    // Without a schedule no run starts: a log would hold a header alone, and emptying the day's
    // log for it would lose the last run's records. The log waits for a schedule to be loaded.
    if (!HasScheduleRows())
        m_model.SetRunReport(nullptr);
    InitializeModel();
    m_model.SetRunReport(&m_log);
    StartRun();
}

CStudy CTepidorView::CurrentStudy() const {
    return {m_model.Parameters(), m_model.SchedulePath(), {}};
}

bool CTepidorView::ConfirmStoppingForParameters() {
    // Two short lines, and a no-break space that keeps the "?" with its word.
    return !m_model.IsRunning() ||
           m_prompts.ShowMessage("Un calcul est en cours.\nL'arrêter et recommencer avec ces paramètres\u00a0?",
                                 PromptButtons::OkCancel) == PromptAnswer::Ok;
}

bool CTepidorView::ApplyParameters(const CSoilParameters& parameters) {
    if (m_waitDepth > 0)
        return false;
    return ConfirmStoppingForParameters() && RestartWithParameters(parameters);
}

bool CTepidorView::RestartWithParameters(const CSoilParameters& parameters) {
    if (m_waitDepth > 0)
        return false;
    if (!StopAndWaitForWorker())
        return false;
    // Other parameters make another study: it starts as the first one did.
    m_model.ResetStudy();
    m_model.SetParameters(parameters);
    InitializeModel();
    StartRun();
    return true;
}

void CTepidorView::OnCalcHypocaust() {
    if (m_waitDepth > 0)
        return;
    CSoilParameters parameters = m_model.Parameters();
    if (m_editParameters) {
        if (!m_editParameters(parameters) || !ApplyParameters(parameters))
            return;
    } else {
        // On the heap: the window, and the dialog with it, may go away while the dialog is up.
        QPointer<CParametersDlg> dialog = new CParametersDlg(parameters, this);
        // Asked on OK, so that a person who keeps the run keeps the dialog and its values too.
        dialog->SetConfirmation([this] { return ConfirmStoppingForParameters(); });
        const bool accepted = dialog->exec() == QDialog::Accepted;
        if (!dialog)
            return;
        parameters = dialog->Parameters();
        delete dialog;
        if (!accepted || !RestartWithParameters(parameters))
            return;
    }
    emit StudyChanged();
}
