#include "ui/TepidorView.h"

#include "files/ScheduleReader.h"
#include "platform/UserPrompts.h"
#include "ui/ColorBar.h"
#include "ui/QtPrompts.h"
#include "ui/TemperatureMap.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>
#include <QTimerEvent>

namespace {
// The colour bar's distance from the map's edges, and the smallest map that shows it.
constexpr int kColorBarMargin = 6;
constexpr int kColorBarMinimumHeight = 120;
const QSize kMinimumMapSize(150, 100);

// A schedule that has not converged after this many cycles probably never will.
constexpr int kCyclesWithoutConvergence = 2000;

} // namespace

QString FrenchNumber(double value, char format, int precision) {
    return QLocale(QLocale::French, QLocale::France).toString(value, format, precision);
}

CTepidorView::CTepidorView(UserPrompts& prompts, QWidget* parent) : QWidget(parent), m_prompts(prompts) {
    m_model.SetPrompts(&prompts);
    m_model.SetRunReport(&m_log);
    BuildColorTable();
    // Repaints paint over the previous picture in place: no erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setMouseTracking(true); // the reading under the pointer
    // One pixel a cell of the default grid: smaller, the map stops showing the field.
    setMinimumSize(kMinimumMapSize);
    m_choosePrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
}

CTepidorView::~CTepidorView() {
    OnDestroy();
}

void CTepidorView::BuildColorTable() {
    ::BuildColorTable(m_red, m_green, m_blue);
}

void CTepidorView::OnInitialUpdate() {
    StartStudy({m_model.Parameters(), {}, {}});
}

void CTepidorView::OnUpdate() {
    update();
}

void CTepidorView::StartRun() {
    m_periodic = false;
    StartWorker([this] {
        // The worker loop of SolverThreadProc, feeding the tables after each step: they take
        // their own mutex, never the model's, so the charts read them without waiting for a step.
        m_model.RunWorker({}, [this](long long) { m_tables.ObserveStep(m_model.State()); });
        m_tables.ObserveEnd(m_model.State());
    });
}

bool CTepidorView::StartWorker(std::function<void()> work) {
    if (m_waitDepth > 0)
        return false;
    // One worker per model: an earlier one (still finishing its last step) goes first.
    if (!StopAndWaitForWorker())
        return false;
    if (!IsInitialized()) {
        emit StatusMessage(QStringLiteral("Aucun calcul lancé : le modèle n'est pas initialisé"));
        emit CommandStateChanged();
        return false;
    }
    if (!HasScheduleRows() && !m_scheduleChosen) {
        emit StatusMessage(QStringLiteral("Aucun calcul lancé : aucun programme de chauffe choisi"));
        emit CommandStateChanged();
        return false;
    }
    // Without a sentinel the run would read past the schedule's last row.
    if (!m_model.HasReachableSentinel()) {
        emit StatusMessage(QStringLiteral(
            "Aucun calcul lancé : le programme de chauffe n'a pas de ligne de fin (999, 999)"));
        emit CommandStateChanged();
        return false;
    }
    // A step the clock cannot carry to the end row would never end a cycle, and a sun no row
    // brings would change nothing without a word.
    if (const std::string problem = m_model.RunStartProblem(); !problem.empty()) {
        emit StatusMessage(QStringLiteral("Aucun calcul lancé : ") + QString::fromStdString(problem));
        emit CommandStateChanged();
        return false;
    }

    m_stopRequested = false;
    m_model.Start();
    m_workerDone = false;
    m_worker = std::thread([this, work = std::move(work)] {
        work();
        m_workerDone = true;
        // Wakes an interface thread waiting in StopAndWaitForWorker, or reports the end. By
        // name, without captures: nothing of ours travels through Qt's queue.
        QMetaObject::invokeMethod(this, "OnWorkerFinished", Qt::QueuedConnection);
    });
    m_timer.start(m_repaintPeriodMs, this);
    update();
    return true;
}

bool CTepidorView::StopAndWaitForWorker() {
    m_model.RequestStop();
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

void CTepidorView::InitializeModel() {
    m_model.Initialize();
    m_tables.Reset(m_model.State());
    emit TablesReset();
    // A study without a schedule initialises with no log attached: it writes none.
    m_logInUse = m_model.RunReport() == &m_log;
    emit LogChanged(LogPath());
}

bool CTepidorView::HasScheduleRows() const {
    const auto lock = m_model.LockBetweenSteps();
    return !m_model.ScheduleTimes().empty();
}

QString CTepidorView::LogPath() const {
    return m_logInUse ? QString::fromStdString(m_log.Path()) : QString();
}

bool CTepidorView::IsInitialized() const {
    // Initialize sets the time step; before it a step would never advance.
    const auto lock = m_model.LockBetweenSteps();
    return m_model.State().m_dt > 0.0f;
}

void CTepidorView::OnWorkerFinished() {
    // Already collected by a wait, a wait is collecting it, or a later worker is running.
    if (!m_worker.joinable() || m_waitDepth > 0 || !m_workerDone)
        return;
    m_worker.join();
    // A stop by the person: the picture shows the state the run stopped at, once.
    if (m_stopRequested)
        update();
    ReportStop();
}

void CTepidorView::ReportStop() {
    if (m_stopRequested)
        return;
    CStopReason reason;
    {
        const auto lock = m_model.LockBetweenSteps();
        reason = m_model.State().m_stopReason;
    }
    if (m_periodic && reason != CStopReason::NoSentinel) {
        // The run button and the menu show the run stopped behind the notice.
        emit CommandStateChanged();
        ReportPeriodic();
        return;
    }
    // Convergence has had its notice; the status bar stays as it was.
    if (reason == CStopReason::NoSentinel)
        emit StatusMessage(QStringLiteral("Calcul arrêté : le programme de chauffe n'a plus de ligne, il "
                                          "manque la ligne de fin (999, 999)"));
    emit CommandStateChanged();
}

void CTepidorView::OnCalcRun() {
    if (m_waitDepth > 0)
        return;
    if (m_model.IsRunning()) {
        // The worker leaves its loop after the step under way; the map is drawn once more when
        // it has (OnWorkerFinished), from the state it stopped at.
        m_stopRequested = true;
        m_model.RequestStop();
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
    // The state is asked for now and drawn a moment later, once the worker has published it:
    // drawing at once would show the state asked for at the previous tick, a period behind the
    // charts.
    m_model.RequestSnapshot();
    QTimer::singleShot(kFreshStateMs, this, [this] { update(); });
    if (!m_model.IsRunning() && m_timer.isActive()) {
        m_timer.stop();
        // Nobody pressed stop: the model stopped by itself (convergence, end of the rows).
        if (!m_stopRequested)
            emit CommandStateChanged();
    }
}

void CTepidorView::OnLoadSchedule() {
    if (m_waitDepth > 0)
        return;
    const std::string before = m_model.SchedulePath();
    const bool hadRows = HasScheduleRows();
    // Safe during a run: the rows are appended under the model's mutex.
    LoadScheduleCommand(m_model);
    if (!HasScheduleRows() || (hadRows && m_model.SchedulePath() == before))
        return;
    // The first schedule of a start-up that had none: the start-up's initialisation, log
    // included, now that there is something to run.
    m_scheduleChosen = true;
    if (!hadRows && !m_worker.joinable())
        InitializeModel();
    emit StudyChanged();
}

void CTepidorView::OnCalcExchanger() {}

void CTepidorView::OnUpdateCalcRun(QAction* action) {
    if (action == nullptr)
        return;
    action->setCheckable(true);
    action->setChecked(!m_model.IsRunning());
}

void CTepidorView::OnUpdateCalcHypocaust(QAction* action) {
    (void)action;
}

void CTepidorView::OnUpdateCalcExchanger(QAction* action) {
    if (action != nullptr)
        action->setEnabled(false);
}

void CTepidorView::OnDestroy() {
    m_model.RequestStop();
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

void CTepidorView::OnDraw(QPainter& painter, bool printing) {
    DrawField(painter, rect(), printing);
}

void CTepidorView::DrawField(QPainter& painter, const QRect& client, bool printing) {
    m_clientWidth = client.width();
    m_clientHeight = client.height();
    // While a run goes on, the state the worker published after the previous repaint asked for
    // one: drawing never waits for a step.
    const CSoilState snapshot = m_model.Snapshot();
    // A study not initialised yet (New or Open, its schedule still being asked for) has no field
    // to show: its numbers would read NaN over an empty map.
    if (!(snapshot.m_dt > 0.0f)) {
        if (!printing)
            painter.fillRect(client, Qt::white);
        m_drawn.reset();
        emit Drawn();
        return;
    }
    DrawTemperatureMap(painter, client, snapshot, m_red, m_green, m_blue, printing);
    if (m_colorBarShown && !printing) {
        float fieldMin = 0.0f, fieldMax = 0.0f;
        snapshot.FieldRange(&fieldMin, &fieldMax);
        const QRect area = ColorBarArea(client, fieldMin, fieldMax);
        if (!area.isEmpty()) {
            painter.save();
            painter.setFont(TextLinesFont());
            DrawColorBar(painter, area, fieldMin, fieldMax, m_red, m_green, m_blue, ColorBarStyle());
            painter.restore();
        }
    }
    RememberDrawnState(snapshot, client, printing);
}

CColorBarStyle CTepidorView::ColorBarStyle() {
    CColorBarStyle style;
    style.labels = CColorBarLabels::Left;
    style.background = true;
    return style;
}

void CTepidorView::SetColorBarShown(bool shown) {
    if (shown == m_colorBarShown)
        return;
    m_colorBarShown = shown;
    update();
}

QRect CTepidorView::ColorBarArea(const QRect& client, float fieldMin, float fieldMax) {
    const int height = client.height() - 2 * kColorBarMargin;
    if (height < kColorBarMinimumHeight)
        return QRect();
    const int width =
        ColorBarWidth(QFontMetrics(TextLinesFont()), fieldMin, fieldMax, height, ColorBarStyle());
    // A bar that would cover more than a third of the map hides what it explains.
    if (3 * width > client.width())
        return QRect();
    return QRect(client.right() + 1 - kColorBarMargin - width, client.top() + kColorBarMargin, width, height);
}

void CTepidorView::RememberDrawnState(const CSoilState& state, const QRect& client, bool printing) {
    // A page shows no map: the screen's picture is still the one read from.
    if (printing)
        return;
    if (!m_drawn)
        m_drawn = std::make_unique<CSoilState>();
    *m_drawn = state;
    m_drawnClient = client;
    emit Drawn();
    // The temperature under a pointer that rests may have changed with this picture.
    if (m_pointer)
        emit PointerReading(ReadingAt(*m_pointer));
}

QString CTepidorView::ProgressText() const {
    if (!m_model.IsRunning())
        return QStringLiteral("Arrêté");
    if (m_periodic) {
        const int cycles = m_periodicCycles.load();
        QString text = QStringLiteral("Régime périodique : cycle %1").arg(cycles);
        if (cycles >= 2)
            text += QStringLiteral(" — écart %1").arg(FrenchNumber(m_periodicChange.load(), 'e', 1));
        return text;
    }
    return m_drawn ? CycleProgressText(m_drawn->m_cycleCount, m_drawn->m_lastCycleChange) : CycleProgressText(0, 0.0f);
}

QString CycleProgressText(int cycles, float change) {
    QString text = QStringLiteral("Cycle %1").arg(cycles);
    // The first cycle end compares with no cycle at all.
    if (cycles >= 2)
        text += QStringLiteral(" — écart %1 %").arg(FrenchNumber(100.0 * double(change), 'f', 2));
    if (cycles >= kCyclesWithoutConvergence)
        text += QStringLiteral(" — pas de convergence après %1 cycles").arg(kCyclesWithoutConvergence);
    return text;
}

QString CTepidorView::ReadingAt(const QPoint& point) const {
    int i = 0, k = 0;
    if (!m_drawn || !CellUnderPixel(m_drawnClient, m_drawn->m_T.Columns(), m_drawn->m_T.Rows(), point, i, k))
        return QString();
    // The pixel's centre. The map's bottom edge is the ground surface; depths are counted as the
    // model places its rows (row 100 - trunc(depth / dy)), which puts the surface row at one
    // row's depth and the source row, 1 m deep, at 1.00 to 1.10 m.
    const double x = (point.x() + 0.5) / m_drawnClient.width() * m_drawn->m_lengthX;
    const double depth =
        (m_drawnClient.height() - point.y() - 0.5) / m_drawnClient.height() * m_drawn->m_lengthY +
        m_drawn->m_dy;
    return QStringLiteral("x = %1 m  profondeur = %2 m  T = %3 °C")
        .arg(FrenchNumber(x, 'f', 2), FrenchNumber(depth, 'f', 2), FrenchNumber(double(m_drawn->CellAt(i, k)), 'f', 1));
}

void CTepidorView::mouseMoveEvent(QMouseEvent* event) {
    m_pointer = event->position().toPoint();
    emit PointerReading(ReadingAt(*m_pointer));
    QWidget::mouseMoveEvent(event);
}

void CTepidorView::leaveEvent(QEvent* event) {
    m_pointer.reset();
    emit PointerReading(QString());
    QWidget::leaveEvent(event);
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
