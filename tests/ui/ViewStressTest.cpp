// Start, stop, reload and re-initialise in quick succession, and close the window under the
// convergence notice: no deadlock, no race (run under ThreadSanitizer), nothing left behind.
#include "ViewFixture.h"
#include "ui/QtPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <memory>
#include <random>

namespace {

QMessageBox* ShownNotice() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box != nullptr && box->isVisible() && box->text() == QStringLiteral("Convergé"))
            return box;
    return nullptr;
}

} // namespace

TEST_F(CViewTest, CommandsInAnyOrderDuringRuns) {
    const std::string schedule = WriteFile("jour.txt", "0,2000,-5\n6,0,-2.5\n18,2000,-5\n24,999,999\n");
    CScriptedPrompts prompts;
    auto view = std::make_unique<CTestView>(prompts);
    view->Log().SetFile(PathOf("run.log"));
    view->SetRepaintPeriod(5);
    view->resize(300, 200);
    view->show();
    prompts.QueueFile(schedule);
    view->OnInitialUpdate();
    ASSERT_TRUE(view->IsRunning());

    std::mt19937 random(12345);
    for (int n = 0; n < 150; ++n) {
        switch (random() % 6) {
        case 0:
        case 1:
            view->OnCalcRun();
            break;
        case 2: // a load under way, the worker reading the rows meanwhile
            prompts.QueueFile(schedule);
            view->OnLoadSchedule();
            break;
        case 3: {
            prompts.QueueFile(schedule);
            view->OnInitialUpdate();
            EXPECT_TRUE(view->IsRunning());
            break;
        }
        case 4:
            view->repaint(); // draws from a snapshot while the worker steps
            break;
        default:
            ProcessEventsFor(int(random() % 3));
            break;
        }
        // Between steps: the worker adopts a loaded schedule at a cycle end.
        const auto lock = view->Model().LockBetweenSteps();
        const size_t rows = view->Model().ScheduleTimes().size();
        EXPECT_EQ(view->Model().SchedulePowers().size(), rows);
        EXPECT_EQ(view->Model().ScheduleExtTemps().size(), rows);
    }
    EXPECT_GE(view->m_paints, 10);
    view.reset(); // destroyed while running, or not
    for (const std::string& message : prompts.Messages())
        EXPECT_EQ(message, "Convergé") << "every load was good";
}

// With the window's own prompts: the notice is a real message box.
TEST_F(CViewTest, ClosingUnderTheConvergenceNoticeTakesItAway) {
    CQtPrompts prompts;
    for (int delayMs : {-1, 0, 1, 3, 10}) {
        SCOPED_TRACE(delayMs);
        auto view = std::make_unique<CTestView>(prompts);
        PrepareQuickConvergence(*view);
        view->show();
        view->OnCalcRun();
        if (delayMs < 0)
            ASSERT_TRUE(WaitUntil([] { return ShownNotice() != nullptr; }));
        else
            ProcessEventsFor(delayMs); // the notice up, on its way, or not yet due
        view.reset();
        EXPECT_EQ(prompts.PendingWorkerMessages(), 0);
        ProcessEventsFor(10);
        EXPECT_EQ(ShownNotice(), nullptr);
        EXPECT_FALSE(prompts.WorkerMessagesSuppressed()) << "a later window still gets its notices";
    }
}

TEST_F(CViewTest, RestartUnderTheNoticeRunsOnceItIsDismissed) {
    CQtPrompts prompts;
    CTestView view(prompts);
    PrepareQuickConvergence(view);
    view.show();
    view.OnCalcRun();
    ASSERT_TRUE(WaitUntil([] { return ShownNotice() != nullptr; }));
    // The person clicks OK while the view waits for the worker to go.
    QTimer::singleShot(30, [] {
        if (QMessageBox* box = ShownNotice())
            box->button(QMessageBox::Ok)->click();
    });
    view.OnCalcRun();
    EXPECT_EQ(ShownNotice(), nullptr);
    // The restarted run converges again at once and shows a new notice; closing takes it away.
    ASSERT_TRUE(WaitUntil([] { return ShownNotice() != nullptr; }));
    EXPECT_EQ(prompts.PendingWorkerMessages(), 1);
}
