#pragma once
// The ground heat model: a 150 x 100 explicit finite-difference heat equation over a vertical
// cross-section of the ground, with a heated floor, two insulation walls, an outdoor surface
// and a buried source, driven cycle after cycle by a heating schedule.
//
// Every model quantity is a float; within one formula the arithmetic is carried in double and
// rounded to float only where it is stored. Operations are spread over one file per concern:
// SoilModel.cpp (state, Initialize), Step.cpp (the step and boundaries), InteriorReference.cpp
// and InteriorKernel*.cpp (the interior update, literal and fast), Cycle.cpp (schedule,
// energies, convergence, worker), Diagnostics.cpp, files/ScheduleFile.cpp; the log is a CRunLog
// of files/ that the model's log operations call.

#include "files/RunLog.h"
#include "files/ScheduleRow.h"
#include "model/Grid.h"
#include "model/InteriorKernel.h"
#include "model/SoilParameters.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class UserPrompts;

// Unit conversions: multiplications by the floats nearest 1/3600 and 1/3 600 000, the product
// kept in double.
constexpr float kSecondsToHours = 0.00027777778f;
constexpr float kJoulesToKwh = 2.7777779e-7f;
inline double JoulesToKwh(float joules) { return double(joules) * double(kJoulesToKwh); }

// Why the last run stopped; None while running or after a stop by the person.
enum class CStopReason { None, Converged, NoSentinel };

// The copyable part of the model: the field, the parameters and the cycle's bookkeeping,
// everything a step advances and the display reads. A snapshot is one of these.
struct CSoilState {
    float m_prevCycleFloorHeat = 1.0f; // J, floor heat of the last completed cycle
    int m_cycleCount = 0;              // cycle ends reached
    float m_T[kColumns][kRows] = {};   // °C, the current field, [i][k]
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

    float m_extTemp = 10.0f; // °C in force
    float m_power = 0.0f;    // W in force
    int m_schedIndex = 0;    // next schedule row to take
    CStopReason m_stopReason = CStopReason::None;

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
};

class CSoilModel : public CSoilState {
public:
    CSoilModel();
    virtual ~CSoilModel();
    CSoilModel(const CSoilModel&) = delete;
    CSoilModel& operator=(const CSoilModel&) = delete;

    std::atomic<bool> m_running{false};
    float m_Tnext[kColumns][kRows] = {}; // scratch: only i = 1…148, k = 1…98 are used
    std::string m_schedulePath;
    std::string m_logPath;
    std::vector<float> m_schedTime;    // h from the start of the cycle
    std::vector<float> m_schedExtTemp; // °C
    std::vector<float> m_schedPower;   // W

    // Settings of ours. The log goes to m_logFile when it is set, else to the dated name in
    // m_logDirectory (which ends with '/').
    std::string m_logDirectory;
    std::string m_logFile;
    CRunLog m_log;
    void SetPrompts(UserPrompts* prompts); // nullptr: silent
    // The interior update's settings (instruction set, threads, division-free form) and its
    // helper thread; CKernelPath::Reference selects InteriorUpdateReference.
    CInteriorKernel m_kernel;

    // State and initial conditions. The parameters take effect at the next Initialize.
    void SetParameters(const CSoilParameters& parameters) { m_parameters = parameters; }
    const CSoilParameters& Parameters() const { return m_parameters; }
    void Initialize();

    // The time step and the boundary treatments. Step takes the model's mutex for the step's
    // whole duration; the convergence notice is shown after it has been released.
    void Step();
    double Laplacian(int i, int k) const;
    void ApplyPointSource(float x, float depth, float power);
    void RelaxSurfaceRow(int dir, int iFirst, int iLast, int k, float h, float airTemp, int farK);
    void RelaxWallColumn(int dir, int kFirst, int kLast, int i, float h, float airTemp, int farI);
    void ApplyInsulationWall(float x, float depth, float h);
    void ApplyExteriorTemperature();
    // Phases 7 and 8 in their literal form: the reference that any faster form must equal.
    void InteriorUpdateReference();

    // The worker: steps while m_running is set. param is the model.
    static unsigned int SolverThreadProc(void* param);

    // Schedule file. A successful load replaces the rows (see ReplaceSchedule); a failed one
    // leaves them as they were and says why in m_scheduleFaultDetail.
    void ChooseScheduleFile();
    bool LoadSchedule();
    void AddScheduleRow(float hour, float power, float extTemp);
    // The rows become the schedule at the next cycle start: at once when no step has run since
    // the model was initialised or when the rows in use cannot end the cycle, else at the cycle
    // end that restarts the schedule (or at the next Initialize).
    void ReplaceSchedule(std::vector<CScheduleRow> rows);
    // The load command: choose, load, and tell the person when the load failed.
    bool LoadScheduleCommand();
    // Why the last load failed, to follow the structure message: " (ligne 3)"; or empty.
    std::string m_scheduleFaultDetail;

    // Run log: one-line calls into m_log. The schedule is never taken for the log.
    void PrepareLogFile();
    void WriteLogHeader();
    void WriteHourlyRecord();
    void AppendLogLine(std::string line);

    // Thread-safe read-outs for the interface thread.
    CSoilState Snapshot() const;
    // True when the schedule has a sentinel row at or after m_schedIndex, so that a run
    // reaches a cycle end instead of running out of rows.
    bool HasReachableSentinel() const;
    // The model's mutex, for a thread other than the worker: while it is held, no step runs.
    // The worker, which takes the mutex again right after each step, lets such a thread in first.
    std::unique_lock<std::mutex> LockBetweenSteps() const;

    UserPrompts& Prompts() const { return *m_prompts; }

private:
    enum class CScheduleOutcome { Continue, Converged, OutOfRows };
    // One step's ten phases, with the mutex held. Returns true when the step converged.
    bool StepPhases();
    CScheduleOutcome TakeScheduleRow(); // phase 4
    CScheduleOutcome EndCycle();
    bool SentinelReachable() const; // with the mutex held
    void AdoptPendingSchedule();    // with the mutex held
    void ApplyHeatSource();   // phase 5
    void AccountEnergy();     // phase 6
    void InteriorUpdate();    // phases 7 and 8

    CSoilParameters m_parameters;
    std::optional<std::vector<CScheduleRow>> m_pendingSchedule; // loaded, waiting for a cycle start
    mutable std::mutex m_mutex;
    mutable std::atomic<int> m_lockWaiters{0};
    UserPrompts* m_prompts;
};

// The sentinel row that closes a cycle.
inline bool IsSentinelRow(float power, float extTemp) { return power == 999.0f && extTemp == 999.0f; }
