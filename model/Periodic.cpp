// The periodic state: cycles of the model's own Step, each end field shifted by
//   S' = E + (I - A)^-1 (E - S) / K,
// S and E the field at the start and the end of the last cycle, K its steps and A the linear
// part of one step (see Periodic.h). A is probed from Step, cells of one colour at a time, far
// enough apart that no output cell sees two of them, and I - A is factorised once (Eigen's
// SparseLU), without the cells that no step changes (the fixed bottom and sides, the outdoor
// surface between two rows of the schedule): the shift leaves those as the cycle left them.
#include "model/Periodic.h"

#include "model/SoilModel.h"

#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {
using CFlatField = std::vector<float>; // column-major, k contiguous

struct CGridSize {
    int columns = 0;
    int rows = 0;
    size_t Cells() const { return size_t(columns) * size_t(rows); }
    size_t Cell(int i, int k) const { return size_t(i) * size_t(rows) + size_t(k); }
};

CGridSize GridOf(const CSoilState& state) {
    CGridSize grid;
    float lengthX, lengthY;
    state.GetGeometry(&grid.columns, &grid.rows, &lengthX, &lengthY);
    return grid;
}

CFlatField ReadField(const CSoilState& state, const CGridSize& grid) {
    CFlatField field(grid.Cells());
    for (int i = 0; i < grid.columns; ++i)
        for (int k = 0; k < grid.rows; ++k)
            field[grid.Cell(i, k)] = state.m_T[i][k];
    return field;
}

// The nearest of the probe positions first + n * spacing to `index`, inside 0 … size - 1.
int NearestProbe(int index, int first, int spacing, int size) {
    int probe = index - (index - first) % spacing;
    if (index - probe > spacing / 2)
        probe += spacing;
    if (probe >= size)
        probe -= spacing;
    return probe;
}

// (I - A) over the cells a step can change, factorised.
class CCycleCorrection {
  public:
    // Probes the step of `model` as its state stands. False when the linear part could not be
    // captured or factorised; the solve then runs plain cycles.
    bool Build(const CSoilModel& model);
    // The corrected start field of the next cycle.
    CFlatField Apply(const CFlatField& start, const CFlatField& end, long steps) const;

  private:
    struct CEntry {
        size_t output, input;
        double value;
    };
    bool Probe(CSoilModel& probe, int spacing, const CFlatField& base, std::vector<CEntry>& entries) const;
    bool Reproduces(CSoilModel& probe, const CFlatField& base, const std::vector<CEntry>& entries) const;
    static CFlatField StepFrom(CSoilModel& probe, const CGridSize& grid, const CFlatField& field);

    CGridSize m_grid;
    std::vector<long> m_unknown; // per cell: its unknown, or -1 for a cell no step changes
    Eigen::SparseLU<Eigen::SparseMatrix<double>> m_lu;
};

CFlatField CCycleCorrection::StepFrom(CSoilModel& probe, const CGridSize& grid, const CFlatField& field) {
    probe.SetField(field);
    probe.RewindToCycleStart();
    probe.Step();
    return ReadField(probe.State(), grid);
}

bool CCycleCorrection::Probe(CSoilModel& probe, int spacing, const CFlatField& base,
                             std::vector<CEntry>& entries) const {
    entries.clear();
    CFlatField field(m_grid.Cells());
    for (int ci = 0; ci < spacing && ci < m_grid.columns; ++ci)
        for (int ck = 0; ck < spacing && ck < m_grid.rows; ++ck) {
            std::fill(field.begin(), field.end(), 0.0f);
            for (int i = ci; i < m_grid.columns; i += spacing)
                for (int k = ck; k < m_grid.rows; k += spacing)
                    field[m_grid.Cell(i, k)] = 1.0f;
            const CFlatField after = StepFrom(probe, m_grid, field);
            for (int i = 0; i < m_grid.columns; ++i)
                for (int k = 0; k < m_grid.rows; ++k) {
                    const size_t cell = m_grid.Cell(i, k);
                    const double change = double(after[cell]) - base[cell];
                    if (change == 0.0)
                        continue;
                    if (!std::isfinite(change))
                        return false;
                    const int pi = NearestProbe(i, ci, spacing, m_grid.columns);
                    const int pk = NearestProbe(k, ck, spacing, m_grid.rows);
                    entries.push_back({cell, m_grid.Cell(pi, pk), change});
                }
        }
    return true;
}

// Whether the probed matrix gives the step's own change of a random field, to float rounding:
// a treatment that reaches farther than half the probe spacing would be attributed to the wrong
// cell and fail this.
bool CCycleCorrection::Reproduces(CSoilModel& probe, const CFlatField& base,
                                  const std::vector<CEntry>& entries) const {
    std::minstd_rand random(12345);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    CFlatField field(m_grid.Cells());
    for (float& cell : field)
        cell = uniform(random);
    std::vector<double> predicted(base.begin(), base.end());
    for (const CEntry& e : entries)
        predicted[e.output] += e.value * field[e.input];
    const CFlatField after = StepFrom(probe, m_grid, field);
    for (size_t cell = 0; cell < after.size(); ++cell)
        if (!(std::fabs(predicted[cell] - after[cell]) <= 1e-4))
            return false;
    return true;
}

bool CCycleCorrection::Build(const CSoilModel& model) {
    auto probe = std::make_unique<CSoilModel>();
    probe->Restore(model.Checkpoint());
    m_grid = GridOf(probe->State());
    probe->Kernel().SetPath(model.Kernel().Path());
    probe->Kernel().SetThreads(1);
    // One row it never reaches: no row is taken, no cycle ends and the outdoor cells keep their
    // values, as in most steps of a cycle. Power 0, and no report (none is attached).
    probe->AddScheduleRow(FLT_MAX, 0.0f, 0.0f);

    // What a step gives a field of zeros: its constant part (the room air over the floor).
    const CFlatField zeros(m_grid.Cells(), 0.0f);
    const CFlatField base = StepFrom(*probe, m_grid, zeros);

    // Phase 7's stencil over cells that the treatments set from neighbours up to three cells
    // away; a wider reach, or a grid too small for it, doubles the spacing, which ends at one
    // cell per probe.
    std::vector<CEntry> entries;
    for (int spacing = 13;; spacing *= 2) {
        if (!Probe(*probe, spacing, base, entries))
            return false;
        if (Reproduces(*probe, base, entries))
            break;
        if (spacing >= m_grid.columns && spacing >= m_grid.rows)
            return false;
    }

    // A cell whose row of A is its own 1 alone keeps its value through a step.
    std::vector<int> rowEntries(m_grid.Cells(), 0);
    std::vector<bool> keeps(m_grid.Cells(), false);
    for (const CEntry& e : entries) {
        ++rowEntries[e.output];
        keeps[e.output] = e.input == e.output && e.value == 1.0;
    }
    m_unknown.assign(m_grid.Cells(), -1);
    long unknowns = 0;
    for (size_t cell = 0; cell < m_grid.Cells(); ++cell)
        if (!(rowEntries[cell] == 1 && keeps[cell]))
            m_unknown[cell] = unknowns++;

    std::vector<Eigen::Triplet<double>> triplets;
    triplets.reserve(entries.size() + size_t(unknowns));
    for (size_t cell = 0; cell < m_grid.Cells(); ++cell)
        if (m_unknown[cell] >= 0)
            triplets.emplace_back(m_unknown[cell], m_unknown[cell], 1.0);
    for (const CEntry& e : entries)
        if (m_unknown[e.output] >= 0 && m_unknown[e.input] >= 0)
            triplets.emplace_back(m_unknown[e.output], m_unknown[e.input], -e.value);
    Eigen::SparseMatrix<double> system(unknowns, unknowns);
    system.setFromTriplets(triplets.begin(), triplets.end());
    system.makeCompressed();
    m_lu.analyzePattern(system);
    m_lu.factorize(system);
    return m_lu.info() == Eigen::Success;
}

CFlatField CCycleCorrection::Apply(const CFlatField& start, const CFlatField& end, long steps) const {
    Eigen::VectorXd residual(m_lu.rows());
    for (size_t cell = 0; cell < m_grid.Cells(); ++cell)
        if (m_unknown[cell] >= 0)
            residual[m_unknown[cell]] = (double(end[cell]) - start[cell]) / double(steps);
    const Eigen::VectorXd shift = m_lu.solve(residual);
    CFlatField next = end;
    for (size_t cell = 0; cell < m_grid.Cells(); ++cell)
        if (m_unknown[cell] >= 0)
            next[cell] = float(double(end[cell]) + shift[m_unknown[cell]]);
    return next;
}

// Whether the next step takes the sentinel row: phase 4's own test. Under the mutex, since a
// schedule load may replace the rows between steps.
bool NextStepEndsCycle(const CSoilModel& model) {
    const auto lock = model.LockBetweenSteps();
    const int n = model.State().m_schedIndex;
    if (n < 0 || size_t(n) >= model.ScheduleTimes().size())
        return false;
    return model.TimeHours() > model.ScheduleTimes()[size_t(n)] &&
           IsSentinelRow(model.SchedulePowers()[size_t(n)], model.ScheduleExtTemps()[size_t(n)]);
}

// Steps to the start of the next sentinel step; false when the run was stopped or ran out of
// rows first. A previous floor heat of +1 J keeps the cycle end from converging: here the stop
// is ours, and the model's notice must not be shown.
bool RunCycle(CSoilModel& model, long* steps, const std::function<void()>& afterStep = nullptr) {
    do {
        if (!model.IsRunning())
            return false;
        if (NextStepEndsCycle(model))
            model.HoldOffConvergence();
        model.Step();
        ++*steps;
        if (model.State().m_stopReason == CStopReason::NoSentinel)
            return false;
        if (afterStep)
            afterStep();
    } while (!NextStepEndsCycle(model));
    return true;
}

// Whether the model stands where a cycle of the solve begins: freshly initialised, or just
// before the step that takes the sentinel row.
bool AtCycleStart(const CSoilModel& model) {
    {
        const auto lock = model.LockBetweenSteps();
        if (model.State().m_time == 0.0f && model.State().m_schedIndex == 0)
            return true;
    }
    return NextStepEndsCycle(model);
}

// Steps to the end of the cycle under way. The correction assumes that each cycle it measures
// is a whole one: from part of a cycle it would shift the field by the wrong amount.
bool FinishCycleUnderWay(CSoilModel& model) {
    while (!AtCycleStart(model)) {
        if (!model.IsRunning())
            return false;
        model.Step();
        if (model.State().m_stopReason == CStopReason::NoSentinel)
            return false;
    }
    return true;
}

double MaxChange(const CFlatField& start, const CFlatField& end) {
    double largest = 0.0;
    for (size_t cell = 0; cell < start.size(); ++cell)
        largest = std::fmax(largest, std::fabs(double(end[cell]) - start[cell]));
    return largest;
}
} // namespace

CPeriodicResult SolvePeriodic(CSoilModel& model, const CPeriodicOptions& options) {
    if (model.RunsConservative())
        return model.SolveConservativePeriodic(options);
    const double tolerance = model.Parameters().periodicTolerance;
    CPeriodicResult result;
    // No record of the cycles on the way.
    CRunReport* const report = model.RunReport();
    model.SetRunReport(nullptr);

    const bool reachable = model.HasReachableSentinel();
    // The steps to the end of a cycle the run left unfinished belong to that run: not counted.
    if (reachable && !FinishCycleUnderWay(model)) {
        result.outcome = model.State().m_stopReason == CStopReason::NoSentinel ? CPeriodicOutcome::NoSentinel
                                                                       : CPeriodicOutcome::Stopped;
        model.SetRunReport(report);
        model.RequestStop();
        return result;
    }
    CCycleCorrection correction;
    const bool corrected = reachable && correction.Build(model);
    const CGridSize grid = GridOf(model.State());

    CSoilCheckpoint startState = model.Checkpoint();
    CFlatField start = ReadField(startState.State(), grid);
    float previousFloorHeat = 0.0f;
    double previousMaxCellChange = 0.0;
    bool correcting = corrected;
    result.outcome = CPeriodicOutcome::CycleCap;
    while (result.cycles < options.maxCycles) {
        const long before = result.steps;
        if (!RunCycle(model, &result.steps)) {
            result.outcome = model.State().m_stopReason == CStopReason::NoSentinel ? CPeriodicOutcome::NoSentinel
                                                                           : CPeriodicOutcome::Stopped;
            break;
        }
        ++result.cycles;
        result.simulatedSeconds = double(result.steps) * model.State().m_dt;
        // The solve stops before the step that takes the sentinel row: the cycle's end.
        model.CloseBalanceCycle();
        result.balance = model.State().m_lastCycleBalance;
        const CFlatField end = ReadField(model.State(), grid);
        result.floorHeat = model.State().m_floorHeat;
        result.sourceEnergy = model.State().m_exchangerHeat;
        result.cycleChange = result.cycles > 1 ? FloorHeatChange(previousFloorHeat, result.floorHeat)
                                               : std::numeric_limits<double>::infinity();
        result.maxCellChange = MaxChange(start, end);
        // Each corrected cycle shrinks the largest change about threefold, down to the float
        // field's rounding, which the correction would only amplify: from there on the cycles
        // are plain, and the field stands still.
        if (result.cycles > 1 && result.maxCellChange > 0.6 * previousMaxCellChange)
            correcting = false;
        previousFloorHeat = result.floorHeat;
        previousMaxCellChange = result.maxCellChange;
        if (options.onCycle)
            options.onCycle(result);
        if (result.cycleChange < tolerance && result.maxCellChange < options.maxCellChangeKelvin) {
            result.outcome = CPeriodicOutcome::Periodic;
            break;
        }
        if (result.cycles == options.maxCycles)
            break;
        if (correcting) {
            start = correction.Apply(start, end, result.steps - before);
            {
                const auto lock = model.LockBetweenSteps();
                model.SetField(start);
            }
            // The shift moves no heat across a boundary: the next cycle starts from it.
            model.RestartBalance();
        } else {
            start = end;
        }
        startState = model.Checkpoint();
    }

    model.SetRunReport(report);
    if (result.outcome == CPeriodicOutcome::Periodic && options.logFinalCycle) {
        // The same cycle again from the same state gives the same bits, this time with its records.
        model.Restore(startState);
        long steps = 0;
        if (!RunCycle(model, &steps, options.afterLoggedStep))
            result.outcome = CPeriodicOutcome::Stopped;
        else
            model.CloseBalanceCycle();
    }
    model.RequestStop();
    return result;
}
