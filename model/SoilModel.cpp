/*
 * Prepares the ground model for a run and gives other threads a controlled view of it. Parameters
 * accepted by SetParameters wait until Initialize copies them into the CSoilState base, builds the
 * starting field and adopts the waiting schedule rows, between the two report calls that open and
 * head the log. The state is shared under m_mutex: LockBetweenSteps makes a caller visible to the
 * worker while it waits, and Snapshot turns to published copies while the worker is in its loop.
 * The remaining checks tell whether the schedule and the time step can carry a run to its cycle
 * end.
 */
#include "model/SoilModel.h"

#include "model/ConservativeRun.h"
#include "platform/UserPrompts.h"

#include <algorithm>

namespace {
// Takes the place of a null pointer when no prompts are given, because Prompts() dereferences
// m_prompts without a test.
CSilentPrompts g_silentPrompts;
}

CSoilModel::CSoilModel() : m_prompts(&g_silentPrompts) {}

// Defined here, where CConservativeRun is a complete type: the header only declares it, and the
// unique_ptr's deleter cannot be compiled from that.
CSoilModel::~CSoilModel() = default;

void CSoilModel::SetRunReport(CRunReport* report) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_report = report;
}

void CSoilModel::SetPrompts(UserPrompts* prompts) { m_prompts = prompts != nullptr ? prompts : &g_silentPrompts; }

bool CSoilModel::SetParameters(const CSoilParameters& parameters) {
    if (!CheckParameters(parameters).empty())
        return false;
    m_parameters = parameters;
    return true;
}

void CSoilModel::Initialize() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kernel.Reconsider(); // a new run decides its threads on the machine as it is now
    PrepareLogFile();

    const CSoilParameters& p = m_parameters;
    const CDerivedValues d = DeriveValues(p);
    m_T.Assign(p.columns, p.rows, p.groundTemperature);
    m_Tnext.Assign(p.columns, p.rows, 0.0f);

    // The state keeps its own copies, so a later SetParameters does not change these values before
    // the next Initialize.
    m_dt = p.timeStep;
    m_time = 0.0f;
    m_simulatedSeconds = 0.0;
    m_cycleCount = 0;
    m_completedCycles = 0;
    m_lengthX = p.lengthX;
    m_lengthY = p.lengthY;
    m_sourceDepth = p.sourceDepth;
    m_wallX1 = p.wallX1;
    m_wallX2 = p.wallX2;
    m_floorFirstColumn = d.floorFirstColumn;
    m_floorLastColumn = d.floorLastColumn;
    m_dx = d.dx;
    m_dy = d.dy;
    m_dx2 = d.dx2;
    m_dy2 = d.dy2;
    m_density = p.density;
    m_heatCapacity = p.heatCapacity;
    m_conductivity = p.conductivity;
    m_diffusivity = d.diffusivity;
    m_floorH = p.floorH;
    m_roomTemperature = p.roomTemperature;
    m_wallDepth = p.wallDepth;
    m_wallH = p.wallH;
    m_sourcePoints = p.sourcePoints;
    m_sourceShare = d.sourceShare;
    m_sourceSpacing = d.sourceSpacing;
    m_convergence = p.convergence;
    m_stopReason = CStopReason::None;

    const int columns = m_T.Columns();
    const int rows = m_T.Rows();
    for (int i = 0; i < columns; ++i) {
        m_T[i][0] = p.groundTemperature;
        m_T[i][rows - 1] = p.roomTemperature;
    }
    // Second pass: also puts the two top corners back to the ground's temperature.
    for (int k = 0; k < rows; ++k) {
        m_T[0][k] = p.groundTemperature;
        m_T[columns - 1][k] = p.groundTemperature;
    }

    // After a cycle end the values in force may be the sentinel row's 999 W and 999 °C, which
    // mark the end of a cycle and are no power or temperature: the new field starts from the
    // constructor's values instead.
    if (IsSentinelRow(m_power, m_extTemp)) {
        m_power = 0.0f;
        m_extTemp = 10.0f;
    }
    ApplyExteriorTemperature();
    m_lastCycleBalance = CEnergyBalance{};
    m_balanceSums = COriginalBalanceSums{};
    // Taken after the field is filled and after the sums are cleared, which would wipe it: it is
    // the baseline for the first cycle's change of storage. A 150 x 100 grid has 148 x 98 = 14504
    // interior cells, so ground at 10 °C starts at 145040.
    m_balanceSums.startStorage = GroundCellSum();
    // A new field is a cycle start: rows loaded during the last run take over, and the header
    // lists them.
    AdoptPendingSchedule();
    if (p.Conservative())
        InitializeConservative();
    else
        m_conservative.reset();
    WriteLogHeader();
}

void CSoilModel::ResetStudy() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Initialize assigns no m_floorHeat, m_exchangerHeat or m_prevCycleFloorHeat of its own;
    // replacing the whole base also brings those back. The field is empty afterwards, so
    // Initialize must come before the next step.
    static_cast<CSoilState&>(*this) = CSoilState();
    m_Tnext = CField();
    m_conservative.reset();
}

void CSoilModel::PrepareLogFile() {
    if (m_report != nullptr)
        m_report->BeginRun({m_schedulePath, m_studyPath});
}

void CSoilModel::WriteLogHeader() {
    // Initialize still holds m_mutex here. A report must not call back into Checkpoint,
    // HasReachableSentinel or another method that locks it, since std::mutex is not recursive.
    if (m_report != nullptr)
        m_report->RunHeader({*this, m_parameters, m_schedTime, m_schedPower, m_schedExtTemp, ConservativeMesh()});
}

void CSoilModel::WriteHourlyRecord() {
    // The common case, a step that ends no hour, stops here: no record is made.
    if (m_report != nullptr && HourlyRecordDue(*this))
        m_report->HourlyRecord(MakeHourRecord(*this));
}

std::unique_lock<std::mutex> CSoilModel::LockBetweenSteps() const {
    // Raised before blocking, so that the worker can see the waiter, and lowered once the lock is
    // held. Relaxed order is enough: the count is only a signal, and the mutex orders the state
    // itself.
    m_lockWaiters.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_lockWaiters.fetch_sub(1, std::memory_order_relaxed);
    return lock;
}

CSoilState CSoilModel::Snapshot() const {
    if (!m_workerInLoop.load(std::memory_order_acquire)) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // A worker that entered its loop while this waited may have stepped past the states it
        // published: reading the field now and a published state next would go back in time.
        if (!m_workerInLoop.load(std::memory_order_relaxed))
            return static_cast<const CSoilState&>(*this);
    }
    RequestSnapshot();
    return m_snapshots.Latest();
}

void CSoilModel::PublishSnapshot() {
    // The copy is completed in the back slot before Publish hands it over, so that a reader does
    // not receive a half-written field.
    m_snapshots.Back() = static_cast<const CSoilState&>(*this);
    m_snapshots.Publish();
}

bool CSoilModel::HasReachableSentinel() const {
    const auto lock = LockBetweenSteps();
    return SentinelReachable();
}

std::string CSoilModel::RunStartProblem() const {
    // Called before the lock below is taken, because ClockProblem locks the same mutex itself.
    if (std::string clock = ClockProblem(); !clock.empty())
        return clock;
    const auto lock = LockBetweenSteps();
    if (!(m_parameters.solarAbsorptance > 0.0f))
        return {};
    const auto sunny = [](float irradiance) { return irradiance != 0.0f; };
    if (std::any_of(m_schedIrradiance.begin(), m_schedIrradiance.end(), sunny))
        return {};
    if (m_pendingSchedule && std::any_of(m_pendingSchedule->begin(), m_pendingSchedule->end(),
                                         [&](const CScheduleRow& row) { return sunny(row.irradiance); }))
        return {};
    // The key must be spelled as in ParameterKeys(): FindParameterKey returns null for an unknown
    // name, and the result is dereferenced at once.
    return ParameterMessage(*FindParameterKey("ground.solar_absorptance"), m_parameters.solarAbsorptance,
                            "aucune ligne ne donne de rayonnement solaire, l'absorption serait sans effet ; un "
                            "fichier m\u00e9t\u00e9o avec le rayonnement global horizontal le donne");
}

std::string CSoilModel::ClockProblem() const {
    const auto lock = LockBetweenSteps();
    // The clock runs from 0 through every row's hour up to the cycle's end row.
    const auto latestHour = [](const std::vector<float>& hours, const std::vector<float>& power,
                               const std::vector<float>& ext) {
        double latest = 0.0;
        for (size_t n = 0; n < hours.size(); ++n) {
            // The sentinel's own hour counts, since the maximum is taken before the break, but
            // later rows do not: hours 0, 12, 24 (sentinel) and 30 give 24.
            latest = std::max(latest, double(hours[n]));
            if (IsSentinelRow(power[n], ext[n]))
                break;
        }
        return latest;
    };
    double latest = latestHour(m_schedTime, m_schedPower, m_schedExtTemp);
    if (m_pendingSchedule) {
        std::vector<float> hours, power, ext;
        for (const CScheduleRow& row : *m_pendingSchedule) {
            hours.push_back(row.hour);
            power.push_back(row.power);
            ext.push_back(row.extTemp);
        }
        latest = std::max(latest, latestHour(hours, power, ext));
    }
    // The leading :: is needed: inside the class the member of the same name hides the free
    // function.
    const std::string rule = ::ClockProblem(m_parameters.timeStep, latest);
    if (rule.empty())
        return rule;
    return ParameterMessage(*FindParameterKey("run.time_step"), m_parameters.timeStep, rule);
}

bool CSoilModel::SentinelReachable() const {
    // A negative index starts at row 0; converted directly to size_t it would become huge and the
    // loop would look at no row.
    for (size_t n = m_schedIndex < 0 ? 0 : size_t(m_schedIndex); n < m_schedPower.size(); ++n)
        if (IsSentinelRow(m_schedPower[n], m_schedExtTemp[n]))
            return true;
    return false;
}

int CSoilState::ColumnOf(float x) const { return IndexOfPosition(x, m_lengthX, m_T.Columns()); }

int CSoilState::RowOfDepth(float depth) const { return m_T.Rows() - IndexOfPosition(depth, m_lengthY, m_T.Rows()); }

bool CSoilModel::SetField(std::span<const float> cells) {
    if (cells.size() != m_T.Cells().size())
        return false;
    std::copy(cells.begin(), cells.end(), m_T.Cells().begin());
    return true;
}

void CSoilModel::SetCycleUnderWay(const CCycleUnderWay& cycle) {
    const auto lock = LockBetweenSteps();
    m_time = cycle.seconds;
    m_floorHeat = cycle.floorHeat;
    m_exchangerHeat = cycle.sourceEnergy;
    m_prevCycleFloorHeat = cycle.previousFloorHeat;
}

CSoilCheckpoint CSoilModel::Checkpoint() const {
    const auto lock = LockBetweenSteps();
    CSoilCheckpoint checkpoint;
    checkpoint.m_state = *this;
    return checkpoint;
}

void CSoilModel::Restore(const CSoilCheckpoint& checkpoint) {
    const auto lock = LockBetweenSteps();
    // Only the CSoilState part goes back. The schedule rows, m_simulatedSeconds and the
    // conservative scheme's own run lie outside it, so m_schedIndex is meaningful only with the
    // rows that were in use at the checkpoint.
    static_cast<CSoilState&>(*this) = checkpoint.m_state;
}
