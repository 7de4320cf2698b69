/*
 * Collects hourly records and one row per completed cycle while the model runs, and formats both
 * as CSV. A stepped run calls Reset, then ObserveStep after each step and ObserveEnd at the end; a
 * periodic solve feeds the same tables through the callbacks that FeedTablesFromSolve installs.
 * Flows come from differences between the state's cumulative heats. The mutex guards just the two
 * lists, which readers receive as copies; the step and cycle counters belong to the observing
 * thread.
 */
#include "files/RunTables.h"

#include "files/LogFormat.h"
#include "files/OutputFile.h"
#include "model/Periodic.h"
#include "model/SoilModel.h"

#include <charconv>
#include <cmath>
#include <memory>

// 3,600,000 J over 3600 s give 1000 W; a cycle of no duration gives 0 instead of a division by
// zero.
double MeanFlow(float joules, double seconds) {
    return seconds > 0.0 ? double(joules) / seconds : 0.0;
}

// Relative to the latest cycle, not the previous one: 100 then 125 gives 0.2.
double FloorHeatChange(float previous, float latest) {
    return std::fabs((double(previous) - latest) / latest);
}

// Starts from the totals already reached, so that the first Observe measures one step's heat and
// not everything since the cycle began.
void CStepFlows::Reset(const CSoilState& state) {
    m_floorHeat = state.m_floorHeat;
    m_sourceEnergy = state.m_exchangerHeat;
}

void CStepFlows::Observe(const CSoilState& state, bool newCycle) {
    // The totals restart with the cycle, so the difference must too: after 500 J, a first step
    // reaching 20 J in 10 s is 2 W, not -48 W.
    if (newCycle)
        m_floorHeat = m_sourceEnergy = 0.0f;
    // Subtracted in double, so that the small difference of two large float totals is not rounded
    // again.
    floor = (double(state.m_floorHeat) - m_floorHeat) / state.m_dt;
    source = (double(state.m_exchangerHeat) - m_sourceEnergy) / state.m_dt;
    m_floorHeat = state.m_floorHeat;
    m_sourceEnergy = state.m_exchangerHeat;
}

namespace {

// The table's fields of a record, beside the log's values.
CHourRecord TableRecord(const CSoilState& state, long long stepsInCycle, const CStepFlows& flows) {
    CHourRecord record = MakeHourRecord(state);
    // Multiplied from the step count instead of summed, so that rounding does not build up over a
    // cycle.
    record.timeSeconds = double(stepsInCycle) * state.m_dt;
    record.floorFlow = flows.floor;
    record.sourceFlow = flows.source;
    return record;
}

} // namespace

void CRunTables::Reset(const CSoilState& state) {
    // Cycles finished before the reset get no row.
    m_seenCycles = state.m_cycleCount;
    m_stepsInCycle = 0;
    m_flows.Reset(state);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
    m_cycles.clear();
}

// To be called after every step, since the calls themselves are the step count. A new cycle number
// shows on that cycle's first step: if a cycle has 8640 steps, call 8641 closes a row of 8640 and
// then counts itself as step 1.
void CRunTables::ObserveStep(const CSoilState& state) {
    const bool newCycle = state.m_cycleCount != m_seenCycles;
    if (newCycle) {
        EndCycle(state);
        m_stepsInCycle = 0;
    }
    ++m_stepsInCycle;
    m_flows.Observe(state, newCycle);
    if (HourlyRecordDue(state))
        AddRecord(TableRecord(state, m_stepsInCycle, m_flows));
}

// Catches a cycle whose end shows only after the last observed step. EndCycle updates
// m_seenCycles, so a second call adds no duplicate row.
void CRunTables::ObserveEnd(const CSoilState& state) {
    if (state.m_cycleCount != m_seenCycles) {
        EndCycle(state);
        m_stepsInCycle = 0;
    }
}

// Must run before the caller zeroes m_stepsInCycle, which gives the row its steps and duration.
void CRunTables::EndCycle(const CSoilState& state) {
    m_seenCycles = state.m_cycleCount;
    CCycleRow row;
    row.cycle = state.m_cycleCount;
    row.steps = m_stepsInCycle;
    row.floorHeat = state.m_lastCycles[0].floorHeat;
    row.sourceEnergy = state.m_lastCycles[0].sourceEnergy;
    row.balance = state.m_lastCycleBalance;
    row.seconds = double(m_stepsInCycle) * state.m_dt;
    // The first completed cycle has no predecessor, so its change stays unset.
    if (state.m_completedCycles >= 2)
        row.change = FloorHeatChange(state.m_lastCycles[1].floorHeat, row.floorHeat);
    AddCycle(row);
}

void CRunTables::AddRecord(const CHourRecord& record) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(record);
}

void CRunTables::AddCycle(const CCycleRow& row) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_cycles.push_back(row);
}

size_t CRunTables::RecordCount() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.size();
}

// Lets a reader fetch only what is new: holding 24 records, it asks from 24. The size is checked
// again under this lock because a Reset may have emptied the list since RecordCount.
std::vector<CHourRecord> CRunTables::RecordsFrom(size_t first) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (first >= m_records.size())
        return {};
    return std::vector<CHourRecord>(m_records.begin() + std::ptrdiff_t(first), m_records.end());
}

std::vector<CCycleRow> CRunTables::Cycles() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_cycles;
}

namespace {

// The shortest decimal that reads back as the same float (or double), without an exponent, so
// that a reader of the table gets the model's bits and every value has the same shape.
template <typename T> void AppendShortest(std::string& out, T value) {
    // Without an exponent the largest double takes 309 digits and the smallest ones over 320
    // characters, so 400 holds any value.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (result.ec == std::errc())
        out.append(text, size_t(result.ptr - text));
}

} // namespace

// The appends below must keep the order of the titles; source comes before floor in both pairs.
std::string FormatRecordsCsv(const std::vector<CHourRecord>& records) {
    std::string csv = "cycle,hour_h,time_s,surface_temperature_degC,source_depth_temperature_degC,"
                      "source_energy_kWh_per_m,floor_heat_kWh_per_m,source_power_W_per_m,floor_heat_flow_W_per_m\n";
    csv.reserve(csv.size() + 64 * records.size());
    for (const CHourRecord& r : records) {
        csv += std::to_string(r.cycle);
        csv += ',';
        // The hour as the log writes it: the float time's exact hours carry no meaning past that.
        AppendFixed(csv, r.hour);
        csv += ',';
        AppendShortest(csv, r.timeSeconds);
        csv += ',';
        AppendShortest(csv, r.surface);
        csv += ',';
        AppendShortest(csv, r.sourceDepth);
        csv += ',';
        AppendShortest(csv, r.sourceKwh);
        csv += ',';
        AppendShortest(csv, r.floorKwh);
        csv += ',';
        AppendShortest(csv, r.sourceFlow);
        csv += ',';
        AppendShortest(csv, r.floorFlow);
        csv += '\n';
    }
    return csv;
}

// Titles and rows walk the same kEnergyBalanceTerms, so a term added there gets its title and its
// values in the same place.
std::string FormatCyclesCsv(const std::vector<CCycleRow>& cycles) {
    std::string csv = "cycle,steps,floor_heat_kWh_per_m,source_energy_kWh_per_m,relative_change,"
                      "mean_floor_heat_flow_W_per_m,mean_source_power_W_per_m";
    for (const CEnergyBalanceTerm& term : kEnergyBalanceTerms) {
        csv += ',';
        csv += term.key;
        csv += "_per_m";
    }
    csv += '\n';
    for (const CCycleRow& c : cycles) {
        csv += std::to_string(c.cycle);
        csv += ',';
        csv += std::to_string(c.steps);
        csv += ',';
        // kWh rounded to float, as the summary gives them.
        AppendShortest(csv, float(JoulesToKwh(c.floorHeat)));
        csv += ',';
        AppendShortest(csv, float(JoulesToKwh(c.sourceEnergy)));
        csv += ',';
        // The first cycle leaves this cell empty, but its commas are still written so that later
        // columns stay aligned.
        if (c.change)
            AppendShortest(csv, *c.change);
        csv += ',';
        // Taken from the joules, not from the rounded kWh above.
        AppendShortest(csv, MeanFlow(c.floorHeat, c.seconds));
        csv += ',';
        AppendShortest(csv, MeanFlow(c.sourceEnergy, c.seconds));
        for (const CEnergyBalanceTerm& term : kEnergyBalanceTerms) {
            csv += ',';
            AppendShortest(csv, c.balance.*term.value);
        }
        csv += '\n';
    }
    return csv;
}

bool WriteRecordsCsv(const std::string& path, const std::vector<CHourRecord>& records, std::string& error) {
    return WriteFileReplacing(path, FormatRecordsCsv(records), "la table des enregistrements", error);
}

bool WriteCyclesCsv(const std::string& path, const std::vector<CCycleRow>& cycles, std::string& error) {
    return WriteFileReplacing(path, FormatCyclesCsv(cycles), "la table des cycles", error);
}

// Call it before the solve. The callbacks hold references to `tables` and `state`, so both must
// outlive them. An onCycle already set is kept and runs first; an afterLoggedStep already set is
// replaced.
void FeedTablesFromSolve(CRunTables& tables, const CSoilState& state, CPeriodicOptions& options) {
    tables.Reset(state);
    // Shared by the two callbacks, which the solve calls on its own thread, one at a time.
    struct CSolveCount {
        long stepsBefore = 0;
        int lastCycle = 0;
        long long loggedSteps = 0; // of the final cycle, run again with its records
        CStepFlows flows;
    };
    // On the heap because the callbacks run after this function has returned.
    auto count = std::make_shared<CSolveCount>();
    options.onCycle = [&tables, &state, count, next = std::move(options.onCycle)](const CPeriodicProgress& p) {
        if (next)
            next(p);
        CCycleRow row;
        row.cycle = p.cycles;
        // The solve reports a running total: 8640 then 17280 gives 8640 steps for each row.
        row.steps = p.steps - count->stepsBefore;
        row.floorHeat = p.floorHeat;
        row.sourceEnergy = p.sourceEnergy;
        row.balance = p.balance;
        row.seconds = double(row.steps) * state.m_dt;
        if (p.cycles > 1)
            row.change = p.cycleChange;
        count->stepsBefore = p.steps;
        count->lastCycle = p.cycles;
        tables.AddCycle(row);
    };
    options.afterLoggedStep = [&tables, &state, count] {
        // The final cycle's run starts just before the step that takes the sentinel row.
        count->flows.Observe(state, count->loggedSteps == 0);
        // Raised after Observe, which needs 0 to recognise the first step, and before the record,
        // whose time includes this step.
        ++count->loggedSteps;
        if (!HourlyRecordDue(state))
            return;
        CHourRecord record = TableRecord(state, count->loggedSteps, count->flows);
        // Numbered as the solve counts cycles, so that the records match the last row of the cycle
        // table.
        record.cycle = count->lastCycle;
        tables.AddRecord(record);
    };
}
