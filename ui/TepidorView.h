#pragma once
// The one view: owns the model, draws the temperature map from a snapshot, and controls the
// run (one worker thread, a 2 s repaint timer). Its public operations are what the frame
// (CMainFrame) calls; the frame owns the QActions and routes commands and update-UI here.

#include "files/RunLog.h"
#include "files/RunTables.h"
#include "files/StudyFile.h"
#include "model/Periodic.h"
#include "model/SoilModel.h"
#include "ui/ColorBar.h"

#include <QBasicTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QAction;
class QMouseEvent;
class QPainter;
class QPrinter;
class QTimerEvent;
class UserPrompts;
struct CReportInput;

// A number as a French reader writes it ("12,5", "1,2e-06"), whatever the process's locale.
QString FrenchNumber(double value, char format, int precision);

// The progress pane's text of a run to convergence: the cycle ends reached and the relative
// change of the floor heat at the last one.
QString CycleProgressText(int cycles, float change);

class CTepidorView : public QWidget {
    Q_OBJECT
  public:
    // prompts answers the schedule question, the load messages and the convergence notice;
    // it must outlive the view.
    explicit CTepidorView(UserPrompts& prompts, QWidget* parent = nullptr);
    ~CTepidorView() override;

    // Start-up of a document (first show, New, Open): stops and waits for an earlier worker,
    // asks for and loads a schedule, initialises the model and starts a run.
    void OnInitialUpdate();
    void OnUpdate();
    // The start-up of a study: its parameters, its schedule (loaded without a question; asked
    // for, as at any start-up, when it names none), a fresh initialisation and a run.
    void StartStudy(const CStudy& study);
    // The study the view runs: the model's parameters and schedule.
    CStudy CurrentStudy() const;
    // New parameters with a fresh initialisation and a new run, the schedule kept. When a run
    // is going, asks first; false when the person declines or the view is busy waiting.
    bool ApplyParameters(const CSoilParameters& parameters);
    // False when a run is going and the person chooses to keep it.
    bool ConfirmStoppingForParameters();

    // Edits parameters in place; false when the person cancels. The default shows the
    // parameters dialog; tests script it.
    using ParametersEditor = std::function<bool(CSoilParameters& parameters)>;
    void SetParametersEditor(ParametersEditor editor) { m_editParameters = std::move(editor); }

    // Commands.
    void OnCalcRun();
    void OnLoadSchedule();
    void OnCalcHypocaust();
    // "Calculs ... > Régime périodique": the periodic state from where the run stands, on the
    // worker thread, then a notice with the floor heat and the source energy per cycle.
    void OnCalcPeriodic();
    void OnCalcExchanger();
    void OnFilePrint();        // the standard print dialog, then the four text lines
    void OnFilePrintPreview(); // the preview dialog, drawing the four text lines
    // "Fichier > Exporter la figure...": asks for a PNG, SVG or PDF name and writes the figure
    // of the state drawn last. "Fichier > Exporter les données...": asks for a name NAME.csv and
    // writes the run's tables as NAME-heures.csv and NAME-cycles.csv. Neither replaces an input
    // of the run; a failure is told in a message.
    void OnFileExportFigure();
    void OnFileExportData();
    // "Fichier > Exporter > Rapport HTML...": the batch tool's report of the state drawn last,
    // with the run's tables, as one self-contained page.
    void OnFileExportReport();
    // "Fichier > Imprimer la figure...": the platform's print dialog, then the figure of the
    // state drawn last on one page. The specified print command stays the four text lines.
    void OnFilePrintFigure();
    // Shows the print dialog for printer; false when the person cancels. Tests script it.
    using PrinterChooser = std::function<bool(QPrinter& printer)>;
    void SetPrinterChooser(PrinterChooser chooser) { m_choosePrinter = std::move(chooser); }
    // The path of the document (a study file the exports must not replace).
    using DocumentPathSource = std::function<std::string()>;
    void SetDocumentPathSource(DocumentPathSource source) { m_documentPath = std::move(source); }
    // The two tables' names for the name chosen in the data export's dialog.
    struct CDataFiles {
        std::string records;
        std::string cycles;
    };
    static CDataFiles DataFilesFor(const std::string& chosen);
    // The printer that print setup configures; printing uses a default one until it is set.
    void SetPrinter(QPrinter* printer) { m_printer = printer; }

    // Update-UI handlers, called by the frame whenever a menu is shown and after each command.
    void OnUpdateCalcRun(QAction* action);
    void OnUpdateCalcHypocaust(QAction* action);
    void OnUpdateCalcPeriodic(QAction* action);
    void OnUpdateCalcExchanger(QAction* action);

    // Clears the run flag and waits for the worker, still answering a convergence notice that
    // is up. Called before the window closes (the view's destruction does it too).
    void OnDestroy();

    // Draws the map (unless printing) and the four text lines into client, from the last
    // snapshot. Used by paintEvent, printing, and the batch tool's picture.
    void DrawField(QPainter& painter, const QRect& client, bool printing);

    // The colour bar in °C over the right edge of the map. Off by default: the map is then drawn
    // exactly as specified.
    void SetColorBarShown(bool shown);
    bool ColorBarShown() const { return m_colorBarShown; }
    // Where the colour bar goes over a map drawn into client, for that field range; empty when
    // the map is too small to hold it.
    static QRect ColorBarArea(const QRect& client, float fieldMin, float fieldMax);
    // How the bar is drawn there: labels on its left, over an opaque white box.
    static CColorBarStyle ColorBarStyle();

    CSoilModel& Model() { return m_model; }
    // The model's run log: where it goes (set before the next initialisation) and what it chose.
    CRunLog& Log() { return m_log; }
    const CRunLog& Log() const { return m_log; }
    // The run's hourly records and cycles since the model was last initialised here, fed by
    // the worker after each step; readable from the interface thread at any time.
    const CRunTables& Tables() const { return m_tables; }
    // The figure's title line for a state: the schedule's name, how the run stands, and the
    // floor heat of the last completed cycle.
    QString FigureTitle(const CSoilState& state) const;
    bool IsRunning() const { return m_model.IsRunning(); }
    // The log the model writes, empty when it writes none.
    QString LogPath() const;

    // The run's progress, from the last drawn state: "Cycle 37 — écart 0,42 %", "Arrêté"
    // while no run goes.
    QString ProgressText() const;
    // The position in metres and the temperature of the cell drawn under pixel point of the
    // last drawn map; empty outside it or before the first drawing.
    QString ReadingAt(const QPoint& point) const;

  signals:
    // A text for the status bar's message pane (why no run was started, for instance).
    void StatusMessage(const QString& text);
    // The run state changed by itself (convergence, running out of schedule rows): the frame
    // runs its update-UI handlers again.
    void CommandStateChanged();
    // The map was drawn on screen: what is read from the last drawn state may have changed.
    void Drawn();
    // The reading under the pointer (ReadingAt), empty when the pointer left the map.
    void PointerReading(const QString& text);
    // The tables were emptied for a new initialisation: what was read from them is stale.
    void TablesReset();
    // The person changed the study (its parameters or its schedule): the document is modified.
    void StudyChanged();
    // The model was initialised: the log it writes now (empty for none).
    void LogChanged(const QString& path);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void OnTimer(int timerId);
    void OnDraw(QPainter& painter, bool printing);
    void StartRun();
    // Starts `work` on a new worker thread once the previous one is gone, when the model is
    // initialised and its schedule can end a cycle; says why in the status bar otherwise.
    bool StartWorker(std::function<void()> work);
    void BuildColorTable();
    // Draws the four text lines on printer (print and preview both come here).
    virtual void PrintOn(QPrinter& printer);

    // Clears the run flag and waits for the worker to leave its loop, processing events so that
    // its convergence notice can still be answered, then joins it. False when the view was
    // destroyed during the wait: the caller must then return at once without touching members.
    bool StopAndWaitForWorker();
    // Interface thread, posted by a worker that has left its loop.
    Q_INVOKABLE void OnWorkerFinished();
    bool IsInitialized() const;
    bool HasScheduleRows() const;
    // Initialises the model and empties the tables, never while a worker runs.
    void InitializeModel();
    // ApplyParameters once the person has agreed.
    bool RestartWithParameters(const CSoilParameters& parameters);
    // Tells why a run that stopped by itself did so.
    void ReportStop();
    void ReportPeriodic();
    std::string SuggestedExportName(const std::string& suffix) const;
    // False, with the French reason, for a path that names an input of the run or a file that an
    // output may not replace.
    bool CheckExportPath(const std::string& path, const std::string& what, std::string& error) const;
    bool WriteFigureFile(const CSoilState& state, const std::string& path, std::string& error);
    bool WriteDataFiles(const CDataFiles& files, std::string& error);
    // The report's content for state (its field is set by the caller).
    struct CReportInput ReportInputFor(const CSoilState& state) const;
    void PrintFigureOn(QPrinter& printer, const CSoilState& state);
    // Keeps what a screen drawing showed, for the progress and the reading under the pointer.
    void RememberDrawnState(const CSoilState& state, const QRect& client, bool printing);

    QPrinter* m_printer = nullptr;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    CRunLog m_log; // before the model, which reports to it
    bool m_logInUse = false; // attached at the last initialisation
    CSoilModel m_model;
    CRunTables m_tables;
    std::array<int, 1000> m_red{};
    std::array<int, 1000> m_green{};
    std::array<int, 1000> m_blue{};

    UserPrompts& m_prompts;
    std::thread m_worker;
    std::atomic<bool> m_workerDone{true}; // set by the worker as its last act on the model
    QBasicTimer m_timer;                  // the repaint timer
    int m_repaintPeriodMs = 2000;
    // From a tick's request for a fresh state to its drawing: many steps even on a fine grid.
    static constexpr int kFreshStateMs = 30;
    bool m_stopRequested = false; // the person or the window stopped the run, not the model
    int m_waitDepth = 0;          // > 0 while waiting for the worker: commands are refused
    bool m_scheduleChosen = false; // the study's schedule question was answered with a file

    bool m_colorBarShown = false;
    std::unique_ptr<CSoilState> m_drawn; // the state of the last screen drawing
    QRect m_drawnClient;                 // where it was drawn
    std::optional<QPoint> m_pointer;     // over the view, in its coordinates
    ParametersEditor m_editParameters;

    // The periodic solve under way or last run; the worker writes the result before it is done.
    bool m_periodic = false;
    std::atomic<int> m_periodicCycles{0};
    std::atomic<double> m_periodicChange{0.0};
    CPeriodicResult m_periodicResult;
    int m_periodicMaxCycles = CPeriodicOptions().maxCycles;
    DocumentPathSource m_documentPath;
    PrinterChooser m_choosePrinter;
};
