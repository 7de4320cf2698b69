// A thousand commands in a seeded random order against the whole application: run and stop,
// restart, New, Open and the recent file during runs, schedule loads good and bad, timer ticks,
// re-initialisation, and a convergence notice that the person answers a little late. Then the
// window closes under a notice. Checked: nothing hangs (a watchdog aborts with the seed instead),
// every log the runs wrote is whole, and no race or leak (run under the sanitizers).
//
// TEPIDOR_STRESS_SEED=n replays one order.
#include "platform/UserPrompts.h"
#include "ui/MainFrame.h"
#include "ui/Resources.h"
#include "ui/TepidorApp.h"
#include "ui/TepidorView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kStructure = "Erreur dans la structure des données";

// File choices come from a script (an empty answer is a cancelled dialog). Messages of the
// interface thread are recorded and answered at once; a notice from the worker stays up until
// the person, played by the test, dismisses it.
class CStressPrompts : public UserPrompts {
  public:
    bool ChooseFileToOpen(const COpenQuestion&, std::string& path) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_answers.empty())
            return false;
        path = m_answers.front();
        m_answers.pop_front();
        return !path.empty();
    }
    PromptAnswer ShowMessage(const std::string& text, PromptButtons) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_messages.push_back(text);
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            return PromptAnswer::Ok;
        ++m_noticesShown;
        ++m_up;
        const long ticket = m_noticesShown;
        m_dismissed.wait(lock, [&] { return m_dismissedUpTo >= ticket; });
        --m_up;
        return PromptAnswer::Ok;
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}

    void Answer(std::initializer_list<std::string> paths) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.insert(m_answers.end(), paths.begin(), paths.end());
    }
    // The person clicks OK on every notice that is up.
    void DismissAll() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_dismissedUpTo = m_noticesShown;
        }
        m_dismissed.notify_all();
    }
    int NoticesUp() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_up;
    }
    long NoticesShown() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_noticesShown;
    }
    std::vector<std::string> Messages() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    void DropAnswers() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.clear();
    }

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_dismissed;
    std::deque<std::string> m_answers;
    std::vector<std::string> m_messages;
    long m_noticesShown = 0;
    long m_dismissedUpTo = 0;
    int m_up = 0;
};

// Aborts the process, saying where it stood, when the test makes no progress for `limit`: a
// deadlock then fails the test instead of hanging it. Each command is progress, so a slow
// machine that keeps moving is never cut short.
class CWatchdog {
  public:
    CWatchdog(std::chrono::seconds limit, unsigned seed) : m_seed(seed) {
        m_thread = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_done) {
                const auto seen = m_progress;
                if (m_finished.wait_for(lock, limit, [&] { return m_done || m_progress != seen; }))
                    continue;
                std::fprintf(stderr, "stress: no progress for %lld s; seed %u, command %d (%s)\n",
                             static_cast<long long>(limit.count()), m_seed, m_command.load(), m_kind.load());
                std::abort();
            }
        });
    }
    ~CWatchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_finished.notify_all();
        m_thread.join();
    }
    void At(int command, const char* kind) {
        m_command = command;
        m_kind = kind;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_progress;
        }
        m_finished.notify_all();
    }

  private:
    unsigned m_seed;
    std::atomic<int> m_command{-1};
    std::atomic<const char*> m_kind{"start"};
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    long m_progress = 0;
    std::thread m_thread;
};

enum class CCommand { RunStop, Restart, Load, Timer, Events, New, Open, Recent, Reinit, Converge, Count };
const char* const kCommandNames[] = {"run/stop", "restart", "load",   "timer",  "events",
                                     "new",      "open",    "recent", "reinit", "converge"};
// Weights of the draw. Re-initialisations are rarer than the rest, so that the runs between
// them often get as far as convergence.
const int kWeights[] = {26, 10, 14, 14, 14, 5, 4, 2, 4, 7};

// The records of one cycle of the two-hour schedule, the first steps that end at or after
// hours 1 and 2 (3 750 s and 7 250 s).
const char* const kCycleRecords[] = {"1.041667", "2.013889"};

// Checks a log written by one initialisation and the runs after it: the header lines in their
// order, then whole records, every line ending in CR LF, the hour column going through the
// cycle's records in order and starting again only after the cycle's last. A read during a run
// may end inside the record being written; `complete` says whether that is allowed. Returns the
// number of records.
int CheckLog(const QByteArray& bytes, bool complete, const std::string& where) {
    SCOPED_TRACE(where);
    std::vector<std::string> lines;
    qsizetype start = 0;
    for (qsizetype at = bytes.indexOf("\r\n"); at >= 0; at = bytes.indexOf("\r\n", start)) {
        lines.emplace_back(bytes.constData() + start, size_t(at - start));
        start = at + 2;
    }
    if (complete) {
        EXPECT_EQ(start, bytes.size()) << "a last line without CR LF";
    }
    const char* const prefixes[] = {"Dimension domaine : x ",
                                    "Profondeur hypocauste ",
                                    "Position isolants verticaux ",
                                    "Masse volumique (kg/m3) ",
                                    "Capacit\xE9 thermique massique (J/kg/\xB0) ",
                                    "Conductivit\xE9 thermique (W/m/\xB0) ",
                                    "Coefficient de diffusivit\xE9 thermique (m\xB2/s) ",
                                    "Pas de temps (s) ",
                                    "Pas d'espace x "};
    size_t n = 0;
    for (const char* prefix : prefixes) {
        if (n >= lines.size()) {
            ADD_FAILURE() << "header cut short after line " << n;
            return 0;
        }
        EXPECT_EQ(lines[n].rfind(prefix, 0), 0u) << "line " << n + 1 << ": " << lines[n];
        ++n;
    }
    bool restartLine = false;
    while (n < lines.size() && lines[n].rfind("A partir de ", 0) == 0) {
        EXPECT_FALSE(restartLine) << "a schedule line after the restart line";
        restartLine = lines[n].find(" heures on recommence ...") != std::string::npos;
        ++n;
    }
    EXPECT_TRUE(restartLine);
    if (n >= lines.size()) {
        ADD_FAILURE() << "no column titles";
        return 0;
    }
    EXPECT_EQ(lines[n], "Date (heures);Temp\xE9rature Sol;Temp\xE9ratureEchangeur;CumulChaleurEchangeur(kWh);"
                        "CumulChaleurTransf\xE9r\xE9\x65Sol(kWh)");
    ++n;
    static const std::regex record(R"(-?\d+\.\d{6}(;-?\d+\.\d{6}){4})");
    int records = 0;
    int wrong = 0;   // only the first wrong record is described: one fault spoils every line after it
    size_t next = 0; // index into kCycleRecords of the record due
    for (; n < lines.size(); ++n, ++records) {
        const bool whole = std::regex_match(lines[n], record);
        const std::string hour = lines[n].substr(0, lines[n].find(';'));
        if (whole && hour == kCycleRecords[next]) {
            next = (next + 1) % std::size(kCycleRecords);
            continue;
        }
        if (wrong++ == 0)
            ADD_FAILURE() << "record " << records + 1 << (whole ? " out of order" : " malformed") << ", "
                          << kCycleRecords[next] << " due: " << lines[n];
    }
    EXPECT_EQ(wrong, 0) << "wrong records of " << records;
    return records;
}

// About the steps run since the last initialisation: a cycle of the two-hour schedule is 29 steps,
// the one that opens it included (a converged start that does not advance counts as a cycle too).
long StepsSinceInitialize(const CSoilState& state) {
    return long(state.m_cycleCount) * 29 + long(state.m_time / 250.0f);
}

class AppStressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The window's log goes to the home directory.
        m_home = qgetenv("HOME");
        qputenv("HOME", m_dir.path().toLocal8Bit());
    }
    void TearDown() override {
        m_prompts.DismissAll();
        if (m_app && m_app->MainFrame())
            m_app->MainFrame()->close();
        m_app.reset();
        qputenv("HOME", m_home);
    }

    QString WriteFile(const QString& name, const QByteArray& contents) const {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        return file.fileName();
    }
    QByteArray Log() const {
        const QStringList logs = QDir(m_dir.path()).entryList({QStringLiteral("HypoFile*.log")}, QDir::Files);
        if (logs.size() != 1)
            return QByteArray();
        QFile file(m_dir.filePath(logs.front()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void ProcessEventsFor(int ms) {
        QElapsedTimer clock;
        clock.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        while (clock.elapsed() < ms);
    }

    QTemporaryDir m_dir;
    QByteArray m_home;
    CStressPrompts m_prompts;
    std::unique_ptr<CTepidorApp> m_app;
};

unsigned StressSeed() {
    const char* text = std::getenv("TEPIDOR_STRESS_SEED");
    return text != nullptr && *text != '\0' ? unsigned(std::strtoul(text, nullptr, 10)) : 20240611u;
}

TEST_F(AppStressTest, ThousandCommandsInRandomOrderThenCloseUnderTheNotice) {
    const unsigned seed = StressSeed();
    std::printf("stress seed %u\n", seed);
    CWatchdog watchdog(std::chrono::seconds(150), seed);

    // A two-hour cycle with a strong source: the floor gives heat back after some ten thousand
    // steps, and from then on every start converges again at once.
    const std::string good = WriteFile("deux-heures.txt", "0,1e6,-5\n2,999,999\n").toStdString();
    const std::string badRow = WriteFile("ligne-fausse.txt", "0,1e6,-5\n2 ,999,999\n").toStdString();
    const std::string missing = m_dir.filePath("absent.txt").toStdString();
    const std::string document = WriteFile("notes.txt", "rien\n").toStdString();

    m_app = std::make_unique<CTepidorApp>(m_prompts, m_dir.filePath("profile.ini"));
    // A schedule loaded modifies the study: its changes are let go, never asked about in a box.
    m_app->SetSaveChangesQuestion([](const QString&) { return CTepidorApp::CSaveChanges::Discard; });
    m_prompts.Answer({good});
    ASSERT_TRUE(m_app->InitInstance({}));
    CMainFrame& frame = *m_app->MainFrame();
    CTepidorView& view = frame.View();
    ASSERT_TRUE(view.IsRunning());
    m_app->AddToRecentFileList(QString::fromStdString(document));

    // The person: clicks OK a few milliseconds after a notice comes up, also while the view waits.
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [this] { m_prompts.DismissAll(); });
    person.start(3);

    std::mt19937 random(seed);
    std::discrete_distribution<int> draw(std::begin(kWeights), std::end(kWeights));
    std::map<CCommand, int> counts;
    int logsChecked = 0;
    long records = 0;
    long steps = 0;
    // Convergence takes real steps, slow under the sanitizers: its waits share one budget.
    QElapsedTimer convergeBudget;
    qint64 convergeSpentMs = 0;
    const qint64 convergeBudgetMs = 40000;

    // Before a command that re-initialises, the log of the runs since the last initialisation.
    auto checkLogBefore = [&](int command) {
        const QByteArray log = Log();
        records += CheckLog(log, false, "log before command " + std::to_string(command));
        ++logsChecked;
        steps += StepsSinceInitialize(view.Model().Snapshot());
    };
    auto answerSchedule = [&] {
        switch (random() % 8) {
        case 0:
            m_prompts.Answer({badRow});
            break;
        case 1:
            m_prompts.Answer({missing});
            break;
        case 2:
            m_prompts.Answer({""});
            break;
        default:
            m_prompts.Answer({good});
            break;
        }
    };

    for (int n = 0; n < 1000; ++n) {
        const auto command = CCommand(draw(random));
        watchdog.At(n, kCommandNames[int(command)]);
        ++counts[command];
        switch (command) {
        case CCommand::RunStop:
            frame.Action(ID_CALC_RUN)->trigger();
            break;
        case CCommand::Restart:
            if (view.IsRunning())
                frame.Action(ID_CALC_RUN)->trigger();
            frame.Action(ID_CALC_RUN)->trigger();
            break;
        case CCommand::Load:
            answerSchedule();
            frame.Action(ID_LOAD_SCHEDULE)->trigger();
            break;
        case CCommand::Timer: {
            QTimerEvent tick(int(random() % 3));
            QCoreApplication::sendEvent(&view, &tick);
            break;
        }
        case CCommand::Events:
            ProcessEventsFor(int(random() % 3));
            break;
        case CCommand::New:
            checkLogBefore(n);
            answerSchedule();
            frame.Action(ID_FILE_NEW)->trigger();
            break;
        case CCommand::Open:
            checkLogBefore(n);
            m_prompts.Answer({document});
            answerSchedule();
            frame.Action(ID_FILE_OPEN)->trigger();
            break;
        case CCommand::Recent:
            checkLogBefore(n);
            answerSchedule();
            m_app->OnOpenRecentFile(0);
            break;
        case CCommand::Reinit:
            checkLogBefore(n);
            answerSchedule();
            view.OnInitialUpdate();
            break;
        case CCommand::Converge: {
            // Lets the run go on until its notice is up, within what is left of the budget.
            if (!view.IsRunning())
                frame.Action(ID_CALC_RUN)->trigger();
            convergeBudget.start();
            const long before = m_prompts.NoticesShown();
            while (view.IsRunning() && m_prompts.NoticesShown() == before &&
                   convergeSpentMs + convergeBudget.elapsed() < convergeBudgetMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            convergeSpentMs += convergeBudget.elapsed();
            break;
        }
        case CCommand::Count:
            break;
        }
        // Whatever came before, the schedule's three columns stay the same length.
        {
            const auto lock = view.Model().LockBetweenSteps();
            const size_t rows = view.Model().ScheduleTimes().size();
            ASSERT_EQ(view.Model().SchedulePowers().size(), rows) << "command " << n;
            ASSERT_EQ(view.Model().ScheduleExtTemps().size(), rows) << "command " << n;
        }
        // A cancelled answer left unused must not answer a later question.
        m_prompts.DropAnswers();
    }

    // The end: a notice up, the person slow to click, the window closed meanwhile. The run is
    // started while the person still answers: an earlier worker may have converged without
    // showing its notice yet, and the start waits for it to leave.
    watchdog.At(1000, "close under the notice");
    if (view.IsRunning())
        frame.Action(ID_CALC_RUN)->trigger();
    frame.Action(ID_CALC_RUN)->trigger();
    person.stop(); // no event is processed between the start and here: no notice is answered
    // How long convergence takes depends on the machine: if none comes within the time allowed,
    // the window closes during the run instead.
    QElapsedTimer clock;
    clock.start();
    while (m_prompts.NoticesUp() == 0 && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const bool underNotice = m_prompts.NoticesUp() == 1;
    if (underNotice)
        QTimer::singleShot(20, [this] { m_prompts.DismissAll(); });
    else
        person.start(3); // a notice that comes up during the close is answered
    frame.close();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_FALSE(view.IsRunning());
    EXPECT_EQ(m_prompts.NoticesUp(), 0);
    std::printf("stress closed %s\n", underNotice ? "under the notice" : "during a run");

    const QByteArray log = Log();
    records += CheckLog(log, true, "log after the close");
    ++logsChecked;
    steps += StepsSinceInitialize(view.Model().Snapshot());

    // Only the three messages of the reader and the notice: every document was readable.
    std::map<std::string, int> messages;
    for (const std::string& message : m_prompts.Messages()) {
        // A bad line's message names the line after the structure message.
        const std::string kind = message.rfind(kStructure, 0) == 0 ? kStructure : message;
        const bool known = kind == "Convergé" || kind == kStructure ||
                           kind == "Impossible d'ouvrir le fichier de données" + missing;
        EXPECT_TRUE(known) << message;
        ++messages[kind];
    }

    std::printf("stress commands:");
    for (int kind = 0; kind < int(CCommand::Count); ++kind)
        std::printf(" %s %d", kCommandNames[kind], counts[CCommand(kind)]);
    std::printf("\nstress notices shown %ld, structure messages %d, open messages %d\n",
                m_prompts.NoticesShown(), messages[kStructure],
                messages["Impossible d'ouvrir le fichier de données" + missing]);
    std::printf("stress steps run about %ld, logs checked %d, records %ld, convergence waits %lld ms\n",
                steps, logsChecked, records, static_cast<long long>(convergeSpentMs));
    // Every notice of the worker said "Convergé", however many the machine's speed allowed.
    EXPECT_EQ(messages["Convergé"], m_prompts.NoticesShown());
}

} // namespace
