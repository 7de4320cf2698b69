// One explicit step of dT/dt = a (d²T/dx² + d²T/dy²) on the study's grid:
//   T'[i][k] = L(i, k) * dt * a + T[i][k],  L the five-point Laplacian with dx² along i, dy² along k,
// after the floor, the walls, the schedule row and the source have been imposed on T in place.
#include "model/SoilModel.h"

#include "platform/UserPrompts.h"

#include <thread>

void CSoilModel::Step() {
    bool converged;
    while (m_lockWaiters.load(std::memory_order_relaxed) > 0)
        std::this_thread::yield();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        converged = StepPhases();
        // Between two steps: the snapshot the display asked for, and a run's last state, which
        // the display shows while the worker leaves its loop.
        if (m_snapshotWanted.load(std::memory_order_relaxed) ||
            (!m_running && m_workerInLoop.load(std::memory_order_relaxed))) {
            m_snapshotWanted.store(false, std::memory_order_relaxed);
            PublishSnapshot();
        }
    }
    // Shown without the mutex, so that the display keeps drawing while the notice is up.
    if (converged)
        m_prompts->ShowMessage("Convergé", PromptButtons::Ok);
}

bool CSoilModel::StepPhases() {
    if (m_conservative)
        return ConservativeStepPhases();
    m_stopReason = CStopReason::None;
    // On a team the floor's cells were last written by other cores: asked for all at once, their
    // lines arrive together instead of one relaxation at a time.
    for (int i = m_floorFirstColumn; i <= m_floorLastColumn; ++i)
        __builtin_prefetch(&m_T[i][m_T.SurfaceRow() - 1], 1);
    RelaxSurfaceRow(-1, m_floorFirstColumn, m_floorLastColumn, m_T.SurfaceRow(), m_floorH, m_roomTemperature, -1);
    ApplyInsulationWall(m_wallX1, m_wallDepth, m_wallH);
    ApplyInsulationWall(m_wallX2, m_wallDepth, m_wallH);
    const CScheduleOutcome outcome = TakeScheduleRow();
    // The walls of this step belong to the cycle it opens when it takes the sentinel row.
    m_balanceSums.walls += m_balanceSums.pendingWalls;
    m_balanceSums.pendingWalls = 0.0;
    switch (outcome) {
    case CScheduleOutcome::Converged:
        return true;
    case CScheduleOutcome::OutOfRows:
        return false;
    case CScheduleOutcome::Continue:
        break;
    }
    ApplyHeatSource();
    AccountEnergy();
    InteriorUpdate();
    m_time = float(double(m_time) + m_dt);
    m_simulatedSeconds += m_dt;
    WriteHourlyRecord();
    return false;
}

void CSoilModel::ApplyPointSource(float x, float depth, float power) {
    const int i = ColumnOf(x);
    const int k = RowOfDepth(depth);
    const double lambda = m_conductivity;
    const double dx = m_dx;
    const double dy = m_dy;
    const double sideways = (double(m_T[i + 1][k]) + m_T[i - 1][k]) * dy / dx;
    const double vertical = (double(m_T[i][k + 1]) + m_T[i][k - 1]) * dx / dy;
    const float before = m_T[i][k];
    m_T[i][k] = float((power + lambda * (sideways + vertical)) / (2.0 * lambda * (dx / dy + dy / dx)));
    m_balanceSums.source += double(m_T[i][k]) - before;
}

void CSoilModel::RelaxSurfaceRow(int dir, int iFirst, int iLast, int k, float h, float airTemp, int farK) {
    const double lambda = m_conductivity;
    for (int i = iFirst; i <= iLast; ++i) {
        const double outside = farK != -1 ? m_T[i][farK] : airTemp;
        m_T[i][k] = float((lambda * m_T[i][k + dir] + double(h) * m_dx * outside) / (lambda + double(h) * m_dx));
    }
}

void CSoilModel::RelaxWallColumn(int dir, int kFirst, int kLast, int i, float h, float airTemp, int farI) {
    const double lambda = m_conductivity;
    for (int k = kFirst; k <= kLast; ++k) {
        const double outside = farI != -1 ? m_T[farI][k] : airTemp;
        m_T[i][k] = float((lambda * m_T[i + dir][k] + double(h) * m_dx * outside) / (lambda + double(h) * m_dx));
    }
}

void CSoilModel::ApplyInsulationWall(float x, float depth, float h) {
    // The wall stands between columns i - 1 and i; each face sees the cell beyond the other face.
    const int i = ColumnOf(x);
    const int kFirst = RowOfDepth(depth);
    // The faces' cells below the surface row are ground: what their reset changes is heat the
    // treatment creates or destroys.
    const auto faceSum = [&] {
        double s = 0.0;
        for (int k = kFirst; k < m_T.SurfaceRow(); ++k)
            s += double(m_T[i - 1][k]) + m_T[i][k];
        return s;
    };
    const double before = faceSum();
    RelaxWallColumn(+1, kFirst, m_T.SurfaceRow(), i, h, 0.0f, i - 2);
    RelaxWallColumn(-1, kFirst, m_T.SurfaceRow(), i - 1, h, 0.0f, i + 1);
    m_balanceSums.pendingWalls += faceSum() - before;
}

void CSoilModel::ApplyExteriorTemperature() {
    const int c1 = ColumnOf(m_wallX1);
    const int c2 = ColumnOf(m_wallX2);
    const int surface = m_T.SurfaceRow();
    for (int i = 0; i < c1; ++i)
        m_T[i][surface] = m_extTemp;
    for (int i = c2 < 0 ? 0 : c2; i < m_T.Columns(); ++i)
        m_T[i][surface] = m_extTemp;
}

void CSoilModel::ApplyHeatSource() {
    const float share = float(double(m_power) * double(m_sourceShare));
    const auto position = [&](int n) { return SourcePointPosition(m_wallX1, m_wallX2, m_sourceSpacing, n); };
    // Points that fall in one cell give it their shares together: set twice, the cell would keep
    // only the last.
    float x = position(1);
    int column = ColumnOf(x);
    for (int n = 1; n <= m_sourcePoints;) {
        int count = 1;
        float next = 0.0f;
        int nextColumn = -1;
        while (n + count <= m_sourcePoints) {
            next = position(n + count);
            nextColumn = ColumnOf(next);
            if (nextColumn != column)
                break;
            ++count;
        }
        ApplyPointSource(x, m_sourceDepth, count == 1 ? share : float(double(share) * count));
        n += count;
        x = next;
        column = nextColumn;
    }
}
