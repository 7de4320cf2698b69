#pragma once
// The ground heat model: an explicit finite-difference heat equation over a vertical
// cross-section of the ground, on a grid of the study's size (150 x 100 by default), with a heated floor, two insulation walls, an outdoor surface
// and a buried source, driven cycle after cycle by a heating schedule.
//
// Every model quantity is a float; within one formula the arithmetic is carried in double and
// rounded to float only where it is stored. Operations are spread over one file per concern:
// SoilModel.cpp (state, Initialize), Step.cpp (the step and boundaries), InteriorReference.cpp
// and InteriorKernel*.cpp (the interior update, literal and fast), Cycle.cpp (schedule,
// energies, convergence, worker), Diagnostics.cpp, Schedule.cpp (the schedule's rows). The
// model reads no file and writes none: the schedule is handed to it as rows, and it reports
// the run (header, hourly records, cycle ends) to the CRunReport attached to it, if any.

#include "model/CycleChange.h"
#include "model/EnergyBalance.h"
#include "model/Field.h"
#include "model/InteriorKernel.h"
#include "model/RunReport.h"
#include "model/ScheduleRow.h"
#include "model/SnapshotExchange.h"
#include "model/SoilParameters.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

class UserPrompts;
struct CConservativeRun;
struct CPeriodicOptions;
struct CPeriodicResult;

// Unit conversions: multiplications by the floats nearest 1/3600 and 1/3 600 000, the product
// kept in double.
constexpr float kSecondsToHours = 0.00027777778f;
constexpr float kJoulesToKwh = 2.7777779e-7f;
inline double JoulesToKwh(float joules) { return double(joules) * double(kJoulesToKwh); }


// Why the last run stopped; None while running or after a stop by the person.
enum class CStopReason { None, Converged, NoSentinel };

// Limits of one run of the worker loop; a negative one is no limit.
struct CRunLimits {
    long long maxSteps = -1;  // steps of this run
    long long maxCycles = -1; // cycle ends since Initialize (m_cycleCount)
};

// How a run of the worker loop ended, and how far it went.
enum class CRunEnd { Stopped, Converged, NoSentinel, MaxSteps, MaxCycles };
struct CWorkerRun {
    CRunEnd end = CRunEnd::Stopped;
    long long steps = 0;
    long long advancedSteps = 0; // steps that advanced the time: all but a final, stopping one
    double simulatedSeconds = 0.0; // the time they simulated (the conservative scheme's steps differ)
};

// The floor heat and the source energy of one completed cycle, J.
struct CCycleEnergies {
    float floorHeat = 0.0f;
    float sourceEnergy = 0.0f;
};

// The original scheme's energy accounting over the cycle under way, kept beside the step in
// double without touching any float of the scheme. "The ground" is the cells the interior update
// advances (i = 1…columns - 2, k = 1…rows - 2); every change to them is one of: a reset by the
// source or the wall treatment (sums of new - old), or the interior update's exchange with the
// cells around them that the update leaves alone (sums of outside - inside over those faces),
// and the rest is float rounding. Units: K (cell sums), turned into kWh per metre at the cycle's
// end. The floor and exterior treatments write only the surface row, which is not ground.
struct COriginalBalanceSums {
    long long steps = 0;       // steps of the cycle whose source and interior update ran
    double startStorage = 0.0; // sum of the ground's cells at the cycle's start
    double source = 0.0;       // the source cells' resets
    double walls = 0.0;        // the wall faces' resets, rows below the surface
    double pendingWalls = 0.0; // those of the step under way, counted after its schedule phase
    double floor = 0.0;        // surface - ground, columns between the walls
    double outdoor = 0.0;      // surface - ground, the other columns
    double bottom = 0.0;       // bottom row - ground
    double left = 0.0;         // left column - ground
    double right = 0.0;        // right column - ground
};

// The copyable part of the model: the field, the parameters and the cycle's bookkeeping,
// everything a step advances and the display reads. A snapshot is one of these.
struct CSoilState {
    float m_prevCycleFloorHeat = 1.0f; // J, floor heat of the last completed cycle
    int m_cycleCount = 0;              // cycle ends reached
    CField m_T;                        // °C, the current field, [i][k]; its size is the grid's
    float m_exchangerHeat = 0.0f;      // J injected by the source since the cycle began
    float m_floorHeat = 0.0f;          // J through the floor since the cycle began, + downward

    float m_lengthX = 0.0f;     // m
    float m_lengthY = 0.0f;     // m
    float m_sourceDepth = 0.0f; // m
    float m_dt = 0.0f;          // s
    float m_dx = 0.0f;          // m
    float m_dy = 0.0f;          // m
    float m_dx2 = 0.0f;         // m²
    float m_dy2 = 0.0f;         // m²
    float m_time = 0.0f;        // s since the cycle began
    float m_conductivity = 0.0f;
    float m_density = 0.0f;
    float m_heatCapacity = 0.0f;
    float m_diffusivity = 0.0f;
    float m_wallX1 = 0.0f; // m
    float m_wallX2 = 0.0f; // m
    int m_floorFirstColumn = 0;
    int m_floorLastColumn = -1;
    // The study's values that the step reads beyond those above, set by Initialize.
    float m_floorH = 0.0f;          // W/m²/K, phase 1
    float m_roomTemperature = 0.0f; // °C above the floor, phase 1
    float m_wallDepth = 0.0f;       // m, the walls' foot, phases 2 and 3
    float m_wallH = 0.0f;           // W/m²/K, phases 2 and 3
    int m_sourcePoints = 0;         // source cells, phase 5
    float m_sourceShare = 0.0f;     // each cell's part of the power: the float nearest 1/n
    float m_sourceSpacing = 0.0f;   // their spacing as a part of the span: the float nearest 1/(n + 1)
    float m_convergence = 0.0f;     // the relative change of the floor heat that ends a run

    // Recorded at each cycle end: [0] the last completed cycle, [1] the one before; the first
    // m_completedCycles of them hold a cycle (Initialize clears the count).
    CCycleEnergies m_lastCycles[2];
    int m_completedCycles = 0;
    // The energy balance of the last completed cycle, filled by the scheme that ran it.
    CEnergyBalance m_lastCycleBalance;
    COriginalBalanceSums m_balanceSums; // the cycle under way, original scheme

    float m_extTemp = 10.0f; // °C in force
    float m_power = 0.0f;    // W in force
    int m_schedIndex = 0;    // next schedule row to take
    CStopReason m_stopReason = CStopReason::None;
    // Relative change of the floor heat found at the last cycle end, for the progress display.
    float m_lastCycleChange = 0.0f;

    // Position to index, by truncation toward zero.
    int ColumnOf(float x) const;
    int RowOfDepth(float depth) const;

    // Diagnostics: read only. Sides in the order top, bottom, right, left.
    double FloorHeatFlux() const; // W, + from the floor surface into the ground
    void BoundaryFluxes(float* top, float* bottom, float* right, float* left) const;
    void BoundaryMeans(float* bottom, float* right, float* left) const;
    double FloorSurfaceStats(float* minimum, float* maximum) const; // returns the mean
    float ProbeTemperature(float x, float depth) const;
    float CellAt(int i, int k) const { return m_T[i][k]; }
    void GetGeometry(int* columns, int* rows, float* lengthX, float* lengthY) const;
    double TimeHours() const;
    void CumulativeEnergies(float* floorHeatKwh, float* sourceEnergyKwh) const;
    void FieldRange(float* minimum, float* maximum) const;
    // The sum of the ground's cells (the interior), K: its heat over rho * c * dx * dy.
    double GroundCellSum() const;
    // The balance of the sums as they stand, with the ground's sum now `endStorage`.
    CEnergyBalance BalanceOfSums(double endStorage) const;
};

// A cycle under way, for a test case that starts at a cycle's given moment: its clock and its
// energies so far, J, and the floor heat of the cycle before.
struct CCycleUnderWay {
    float seconds = 0.0f;
    float floorHeat = 0.0f;
    float sourceEnergy = 0.0f;
    float previousFloorHeat = 1.0f; // the constructor's: a first cycle
};

// A copy of a model's whole state, to return it there later (Restore): opaque, so that only a
// state the model once had can be set again.
class CSoilCheckpoint {
public:
    const CSoilState& State() const { return m_state; }

private:
    friend class CSoilModel;
    CSoilState m_state;
};

// The model's state is its own: read through State() and the diagnostics below, changed only by
// the model's operations.
class CSoilModel : private CSoilState {
public:
    CSoilModel();
    virtual ~CSoilModel();
    CSoilModel(const CSoilModel&) = delete;
    CSoilModel& operator=(const CSoilModel&) = delete;

    // The state as it stands, read only: on the worker's thread, under LockBetweenSteps, or with
    // no worker running. The display takes a Snapshot instead.
    const CSoilState& State() const { return *this; }
    // The state's read-only diagnostics, as a snapshot has them.
    using CSoilState::BoundaryFluxes;
    using CSoilState::BoundaryMeans;
    using CSoilState::CellAt;
    using CSoilState::ColumnOf;
    using CSoilState::CumulativeEnergies;
    using CSoilState::FieldRange;
    using CSoilState::FloorHeatFlux;
    using CSoilState::FloorSurfaceStats;
    using CSoilState::GetGeometry;
    using CSoilState::GroundCellSum;
    using CSoilState::ProbeTemperature;
    using CSoilState::RowOfDepth;
    using CSoilState::TimeHours;

    // A field for a test case or a solve that shifts it: cell [i][k] to `value`, or every cell
    // from `cells`, column-major with k contiguous (false, nothing changed, unless it holds one
    // value a cell of the grid). Between steps, as a write of the state.
    void SetCell(int i, int k, float value) { m_T[i][k] = value; }
    bool SetField(std::span<const float> cells);
    // The cycle under way set to a given moment, for a test case: the clock and the energies.
    void SetCycleUnderWay(const CCycleUnderWay& cycle);
    // The whole state, and back to it: the periodic solve replays a cycle from its start. Both
    // take the model's mutex. A checkpoint of another model of the same parameters fits too.
    CSoilCheckpoint Checkpoint() const;
    void Restore(const CSoilCheckpoint& checkpoint);

    // Where the run is reported (the run log); nullptr, the default, reports nothing. It must
    // outlive the model or be detached first; never changed while a step runs.
    void SetRunReport(CRunReport* report);
    CRunReport* RunReport() const { return m_report; }
    void SetPrompts(UserPrompts* prompts); // nullptr: silent
    // The interior update's settings (instruction set, threads, division-free form) and its
    // helper thread; CKernelPath::Reference selects InteriorUpdateReference. Set between runs.
    CInteriorKernel& Kernel() { return m_kernel; }
    const CInteriorKernel& Kernel() const { return m_kernel; }

    // The run's switch. Start before a run of the worker loop or of steps by hand; RequestStop
    // ends it after the step under way, from any thread. The model clears it itself when a run
    // converges, runs out of rows or reaches a limit.
    void Start() { m_running = true; }
    void RequestStop() { m_running = false; }
    bool IsRunning() const { return m_running; }

    // The schedule file the rows came from, when there is one, and the study file the
    // parameters were read from: inputs that no record of the run may replace. The log's
    // header names them at the next Initialize.
    const std::string& SchedulePath() const { return m_schedulePath; }
    void SetSchedulePath(std::string path) { m_schedulePath = std::move(path); }
    const std::string& StudyPath() const { return m_studyPath; }
    void SetStudyPath(std::string path) { m_studyPath = std::move(path); }

    // State and initial conditions. The parameters take effect at the next Initialize. A set
    // that fails CheckParameters is refused: the model keeps the parameters it had.
    bool SetParameters(const CSoilParameters& parameters);
    const CSoilParameters& Parameters() const { return m_parameters; }
    void Initialize();
    // A fresh study: every value of the state at its constructor value, so that the next
    // Initialize starts the way the first one did. The schedule, its path, the parameters and
    // the settings stay. Never while a worker runs.
    void ResetStudy();

    // The time step and the boundary treatments. Step takes the model's mutex for the step's
    // whole duration, and publishes a snapshot at its end when one is wanted; the convergence
    // notice is shown after the mutex has been released.
    void Step();
    void ApplyPointSource(float x, float depth, float power);
    void RelaxSurfaceRow(int dir, int iFirst, int iLast, int k, float h, float airTemp, int farK);
    void RelaxWallColumn(int dir, int kFirst, int kLast, int i, float h, float airTemp, int farI);
    void ApplyInsulationWall(float x, float depth, float h);
    void ApplyExteriorTemperature();
    // Phases 7 and 8 in their literal form: the reference that any faster form must equal.
    void InteriorUpdateReference();

    // The energy balance's cycle: CloseBalanceCycle makes the cycle that ends now the last
    // completed one and opens the next; RestartBalance opens a cycle from the field as it stands
    // (after a change that is no flow of heat, such as the periodic solve's shift). The model
    // closes its own cycles at the start of the step that takes the sentinel row; the periodic
    // solve, which stops just before that step, closes them itself.
    void CloseBalanceCycle();
    void RestartBalance();
    // For the periodic solve, which ends its runs itself: the next cycle end does not converge,
    // whatever its change (its previous floor heat becomes +1 J), so that no notice is shown.
    // Takes the model's mutex.
    void HoldOffConvergence();
    // Back to the start of the first row with the power off: the solve's probe steps one moment
    // of a cycle again and again.
    void RewindToCycleStart();

    // The worker: steps while the run is started. param is the model.
    static unsigned int SolverThreadProc(void* param);
    // The worker's loop: steps while the run is started and the limits allow, and stops it
    // when it stops at a limit. afterStep, when given, runs on this thread after each
    // step that advanced the time, with the steps of this run so far.
    CWorkerRun RunWorker(const CRunLimits& limits = {},
                         const std::function<void(long long steps)>& afterStep = nullptr);

    // The schedule's rows. Its file is read by LoadSchedule of files/ScheduleReader.h.
    void AddScheduleRow(float hour, float power, float extTemp);
    // The rows become the schedule at the next cycle start: at once when no step has run since
    // the model was initialised or when the rows in use cannot end the cycle, else at the cycle
    // end that restarts the schedule (or at the next Initialize).
    void ReplaceSchedule(std::vector<CScheduleRow> rows);
    // The rows in use, read-only, one vector a column of the same length, as the state is read:
    // on the worker's thread, under LockBetweenSteps, or with no worker running. A weather
    // file's irradiance, W/m², is 0 for a schedule's rows; only the conservative scheme takes it.
    const std::vector<float>& ScheduleTimes() const { return m_schedTime; }    // h from the cycle's start
    const std::vector<float>& SchedulePowers() const { return m_schedPower; }  // W
    const std::vector<float>& ScheduleExtTemps() const { return m_schedExtTemp; } // °C
    const std::vector<float>& ScheduleIrradiances() const { return m_schedIrradiance; }
    // The same rows as CScheduleRows.
    std::vector<CScheduleRow> ScheduleRows() const;

    // The run's report: one-line calls into the attached CRunReport. PrepareLogFile opens
    // Initialize and WriteLogHeader closes it; WriteHourlyRecord is phase 10 of the step and
    // reports only a step that completes a simulated hour.
    void PrepareLogFile();
    void WriteLogHeader();
    void WriteHourlyRecord();

    // Thread-safe read-outs for the interface thread.
    // The state to draw. While a worker runs the loop, the last state it published between two
    // steps, without waiting for the step under way, and a request for a fresh one, which the
    // worker publishes after its next step. Otherwise a copy of the current state.
    CSoilState Snapshot() const;
    // Asks the worker for a fresh state at its next step, so that a Snapshot a moment later
    // returns a state of that moment rather than of the previous request.
    void RequestSnapshot() const { m_snapshotWanted.store(true, std::memory_order_relaxed); }
    // True when the schedule has a sentinel row at or after m_schedIndex, so that a run
    // reaches a cycle end instead of running out of rows.
    bool HasReachableSentinel() const;
    // Empty when the parameters' time step can be carried by the float clock through the
    // schedule's cycle (the rows in use and those waiting); else the French problem of
    // run.time_step. Checked where a run starts, since the schedule comes after the parameters.
    std::string ClockProblem() const;
    // Empty when a run can start on these rows with these parameters: the clock's problem, then
    // a solar absorptance that no row's irradiance would reach (a schedule carries none, and a
    // weather file may not), which would change nothing without a word.
    std::string RunStartProblem() const;
    // The model's mutex, for a thread other than the worker: while it is held, no step runs. It
    // waits for the step under way, and the worker lets it in before its next step: for loads
    // and checks, never for the display.
    std::unique_lock<std::mutex> LockBetweenSteps() const;

    UserPrompts& Prompts() const { return *m_prompts; }

    // The conservative scheme's own field (one value a cell of its mesh, °C) and its cells'
    // centres (m): temperature[i * depth.size() + j], i from the left, j from the surface down.
    // False, the vectors cleared, when the model runs the original scheme or before Initialize.
    // Takes the model's mutex.
    bool ConservativeField(std::vector<double>& temperature, std::vector<double>& x,
                           std::vector<double>& depth) const;
    // Whether Initialize set up the conservative scheme (run.scheme = "conservative").
    bool RunsConservative() const { return m_conservative != nullptr; }
    // SolvePeriodic for the conservative scheme.
    CPeriodicResult SolveConservativePeriodic(const CPeriodicOptions& options);

private:
    enum class CScheduleOutcome { Continue, Converged, OutOfRows };
    // One step's ten phases, with the mutex held. Returns true when the step converged.
    bool StepPhases();
    CScheduleOutcome TakeScheduleRow(); // phase 4
    CScheduleOutcome EndCycle();
    bool SentinelReachable() const; // with the mutex held
    void PublishSnapshot();         // with the mutex held
    void AdoptPendingSchedule();    // with the mutex held
    void ApplyHeatSource();   // phase 5
    void AccountEnergy();     // phase 6
    void InteriorUpdate();    // phases 7 and 8
    // The conservative scheme's step, cycle end and set-up (ConservativeStep.cpp).
    bool ConservativeStepPhases();
    CScheduleOutcome ConservativeEndCycle();
    void InitializeConservative();
    // Plans the conservative clock again when the rows changed; false when they close no cycle.
    bool ReplanConservative();
    // The conservative scheme's mesh for the log's header; none for the original scheme.
    std::optional<CMeshSummary> ConservativeMesh() const;

    std::atomic<bool> m_running{false};
    CField m_Tnext; // scratch, of m_T's size: only the interior cells are used
    std::string m_schedulePath;
    std::string m_studyPath;
    std::vector<float> m_schedTime;
    std::vector<float> m_schedExtTemp;
    std::vector<float> m_schedPower;
    std::vector<float> m_schedIrradiance;
    // Counts the changes of the rows above (AddScheduleRow, a schedule adopted), so that a step
    // sees whether they changed without comparing them.
    unsigned long m_scheduleRevision = 0;
    // The time the steps since Initialize simulated, s, summed in double.
    double m_simulatedSeconds = 0.0;
    CInteriorKernel m_kernel;

    std::unique_ptr<CConservativeRun> m_conservative;

    CSoilParameters m_parameters;
    std::optional<std::vector<CScheduleRow>> m_pendingSchedule; // loaded, waiting for a cycle start
    mutable std::mutex m_mutex;
    // Threads waiting in LockBetweenSteps: the worker lets them in before its next step, since a
    // mutex released and retaken at once by the same thread would keep them out for many steps.
    mutable std::atomic<int> m_lockWaiters{0};
    // The display's hand-over: the published states, whether a fresh one is wanted, and whether
    // a worker runs the loop, when Snapshot reads the published ones.
    mutable CSnapshotExchange<CSoilState> m_snapshots;
    mutable std::atomic<bool> m_snapshotWanted{false};
    std::atomic<bool> m_workerInLoop{false};
    UserPrompts* m_prompts;
    CRunReport* m_report = nullptr;
};

// The sentinel row that closes a cycle.
inline bool IsSentinelRow(float power, float extTemp) { return power == 999.0f && extTemp == 999.0f; }
