#pragma once
// The periodic state of the model: the field from which one cycle of the schedule brings the
// ground back where it started, found in a few cycles instead of the thousands that plain
// cycling needs, because the ground's slow modes shrink by only about 1 % per cycle.
//
// Every cycle is run by the model's own Step, so the result is a true cycle of the model. Between
// cycles the field at the end E of a cycle that started from S is shifted by
// (I - A)^-1 (E - S) / K, A the linear part of one step (probed from Step itself) and K the
// cycle's steps. Summed over a cycle, the steps give (I - A) (mean field) = (mean forcing) -
// (E - S) / K, so the shift is the distance from the cycle's mean field to the fixed point of one
// step under the mean forcing: it removes the slow modes in one go. Written with E - S rather
// than with the forcing, it vanishes exactly on a periodic cycle, whatever small differences
// the steps that take a row make to A.

#include "model/EnergyBalance.h"

#include <functional>

class CSoilModel;

enum class CPeriodicOutcome {
    Periodic,   // both stop rules met
    CycleCap,   // the cap of cycles was reached first
    Stopped,    // m_running was cleared
    NoSentinel, // the schedule has no reachable sentinel row: no cycle ends
};

// After each cycle, and the result at the end. Energies in J, as in the model.
struct CPeriodicProgress {
    int cycles = 0;             // cycles run so far
    float floorHeat = 0.0f;     // of the last cycle
    float sourceEnergy = 0.0f;  // of the last cycle
    double cycleChange = 0.0;   // relative change of the floor heat from the cycle before
    double maxCellChange = 0.0; // K, the largest change of a cell over the last cycle
    long steps = 0;             // steps run so far
    double simulatedSeconds = 0.0; // the time those steps simulated
    CEnergyBalance balance;     // of the last cycle
};

struct CPeriodicResult : CPeriodicProgress {
    CPeriodicOutcome outcome = CPeriodicOutcome::Stopped;
};

// The stop on the relative change of the cycle's floor heat is the study's own,
// run.periodic_tolerance of the model's parameters.
struct CPeriodicOptions {
    double maxCellChangeKelvin = 1e-3;
    int maxCycles = 200;
    // When set, the final cycle is run a second time, from its saved start, with the model's
    // log on, so that the log holds its hourly records; otherwise the solve writes no record.
    bool logFinalCycle = false;
    // After each step of that second run, on the solving thread: the steps whose records the
    // log holds, for the run's tables.
    std::function<void()> afterLoggedStep;
    std::function<void(const CPeriodicProgress&)> onCycle;
};

// Runs the model from its current state to its periodic state, for its schedule and parameters.
// A model that stands inside a cycle (a run stopped there) first finishes that cycle, steps that
// the result does not count: the periodic state is the same from any starting point.
// Like the worker loop, it steps while m_running is set (the caller sets it) and clears it at
// the end. It leaves the model between two cycles, just before the step that takes the sentinel
// row, with the last cycle's energies and the one before's floor heat in m_prevCycleFloorHeat,
// so that a run started from there ends at once with "Convergé". Runs on one thread, the only
// one that steps the model; others may take snapshots meanwhile.
CPeriodicResult SolvePeriodic(CSoilModel& model, const CPeriodicOptions& options = {});
