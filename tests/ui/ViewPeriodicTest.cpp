// The periodic solve from the window: the same periodic state whatever hour of the cycle the run
// stood at, as the batch tool finds from the start, and a failure told as plainly as a success.
#include "ViewFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>

namespace {

const char* const kSchedule = TEPIDOR_EXAMPLES_DIR "/hiver-semaine.txt";

// The floor heat per cycle, in kWh, that tepidor-batch --periodic gives at the default
// parameters.
double BatchPeriodicFloorHeat(const QString& log) {
    QProcess batch;
    batch.start(QStringLiteral(TEPIDOR_BATCH_PATH), {QString::fromUtf8(kSchedule), QStringLiteral("--periodic"),
                                                     QStringLiteral("--json"), QStringLiteral("--quiet"),
                                                     QStringLiteral("--log"), log});
    if (!batch.waitForFinished(60000) || batch.exitCode() != 0)
        return NAN;
    const QJsonObject summary = QJsonDocument::fromJson(batch.readAllStandardOutput()).object();
    return summary.value(QStringLiteral("floor_heat_kwh")).toDouble(NAN);
}

class CPeriodicView : public CTestView {
  public:
    using CTestView::CTestView;
    const CPeriodicResult& PeriodicResult() const { return m_periodicResult; }
    void SetPeriodicMaxCycles(int cycles) { m_periodicMaxCycles = cycles; }
};

} // namespace

// Stopped at any hour, mid-cycle or at its end, the solve finishes the cycle under way first:
// a correction computed from a part of a cycle overheated the field and never settled.
TEST_F(CViewTest, PeriodicSolveFromAnyHourOfTheCycleGivesTheBatchToolsState) {
    const double expected = BatchPeriodicFloorHeat(QString::fromStdString(PathOf("batch.log")));
    ASSERT_TRUE(std::isfinite(expected));
    for (const float hour : {0.0f, 7.0f, 12.0f, 19.0f, 20.0f, 23.5f, 24.0f}) {
        SCOPED_TRACE(hour);
        CScriptedPrompts prompts;
        CPeriodicView view(prompts);
        view.Log().SetFile(PathOf("run.log"));
        prompts.QueueFile(kSchedule);
        view.OnLoadSchedule();
        view.Model().Initialize();
        // As a run stopped there: the steps the worker would have taken.
        view.Model().Start();
        while (view.Model().TimeHours() < double(hour))
            view.Model().Step();
        if (hour == 24.0f) // past the day's end: the next cycle has begun
            for (int step = 0; step < 30; ++step)
                view.Model().Step();
        view.Model().RequestStop();

        view.OnCalcPeriodic();
        ASSERT_TRUE(WaitUntil([&] { return !view.IsRunning() && !view.WorkerAlive(); }, 180000));
        ASSERT_EQ(view.PeriodicResult().outcome, CPeriodicOutcome::Periodic)
            << "after " << view.PeriodicResult().cycles << " cycles";
        const double kwh = JoulesToKwh(view.PeriodicResult().floorHeat);
        EXPECT_NEAR(kwh, expected, 1e-4 * std::fabs(expected));
        ASSERT_EQ(prompts.Messages().size(), 1u);
        EXPECT_EQ(prompts.Messages().front().rfind("Régime périodique atteint", 0), 0u);
    }
}

// A solve that reaches its cap of cycles says so in a box, as a success does; behind the box
// the commands already show the run stopped.
TEST_F(CViewTest, PeriodicSolveThatFailsSaysSoInABox) {
    CScriptedPrompts prompts;
    CPeriodicView view(prompts);
    view.Observe();
    bool stoppedBeforeTheBox = false;
    QObject::connect(&view, &CTepidorView::CommandStateChanged, [&] {
        stoppedBeforeTheBox = stoppedBeforeTheBox || (!view.IsRunning() && prompts.Messages().empty());
    });
    // Too few cycles to settle.
    view.SetPeriodicMaxCycles(2);
    PrepareLongRun(view);
    view.OnCalcPeriodic();
    ASSERT_TRUE(WaitUntil([&] { return !view.IsRunning() && !view.WorkerAlive(); }, 180000));
    ASSERT_EQ(view.PeriodicResult().outcome, CPeriodicOutcome::CycleCap);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages().front().rfind("Régime périodique non atteint après 2 cycles", 0), 0u)
        << prompts.Messages().front();
    EXPECT_TRUE(stoppedBeforeTheBox);
}
