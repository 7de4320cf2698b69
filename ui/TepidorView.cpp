#include "ui/TepidorView.h"

#include "platform/UserPrompts.h"
#include "ui/QtPrompts.h"
#include "ui/TemperatureMap.h"

#include <QAction>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimerEvent>

CTepidorView::CTepidorView(UserPrompts& prompts, QWidget* parent) : QWidget(parent), m_prompts(prompts) {
    m_model.SetPrompts(&prompts);
    BuildColorTable();
    // Repaints paint over the previous picture in place: no erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

CTepidorView::~CTepidorView() { OnDestroy(); }

void CTepidorView::BuildColorTable() { ::BuildColorTable(m_red, m_green, m_blue); }

void CTepidorView::OnInitialUpdate() { StartStudy({m_model.Parameters(), {}}); }

void CTepidorView::OnUpdate() { update(); }

void CTepidorView::StartRun() {
    if (m_waitDepth > 0)
        return;
    // One worker per model: an earlier one (still finishing its last step) goes first.
    if (!StopAndWaitForWorker())
        return;
    if (!IsInitialized()) {
        emit StatusMessage(QStringLiteral("Aucun calcul lancé : le modèle n'est pas initialisé"));
        emit CommandStateChanged();
        return;
    }
    // Without a sentinel the run would read past the schedule's last row.
    if (!m_model.HasReachableSentinel()) {
        emit StatusMessage(
            QStringLiteral("Aucun calcul lancé : le programme de chauffe n'a pas de ligne de fin (999, 999)"));
        emit CommandStateChanged();
        return;
    }

    m_stopRequested = false;
    m_model.m_running = true;
    m_workerDone = false;
    m_worker = std::thread([this] {
        CSoilModel::SolverThreadProc(&m_model);
        m_workerDone = true;
        // Wakes an interface thread waiting in StopAndWaitForWorker, or reports the end. By
        // name, without captures: nothing of ours travels through Qt's queue.
        QMetaObject::invokeMethod(this, "OnWorkerFinished", Qt::QueuedConnection);
    });
    m_timer.start(m_repaintPeriodMs, this);
    update();
}

bool CTepidorView::StopAndWaitForWorker() {
    m_model.m_running = false;
    if (!m_worker.joinable())
        return true;
    m_stopRequested = true;
    QPointer<CTepidorView> alive(this);
    ++m_waitDepth;
    while (!m_workerDone) {
        // The worker may be waiting for its notice to be dismissed: keep the events flowing.
        // Its finishing post wakes this wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!alive)
            return false;
    }
    --m_waitDepth;
    m_worker.join();
    return true;
}

bool CTepidorView::IsInitialized() const {
    // Initialize sets the time step; before it a step would never advance.
    const auto lock = m_model.LockBetweenSteps();
    return m_model.m_dt > 0.0f;
}

void CTepidorView::OnWorkerFinished() {
    // Already collected by a wait, a wait is collecting it, or a later worker is running.
    if (!m_worker.joinable() || m_waitDepth > 0 || !m_workerDone)
        return;
    m_worker.join();
    ReportStop();
}

void CTepidorView::ReportStop() {
    if (m_stopRequested)
        return;
    CStopReason reason;
    {
        const auto lock = m_model.LockBetweenSteps();
        reason = m_model.m_stopReason;
    }
    if (reason == CStopReason::NoSentinel)
        emit StatusMessage(QStringLiteral(
            "Calcul arrêté : le programme de chauffe n'a plus de ligne, il manque la ligne de fin (999, 999)"));
    else if (reason == CStopReason::Converged)
        emit StatusMessage(QStringLiteral("Convergé"));
    emit CommandStateChanged();
}

void CTepidorView::OnCalcRun() {
    if (m_waitDepth > 0)
        return;
    if (m_model.m_running) {
        // The worker leaves its loop after the step under way; nothing is repainted.
        m_stopRequested = true;
        m_model.m_running = false;
        m_timer.stop();
        return;
    }
    StartRun();
}

void CTepidorView::timerEvent(QTimerEvent* event) {
    OnTimer(event->timerId());
    QWidget::timerEvent(event);
}

void CTepidorView::OnTimer(int) {
    update();
    if (!m_model.m_running && m_timer.isActive()) {
        m_timer.stop();
        // Nobody pressed stop: the model stopped by itself (convergence, end of the rows).
        if (!m_stopRequested)
            emit CommandStateChanged();
    }
}

void CTepidorView::OnLoadSchedule() {
    if (m_waitDepth > 0)
        return;
    // Safe during a run: the rows are appended under the model's mutex.
    m_model.LoadScheduleCommand();
}

void CTepidorView::OnCalcExchanger() {}

void CTepidorView::OnUpdateCalcRun(QAction* action) {
    if (action == nullptr)
        return;
    action->setCheckable(true);
    action->setChecked(!m_model.m_running);
}

void CTepidorView::OnUpdateCalcHypocaust(QAction* action) { (void)action; }

void CTepidorView::OnUpdateCalcExchanger(QAction* action) {
    if (action != nullptr)
        action->setEnabled(false);
}

void CTepidorView::OnDestroy() {
    m_model.m_running = false;
    // The window goes away: a convergence notice that is up, or still on its way, goes too.
    auto* qtPrompts = dynamic_cast<CQtPrompts*>(&m_prompts);
    const bool wasSuppressed = qtPrompts != nullptr && qtPrompts->WorkerMessagesSuppressed();
    if (qtPrompts != nullptr && m_worker.joinable())
        qtPrompts->SuppressWorkerMessages(true);
    if (!StopAndWaitForWorker())
        return;
    if (qtPrompts != nullptr && !wasSuppressed)
        qtPrompts->SuppressWorkerMessages(false);
}

void CTepidorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    OnDraw(painter, false);
}

void CTepidorView::OnDraw(QPainter& painter, bool printing) { DrawField(painter, rect(), printing); }

void CTepidorView::DrawField(QPainter& painter, const QRect& client, bool printing) {
    m_clientWidth = client.width();
    m_clientHeight = client.height();
    // A copy taken under the model's mutex: the worker goes on stepping meanwhile.
    const CSoilState snapshot = m_model.Snapshot();
    DrawTemperatureMap(painter, client, snapshot, m_red, m_green, m_blue, printing);
}

void CTepidorView::PrintOn(QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer)) {
        emit StatusMessage(QStringLiteral("Impression impossible : l'imprimante n'a pas pu être ouverte"));
        return;
    }
    OnDraw(painter, true);
    painter.end();
}

void CTepidorView::OnFilePrint() {
    QPrinter fallback(QPrinter::HighResolution);
    QPrinter& printer = m_printer != nullptr ? *m_printer : fallback;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintOn(printer);
}

void CTepidorView::OnFilePrintPreview() {
    QPrinter fallback(QPrinter::HighResolution);
    QPrinter& printer = m_printer != nullptr ? *m_printer : fallback;
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) {
        if (target != nullptr)
            PrintOn(*target);
    });
    preview.exec();
}
