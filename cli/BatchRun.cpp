/*
 * Takes an initialised soil model through a run and gathers what is reported of it in a
 * CRunResult. RunStoppable chooses between the model's worker loop under limits and the periodic
 * solve, and moves the run to a second thread only when a stop callback has to be polled. Both
 * paths turn the model's own end codes into a CBatchStop, feed the tables and the series recorder
 * as they step, and leave the energies unset when no cycle was completed. RunInitialisedModel
 * chains the run, its JSON summary and its exit status, while PeriodicReference solves on a second
 * model and leaves the finished one as it was.
 */
#include "cli/BatchRun.h"

#include "cli/BatchSummary.h"
#include "cli/Progress.h"
#include "files/FieldSeries.h"
#include "files/RunTables.h"
#include "model/Periodic.h"
#include "model/SoilModel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

// No default label, so that compilers that warn of unhandled enumerators can point here when a
// stop is added; the empty string serves only a value outside the enumeration.
const char* StopName(CBatchStop stop) {
    switch (stop) {
    case CBatchStop::Converged:
        return "converged";
    case CBatchStop::Periodic:
        return "periodic";
    case CBatchStop::MaxSteps:
        return "max_steps";
    case CBatchStop::MaxCycles:
        return "max_cycles";
    case CBatchStop::NoSentinel:
        return "no_sentinel";
    case CBatchStop::Interrupted:
        return "interrupted";
    }
    return "";
}

namespace {

// Runs the model's worker loop on this thread, to convergence or a limit.
CRunResult RunModel(CSoilModel& model, const CBatchOptions& options, CProgress& progress, CRunTables& tables,
                    CFieldSeriesRecorder* series) {
    const auto start = std::chrono::steady_clock::now();
    tables.Reset(model.State());
    model.Start();
    // A negative count takes the default cap, 0 lifts the cap and reaches the worker as -1, and a
    // positive one such as 12 passes unchanged.
    const long long maxCycles = options.maxCycles < 0    ? kDefaultMaxCycles
                                : options.maxCycles == 0 ? -1
                                                         : options.maxCycles;
    const CWorkerRun worker = model.RunWorker({options.maxSteps, maxCycles}, [&](long long steps) {
        if (options.keepTables)
            tables.ObserveStep(model.State());
        if (series)
            series->ObserveStep(model);
        progress.Update(model, steps, start);
    });
    model.RequestStop();
    if (options.keepTables)
        tables.ObserveEnd(model.State());
    CRunResult run;
    // An end left out of this switch would keep CRunResult's initial MaxSteps and be reported as a
    // step limit.
    switch (worker.end) {
    case CRunEnd::Converged:
        run.stop = CBatchStop::Converged;
        break;
    case CRunEnd::NoSentinel:
        run.stop = CBatchStop::NoSentinel;
        break;
    case CRunEnd::MaxCycles:
        run.stop = CBatchStop::MaxCycles;
        break;
    case CRunEnd::MaxSteps:
        run.stop = CBatchStop::MaxSteps;
        break;
    case CRunEnd::Stopped:
        run.stop = CBatchStop::Interrupted;
        break;
    }
    run.steps = worker.steps;
    run.advancedSteps = worker.advancedSteps;
    run.simulatedSeconds = worker.simulatedSeconds;
    // m_lastCycles holds the newest cycle first. Each slot is read only once that many cycles are
    // complete, so a run cut short in its first cycle reports no energies rather than stale or
    // zero ones.
    if (model.State().m_completedCycles >= 1) {
        run.floorHeat = model.State().m_lastCycles[0].floorHeat;
        run.sourceEnergy = model.State().m_lastCycles[0].sourceEnergy;
        run.balance = model.State().m_lastCycleBalance;
    }
    if (model.State().m_completedCycles >= 2)
        run.previousFloorHeat = model.State().m_lastCycles[1].floorHeat;
    run.cycles = model.State().m_cycleCount;
    run.threads = model.Kernel().Threads();
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// The periodic solve, its log holding the final cycle's records.
// The tables hold the cycles of the solve, and the records of the final cycle, as the log does.
CRunResult RunPeriodic(CSoilModel& model, const CBatchOptions& options, CProgress& progress,
                       CRunTables& tables, CFieldSeriesRecorder* series) {
    CRunResult run;
    run.periodic = true;
    const auto start = std::chrono::steady_clock::now();
    CPeriodicOptions periodic;
    // A negative count keeps the solver's own default. The clamp comes before the narrowing to
    // int, so 5000000000 becomes 1000000 instead of wrapping; 0, unlimited in the worker loop,
    // also becomes 1000000 here.
    if (options.maxCycles >= 0)
        periodic.maxCycles =
            int(std::min<long long>(options.maxCycles == 0 ? 1000000 : options.maxCycles, 1000000));
    periodic.logFinalCycle = true;
    periodic.onCycle = [&](const CPeriodicProgress& p) { progress.ShowCycle(p, start); };
    if (options.keepTables)
        FeedTablesFromSolve(tables, model.State(), periodic);
    // There is one hook for both observers, so the tables' function is moved into the new one and
    // called first. This has to follow FeedTablesFromSolve, which fills the hook; without tables
    // it may be empty, hence the test inside.
    if (series)
        periodic.afterLoggedStep = [&model, series, tables = std::move(periodic.afterLoggedStep)] {
            if (tables)
                tables();
            series->ObserveStep(model);
        };
    model.Start();
    progress.ShowText("sondage du pas et factorisation (" + std::to_string(model.Parameters().columns) +
                      " \u00d7 " + std::to_string(model.Parameters().rows) + " cellules)\u2026");
    const CPeriodicResult result = SolvePeriodic(model, periodic);
    // Any outcome not named here counts as MaxCycles, and so ends with the status of a run stopped
    // at a limit.
    run.stop = result.outcome == CPeriodicOutcome::Periodic     ? CBatchStop::Periodic
               : result.outcome == CPeriodicOutcome::NoSentinel ? CBatchStop::NoSentinel
               : result.outcome == CPeriodicOutcome::Stopped    ? CBatchStop::Interrupted
                                                                : CBatchStop::MaxCycles;
    run.cycles = result.cycles;
    run.steps = result.steps;
    // The solve gives a single step count, which fills both fields; only the worker loop tells
    // them apart.
    run.advancedSteps = result.steps;
    run.simulatedSeconds = result.simulatedSeconds;
    if (result.cycles > 0) {
        run.floorHeat = result.floorHeat;
        run.sourceEnergy = result.sourceEnergy;
        run.maxCellChange = result.maxCellChange;
        run.balance = result.balance;
    }
    if (result.cycles > 1)
        run.previousFloorHeat = model.State().m_prevCycleFloorHeat;
    run.threads = model.Kernel().Threads();
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// The largest grid whose periodic state a run to "Convergé" also finds for its report: about
// 0.1 s at 150 × 100 and under a second at 300 × 200, beside a run that takes seconds.
constexpr long long kReferenceCells = 300LL * 200;

} // namespace

// "Convergé" stops while the ground still charges, some 16 % short on the example, and a reader
// of that run should see by how much.
std::optional<float> PeriodicReference(const CSoilModel& run, int threads) {
    const CSoilParameters& parameters = run.Parameters();
    // Widened before the product, so that large grids cannot overflow int. The bound is inclusive:
    // 300 by 200 is solved, 301 by 200 is not.
    if (static_cast<long long>(parameters.columns) * parameters.rows > kReferenceCells)
        return std::nullopt;
    // The caller still reports from `run`, so the solve gets a model of its own, with no run
    // report attached. Parameters and schedule go in before Initialize, in the order RunBatch
    // uses.
    auto model = std::make_unique<CSoilModel>();
    model->Kernel().SetThreads(threads);
    model->SetParameters(parameters);
    model->ReplaceSchedule(run.ScheduleRows());
    model->Initialize();
    model->Start();
    const CPeriodicResult result = SolvePeriodic(*model);
    if (result.outcome != CPeriodicOutcome::Periodic)
        return std::nullopt;
    return result.floorHeat;
}

// The run on a thread of its own while this one polls options.stopRequested, which may need to
// be this thread: Python handles its signals on the main thread only.
CRunResult RunStoppable(CSoilModel& model, const CBatchOptions& options, CProgress& progress,
                        CRunTables& tables, CFieldSeriesRecorder* series) {
    const auto runOnce = [&] {
        return options.periodic ? RunPeriodic(model, options, progress, tables, series)
                                : RunModel(model, options, progress, tables, series);
    };
    if (!options.stopRequested)
        return runOnce();
    CRunResult run;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread worker([&] {
        // Run without the lock: held during the run, it would keep the polling thread from waking
        // out of wait_for, and no stop could be asked. Only the handing over of the result is
        // guarded.
        CRunResult result = runOnce();
        const std::lock_guard<std::mutex> lock(mutex);
        run = result;
        done = true;
        finished.notify_all();
    });
    // Once asked, the stop holds: a run that had not yet set m_running is stopped at the next poll.
    bool stopping = false;
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is tested before the first wait, so a run that is already over is not missed.
    // Otherwise the wait ends at the notification, or after 50 ms to poll.
    while (!finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
        // Released while the callback runs, so that a slow one does not hold up the worker storing
        // its result.
        lock.unlock();
        stopping = stopping || options.stopRequested();
        if (stopping)
            model.RequestStop();
        lock.lock();
    }
    lock.unlock();
    // `done` tells that the result is stored, not that the thread has ended. The worker uses this
    // function's locals, and destroying a joinable std::thread would terminate the program.
    worker.join();
    return run;
}

double SimulatedHours(const CRunResult& run) {
    return run.simulatedSeconds / 3600.0;
}

// An interrupted run shares the status of one stopped at a limit; stop_reason in the summary tells
// them apart.
int RunExitStatus(const CRunResult& run) {
    if (run.stop == CBatchStop::NoSentinel)
        return kExitBadInput;
    return run.stop == CBatchStop::Converged || run.stop == CBatchStop::Periodic ? kExitConverged
                                                                                 : kExitStoppedAtLimit;
}

// The three schedule arrays are parallel, index n being one row. An end row at hour 0 gives the
// same result as no end row.
double CycleHours(const CSoilModel& model) {
    for (size_t n = 0; n < model.ScheduleTimes().size(); ++n)
        if (IsSentinelRow(model.SchedulePowers()[n], model.ScheduleExtTemps()[n]))
            return model.ScheduleTimes()[n];
    return 0.0;
}

int RunInitialisedModel(CSoilModel& model, const CBatchOptions& options, const std::string& logPath,
                        std::string& summaryJson, CRunTables& tables, CFieldSeriesRecorder* series) {
    // Progress goes to a stream nobody reads, so the front end's own output stays untouched.
    std::ostringstream silent;
    CProgress progress(silent, false);
    // The tables are fed only if the caller set options.keepTables; RunBatch derives it from the
    // requested outputs, this function does not.
    const CRunResult run = RunStoppable(model, options, progress, tables, series);
    summaryJson = SummaryJson(model, run, SimulatedHours(run), logPath);
    return RunExitStatus(run);
}
