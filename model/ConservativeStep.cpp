// The conservative scheme inside the model: its set-up at Initialize, its step (one step of the
// scheme, the state's values that the display, the log and the tables read, and the record),
// its cycle end, and its periodic solve.
#include "model/ConservativeRun.h"
#include "model/Periodic.h"
#include "model/RunReport.h"
#include "model/SoilModel.h"

#include <algorithm>
#include <cmath>

// Builds the run in a local object and hands it to m_conservative only once mesh and factorisation
// have succeeded. After a failure the pointer is null, which ConservativeMesh and
// ConservativeField report as having no scheme.
void CSoilModel::InitializeConservative() {
    const CSoilParameters& p = m_parameters;
    auto run = std::make_unique<CConservativeRun>();
    const CConservativeProblem problem = ConservativeProblemOf(p);
    CMeshAxis x, depth;
    // Factorised once, at the step the clock will take on these rows.
    const double largest = ConservativeTimeStep(p);
    // The clock counts half-steps, so the scheme's step is twice its half-step and never exceeds
    // `largest`. Without an end row there is no clock, and `largest` itself is used.
    const double dt =
        run->clock.Plan(m_schedTime, m_schedPower, m_schedExtTemp, largest) ? 2.0 * run->clock.halfStep : largest;
    // The checks have built this mesh already: it fails only for parameters they refused.
    if (!BuildConservativeMesh(problem, MeshOptionsOf(p), x, depth) || !run->scheme.Build(problem, x, depth, dt)) {
        m_conservative.reset();
        return;
    }
    // Keeps the upper limit, not the step the clock derived from it.
    run->timeStep = largest;
    m_conservative = std::move(run);
    // The log's header gives the step the scheme takes.
    m_dt = float(dt);
    // Needs m_conservative in place, since it dereferences it. The result is not read here: each
    // step asks again before it advances.
    ReplanConservative();
    m_conservative->StartCycle();
    m_conservative->PlanDisplay(m_T.Columns(), m_T.Rows(), p.lengthX, p.lengthY);
    m_conservative->Resample(m_T);
    m_schedIndex = 0;
}

std::optional<CMeshSummary> CSoilModel::ConservativeMesh() const {
    if (!m_conservative)
        return std::nullopt;
    // The starting values, infinity and zero, make the first cell replace both.
    const auto widths = [](const CMeshAxis& axis, double* narrowest, double* widest) {
        *narrowest = HUGE_VAL, *widest = 0.0;
        for (size_t n = 0; n < axis.Cells(); ++n)
            *narrowest = std::min(*narrowest, axis.Width(n)), *widest = std::max(*widest, axis.Width(n));
    };
    const CConservativeScheme& scheme = m_conservative->scheme;
    CMeshSummary mesh;
    mesh.columns = scheme.X().Cells();
    mesh.rows = scheme.Depth().Cells();
    widths(scheme.X(), &mesh.minX, &mesh.maxX);
    widths(scheme.Depth(), &mesh.minDepth, &mesh.maxDepth);
    return mesh;
}

// Plans the clock again only when the schedule's revision has moved or no plan stands, so calling
// it at every step costs one comparison.
bool CSoilModel::ReplanConservative() {
    CConservativeRun& run = *m_conservative;
    if (run.planned && run.scheduleRevision == m_scheduleRevision)
        return true;
    run.scheduleRevision = m_scheduleRevision;
    return run.Replan(m_schedTime, m_schedPower, m_schedExtTemp, m_schedIrradiance);
}

// Returns true only on convergence. False covers both an ordinary step and a schedule without an
// end row, which m_stopReason tells apart.
bool CSoilModel::ConservativeStepPhases() {
    m_stopReason = CStopReason::None;
    CConservativeRun& run = *m_conservative;
    if (!ReplanConservative()) {
        m_running = false;
        m_stopReason = CStopReason::NoSentinel;
        return false;
    }
    // A cycle is closed at the start of the step after its last one, so its flows and field stay
    // readable in between. On Continue the same call goes on to take the new cycle's first step.
    if (run.u >= run.clock.end) {
        switch (ConservativeEndCycle()) {
        case CScheduleOutcome::Converged:
            return true;
        case CScheduleOutcome::OutOfRows:
            return false;
        case CScheduleOutcome::Continue:
            break;
        }
    }
    const bool damped = run.clock.DampedAt(run.u);
    // Read after the cycle's end has been handled, because that may replan the clock and so
    // replace its rows.
    const CConservativeClock::CRow& row = run.clock.RowAt(run.u);
    m_power = float(row.power);
    m_extTemp = float(row.extTemp);
    // Points to the row after the one in force, as TakeScheduleRow leaves it: row 0 in force gives
    // 1.
    m_schedIndex = int(row.index) + 1;
    run.scheme.Advance(damped, row.Forcing(), &run.flows);
    // With a half-step of 300 s, a damped step adds 1 to u and lasts 300 s; a whole one adds 2 and
    // lasts 600 s.
    run.u += damped ? 1 : 2;
    m_dt = float(run.clock.halfStep * (damped ? 1 : 2));
    m_simulatedSeconds += run.clock.halfStep * (damped ? 1 : 2);
    // Computed from the integer count, not summed, so rounding does not build up over the cycle.
    m_time = float(double(run.u) * run.clock.halfStep);
    // Assigned, not added: run.flows already accumulates over the cycle.
    m_floorHeat = float(run.flows.floor);
    m_exchangerHeat = float(run.flows.source);
    if (!run.displayOnDemand || HourlyRecordDue(*this) || m_snapshotWanted.load(std::memory_order_relaxed))
        run.Resample(m_T);
    WriteHourlyRecord();
    return false;
}

// Publishes the finished cycle's figures and reports them before anything is reset. On convergence
// it returns with those figures still in place.
CSoilModel::CScheduleOutcome CSoilModel::ConservativeEndCycle() {
    CConservativeRun& run = *m_conservative;
    ++m_cycleCount;
    const float floorHeat = m_floorHeat != 0.0f ? m_floorHeat : 1.0f;
    m_lastCycles[1] = m_lastCycles[0];
    m_lastCycles[0] = {floorHeat, m_exchangerHeat};
    if (m_completedCycles < 2)
        ++m_completedCycles;
    m_lastCycleBalance = run.Balance();
    // Relative to the latest cycle: 200 then 250 gives 50 / 250 = 0.2.
    const double change = FloorHeatChange(m_prevCycleFloorHeat, floorHeat);
    m_lastCycleChange = float(change);
    if (m_report != nullptr)
        m_report->CycleEnded(*this);
    // Whichever way the floor's heat flows: the scheme's floor heat converges either way.
    if (change < double(m_convergence) && !m_pendingSchedule) {
        m_running = false;
        m_stopReason = CStopReason::Converged;
        return CScheduleOutcome::Converged;
    }
    m_schedIndex = 0;
    // Comes before the replan below, so that the new cycle is planned on the adopted rows.
    AdoptPendingSchedule();
    m_prevCycleFloorHeat = floorHeat;
    m_time = 0.0f;
    m_exchangerHeat = 0.0f;
    m_floorHeat = 0.0f;
    run.StartCycle();
    if (!ReplanConservative()) {
        m_running = false;
        m_stopReason = CStopReason::NoSentinel;
        return CScheduleOutcome::OutOfRows;
    }
    return CScheduleOutcome::Continue;
}

// Temperatures run down each column in turn: with 3 depths, column 2 at depth index 1 is element 2
// * 3 + 1 = 7. Without a scheme all three vectors come back empty.
bool CSoilModel::ConservativeField(std::vector<double>& temperature, std::vector<double>& x,
                                   std::vector<double>& depth) const {
    const auto lock = LockBetweenSteps();
    temperature.clear();
    x.clear();
    depth.clear();
    if (!m_conservative)
        return false;
    const CConservativeScheme& scheme = m_conservative->scheme;
    temperature = scheme.Field();
    for (size_t i = 0; i < scheme.X().Cells(); ++i)
        x.push_back(scheme.X().Centre(i));
    for (size_t j = 0; j < scheme.Depth().Cells(); ++j)
        depth.push_back(scheme.Depth().Centre(j));
    return true;
}

CPeriodicResult CSoilModel::SolveConservativePeriodic(const CPeriodicOptions& options) {
    CPeriodicResult result;
    // Stands unless the search turns periodic, is stopped or cannot start.
    result.outcome = CPeriodicOutcome::CycleCap;
    CConservativeRun& run = *m_conservative;
    CConservativePeriodicSearch search;
    {
        const auto lock = LockBetweenSteps();
        CConservativePeriodicOptions settings;
        settings.floorHeatTolerance = m_parameters.periodicTolerance;
        settings.maxCellChange = options.maxCellChangeKelvin;
        settings.maxCycles = options.maxCycles;
        // NoSentinel also covers a steady field that could not be found.
        if (!ReplanConservative() || !search.Start(run.scheme, run.clock, settings)) {
            m_running = false;
            result.outcome = CPeriodicOutcome::NoSentinel;
            return result;
        }
    }
    // One cycle at a time under the mutex, so that the display may take its snapshots between.
    bool more = true;
    // m_running is read between cycles, so a stop takes effect once the current cycle is done.
    while (more) {
        if (!m_running) {
            result.outcome = CPeriodicOutcome::Stopped;
            break;
        }
        {
            const auto lock = LockBetweenSteps();
            more = search.Cycle();
        }
        const CConservativePeriodicResult& r = search.Result();
        result.cycles = r.cycles;
        result.steps = r.steps;
        // For example, 10 cycles of 96 half-steps of 900 s make 864000 s.
        result.simulatedSeconds = double(r.cycles) * double(run.clock.end) * run.clock.halfStep;
        result.floorHeat = float(r.floorHeat);
        result.sourceEnergy = float(r.flows.source);
        result.cycleChange = r.cycleChange;
        result.maxCellChange = r.maxCellChange;
        result.balance = CConservativeRun::BalanceOf(r.flows, r.storageChange);
        // Called with the lock released.
        if (options.onCycle)
            options.onCycle(result);
        if (r.periodic)
            result.outcome = CPeriodicOutcome::Periodic;
    }
    const CConservativePeriodicResult& r = search.Result();
    if (r.cycles > 0) {
        // The last cycle again from its start, through the model's own steps, so that the state,
        // the log and the tables hold it: the same steps from the same field, the same bits.
        const auto lock = LockBetweenSteps();
        run.scheme.SetField(r.start);
        run.StartCycle();
        // The replay below ends without closing its cycle, so that one is left out: 10 cycles add
        // 9.
        m_cycleCount += r.cycles - 1;
        // The search keeps no source heat for the cycle before; the same rows deliver the same
        // energy, so the last cycle's serves.
        m_lastCycles[1] = {float(r.previousFloorHeat), float(r.flows.source)};
        m_lastCycles[0] = {float(r.floorHeat), float(r.flows.source)};
        m_completedCycles = std::min(r.cycles, 2);
        m_lastCycleBalance = CConservativeRun::BalanceOf(r.flows, r.storageChange);
        // With a single cycle there is no earlier heat, so the placeholder 1 is used, as in
        // HoldOffConvergence.
        m_prevCycleFloorHeat = r.cycles > 1 ? float(r.previousFloorHeat) : 1.0f;
        m_time = 0.0f;
        m_floorHeat = 0.0f;
        m_exchangerHeat = 0.0f;
        m_schedIndex = 0;
        run.Resample(m_T);
    }
    if (r.cycles > 0 && result.outcome != CPeriodicOutcome::Stopped) {
        // Reported only when asked for, as the original solve does.
        CRunReport* const report = m_report;
        if (!options.logFinalCycle)
            SetRunReport(nullptr);
        // Only the hourly records and the display's snapshots read the display field here.
        run.displayOnDemand = true;
        // Leaves as soon as u reaches the end, before another step could close the cycle and clear
        // its heats.
        do {
            Step();
            if (options.logFinalCycle && options.afterLoggedStep)
                options.afterLoggedStep();
        } while (m_conservative->u < m_conservative->clock.end && m_stopReason == CStopReason::None);
        SetRunReport(report);
        const auto lock = LockBetweenSteps();
        // Steps may have skipped the resampling, so the display field is brought up to the final
        // state here.
        run.displayOnDemand = false;
        run.Resample(m_T);
    }
    m_running = false;
    return result;
}
