#pragma once
// The run's tables: one row per hourly record (the values the log's record holds, with the cycle
// they belong to) and one row per completed cycle, kept while the model runs and written as
// UTF-8 CSV (comma separated, point decimals, one header row with the units in the names). The
// section is 2-D: every energy and power is per metre of building length.
//
// The worker feeds them after each step that advanced the time (the worker loop's afterStep):
// the test for an hourly record is the model's own (HourlyRecordDue), so nothing is formatted
// on the other steps.
// Another thread may read them meanwhile: appends and reads take a mutex of the tables', never
// the model's.

#include "model/EnergyBalance.h"
#include "model/RunReport.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct CPeriodicOptions;
struct CSoilState;

struct CCycleRow {
    int cycle = 0;
    long long steps = 0;          // steps that advanced the time in the cycle
    float floorHeat = 0.0f;       // J, as the model recorded it at the cycle end
    float sourceEnergy = 0.0f;    // J
    std::optional<double> change; // relative change of the floor heat from the cycle before
    double seconds = 0.0;         // steps times the time step
    CEnergyBalance balance;       // kWh per metre, as the scheme that ran the cycle closed it
};

// The step's flows (W): what it added to the cycle's totals, which a cycle end set back to zero.
class CStepFlows {
  public:
    void Reset(const CSoilState& state);
    // After each step that advanced the time; `newCycle` when the step began a cycle.
    void Observe(const CSoilState& state, bool newCycle);
    double floor = 0.0;
    double source = 0.0;

  private:
    float m_floorHeat = 0.0f;
    float m_sourceEnergy = 0.0f;
};

// The relative change of the floor heat from `previous` to `latest`, as the model's cycle end
// computes it.
double FloorHeatChange(float previous, float latest);
// A cycle's mean flow (W) from its energy (J) and length.
double MeanFlow(float joules, double seconds);

class CRunTables {
  public:
    // Empties the tables and counts cycles from the state's: a run that goes on from a state with
    // cycles behind it numbers the next one after them.
    void Reset(const CSoilState& state);
    // After each step that advanced the time: the record the log took, if any, and the row of the
    // cycle this step ended (the step that takes the sentinel row opens the next cycle).
    void ObserveStep(const CSoilState& state);
    // After the run: the row of a cycle ended by a last step that did not advance the time (the
    // one that converged).
    void ObserveEnd(const CSoilState& state);

    // For runs that are not the worker loop's (the periodic solve).
    void AddRecord(const CHourRecord& record);
    void AddCycle(const CCycleRow& row);

    size_t RecordCount() const;
    // The records from `first` on: a live reader takes only what is new.
    std::vector<CHourRecord> RecordsFrom(size_t first = 0) const;
    std::vector<CCycleRow> Cycles() const;

  private:
    void EndCycle(const CSoilState& state);

    // The worker's own bookkeeping, touched only by the thread that feeds the tables.
    int m_seenCycles = 0;
    long long m_stepsInCycle = 0;
    CStepFlows m_flows;

    mutable std::mutex m_mutex;
    std::vector<CHourRecord> m_records;
    std::vector<CCycleRow> m_cycles;
};

// Makes a periodic solve feed `tables` (emptied here): one row per cycle of the solve, and the
// records of the final cycle, which the log holds. Chains the options' own onCycle, which runs
// first; `state` is the model the solve runs.
void FeedTablesFromSolve(CRunTables& tables, const CSoilState& state, CPeriodicOptions& options);

// The tables as CSV text.
std::string FormatRecordsCsv(const std::vector<CHourRecord>& records);
std::string FormatCyclesCsv(const std::vector<CCycleRow>& cycles);

// Writes a table as a whole file (WriteFileReplacing); false with the French reason.
bool WriteRecordsCsv(const std::string& path, const std::vector<CHourRecord>& records, std::string& error);
bool WriteCyclesCsv(const std::string& path, const std::vector<CCycleRow>& cycles, std::string& error);
