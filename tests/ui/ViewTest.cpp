// The view driven as the frame drives it: start-up, the run command, the repaint timer, the
// update-UI handlers, convergence and printing, on the offscreen platform.
#include "ViewFixture.h"

#include <QAction>
#include <QApplication>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <QTimerEvent>

namespace {
const std::string kStructureError = "Erreur dans la structure des données";
const std::string kConverged = "Convergé";
} // namespace

TEST_F(CViewTest, StartUpWithAGoodScheduleRunsWithoutAnyAction) {
    CScriptedPrompts prompts;
    prompts.QueueFile(WriteFile("jour.txt", "# un jour\n0,2000,-5\n6,0,-2.5\n18,2000,-5\n24,999,999\nEOF\n"));
    CTestView view(prompts);
    view.Model().m_logFile = PathOf("run.log");
    view.Observe();
    view.resize(300, 200);
    view.SetRepaintPeriod(20);
    view.show();
    view.OnInitialUpdate();
    EXPECT_TRUE(view.IsRunning());
    EXPECT_TRUE(view.TimerActive());
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(view.Model().m_schedTime.size(), 4u);

    // Repainted on every tick while running, from a snapshot that moves on.
    const int before = view.m_paints;
    EXPECT_TRUE(WaitUntil([&] { return view.m_paints >= before + 3; }));
    EXPECT_TRUE(WaitUntil([&] { return view.Model().Snapshot().m_time > 0.0f; }));
    EXPECT_EQ(view.ClientWidth(), 300);
    EXPECT_EQ(view.ClientHeight(), 200);
}

TEST_F(CViewTest, NoRunWithoutAReachableSentinel) {
    struct Case {
        const char* name;
        std::string file; // empty: the dialog is cancelled
        size_t rowsLeft;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"cancelled", "", 0, {kStructureError}},
        {"no end row",
         "0,2000,-5\n6,0,-2.5\n",
         0,
         {kStructureError + " (ligne 3 : fin du fichier avant une ligne dont la troisième valeur est 999)"}},
        {"end row with another power", "0,2000,-5\n24,0,999\n", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedPrompts prompts;
        if (!c.file.empty())
            prompts.QueueFile(WriteFile("programme.txt", c.file));
        CTestView view(prompts);
        view.Model().m_logFile = PathOf("run.log");
        view.Observe();
        view.OnInitialUpdate();
        EXPECT_FALSE(view.IsRunning());
        EXPECT_FALSE(view.WorkerAlive());
        EXPECT_FALSE(view.TimerActive());
        EXPECT_EQ(view.Model().m_schedTime.size(), c.rowsLeft);
        EXPECT_EQ(prompts.Messages(), c.messages);
        ASSERT_EQ(view.m_status.size(), 1u);
        EXPECT_TRUE(view.m_status[0].contains(QStringLiteral("(999, 999)"))) << view.m_status[0].toStdString();

        // The run command also refuses, until a good schedule has been loaded.
        view.OnCalcRun();
        EXPECT_FALSE(view.IsRunning());
        EXPECT_EQ(view.m_status.size(), 2u);
        prompts.QueueFile(WriteFile("bon.txt", "0,0,10\n1,999,999\n"));
        view.OnLoadSchedule();
        view.OnCalcRun();
        EXPECT_TRUE(view.IsRunning());
        view.OnCalcRun();
    }
}

TEST_F(CViewTest, RunCommandStopsAndRestartsFromTheCurrentState) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    PrepareLongRun(view);
    view.show();
    QAction run;
    view.OnUpdateCalcRun(&run);
    EXPECT_TRUE(run.isChecked()) << "checked while idle";

    view.OnCalcRun();
    view.OnUpdateCalcRun(&run);
    EXPECT_TRUE(view.IsRunning());
    EXPECT_FALSE(run.isChecked()) << "unchecked while running";
    EXPECT_TRUE(run.isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return view.Model().Snapshot().m_time > 50000.0f; }));

    view.OnCalcRun();
    view.OnUpdateCalcRun(&run);
    EXPECT_TRUE(run.isChecked());
    EXPECT_FALSE(view.TimerActive());
    ASSERT_TRUE(WaitUntil([&] { return !view.WorkerAlive(); }));
    const float stoppedAt = view.Model().Snapshot().m_time;
    EXPECT_TRUE(view.m_status.empty()) << "a stop by the person needs no explanation";

    // No repaint after the stop: the picture keeps the last tick.
    QCoreApplication::processEvents();
    const int paints = view.m_paints;
    ProcessEventsFor(100);
    EXPECT_EQ(view.m_paints, paints);
    EXPECT_EQ(view.Model().Snapshot().m_time, stoppedAt);

    view.OnCalcRun();
    EXPECT_TRUE(view.IsRunning());
    const CSoilState resumed = view.Model().Snapshot();
    EXPECT_TRUE(resumed.m_time >= stoppedAt || resumed.m_cycleCount > 0) << "the run goes on, nothing is reset";
    ASSERT_TRUE(WaitUntil([&] { return view.Model().Snapshot().m_time != stoppedAt; }));
}

TEST_F(CViewTest, AnyTimerMessageRepaintsAndAStoppedRunKillsTheTimer) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    PrepareLongRun(view);
    view.SetRepaintPeriod(3600 * 1000); // ticks come from the test only
    view.show();
    QCoreApplication::processEvents();
    for (int id : {1, 12345}) {
        const int before = view.m_paints;
        QTimerEvent tick(id);
        QCoreApplication::sendEvent(&view, &tick);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.m_paints, before + 1) << "timer " << id;
    }
    EXPECT_FALSE(view.TimerActive());

    // An update repaints without erasing: the view paints every pixel itself.
    EXPECT_TRUE(view.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_FALSE(view.autoFillBackground());
    const int before = view.m_paints;
    view.OnUpdate();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.m_paints, before + 1);
}

TEST_F(CViewTest, AfterConvergenceOneMoreRepaintThenTheTimerStops) {
    CScriptedPrompts prompts;
    prompts.Hold(); // the person has not dismissed the notice yet
    CTestView view(prompts);
    CReleaseOnExit release{prompts};
    view.Observe();
    PrepareQuickConvergence(view);
    view.SetRepaintPeriod(3600 * 1000);
    view.show();
    view.OnCalcRun();
    ASSERT_TRUE(WaitUntil([&] { return prompts.Count(kConverged) == 1; }));
    EXPECT_FALSE(view.IsRunning());
    EXPECT_TRUE(view.TimerActive());
    EXPECT_TRUE(view.WorkerAlive()) << "the worker waits for the notice";
    QCoreApplication::processEvents();

    const int before = view.m_paints;
    QTimerEvent tick(view.TimerId());
    QCoreApplication::sendEvent(&view, &tick);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.m_paints, before + 1);
    EXPECT_FALSE(view.TimerActive());
    EXPECT_EQ(view.m_stateChanges, 1) << "the frame hears that the run stopped by itself";
    QAction run;
    view.OnUpdateCalcRun(&run);
    EXPECT_TRUE(run.isChecked());

    prompts.Release();
    ASSERT_TRUE(WaitUntil([&] { return !view.WorkerAlive(); }));
    EXPECT_EQ(view.m_stateChanges, 2);
    ASSERT_EQ(view.m_status.size(), 1u);
    EXPECT_EQ(view.m_status[0], QString::fromStdString(kConverged));
    ProcessEventsFor(50);
    EXPECT_EQ(view.m_paints, before + 1);
    EXPECT_EQ(prompts.Count(kConverged), 1);
}

TEST_F(CViewTest, RestartWhileTheNoticeIsUpWaitsForItsDismissal) {
    CScriptedPrompts prompts;
    prompts.Hold();
    CTestView view(prompts);
    CReleaseOnExit release{prompts};
    PrepareQuickConvergence(view);
    view.OnCalcRun();
    ASSERT_TRUE(WaitUntil([&] { return prompts.Count(kConverged) == 1; }));
    // Dismissed from the interface thread while the view waits for the worker there.
    QTimer::singleShot(50, &view, [&] { prompts.Release(); });
    view.OnCalcRun();
    EXPECT_TRUE(view.WorkerAlive()) << "a new worker took over once the notice was dismissed";
    // A converged model converges again at its next cycle end.
    ASSERT_TRUE(WaitUntil([&] { return prompts.Count(kConverged) == 2 && !view.WorkerAlive(); }));
}

TEST_F(CViewTest, MenuItemsOfTheCalculationKind) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    PrepareLongRun(view);
    // The parameters dialog, cancelled: nothing changes.
    int edits = 0;
    view.SetParametersEditor([&](CSoilParameters&) { return ++edits, false; });
    QAction hypocaust, exchanger;
    for (bool running : {false, true}) {
        if (running)
            view.OnCalcRun();
        view.OnUpdateCalcHypocaust(&hypocaust);
        view.OnUpdateCalcExchanger(&exchanger);
        EXPECT_TRUE(hypocaust.isEnabled());
        EXPECT_FALSE(hypocaust.isChecked());
        EXPECT_FALSE(exchanger.isEnabled());
        view.OnCalcHypocaust();
        view.OnCalcExchanger();
        EXPECT_EQ(view.IsRunning(), running);
    }
    EXPECT_EQ(edits, 2);
    view.OnCalcRun();
}

TEST_F(CViewTest, PrintPreviewDrawsThroughThePrinterPath) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    PrepareLongRun(view);
    view.resize(400, 300);
    bool sawPreview = false;
    QTimer closer;
    QElapsedTimer watchdog;
    watchdog.start();
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal)) {
            sawPreview = true;
            preview->reject();
        } else if (watchdog.elapsed() > 20000 && modal != nullptr) {
            modal->close();
        }
    });
    closer.start(20);
    view.OnFilePrintPreview();
    EXPECT_TRUE(sawPreview);
    EXPECT_GE(view.m_prints, 1);
    EXPECT_EQ(view.ClientWidth(), 400) << "the client size is the window's, also when printing";
}
