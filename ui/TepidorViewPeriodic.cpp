// The view's periodic solve: "Calculs ... > Régime périodique".
#include "platform/UserPrompts.h"
#include "ui/TepidorView.h"

#include <QAction>

namespace {
// As the batch tool's summary converts them.
QString Kwh(float joules) {
    return FrenchNumber(JoulesToKwh(joules), 'f', 3);
}
} // namespace

void CTepidorView::OnCalcPeriodic() {
    if (m_waitDepth > 0 || m_model.IsRunning())
        return;
    CPeriodicOptions options;
    // The log gets the periodic cycle's records, after what the run before it wrote.
    options.logFinalCycle = true;
    options.maxCycles = m_periodicMaxCycles;
    // Worker thread: only atomics, which the progress pane reads at each repaint.
    options.onCycle = [this](const CPeriodicProgress& progress) {
        m_periodicCycles.store(progress.cycles);
        m_periodicChange.store(progress.cycleChange);
    };
    m_periodic = true;
    m_periodicCycles.store(0);
    m_periodicChange.store(0.0);
    // The charts follow the solve: its cycles, then the final cycle's records.
    if (!StartWorker([this, options]() mutable {
            FeedTablesFromSolve(m_tables, m_model.State(), options);
            m_periodicResult = SolvePeriodic(m_model, options);
        }))
        m_periodic = false;
    emit CommandStateChanged();
}

void CTepidorView::OnUpdateCalcPeriodic(QAction* action) {
    if (action != nullptr)
        action->setEnabled(!m_model.IsRunning() && m_waitDepth == 0);
}

void CTepidorView::ReportPeriodic() {
    update(); // the periodic state
    const CPeriodicResult& r = m_periodicResult;
    if (r.outcome == CPeriodicOutcome::Periodic) {
        m_prompts.ShowMessage(QStringLiteral("Régime périodique atteint en %1 cycles\n"
                                             "Chaleur plancher par cycle : %2 kWh\n"
                                             "Énergie de la source par cycle : %3 kWh")
                                  .arg(r.cycles)
                                  .arg(Kwh(r.floorHeat), Kwh(r.sourceEnergy))
                                  .toStdString(),
                              PromptButtons::Ok);
    } else if (r.outcome == CPeriodicOutcome::CycleCap) {
        // As plain as a success: a status line alone goes unread, and the field left is no
        // periodic state.
        const QString text = QStringLiteral("Régime périodique non atteint après %1 cycles (écart %2)")
                                 .arg(r.cycles)
                                 .arg(FrenchNumber(r.cycleChange, 'e', 1));
        emit StatusMessage(text);
        m_prompts.ShowMessage(text.toStdString(), PromptButtons::Ok);
    }
}
