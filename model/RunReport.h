#pragma once
// What a run reports as it goes, to whoever keeps a record of it: the run log of files/
// implements it, and the window, the batch tool and Python attach one to the model. The model
// knows nothing of what is written, or where.
//
// Every call is made with the model's mutex held: the two of Initialize on the thread that
// initialises, the others on the worker, inside its step. An implementation must not call back
// into the model; it may read the state it is given until it returns.

#include <optional>
#include <string>
#include <vector>

struct CSoilParameters;
struct CSoilState;

// One hourly record: the time within the cycle and what the log's columns show.
struct CHourRecord {
    int cycle = 0;            // 1 for the first cycle after Initialize
    double hour = 0.0;        // h since the cycle began: the log's first column
    float surface = 0.0f;     // °C at the surface, mid-span
    float sourceDepth = 0.0f; // °C at the source's depth, mid-span
    float sourceKwh = 0.0f;   // source energy of the cycle so far
    float floorKwh = 0.0f;    // floor heat of the cycle so far
    // Left at 0 by the model and filled by the run's tables (files/RunTables.h): the steps of the
    // cycle so far times the time step (the float clock behind `hour` rounds), and what the step
    // that made the record added to the cycle's floor heat and source energy, per second (W).
    double timeSeconds = 0.0;
    double floorFlow = 0.0;
    double sourceFlow = 0.0;
};

// Whether the step that has just ended completes a simulated hour: its time, in whole seconds,
// lies less than one step past a multiple of 3600.
bool HourlyRecordDue(const CSoilState& state);
// The record of the state, in the cycle under way (m_cycleCount + 1).
CHourRecord MakeHourRecord(const CSoilState& state);

// What a run's header shows: the state as Initialize left it, the study's parameters and the
// schedule's rows in their stored order.
// The conservative scheme's mesh, for the header's spacing line: its cells along x and down,
// and the narrowest and widest of each, m.
struct CMeshSummary {
    size_t columns = 0, rows = 0;
    double minX = 0.0, maxX = 0.0, minDepth = 0.0, maxDepth = 0.0;
};

struct CRunHeader {
    const CSoilState& state;
    const CSoilParameters& parameters;
    const std::vector<float>& hours;
    const std::vector<float>& powers;
    const std::vector<float>& extTemps;
    std::optional<CMeshSummary> mesh = {}; // the conservative scheme's; none for the original
};

class CRunReport {
  public:
    virtual ~CRunReport() = default;
    // First in Initialize, before the new field is set. `inputs` are the files the run was read
    // from (the schedule, the study; empty when there is none), which a record must never
    // replace.
    virtual void BeginRun(const std::vector<std::string>& inputs) = 0;
    // Last in Initialize, once the field, the parameters and the schedule are in place.
    virtual void RunHeader(const CRunHeader& header) = 0;
    // Phase 10 of a step that completes a simulated hour.
    virtual void HourlyRecord(const CHourRecord& record) = 0;
    // Phase 4, at each cycle end, converging or not: state.m_lastCycles[0] holds the cycle's
    // energies and m_lastCycleChange the relative change of its floor heat.
    virtual void CycleEnded(const CSoilState& state) { (void)state; }
};
