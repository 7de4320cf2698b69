#pragma once
// The run of an initialised model as the batch tool runs it: to "Convergé" or a limit with the
// model's worker loop, or the periodic state; and what the run leaves to report.

#include "cli/BatchOptions.h"
#include "model/EnergyBalance.h"

#include <optional>
#include <string>

class CFieldSeriesRecorder;
class CProgress;
class CRunTables;
class CSoilModel;

enum class CBatchStop { Converged, Periodic, MaxSteps, MaxCycles, NoSentinel, Interrupted };

// The stop as the summary's stop_reason names it.
const char* StopName(CBatchStop stop);

// What the run leaves to report: the worker loop's count, and the energies of the last two
// completed cycles as the model recorded them.
struct CRunResult {
    CBatchStop stop = CBatchStop::MaxSteps;
    int cycles = 0; // cycle ends in a run; cycles run in the periodic solve
    long long steps = 0;
    long long advancedSteps = 0; // steps that advanced the time: all but a final, stopping one
    double simulatedSeconds = 0.0; // the time they simulated
    double wallSeconds = 0.0;
    std::optional<float> floorHeat;         // J, last completed cycle
    std::optional<float> previousFloorHeat; // J, the cycle before it
    std::optional<float> sourceEnergy;      // J, last completed cycle
    int threads = 1;                        // the kernel's, as the run used them
    bool periodic = false;                  // the periodic solve rather than a run to "Convergé"
    std::optional<double> maxCellChange;    // K over the last cycle, in periodic mode
    std::optional<CEnergyBalance> balance;  // kWh per metre, last completed cycle
    // Beside a run to "Convergé": the floor heat of the periodic state (J), where it was cheap.
    std::optional<float> periodicFloorHeat;
};

// The run of `options` (the periodic solve with options.periodic), the tables fed when
// options.keepTables, the series' frames when given. On this thread; on one of its own when
// options.stopRequested is set, while this one polls it.
CRunResult RunStoppable(CSoilModel& model, const CBatchOptions& options, CProgress& progress,
                        CRunTables& tables, CFieldSeriesRecorder* series);

// The floor heat of the periodic state of the same schedule and parameters, solved from a fresh
// start without a log, on grids where that is cheap; none otherwise or when it is not reached.
std::optional<float> PeriodicReference(const CSoilModel& run, int threads);

// The hours the steps of the run advanced.
double SimulatedHours(const CRunResult& run);

// The tool's exit status for the run's end: 0 converged or periodic, 1 at a limit, 2 when the
// schedule ran out of rows.
int RunExitStatus(const CRunResult& run);

// The run of a model that the caller has loaded and initialised, as the tool runs it: to
// "Convergé" or a limit of `options`, or the periodic state with `options.periodic`; then the
// summary as --json prints it, in `summaryJson` (with `logPath`, the log the caller attached, or
// empty), and the run's records and cycles in `tables`. For a front end that holds its own model
// (the Python module). Returns the tool's exit status for the run's end: 0, 1, or 2 when the
// schedule ran out of rows. `series`, when given (prepared), keeps the frames of the run's last
// cycle.
int RunInitialisedModel(CSoilModel& model, const CBatchOptions& options, const std::string& logPath,
                        std::string& summaryJson, CRunTables& tables, CFieldSeriesRecorder* series = nullptr);

// The hours of the model's cycle: its first end row's hour; 0 when it has none.
double CycleHours(const CSoilModel& model);
