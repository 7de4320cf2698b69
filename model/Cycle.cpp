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

void CSoilModel::HoldOffConvergence() {
    const auto lock = LockBetweenSteps();
    m_prevCycleFloorHeat = 1.0f;
}

void CSoilModel::RewindToCycleStart() {
    m_time = 0.0f;
    m_schedIndex = 0;
    m_power = 0.0f;
}

double FloorHeatChange(double previous, double latest) {
    const double denominator = latest != 0.0 ? latest : 1.0;
    return std::fabs((previous - latest) / denominator);
}

CSoilModel::CScheduleOutcome CSoilModel::EndCycle() {
    // The cycle ended before this step's walls, which open the next one. A cycle that the
    // periodic solve has already closed has run no step since.
    if (m_balanceSums.steps > 0) {
        const double endStorage = GroundCellSum() - m_balanceSums.pendingWalls;
        m_lastCycleBalance = BalanceOfSums(endStorage);
        const double pendingWalls = m_balanceSums.pendingWalls;
        m_balanceSums = COriginalBalanceSums{};
        m_balanceSums.startStorage = endStorage;
        m_balanceSums.pendingWalls = pendingWalls;
    }
    ++m_cycleCount;
    if (m_floorHeat == 0.0f)
        m_floorHeat = 1.0f;
    // Phase 6 has not run yet: m_exchangerHeat is the finished cycle's.
    m_lastCycles[1] = m_lastCycles[0];
    m_lastCycles[0] = {m_floorHeat, m_exchangerHeat};
    if (m_completedCycles < 2)
        ++m_completedCycles;
    const double change = FloorHeatChange(m_prevCycleFloorHeat, m_floorHeat);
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

namespace {
// The floor heat flux from its sum of -(surface - below) over the floor's columns.
double FloorFluxOfSum(const CSoilState& state, double s) {
    // Written as a negation so that an empty sum gives -0.0, as the display shows it.
    return -(s * (double(state.m_conductivity) * state.m_dx) / state.m_dy);
}

// Sum of a[k] - b[k] for k in [first, last), in four lanes: the order is the balance's own.
double SumOfDifferences(const float* a, const float* b, int first, int last) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int k = first;
    for (; k + 4 <= last; k += 4) {
        s0 += double(a[k]) - b[k];
        s1 += double(a[k + 1]) - b[k + 1];
        s2 += double(a[k + 2]) - b[k + 2];
        s3 += double(a[k + 3]) - b[k + 3];
    }
    for (; k < last; ++k)
        s0 += double(a[k]) - b[k];
    return (s0 + s1) + (s2 + s3);
}
} // namespace

void CSoilModel::AccountEnergy() {
    const int surface = m_T.SurfaceRow();
    const int lastColumn = m_T.Columns() - 2; // the ground's last
    // The floor's sum runs as FloorHeatFlux's does; its columns left of the second wall's, which
    // the exterior temperature treats as outdoor, are the balance's floor.
    double s = 0.0;
    int i = m_floorFirstColumn;
    for (; i < m_floorLastColumn; ++i)
        s = s - (double(m_T[i][surface]) - m_T[i][surface - 1]);
    const double floorFaces = -s;
    for (; i <= m_floorLastColumn; ++i)
        s = s - (double(m_T[i][surface]) - m_T[i][surface - 1]);
    m_floorHeat = float(double(m_floorHeat) + FloorFluxOfSum(*this, s) * m_dt);
    m_exchangerHeat = float(double(m_exchangerHeat) + double(m_power) * m_dt);

    // The interior update's exchange with the cells it leaves alone, from the field it reads.
    // Two lanes each: the rows are read across columns, one cache line a cell.
    const auto rowSum = [&](int row, int inner, int first, int last) {
        double s0 = 0.0, s1 = 0.0;
        int c = first < 1 ? 1 : first;
        for (; c + 1 <= last; c += 2) {
            s0 += double(m_T[c][row]) - m_T[c][inner];
            s1 += double(m_T[c + 1][row]) - m_T[c + 1][inner];
        }
        if (c <= last)
            s0 += double(m_T[c][row]) - m_T[c][inner];
        return s0 + s1;
    };
    const double bottom = rowSum(0, 1, 1, lastColumn);
    const double outdoor = rowSum(surface, surface - 1, 1, m_floorFirstColumn - 1) +
                           rowSum(surface, surface - 1, m_floorLastColumn, lastColumn);
    COriginalBalanceSums& b = m_balanceSums;
    b.floor += floorFaces;
    b.outdoor += outdoor;
    b.bottom += bottom;
    b.left += SumOfDifferences(m_T[0], m_T[1], 1, surface);
    b.right += SumOfDifferences(m_T[lastColumn + 1], m_T[lastColumn], 1, surface);
    ++b.steps;
}

double CSoilState::FloorHeatFlux() const {
    double s = 0.0;
    const int surface = m_T.SurfaceRow();
    for (int i = m_floorFirstColumn; i <= m_floorLastColumn; ++i)
        s = s - (double(m_T[i][surface]) - m_T[i][surface - 1]);
    return FloorFluxOfSum(*this, s);
}

double CSoilState::GroundCellSum() const {
    double s = 0.0;
    for (int i = 1; i < m_T.Columns() - 1; ++i) {
        const float* column = m_T[i];
        double c = 0.0;
        for (int k = 1; k < m_T.SurfaceRow(); ++k)
            c += column[k];
        s += c;
    }
    return s;
}

CEnergyBalance CSoilState::BalanceOfSums(double endStorage) const {
    // Per metre of building length: a cell holds rho * c * dx * dy J/K; a face exchanges what the
    // interior update moves across it, (rho c dx dy) dt a / d² per K.
    constexpr double kJoulesPerKwh = 3.6e6;
    const COriginalBalanceSums& b = m_balanceSums;
    const double cell = double(m_density) * m_heatCapacity * m_dx * m_dy / kJoulesPerKwh;
    const double vertical = cell * m_dt * m_diffusivity / m_dy2;
    const double horizontal = cell * m_dt * m_diffusivity / m_dx2;
    CEnergyBalance balance;
    balance.sourceKwh = cell * b.source;
    balance.floorKwh = vertical * b.floor;
    balance.outdoorSurfaceKwh = vertical * b.outdoor;
    balance.bottomKwh = vertical * b.bottom;
    balance.leftKwh = horizontal * b.left;
    balance.rightKwh = horizontal * b.right;
    balance.wallsKwh = cell * b.walls;
    balance.storageChangeKwh = cell * (endStorage - b.startStorage);
    balance.CloseResidual();
    return balance;
}

void CSoilModel::CloseBalanceCycle() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const double endStorage = GroundCellSum();
    m_lastCycleBalance = BalanceOfSums(endStorage);
    m_balanceSums = COriginalBalanceSums{};
    m_balanceSums.startStorage = endStorage;
}

void CSoilModel::RestartBalance() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_balanceSums = COriginalBalanceSums{};
    m_balanceSums.startStorage = GroundCellSum();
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
    const double simulatedBefore = m_simulatedSeconds;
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
    run.simulatedSeconds = m_simulatedSeconds - simulatedBefore;
    m_workerInLoop.store(false, std::memory_order_release);
    return run;
}
