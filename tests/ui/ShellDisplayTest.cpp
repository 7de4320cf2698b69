// The window's display choices: the colour bar and the charts dock, their commands and check
// marks, and the profile that remembers them from one session to the next.
#include "ShellFixture.h"

#include "ui/ChartsDock.h"
#include "ui/Resources.h"

#include <QAction>
#include <QChart>
#include <QLineSeries>

TEST_F(ShellTest, ColorBarChoiceIsRememberedFromOneSessionToTheNext) {
    ASSERT_TRUE(Start());
    QAction* colorBar = Frame().Action(ID_VIEW_COLOR_BAR);
    ASSERT_NE(colorBar, nullptr);
    EXPECT_FALSE(Frame().View().ColorBarShown());
    EXPECT_FALSE(colorBar->isChecked());

    const bool sessions[] = {true, false};
    for (const bool shown : sessions) {
        colorBar->trigger();
        EXPECT_EQ(Frame().View().ColorBarShown(), shown);
        EXPECT_EQ(colorBar->isChecked(), shown);
        Frame().close();
        m_app.reset();

        ASSERT_TRUE(Start());
        colorBar = Frame().Action(ID_VIEW_COLOR_BAR);
        EXPECT_EQ(Frame().View().ColorBarShown(), shown);
        EXPECT_EQ(colorBar->isChecked(), shown);
    }
}

TEST_F(ShellTest, ChartsDockFollowsTheRunAtEachRepaintWithoutTheModelsMutex) {
    // Two-hour cycles: a few seconds of run give cycles and hourly records.
    const QString schedule = WriteFile("court.txt", "0,1500,-3\n2,999,999\n");
    ASSERT_TRUE(Start({}, schedule.toStdString()));
    CChartsDock* dock = Frame().ChartsDock();
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isHidden());
    QAction* charts = Frame().Action(ID_VIEW_CHARTS);
    EXPECT_FALSE(charts->isChecked());
    charts->trigger();
    EXPECT_FALSE(dock->isHidden());
    EXPECT_TRUE(charts->isChecked());
    EXPECT_EQ(Frame().dockWidgetArea(dock), Qt::BottomDockWidgetArea);

    CTepidorView& view = Frame().View();
    ASSERT_TRUE(view.IsRunning());
    const auto pointsOf = [](QChart& chart) {
        return static_cast<QLineSeries*>(chart.series().at(0))->count();
    };
    // Each repaint brings the charts up to what the worker has added.
    QElapsedTimer clock;
    clock.start();
    while ((dock->CyclesShown() < 3 || pointsOf(dock->HourlyChart()) < 2) && clock.elapsed() < 20000) {
        view.repaint();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_GE(dock->CyclesShown(), 3u);
    EXPECT_EQ(pointsOf(dock->CycleChart()), int(dock->CyclesShown()));
    EXPECT_GE(pointsOf(dock->HourlyChart()), 2);

    {
        // With the model's mutex held here no step can run: the repaint and the charts must
        // still be drawn, from the snapshot and the tables alone.
        const auto lock = view.Model().LockBetweenSteps();
        view.repaint();
        dock->Refresh(view.Tables());
        EXPECT_EQ(pointsOf(dock->CycleChart()), int(view.Tables().Cycles().size()));
    }

    // A new initialisation empties the charts with the tables.
    view.OnCalcRun();
    ASSERT_TRUE(view.ApplyParameters(view.Model().Parameters()));
    EXPECT_EQ(dock->CyclesShown(), 0u);
    EXPECT_EQ(pointsOf(dock->CycleChart()), 0);

    // The dock's own close button hides it; the choice outlives the session.
    dock->close();
    EXPECT_FALSE(charts->isChecked());
    charts->trigger();
    Frame().close();
    m_app.reset();
    ASSERT_TRUE(Start());
    EXPECT_FALSE(Frame().ChartsDock()->isHidden());
}
