#pragma once
// Helpers for the shell's tests: prompts that answer file choices from a script and record
// every question and message, and an application started on them with its profile in a
// temporary file.

#include "platform/UserPrompts.h"
#include "ui/MainFrame.h"
#include "ui/TepidorApp.h"
#include "ui/TepidorView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CShellPrompts : public UserPrompts {
  public:
    struct CQuestion {
        COpenQuestion question;
        bool windowVisible; // was the main window showing when the question came
    };

    bool ChooseFileToOpen(const COpenQuestion& question, std::string& path) override {
        if (m_onQuestion)
            m_onQuestion(question);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_questions.push_back({question, MainWindowShowing()});
        if (m_answers.empty() || m_answers.front().empty()) {
            if (!m_answers.empty())
                m_answers.pop_front();
            return false;
        }
        path = m_answers.front();
        m_answers.pop_front();
        return true;
    }
    // May come from the worker (the convergence notice).
    PromptAnswer ShowMessage(const std::string& text, PromptButtons) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(text);
        return PromptAnswer::Ok;
    }
    bool ChooseFileToSave(const CSaveQuestion& question, std::string& path, int& type) override {
        type = 0;
        return m_onSave && m_onSave(question, path);
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}

    // Answers the save questions: true with a path, false for a cancelled dialog.
    void OnSave(std::function<bool(const CSaveQuestion&, std::string& path)> hook) {
        m_onSave = std::move(hook);
    }
    // Called on the interface thread as each file question comes, before it is answered (what
    // the window shows behind the dialog).
    void OnQuestion(std::function<void(const COpenQuestion&)> hook) { m_onQuestion = std::move(hook); }
    // The next file choices return these paths in turn; an empty one is a cancelled dialog.
    void Answer(const std::vector<std::string>& paths) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.insert(m_answers.end(), paths.begin(), paths.end());
    }
    std::vector<CQuestion> Questions() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_questions;
    }
    std::vector<std::string> Messages() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    // Asked only on the interface thread.
    static bool MainWindowShowing() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<CMainFrame*>(widget) && widget->isVisible())
                return true;
        return false;
    }

  private:
    std::function<void(const COpenQuestion&)> m_onQuestion;
    std::function<bool(const CSaveQuestion&, std::string&)> m_onSave;
    mutable std::mutex m_mutex;
    std::deque<std::string> m_answers;
    std::vector<CQuestion> m_questions;
    std::vector<std::string> m_messages;
};

// The view's schedule question, as opposed to the document's open question.
inline bool IsScheduleQuestion(const CShellPrompts::CQuestion& question) {
    return question.question.kind == CFileKind::Schedule;
}

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_settingsFile = Path("profile.ini");
    }
    void TearDown() override {
        if (m_app && m_app->MainFrame())
            m_app->MainFrame()->close();
        m_app.reset();
    }

    // Starts the application; the view's schedule question is answered with `schedule`
    // (empty: cancelled).
    bool Start(const CCommandLineInfo& commandLine = {}, const std::string& schedule = {}) {
        m_app = std::make_unique<CTepidorApp>(m_prompts, m_settingsFile);
        m_prompts.OnSave([this](const CSaveQuestion& question, std::string& path) {
            m_saveQuestions.push_back(question);
            m_suggestedNames.push_back(QString::fromStdString(question.suggested));
            if (m_saveNames.empty())
                return false;
            path = m_saveNames.front().toStdString();
            m_saveNames.pop_front();
            return !path.empty();
        });
        m_app->SetSaveChangesQuestion([this](const QString& title) {
            m_saveChangesAsked.push_back(title);
            return m_saveChangesAnswer;
        });
        m_prompts.Answer({schedule});
        return m_app->InitInstance(commandLine);
    }
    CMainFrame& Frame() { return *m_app->MainFrame(); }

    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QString WriteFile(const QString& name, const QByteArray& contents) const {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        return file.fileName();
    }
    // A schedule whose one cycle lasts long enough that a run is still going when looked at.
    QString LongSchedule() const { return WriteFile("long.txt", "0,1500,-3\n100000,999,999\n"); }


    QTemporaryDir m_dir;
    QString m_settingsFile;
    CShellPrompts m_prompts;
    std::unique_ptr<CTepidorApp> m_app;
    std::deque<QString> m_saveNames;
    std::vector<QString> m_suggestedNames;
    std::vector<CSaveQuestion> m_saveQuestions;
    // The question before a modified document goes: each title asked about, and the answer.
    std::vector<QString> m_saveChangesAsked;
    CTepidorApp::CSaveChanges m_saveChangesAnswer = CTepidorApp::CSaveChanges::Discard;
};

// The caption as the window shows it: Qt puts the modified mark where "[*]" stands.
inline QString Caption(const QWidget& window) {
    return QString(window.windowTitle()).replace(QStringLiteral("[*]"),
                                                 window.isWindowModified() ? QStringLiteral("*") : QString());
}
