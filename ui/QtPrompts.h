#pragma once
// The window's answers to the model's questions: Qt file dialog, message boxes with French
// texts, the wait cursor. A message asked from the worker thread (the convergence notice) is
// posted to the interface thread and the worker waits for its dismissal on a future, so that
// the interface thread never blocks on the worker while the notice is up.

#include "platform/UserPrompts.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QApplication;
class QMessageBox;
class QSettings;
class QWidget;

class CQtPrompts;

// Receives the worker's posts on the interface thread. The post carries no data of ours: the
// notices travel through CQtPrompts's own mutex, where a race checker can see the hand-over.
class CPromptsPoster : public QObject {
    Q_OBJECT
  public:
    explicit CPromptsPoster(CQtPrompts& owner) : m_owner(owner) {}
    Q_INVOKABLE void PresentPending();

  private:
    CQtPrompts& m_owner;
};

class CQtPrompts final : public UserPrompts {
  public:
    CQtPrompts();
    // Answers every notice still waiting, so that no worker is left blocked.
    ~CQtPrompts() override;
    CQtPrompts(const CQtPrompts&) = delete;
    CQtPrompts& operator=(const CQtPrompts&) = delete;

    bool ChooseFileToOpen(const COpenQuestion& question, std::string& path) override;
    PromptAnswer ShowMessage(const std::string& text, PromptButtons buttons) override;
    bool ChooseFileToSave(const CSaveQuestion& question, std::string& path, int& type) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;

    // The next file choice returns path without showing the dialog (tepidor --schedule FILE).
    void PresetNextFile(const std::string& path);
    // The window that dialogs are centred on; none gives the active window.
    void SetParentWidget(QWidget* parent);
    // Keeps each kind's last folder in settings (the profile), so that the next session's
    // dialogs open there too; without it they are remembered for this session only. settings
    // must outlive every dialog asked afterwards.
    void SetFolderMemory(QSettings* settings);
    // Interface thread: closes the worker's notices that are up and answers them, and those
    // not yet shown, with OK. Used when the window goes away under a notice.
    void DismissWorkerMessages();
    // While suppressed, worker notices are answered with OK at once and never shown; turning
    // it on dismisses those that are up. For a window that is waiting for its worker to end.
    void SuppressWorkerMessages(bool suppressed);
    bool WorkerMessagesSuppressed() const;
    // Number of worker notices posted and not yet answered.
    int PendingWorkerMessages() const;

  private:
    friend class CPromptsPoster;
    struct CPendingNotice {
        std::string text;
        PromptButtons buttons = PromptButtons::Ok;
        std::promise<PromptAnswer> promise;
        bool shown = false;    // interface thread only
        bool answered = false; // interface thread only
        QPointer<QMessageBox> box;
    };

    PromptAnswer ShowModal(const std::string& text, PromptButtons buttons);
    void PresentPending();
    void Present(const std::shared_ptr<CPendingNotice>& notice);
    void Answer(const std::shared_ptr<CPendingNotice>& notice, PromptAnswer answer);
    QWidget* DialogParent() const;
    // The folder a dialog of this kind opens in; empty when none is known or it is gone.
    QString LastFolder(CFileKind kind) const;
    void RememberFolder(CFileKind kind, const QString& chosenFile);

    std::unique_ptr<CPromptsPoster> m_context; // lives on the interface thread
    QPointer<QWidget> m_parent;
    std::optional<std::string> m_presetFile;
    QSettings* m_folderSettings = nullptr;
    std::map<CFileKind, QString> m_folders;
    int m_waitCursorDepth = 0;

    mutable std::mutex m_mutex; // guards the three below, shared with the worker
    std::vector<std::shared_ptr<CPendingNotice>> m_pending;
    bool m_closed = false;
    bool m_suppressed = false;
};

// Installs Qt's own French texts ("Annuler", "Oui"...) into app and makes French the default
// locale. Returns false when the translation file cannot be found; the English texts then stay.
bool InstallFrenchTranslations(QApplication& app);
