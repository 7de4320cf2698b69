#pragma once
// Helpers for the view's tests: scripted prompts, a view that counts its repaints and exposes
// its timer, and waits that process events with a deadline instead of hanging.

#include "platform/UserPrompts.h"
#include "ui/TepidorView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPrinter>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << text.toStdString();
}

// Answers file choices from a script and records every message. Notices from the worker can
// be held until the test releases them, as a person who has not clicked OK yet.
class CScriptedPrompts : public UserPrompts {
  public:
    bool ChooseFileToOpen(const COpenQuestion&, std::string& path) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_files.empty())
            return false;
        path = m_files.front();
        m_files.erase(m_files.begin());
        return true;
    }
    PromptAnswer ShowMessage(const std::string& text, PromptButtons buttons) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_messages.push_back(text);
        if (m_hold)
            m_released.wait(lock, [this] { return !m_hold; });
        if (buttons == PromptButtons::OkCancel)
            return std::exchange(m_nextAnswer, PromptAnswer::Ok);
        return PromptAnswer::Ok;
    }
    bool ChooseFileToSave(const CSaveQuestion& question, std::string& path, int& type) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_saveQuestions.push_back(question);
        if (m_saves.empty())
            return false;
        path = m_saves.front().first;
        type = m_saves.front().second;
        m_saves.erase(m_saves.begin());
        return !path.empty();
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}

    // The next save question is answered with path and the kind of file at index type; an
    // empty path is a cancelled dialog.
    void QueueSave(const std::string& path, int type = 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_saves.emplace_back(path, type);
    }
    std::vector<CSaveQuestion> SaveQuestions() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_saveQuestions;
    }
    // The next message with OK and Cancel is answered with answer (then OK again).
    void AnswerNextQuestion(PromptAnswer answer) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nextAnswer = answer;
    }

    void QueueFile(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.push_back(path);
    }
    void Hold() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = true;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hold = false;
        }
        m_released.notify_all();
    }
    std::vector<std::string> Messages() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    int Count(const std::string& text) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(std::count(m_messages.begin(), m_messages.end(), text));
    }

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<std::string> m_files;
    std::vector<std::string> m_messages;
    std::vector<std::pair<std::string, int>> m_saves;
    std::vector<CSaveQuestion> m_saveQuestions;
    PromptAnswer m_nextAnswer = PromptAnswer::Ok;
    bool m_hold = false;
};

// Lets a held notice go when a test ends early, before the view waits for its worker.
struct CReleaseOnExit {
    CScriptedPrompts& prompts;
    ~CReleaseOnExit() { prompts.Release(); }
};

class CTestView : public CTepidorView {
  public:
    using CTepidorView::CTepidorView;

    int m_paints = 0;
    int m_prints = 0;
    std::vector<QString> m_status;
    std::vector<QString> m_logs; // each log announced
    int m_stateChanges = 0;

    void Observe() {
        connect(this, &CTepidorView::StatusMessage, this,
                [this](const QString& text) { m_status.push_back(text); });
        connect(this, &CTepidorView::CommandStateChanged, this, [this] { ++m_stateChanges; });
        connect(this, &CTepidorView::LogChanged, this, [this](const QString& path) { m_logs.push_back(path); });
    }
    bool TimerActive() const { return m_timer.isActive(); }
    int TimerId() const { return m_timer.timerId(); }
    void SetRepaintPeriod(int ms) { m_repaintPeriodMs = ms; }
    bool WorkerAlive() const { return m_worker.joinable(); }
    // The time of the state drawn last on screen; -1 before any.
    float DrawnTime() const { return m_drawn ? m_drawn->m_time : -1.0f; }
    int ClientWidth() const { return m_clientWidth; }
    int ClientHeight() const { return m_clientHeight; }
    const std::array<int, 1000>& Red() const { return m_red; }
    const std::array<int, 1000>& Green() const { return m_green; }
    const std::array<int, 1000>& Blue() const { return m_blue; }
    using CTepidorView::PrintOn;

  protected:
    void paintEvent(QPaintEvent* event) override {
        ++m_paints;
        CTepidorView::paintEvent(event);
    }
    void PrintOn(QPrinter& printer) override {
        ++m_prints;
        CTepidorView::PrintOn(printer);
    }
};

// Processes events until done() or the deadline; returns done().
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline void ProcessEventsFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A schedule of rows (hour, power, extTemp) in a temporary folder, and the model's log there too.
class CViewTest : public ::testing::Test {
  protected:
    QTemporaryDir m_dir;

    std::string PathOf(const char* name) const {
        return (m_dir.path() + QLatin1Char('/') + name).toStdString();
    }

    std::string WriteFile(const char* name, const std::string& text) const {
        const std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Points the log at the temporary folder, appends rows and initialises the model.
    void Prepare(CTepidorView& view, const std::vector<std::array<float, 3>>& rows) const {
        view.Log().SetFile(PathOf("run.log"));
        for (const auto& row : rows)
            view.Model().AddScheduleRow(row[0], row[1], row[2]);
        view.Model().Initialize();
    }

    // A cycle of a few steps over a ground warmer than the room: the floor heat settles within
    // a few hundred steps, so the run converges in a fraction of a second.
    void PrepareQuickConvergence(CTepidorView& view) const {
        Prepare(view, {{0.0f, 0.0f, 10.0f}, {0.1f, 999.0f, 999.0f}});
        view.Model().SetField(std::vector<float>(view.Model().State().m_T.Cells().size(), 30.0f));
    }

    // A winter day: far from converging within a test.
    void PrepareLongRun(CTepidorView& view) const {
        Prepare(
            view,
            {{0.0f, 2000.0f, -5.0f}, {6.0f, 0.0f, -2.5f}, {18.0f, 2000.0f, -5.0f}, {24.0f, 999.0f, 999.0f}});
    }
};
