// The view driven as the frame drives it: start-up, the run command, the repaint timer, the
// update-UI handlers, convergence and printing, on the offscreen platform.
#include "ViewFixture.h"

#include "ui/TemperatureMap.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <map>

namespace {
const std::string kStructureError = "Erreur dans la structure des données";
const std::string kConverged = "Convergé";
} // namespace

TEST_F(CViewTest, StartUpWithAGoodScheduleRunsWithoutAnyAction) {
    CScriptedPrompts prompts;
    prompts.QueueFile(WriteFile("jour.txt", "# un jour\n0,2000,-5\n6,0,-2.5\n18,2000,-5\n24,999,999\nEOF\n"));
    CTestView view(prompts);
    view.Log().SetFile(PathOf("run.log"));
    view.Observe();
    view.resize(300, 200);
    view.SetRepaintPeriod(20);
    view.show();
    view.OnInitialUpdate();
    EXPECT_TRUE(view.IsRunning());
    EXPECT_TRUE(view.TimerActive());
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(view.Model().ScheduleTimes().size(), 4u);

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
        const char* status; // why no run started
    };
    const char* const noEndRow =
        "Aucun calcul lancé : le programme de chauffe n'a pas de ligne de fin (999, 999)";
    const Case cases[] = {
        {"cancelled", "", 0, {kStructureError}, "Aucun calcul lancé : aucun programme de chauffe choisi"},
        {"no end row",
         "0,2000,-5\n6,0,-2.5\n",
         0,
         {kStructureError + " (ligne 3 : fin du fichier avant une ligne dont la troisième valeur est 999)"},
         noEndRow},
        {"end row with another power", "0,2000,-5\n24,0,999\n", 2, {}, noEndRow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QString::fromStdString(PathOf("run.log")));
        CScriptedPrompts prompts;
        if (!c.file.empty())
            prompts.QueueFile(WriteFile("programme.txt", c.file));
        CTestView view(prompts);
        view.Log().SetFile(PathOf("run.log"));
        view.Observe();
        view.OnInitialUpdate();
        EXPECT_FALSE(view.IsRunning());
        EXPECT_FALSE(view.WorkerAlive());
        EXPECT_FALSE(view.TimerActive());
        EXPECT_EQ(view.Model().ScheduleTimes().size(), c.rowsLeft);
        EXPECT_EQ(prompts.Messages(), c.messages);
        ASSERT_EQ(view.m_status.size(), 1u);
        EXPECT_EQ(view.m_status[0], QString::fromUtf8(c.status));
        // Without rows no run can start: no log with a header alone, the day's log untouched.
        EXPECT_EQ(QFile::exists(QString::fromStdString(PathOf("run.log"))), c.rowsLeft > 0);
        EXPECT_EQ(view.LogPath().isEmpty(), c.rowsLeft == 0);

        // The run command also refuses, until a good schedule has been loaded.
        view.OnCalcRun();
        EXPECT_FALSE(view.IsRunning());
        EXPECT_EQ(view.m_status.size(), 2u);
        prompts.QueueFile(WriteFile("bon.txt", "0,0,10\n1,999,999\n"));
        view.OnLoadSchedule();
        // The log of a start-up that had no rows comes with the first ones.
        EXPECT_EQ(view.LogPath(), QString::fromStdString(PathOf("run.log")));
        view.OnCalcRun();
        EXPECT_TRUE(view.IsRunning());
        view.OnCalcRun();
        ASSERT_TRUE(WaitUntil([&] { return !view.WorkerAlive(); }));
        QFile log(QString::fromStdString(PathOf("run.log")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("A partir de")) << "the header lists the rows loaded";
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

    const int paintsBeforeStop = view.m_paints;
    view.OnCalcRun();
    view.OnUpdateCalcRun(&run);
    EXPECT_TRUE(run.isChecked());
    EXPECT_FALSE(view.TimerActive());
    ASSERT_TRUE(WaitUntil([&] { return !view.WorkerAlive(); }));
    const float stoppedAt = view.Model().Snapshot().m_time;
    EXPECT_TRUE(view.m_status.empty()) << "a stop by the person needs no explanation";

    // Once the worker has left, the map is drawn from the state it stopped at; then the timer
    // repaints no more.
    ASSERT_TRUE(WaitUntil([&] { return view.DrawnTime() == stoppedAt; }));
    EXPECT_GT(view.m_paints, paintsBeforeStop);
    ProcessEventsFor(50);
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
        EXPECT_TRUE(WaitUntil([&] { return view.m_paints == before + 1; })) << "timer " << id;
        ProcessEventsFor(50);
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
    EXPECT_TRUE(WaitUntil([&] { return view.m_paints == before + 1; }));
    EXPECT_FALSE(view.TimerActive());
    EXPECT_EQ(view.m_stateChanges, 1) << "the frame hears that the run stopped by itself";
    QAction run;
    view.OnUpdateCalcRun(&run);
    EXPECT_TRUE(run.isChecked());

    prompts.Release();
    ASSERT_TRUE(WaitUntil([&] { return !view.WorkerAlive(); }));
    EXPECT_EQ(view.m_stateChanges, 2);
    // The notice has said it; the status bar is left to say "Prêt".
    EXPECT_TRUE(view.m_status.empty()) << view.m_status[0].toStdString();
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

// A tick draws the state of its own moment, not the one asked for at the previous drawing: the
// worker is left alone long enough for some three cycles to pass (as long as its first two took,
// and more, so that a sanitizer's slower steps get there too), then one tick.
TEST_F(CViewTest, ATickDrawsTheStateOfThatMoment) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    PrepareLongRun(view);
    view.resize(150, 100);
    view.SetRepaintPeriod(3600 * 1000); // ticks come from the test only
    view.show();
    QElapsedTimer clock;
    clock.start();
    view.OnCalcRun();
    ASSERT_TRUE(WaitUntil([&] { return view.Model().Snapshot().m_cycleCount >= 2; }));
    const int twoCycles = int(clock.elapsed());
    // The last request for a state: the worker publishes one at its next step, then none.
    const int asked = view.Model().Snapshot().m_cycleCount;
    ProcessEventsFor(std::max(150, 2 * twoCycles));
    const int before = view.m_paints;
    QTimerEvent tick(view.TimerId());
    QCoreApplication::sendEvent(&view, &tick);
    ASSERT_TRUE(WaitUntil([&] { return view.m_paints == before + 1; }));
    static const QRegularExpression cycle(QStringLiteral("^Cycle (\\d+)"));
    const auto match = cycle.match(view.ProgressText());
    ASSERT_TRUE(match.hasMatch()) << view.ProgressText().toStdString();
    EXPECT_GE(match.captured(1).toInt(), asked + 2) << "drawn: the state of the previous request";
    view.OnCalcRun(); // stops
    ASSERT_TRUE(WaitUntil([&] { return !view.WorkerAlive(); }));
}

TEST_F(CViewTest, ProgressIsReadFromTheLastDrawnState) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    Prepare(view, {{0.0f, 0.0f, 10.0f}, {24.0f, 999.0f, 999.0f}});
    view.resize(150, 100);
    EXPECT_EQ(view.ProgressText(), QStringLiteral("Arrêté"));

    struct Case {
        int cycles;
        float change; // relative change of the floor heat at the last cycle end
        const char* shown;
    };
    const Case cases[] = {
        {0, 0.0f, "Cycle 0"},
        {1, 0.9f, "Cycle 1"}, // the first cycle end compares with no cycle
        {37, 0.0042f, "Cycle 37 — écart 0,42 %"},
        {38, 0.00049f, "Cycle 38 — écart 0,05 %"},
        {120, 1.5f, "Cycle 120 — écart 150,00 %"},
        {1999, 0.0123f, "Cycle 1999 — écart 1,23 %"},
        {2000, 0.0123f, "Cycle 2000 — écart 1,23 % — pas de convergence après 2000 cycles"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CycleProgressText(c.cycles, c.change), QString::fromUtf8(c.shown)) << c.cycles;
    // No worker is ever started: the flag only makes the view read as during a run.
    view.Model().Start();
    (void)view.grab();
    EXPECT_EQ(view.ProgressText(), QStringLiteral("Cycle 0"));
    // A cycle end after the drawing: not shown until the next one.
    for (int n = 0; n < 1000 && view.Model().State().m_cycleCount == 0; ++n)
        view.Model().Step();
    ASSERT_EQ(view.Model().State().m_cycleCount, 1);
    EXPECT_EQ(view.ProgressText(), QStringLiteral("Cycle 0"));
    (void)view.grab();
    EXPECT_EQ(view.ProgressText(), QStringLiteral("Cycle 1"));
    view.Model().RequestStop();
    EXPECT_EQ(view.ProgressText(), QStringLiteral("Arrêté"));
}

TEST_F(CViewTest, ReadingUnderThePointerNamesTheCellDrawnThere) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    Prepare(view, {{0.0f, 0.0f, 10.0f}, {24.0f, 999.0f, 999.0f}});
    EXPECT_TRUE(view.ReadingAt(QPoint(5, 5)).isEmpty()) << "nothing drawn yet";

    // A field whose colours name the column (T = i), then one whose colours name the row
    // (T = k): the picture says which cell lies under a pixel, the reading must agree.
    const QSize sizes[] = {{300, 400}, {451, 301}, {149, 197}};
    view.setMinimumSize(0, 0); // below the window's own minimum: columns narrower than a pixel
    for (const QSize& size : sizes) {
        SCOPED_TRACE(size.width());
        view.resize(size);
        for (bool byColumn : {true, false}) {
            for (int i = 0; i < kColumns; ++i)
                for (int k = 0; k < kRows; ++k)
                    view.Model().SetCell(i, k, float(byColumn ? i : k));
            // Onto magenta, never a colour of the table: the view paints opaquely, so a grab would
            // leave a pixel it does not paint as whatever the buffer held, a table colour at times.
            QImage picture(size, QImage::Format_RGB32);
            picture.fill(0xFFFF00FF);
            view.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
            const int count = byColumn ? kColumns : kRows;
            std::map<QRgb, int> cellOfColour;
            for (int n = 0; n < count; ++n) {
                const int c = ColorIndex(float(n), 0.0f, float(count - 1));
                cellOfColour[qRgb(view.Red()[c] & 0xFF, view.Green()[c] & 0xFF, view.Blue()[c] & 0xFF)] = n;
            }
            // Below the four text lines, at the edges and between cells.
            const int bottom = size.height() - 1;
            for (const QPoint& p : {QPoint(0, bottom), QPoint(size.width() / 3, bottom - 3),
                                    QPoint(size.width() - 1, bottom), QPoint(77, bottom - 11)}) {
                const QString reading = view.ReadingAt(p);
                const auto found = cellOfColour.find(picture.pixel(p) | 0xFF000000u);
                if (found == cellOfColour.end()) {
                    // Truncated cell edges can leave the last pixel row or column unpainted.
                    EXPECT_TRUE(reading.isEmpty()) << p.x() << "," << p.y() << " is outside the map";
                    continue;
                }
                EXPECT_TRUE(reading.endsWith(QStringLiteral("T = %1,0 °C").arg(found->second)))
                    << p.x() << "," << p.y() << ": " << reading.toStdString();
            }
        }
    }
    // Beyond the last drawing's edges (149 x 197).
    for (const QPoint& p : {QPoint(-1, 150), QPoint(149, 150), QPoint(3, 197), QPoint(3, -1)})
        EXPECT_TRUE(view.ReadingAt(p).isEmpty()) << p.x() << "," << p.y();
}

TEST_F(CViewTest, ReadingGivesMetresFromTheLeftAndDepthsAsTheModelCountsThem) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    Prepare(view, {{0.0f, 0.0f, 10.0f}, {24.0f, 999.0f, 999.0f}});
    view.Model().SetCell(77, 90, 45.3f);
    view.Model().SetCell(0, 0, -5.26f);
    view.Model().SetCell(149, 99, 20.0f);
    view.resize(300, 400); // cells of 2 x 4 pixels
    (void)view.grab();
    view.Model().SetCell(77, 90, 0.0f); // after the drawing: not read

    struct Case {
        QPoint pixel;
        int i, k; // the cell drawn there
        const char* reading;
    };
    const Case cases[] = {
        // The source row, 1 m deep by the model's own rule.
        {{154, 362}, 77, 90, "x = 8,24 m  profondeur = 1,04 m  T = 45,3 °C"},
        // The top left corner: the bottom of the domain.
        {{0, 0}, 0, 0, "x = 0,03 m  profondeur = 10,09 m  T = -5,3 °C"},
        // The bottom right corner: the surface row.
        {{299, 399}, 149, 99, "x = 15,97 m  profondeur = 0,11 m  T = 20,0 °C"},
    };
    const QRegularExpression numbers(QStringLiteral("x = (\\S+) m  profondeur = (\\S+) m"));
    const QLocale french(QLocale::French);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reading);
        const QString reading = view.ReadingAt(c.pixel);
        EXPECT_EQ(reading, QString::fromUtf8(c.reading));
        // The model's own position to index gives back the cell read.
        const QRegularExpressionMatch match = numbers.match(reading);
        ASSERT_TRUE(match.hasMatch());
        EXPECT_EQ(view.Model().ColumnOf(french.toFloat(match.captured(1))), c.i);
        EXPECT_EQ(view.Model().RowOfDepth(french.toFloat(match.captured(2))), c.k);
    }
}

// "Régime périodique": greyed while a run goes; from a stopped run it solves on the worker, says
// so in the progress pane, then gives its notice; a run started after it converges at once.
TEST_F(CViewTest, PeriodicSolveRunsOnTheWorkerAndGivesItsNotice) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    view.Observe();
    PrepareLongRun(view);
    view.Model().Kernel().SetThreads(1);
    QAction periodic;
    view.OnUpdateCalcPeriodic(&periodic);
    EXPECT_TRUE(periodic.isEnabled());
    view.OnCalcRun();
    ASSERT_TRUE(view.IsRunning());
    view.OnUpdateCalcPeriodic(&periodic);
    EXPECT_FALSE(periodic.isEnabled());
    view.OnCalcPeriodic(); // refused while the run goes
    EXPECT_TRUE(view.ProgressText().startsWith(QStringLiteral("Cycle ")));
    view.OnCalcRun();
    ASSERT_TRUE(WaitUntil([&] { return !view.WorkerAlive() || !view.IsRunning(); }));

    // The solve probes the step before its first cycle: it is still at work when this returns.
    view.OnCalcPeriodic();
    EXPECT_TRUE(view.IsRunning());
    EXPECT_TRUE(view.ProgressText().startsWith(QStringLiteral("Régime périodique : cycle")))
        << view.ProgressText().toStdString();
    view.OnUpdateCalcPeriodic(&periodic);
    EXPECT_FALSE(periodic.isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return prompts.Messages().size() == 1u; }));
    const std::string notice = prompts.Messages().front();
    EXPECT_EQ(notice.rfind("Régime périodique atteint en ", 0), 0u) << notice;
    EXPECT_NE(notice.find("Chaleur plancher par cycle : -"), std::string::npos) << notice;
    EXPECT_NE(notice.find("Énergie de la source par cycle : 2"), std::string::npos) << notice;
    EXPECT_FALSE(view.IsRunning());
    EXPECT_EQ(view.ProgressText(), QStringLiteral("Arrêté"));
    // The charts' tables hold the solve's cycles and the final cycle's 24 hourly records.
    const std::vector<CCycleRow> cycles = view.Tables().Cycles();
    ASSERT_FALSE(cycles.empty());
    EXPECT_NE(notice.find("en " + std::to_string(cycles.size()) + " cycles"), std::string::npos) << notice;
    EXPECT_EQ(view.Tables().RecordCount(), 24u);
    view.OnUpdateCalcPeriodic(&periodic);
    EXPECT_TRUE(periodic.isEnabled());

    // The model stands just before the periodic cycle's end.
    view.OnCalcRun();
    ASSERT_TRUE(WaitUntil([&] { return prompts.Count(kConverged) == 1 && !view.WorkerAlive(); }));
}
