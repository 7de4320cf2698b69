// Schedule cycling (phase 4), energy accounting (phase 6), the floor heat flux and the worker.
#include "model/SoilModel.h"

#include <cmath>

CSoilModel::CScheduleOutcome CSoilModel::TakeScheduleRow() {
    // Without a row to compare with, the run cannot go on: stop instead of reading past the end.
    if (m_schedIndex < 0 || size_t(m_schedIndex) >= m_schedTime.size()) {
        m_running = false;
        m_stopReason = CStopReason::NoSentinel;
        return CScheduleOutcome::OutOfRows;
    }
    // Kept in double: a float product would take a row at hour 5 one step late.
    if (!(TimeHours() > m_schedTime[m_schedIndex]))
        return CScheduleOutcome::Continue;

    m_power = m_schedPower[m_schedIndex];
    m_extTemp = m_schedExtTemp[m_schedIndex];
    if (IsSentinelRow(m_power, m_extTemp))
        return EndCycle();
    ApplyExteriorTemperature();
    ++m_schedIndex;
    return CScheduleOutcome::Continue;
}

CSoilModel::CScheduleOutcome CSoilModel::EndCycle() {
    ++m_cycleCount;
    if (m_floorHeat == 0.0f)
        m_floorHeat = 1.0f;
    // Phase 6 has not run yet: m_exchangerHeat is the finished cycle's.
    m_lastCycles[1] = m_lastCycles[0];
    m_lastCycles[0] = {m_floorHeat, m_exchangerHeat};
    if (m_completedCycles < 2)
        ++m_completedCycles;
    const double change = std::fabs((double(m_prevCycleFloorHeat) - m_floorHeat) / m_floorHeat);
    m_lastCycleChange = float(change);
    if (m_report != nullptr)
        m_report->CycleEnded(*this);
    // Rows loaded during the cycle start the next one, whatever this one's change.
    if (change < double(m_convergence) && m_prevCycleFloorHeat < 0.0f && !m_pendingSchedule) {
        m_running = false;
        m_stopReason = CStopReason::Converged;
        return CScheduleOutcome::Converged;
    }
    // Restart the schedule from the current field; this step goes on with the sentinel's
    // values and opens the new cycle.
    m_schedIndex = 0;
    AdoptPendingSchedule();
    m_prevCycleFloorHeat = m_floorHeat;
    m_time = 0.0f;
    m_exchangerHeat = 0.0f;
    m_floorHeat = 0.0f;
    return CScheduleOutcome::Continue;
}

void CSoilModel::AccountEnergy() {
    m_floorHeat = float(double(m_floorHeat) + FloorHeatFlux() * m_dt);
    m_exchangerHeat = float(double(m_exchangerHeat) + double(m_power) * m_dt);
}

double CSoilState::FloorHeatFlux() const {
    double s = 0.0;
    const int surface = m_T.SurfaceRow();
    for (int i = m_floorFirstColumn; i <= m_floorLastColumn; ++i)
        s = s - (double(m_T[i][surface]) - m_T[i][surface - 1]);
    // Written as a negation so that an empty sum gives -0.0, as the display shows it.
    return -(s * (double(m_conductivity) * m_dx) / m_dy);
}

unsigned int CSoilModel::SolverThreadProc(void* param) {
    static_cast<CSoilModel*>(param)->RunWorker();
    return 0;
}

CWorkerRun CSoilModel::RunWorker(const CRunLimits& limits, const std::function<void(long long)>& afterStep) {
    {
        // From here the display draws published states, the first being the one the run starts
        // from; the last step publishes the state the run ends on.
        std::lock_guard<std::mutex> lock(m_mutex);
        PublishSnapshot();
        m_workerInLoop.store(true, std::memory_order_release);
    }
    CWorkerRun run;
    while (m_running) {
        if (limits.maxSteps >= 0 && run.steps >= limits.maxSteps) {
            run.end = CRunEnd::MaxSteps;
            m_running = false;
            break;
        }
        // Only this thread steps the model: its own counter needs no lock.
        if (limits.maxCycles >= 0 && m_cycleCount >= limits.maxCycles) {
            run.end = CRunEnd::MaxCycles;
            m_running = false;
            break;
        }
        Step();
        ++run.steps;
        if (m_stopReason == CStopReason::Converged) {
            run.end = CRunEnd::Converged;
        } else if (m_stopReason == CStopReason::NoSentinel) {
            run.end = CRunEnd::NoSentinel;
        } else {
            ++run.advancedSteps;
            if (afterStep)
                afterStep(run.steps);
        }
    }
    m_workerInLoop.store(false, std::memory_order_release);
    return run;
}
