#include "cli/BatchRunner.h"

#include "files/FieldSeries.h"
#include "files/FrenchNumber.h"
#include "files/LogFormat.h"
#include "files/NpyFile.h"
#include "files/OutputFile.h"
#include "files/RunLog.h"
#include "files/RunTables.h"
#include "files/ScheduleReader.h"
#include "files/StudyFile.h"
#include "files/WeatherSchedule.h"
#include "model/Periodic.h"
#include "model/RunMemory.h"
#include "model/SoilModel.h"
#include "model/TextLines.h"
#include "platform/StreamPrompts.h"
#include "ui/Report.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <tuple>

namespace {

enum class CBatchStop { Converged, Periodic, MaxSteps, MaxCycles, NoSentinel, Interrupted };

const char* StopName(CBatchStop stop) {
    switch (stop) {
    case CBatchStop::Converged:
        return "converged";
    case CBatchStop::Periodic:
        return "periodic";
    case CBatchStop::MaxSteps:
        return "max_steps";
    case CBatchStop::MaxCycles:
        return "max_cycles";
    case CBatchStop::NoSentinel:
        return "no_sentinel";
    case CBatchStop::Interrupted:
        return "interrupted";
    }
    return "";
}

// What the run leaves to report: the worker loop's count, and the energies of the last two
// completed cycles as the model recorded them.
struct CRunResult {
    CBatchStop stop = CBatchStop::MaxSteps;
    int cycles = 0; // cycle ends in a run; cycles run in the periodic solve
    long long steps = 0;
    long long advancedSteps = 0; // steps that advanced the time: all but a final, stopping one
    double wallSeconds = 0.0;
    std::optional<float> floorHeat;         // J, last completed cycle
    std::optional<float> previousFloorHeat; // J, the cycle before it
    std::optional<float> sourceEnergy;      // J, last completed cycle
    int threads = 1;                        // the kernel's, as the run used them
    bool periodic = false;                  // the periodic solve rather than a run to "Convergé"
    std::optional<double> maxCellChange;    // K over the last cycle, in periodic mode
    std::optional<CEnergyBalance> balance;  // kWh per metre, last completed cycle
    // Beside a run to "Convergé": the floor heat of the periodic state (J), where it was cheap.
    std::optional<float> periodicFloorHeat;
};

class CProgress {
  public:
    CProgress(std::ostream& err, bool enabled) : m_err(err), m_enabled(enabled) {}
    ~CProgress() { EndLine(); }
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    // Ends the progress line, so that a message starts on a line of its own.
    void EndLine() {
        if (m_shown)
            m_err << '\n';
        m_shown = false;
    }

    // Cheap on most steps: the clock is read every 64 steps, the line redrawn every 0.25 s.
    void Update(const CSoilModel& model, long long steps, std::chrono::steady_clock::time_point start) {
        if (!m_enabled || (steps & 63) != 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastDraw < std::chrono::milliseconds(250))
            return;
        m_lastDraw = now;
        const double elapsed = std::chrono::duration<double>(now - start).count();
        char change[32] = "-";
        if (model.m_completedCycles == 2)
            std::snprintf(change, sizeof change, "%.4f %%",
                          100.0 * FloorHeatChange(model.m_lastCycles[1].floorHeat, model.m_lastCycles[0].floorHeat));
        char line[160];
        std::snprintf(line, sizeof line, "\rcycle %d  variation %s  %.0f pas/s  %.1f s   ",
                      model.m_cycleCount, change, elapsed > 0.0 ? double(steps) / elapsed : 0.0, elapsed);
        m_err << line << std::flush;
        m_shown = true;
    }

    // A phase without steps to count (the periodic solve's probe and factorisation).
    void ShowText(const std::string& text) {
        if (!m_enabled)
            return;
        m_err << "\r" << text << "   " << std::flush;
        m_shown = true;
    }

    // After each cycle of the periodic solve.
    void ShowCycle(const CPeriodicProgress& p, std::chrono::steady_clock::time_point start) {
        if (!m_enabled)
            return;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char line[160];
        std::snprintf(line, sizeof line, "\rcycle %d  variation %.2e  \u00e9cart max %.2e K  %.1f s   ", p.cycles,
                      p.cycleChange, p.maxCellChange, elapsed);
        m_err << line << std::flush;
        m_shown = true;
    }

  private:
    std::ostream& m_err;
    bool m_enabled;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_lastDraw{};
};

bool ParseCount(const std::string& text, long long& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && value >= 0;
}

// Runs the model's worker loop on this thread, to convergence or a limit.
CRunResult RunModel(CSoilModel& model, const CBatchOptions& options, CProgress& progress,
                    CRunTables& tables, CFieldSeriesRecorder* series) {
    const auto start = std::chrono::steady_clock::now();
    tables.Reset(model);
    model.m_running = true;
    const long long maxCycles = options.maxCycles < 0 ? kDefaultMaxCycles : options.maxCycles == 0 ? -1 : options.maxCycles;
    const CWorkerRun worker = model.RunWorker({options.maxSteps, maxCycles}, [&](long long steps) {
        if (options.keepTables)
            tables.ObserveStep(model);
        if (series)
            series->ObserveStep(model);
        progress.Update(model, steps, start);
    });
    model.m_running = false;
    if (options.keepTables)
        tables.ObserveEnd(model);
    CRunResult run;
    switch (worker.end) {
    case CRunEnd::Converged:
        run.stop = CBatchStop::Converged;
        break;
    case CRunEnd::NoSentinel:
        run.stop = CBatchStop::NoSentinel;
        break;
    case CRunEnd::MaxCycles:
        run.stop = CBatchStop::MaxCycles;
        break;
    case CRunEnd::MaxSteps:
        run.stop = CBatchStop::MaxSteps;
        break;
    case CRunEnd::Stopped:
        run.stop = CBatchStop::Interrupted;
        break;
    }
    run.steps = worker.steps;
    run.advancedSteps = worker.advancedSteps;
    if (model.m_completedCycles >= 1) {
        run.floorHeat = model.m_lastCycles[0].floorHeat;
        run.sourceEnergy = model.m_lastCycles[0].sourceEnergy;
        run.balance = model.m_lastCycleBalance;
    }
    if (model.m_completedCycles >= 2)
        run.previousFloorHeat = model.m_lastCycles[1].floorHeat;
    run.cycles = model.m_cycleCount;
    run.threads = model.m_kernel.Threads();
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// The periodic solve, its log holding the final cycle's records.
// The tables hold the cycles of the solve, and the records of the final cycle, as the log does.
CRunResult RunPeriodic(CSoilModel& model, const CBatchOptions& options, CProgress& progress,
                       CRunTables& tables, CFieldSeriesRecorder* series) {
    CRunResult run;
    run.periodic = true;
    const auto start = std::chrono::steady_clock::now();
    CPeriodicOptions periodic;
    if (options.maxCycles >= 0)
        periodic.maxCycles = int(std::min<long long>(options.maxCycles == 0 ? 1000000 : options.maxCycles, 1000000));
    periodic.logFinalCycle = true;
    periodic.onCycle = [&](const CPeriodicProgress& p) { progress.ShowCycle(p, start); };
    if (options.keepTables)
        FeedTablesFromSolve(tables, model, periodic);
    if (series)
        periodic.afterLoggedStep = [&model, series, tables = std::move(periodic.afterLoggedStep)] {
            if (tables)
                tables();
            series->ObserveStep(model);
        };
    model.m_running = true;
    progress.ShowText("sondage du pas et factorisation (" + std::to_string(model.Parameters().columns) + " \u00d7 " +
                      std::to_string(model.Parameters().rows) + " cellules)\u2026");
    const CPeriodicResult result = SolvePeriodic(model, periodic);
    run.stop = result.outcome == CPeriodicOutcome::Periodic     ? CBatchStop::Periodic
               : result.outcome == CPeriodicOutcome::NoSentinel ? CBatchStop::NoSentinel
               : result.outcome == CPeriodicOutcome::Stopped    ? CBatchStop::Interrupted
                                                                : CBatchStop::MaxCycles;
    run.cycles = result.cycles;
    run.steps = result.steps;
    run.advancedSteps = result.steps;
    if (result.cycles > 0) {
        run.floorHeat = result.floorHeat;
        run.sourceEnergy = result.sourceEnergy;
        run.maxCellChange = result.maxCellChange;
        run.balance = result.balance;
    }
    if (result.cycles > 1)
        run.previousFloorHeat = model.m_prevCycleFloorHeat;
    run.threads = model.m_kernel.Threads();
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// The largest grid whose periodic state a run to "Convergé" also finds for its report: about
// 0.1 s at 150 × 100 and under a second at 300 × 200, beside a run that takes seconds.
constexpr long long kReferenceCells = 300LL * 200;

// The floor heat of the periodic state of the same schedule and parameters, solved from a fresh
// start without a log: "Convergé" stops while the ground still charges, some 16 % short on the
// example, and a reader of that run should see by how much.
std::optional<float> PeriodicReference(const CSoilModel& run, int threads) {
    const CSoilParameters& parameters = run.Parameters();
    if (static_cast<long long>(parameters.columns) * parameters.rows > kReferenceCells)
        return std::nullopt;
    auto model = std::make_unique<CSoilModel>();
    model->m_kernel.SetThreads(threads);
    model->SetParameters(parameters);
    std::vector<CScheduleRow> rows;
    for (size_t r = 0; r < run.m_schedTime.size(); ++r)
        rows.push_back({run.m_schedTime[r], run.m_schedPower[r], run.m_schedExtTemp[r],
                        r < run.m_schedIrradiance.size() ? run.m_schedIrradiance[r] : 0.0f});
    model->ReplaceSchedule(std::move(rows));
    model->Initialize();
    model->m_running = true;
    const CPeriodicResult result = SolvePeriodic(*model);
    if (result.outcome != CPeriodicOutcome::Periodic)
        return std::nullopt;
    return result.floorHeat;
}

float KwhOf(float joules) {
    return float(JoulesToKwh(joules));
}

// The gap between the two figures in words, as a reader of a run to "Convergé" needs it.
std::string PeriodicGapText(const CRunResult& run) {
    if (!run.floorHeat || !run.periodicFloorHeat)
        return "";
    const double converged = KwhOf(*run.floorHeat);
    const double periodic = KwhOf(*run.periodicFloorHeat);
    std::string text = "Le crit\u00e8re \u00ab Converg\u00e9 \u00bb s'arr\u00eate \u00e0 " +
                       FrenchNumber(converged, 3) + " kWh ; le r\u00e9gime p\u00e9riodique donne " +
                       FrenchNumber(periodic, 3) + " kWh";
    if (converged != 0.0)
        text += " (" + FrenchPercent(periodic / converged - 1.0) + ")";
    return text;
}

std::array<std::string, 4> FinalTextLines(const CSoilState& state) {
    float fieldMin, fieldMax;
    state.FieldRange(&fieldMin, &fieldMax);
    return FormatTextLines(state, fieldMin, fieldMax);
}

nlohmann::ordered_json KwhJson(const std::optional<float>& joules) {
    if (!joules)
        return nullptr;
    return ShortestDecimal(float(JoulesToKwh(*joules)));
}

nlohmann::ordered_json BalanceJson(const std::optional<CEnergyBalance>& balance) {
    if (!balance)
        return nullptr;
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const CEnergyBalanceTerm& term : kEnergyBalanceTerms)
        j[term.key] = (*balance).*term.value;
    return j;
}

// Every parameter of the run by its dotted key, as the study file and --set name it.
nlohmann::ordered_json ParametersJson(const CSoilParameters& parameters) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const CParameterKey& key : ParameterKeys()) {
        if (key.type == CParameterType::Choice)
            j[key.key] = ParameterWord(parameters, key).word;
        else if (key.type == CParameterType::Integer)
            j[key.key] = parameters.*key.integer;
        else
            j[key.key] = ShortestDecimal(parameters.*key.real);
    }
    return j;
}

std::string SummaryJson(const CSoilModel& model, const CRunResult& run, double simulatedHours,
                        const std::string& logPath) {
    const CSoilState& state = model;
    nlohmann::ordered_json j;
    j["converged"] = run.stop == CBatchStop::Converged || run.stop == CBatchStop::Periodic;
    j["stop_reason"] = StopName(run.stop);
    j["mode"] = run.periodic ? "periodic" : "convergence";
    j["cycles"] = run.cycles;
    j["steps"] = run.steps;
    j["simulated_hours"] = simulatedHours;
    j["floor_heat_kwh"] = KwhJson(run.floorHeat);
    j["previous_floor_heat_kwh"] = KwhJson(run.previousFloorHeat);
    j["source_energy_kwh"] = KwhJson(run.sourceEnergy);
    // Per metre of building length, every flow positive into the ground.
    j["energy_balance"] = BalanceJson(run.balance);
    if (run.floorHeat && run.previousFloorHeat)
        j["cycle_change"] = FloorHeatChange(*run.previousFloorHeat, *run.floorHeat);
    else
        j["cycle_change"] = nullptr;
    if (run.maxCellChange)
        j["max_cell_change_kelvin"] = *run.maxCellChange;
    else
        j["max_cell_change_kelvin"] = nullptr;
    j["log"] = logPath;
    j["wall_seconds"] = run.wallSeconds;
    j["steps_per_second"] = run.wallSeconds > 0.0 ? double(run.steps) / run.wallSeconds : 0.0;
    j["text_lines"] = FinalTextLines(state);
    j["threads"] = run.threads;
    j["parameters"] = ParametersJson(model.Parameters());
    // A path in another encoding than UTF-8 gets U+FFFD, so that the output stays valid JSON.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string KwhText(const std::optional<float>& joules) {
    if (!joules)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", double(float(JoulesToKwh(*joules))));
    return text;
}

// Not the bare "Convergé" of the notice, which standard error has just shown.
const char* OutcomeText(const CRunResult& run) {
    return run.stop == CBatchStop::Converged  ? "R\u00e9sultat : converg\u00e9"
           : run.stop == CBatchStop::Periodic ? "R\u00e9sultat : r\u00e9gime p\u00e9riodique atteint"
           : run.stop == CBatchStop::MaxSteps ? "R\u00e9sultat : arr\u00eat\u00e9, nombre de pas atteint"
           : run.stop == CBatchStop::MaxCycles
               ? "R\u00e9sultat : arr\u00eat\u00e9, nombre de cycles atteint"
           : run.stop == CBatchStop::Interrupted ? "R\u00e9sultat : interrompu"
                                                 : "R\u00e9sultat : arr\u00eat\u00e9, plus de ligne de programme";
}

std::string SummaryText(const CRunResult& run, double simulatedHours,
                        const std::string& logPath) {
    const char* outcome = OutcomeText(run);
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s\n"
                  "Cycles : %d, pas : %lld, temps simul\u00e9 : %.1f h\n"
                  "Chaleur plancher (kWh) : dernier cycle %s, cycle pr\u00e9c\u00e9dent %s\n"
                  "\u00c9nergie de la source (kWh) : %s\n",
                  outcome, run.cycles, run.steps, simulatedHours, KwhText(run.floorHeat).c_str(),
                  KwhText(run.previousFloorHeat).c_str(), KwhText(run.sourceEnergy).c_str());
    std::string s = text;
    if (run.balance) {
        const CEnergyBalance& b = *run.balance;
        char closure[32] = "-";
        if (b.sourceKwh != 0.0)
            std::snprintf(closure, sizeof closure, "%.3g %%", 100.0 * b.residualKwh / b.sourceKwh);
        std::snprintf(text, sizeof text,
                      "Bilan du dernier cycle (kWh par m\u00e8tre, positif vers le sol) : source %.4f, plancher "
                      "%.4f, surface ext\u00e9rieure %.4f, fond %.4f, bords %.4f et %.4f, murs %.4f, stock %.4f, "
                      "r\u00e9sidu %.3g (%s de la source)\n",
                      b.sourceKwh, b.floorKwh, b.outdoorSurfaceKwh, b.bottomKwh, b.leftKwh, b.rightKwh, b.wallsKwh,
                      b.storageChangeKwh, b.residualKwh, closure);
        s += text;
    }
    if (run.maxCellChange) {
        const double change = run.previousFloorHeat ? FloorHeatChange(*run.previousFloorHeat, *run.floorHeat) : 1.0;
        std::snprintf(text, sizeof text,
                      run.stop == CBatchStop::Periodic
                          ? "Le dernier cycle, celui du journal, se r\u00e9p\u00e8te : chaleur plancher chang\u00e9e "
                            "de %.1e (relatif) d'un cycle au suivant, aucune cellule de plus de %.1e K\n"
                          : "Pas encore p\u00e9riodique : chaleur plancher chang\u00e9e de %.1e (relatif) au dernier "
                            "cycle, une cellule de %.1e K\n",
                      change, *run.maxCellChange);
        s += text;
    }
    const std::string gap = PeriodicGapText(run);
    if (!gap.empty())
        s += gap + " par cycle et par m\u00e8tre de b\u00e2timent : citer le r\u00e9gime p\u00e9riodique (--periodic).\n";
    s += "Journal : " + logPath + "\n";
    std::snprintf(text, sizeof text, "Dur\u00e9e : %.2f s (%.0f pas/s), fils de calcul : %d\n",
                  run.wallSeconds, run.wallSeconds > 0.0 ? double(run.steps) / run.wallSeconds : 0.0,
                  run.threads);
    s += text;
    return s;
}

// "−14,538 kWh", the energies of the report and the figure.
std::string KwhFrench(const std::optional<float>& joules) {
    return joules ? FrenchNumber(KwhOf(*joules), 3) + " kWh" : "\u2014";
}

// The figure's title: the schedule's name, the run's kind and cycles; then its floor heat per
// cycle; for a run to "Convergé", a third line with the periodic state's.
std::string FigureTitle(const CBatchOptions& options, const CRunResult& run) {
    std::string title = std::filesystem::path(options.schedulePath).filename().string();
    title += run.periodic ? " \u2014 r\u00e9gime p\u00e9riodique" : " \u2014 convergence";
    title += ", " + std::to_string(run.cycles) + " cycle" + (run.cycles > 1 ? "s" : "");
    if (!run.floorHeat)
        return title + " \u2014 aucun cycle achev\u00e9";
    title += "\nChaleur plancher " + KwhFrench(run.floorHeat) +
             " par cycle et par m\u00e8tre de longueur de b\u00e2timent";
    const std::string gap = PeriodicGapText(run);
    if (!gap.empty())
        title += "\n" + gap;
    return title;
}

// The scheme that computed the run, as the study file names it.
const char* SchemeName(const CSoilParameters& parameters) {
    return ParameterWord(parameters, *FindParameterKey("run.scheme")).word;
}

// The original scheme's error on its grid, from the example's refinement study: the default
// grid gives 7.2 % more heat to the room than the converged mesh, and the error is first order,
// halving with the cell.
std::string GridErrorText(const CSoilParameters& parameters) {
    const CSoilParameters defaults;
    const double cell = 0.5 * (double(parameters.lengthX) / parameters.columns / (double(defaults.lengthX) / defaults.columns) +
                               double(parameters.lengthY) / parameters.rows / (double(defaults.lengthY) / defaults.rows));
    return "environ " + FrenchPercent(0.072 * cell) +
           " de chaleur vers la pi\u00e8ce par rapport au maillage converg\u00e9 (ordre 1 : moiti\u00e9 moins "
           "quand la maille est divis\u00e9e par deux ; estim\u00e9e sur l'exemple, docs/periodic.md)";
}

CReportInput ReportInput(const CBatchOptions& options, const CSoilModel& model, const CRunResult& run,
                         double simulatedHours, const CRunTables& tables) {
    CReportInput input;
    input.title = FigureTitle(options, run);
    input.outcome = OutcomeText(run);
    input.warning = PeriodicGapText(run);
    if (!input.warning.empty())
        input.warning += " par cycle. Citez le r\u00e9gime p\u00e9riodique : le crit\u00e8re s'arr\u00eate "
                         "alors que le sol se charge encore.";
    input.periodic = run.periodic;
    input.colourLimits = options.range;
    const auto add = [&](const char* label, const std::string& value) {
        input.figures.emplace_back(label, value);
    };
    const auto kwh = [](const std::optional<float>& joules) {
        return joules ? KwhFrench(joules) + "/m" : "\u2014";
    };
    add("Fichier de donn\u00e9es", options.schedulePath);
    add("Sch\u00e9ma de calcul", std::string(SchemeName(model.Parameters())) + " (run.scheme)");
    add("Cycles", FrenchNumber(run.cycles, 0));
    add("Nombre de pas", FrenchNumber(double(run.steps), 0));
    add("Temps simul\u00e9", FrenchNumber(simulatedHours, 1) + " h");
    add("Chaleur plancher, dernier cycle", kwh(run.floorHeat));
    add("Chaleur plancher, cycle pr\u00e9c\u00e9dent", kwh(run.previousFloorHeat));
    if (run.periodicFloorHeat)
        add("Chaleur plancher du r\u00e9gime p\u00e9riodique", kwh(run.periodicFloorHeat));
    add("\u00c9nergie de la source, dernier cycle", kwh(run.sourceEnergy));
    if (run.floorHeat && run.previousFloorHeat)
        add("Variation relative de la chaleur plancher",
            FrenchScientific(FloorHeatChange(*run.previousFloorHeat, *run.floorHeat), 3));
    if (run.maxCellChange)
        add("Plus grand \u00e9cart d'une cellule sur le dernier cycle", FrenchScientific(*run.maxCellChange, 2) + " K");
    if (std::string(SchemeName(model.Parameters())) == "original")
        add("Erreur de maillage estim\u00e9e", GridErrorText(model.Parameters()));
    add("Dur\u00e9e du calcul", FrenchNumber(run.wallSeconds, 2) + " s");
    for (const CParameterKey& key : ParameterKeys()) {
        const CSoilParameters& p = model.Parameters();
        const std::string value = key.type == CParameterType::Choice    ? std::string(ParameterWord(p, key).french)
                                  : key.type == CParameterType::Integer ? FrenchNumber(p.*key.integer, 0)
                                                                        : FrenchShortest(p.*key.real);
        input.parameters.push_back({key.label, value, key.unit, key.key});
    }
    for (size_t r = 0; r < model.m_schedTime.size(); ++r) {
        input.schedule.push_back({FrenchNumber(model.m_schedTime[r], 1), FrenchNumber(model.m_schedPower[r], 1),
                                  FrenchNumber(model.m_schedExtTemp[r], 1)});
    }
    input.state = &model;
    input.cycles = tables.Cycles();
    input.records = tables.RecordsFrom();
    input.balance = run.balance;
    return input;
}

// The files written from the final state once the run has ended, each whole or not at all.
bool WriteOutputs(const CBatchOptions& options, const CSoilModel& model, const CRunResult& run,
                  double simulatedHours, const CRunTables& tables, const CFieldSeriesRecorder* series,
                  const std::string& weather, const CBatchPictures& pictures, std::ostream& err) {
    const CSoilState& state = model;
    std::string error;
    const auto failed = [&] {
        err << error << '\n';
        return false;
    };
    if (!options.fieldOut.empty() && !WriteFieldNpy(state, options.fieldOut, error))
        return failed();
    if (series && !WriteNetcdf(options.netcdfOut, series->Series(), model.Parameters(),
                               weather.empty() ? options.schedulePath : std::string(), weather, error))
        return failed();
    std::string png;
    if (!options.pngOut.empty() && (!pictures.map(state, options.pngWidth, options.pngHeight, png, error) ||
                                    !WriteFileReplacing(options.pngOut, png, "l'image", error)))
        return failed();
    if (!options.recordsCsv.empty() && !WriteRecordsCsv(options.recordsCsv, tables.RecordsFrom(), error))
        return failed();
    if (!options.cyclesCsv.empty() && !WriteCyclesCsv(options.cyclesCsv, tables.Cycles(), error))
        return failed();
    CFigureFormat format = CFigureFormat::Png;
    std::string figure;
    if (!options.figureOut.empty() &&
        (!FigureFormatOf(options.figureOut, format) ||
         !pictures.figure(state, FigureTitle(options, run), format, figure, error, options.range) ||
         !WriteFileReplacing(options.figureOut, figure, "la figure", error)))
        return failed();
    std::string html;
    if (!options.reportOut.empty() &&
        (!pictures.report(ReportInput(options, model, run, simulatedHours, tables), html, error) ||
         !WriteFileReplacing(options.reportOut, html, "le rapport", error)))
        return failed();
    return true;
}

// "TMIN:TMAX", two finite temperatures (°C, a point for decimals), the first below the second.
bool ParseRange(const std::string& text, CColourLimits& limits) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    const auto number = [](const std::string& word, float& value) {
        const char* end = word.data() + word.size();
        const auto result = std::from_chars(word.data(), end, value);
        return !word.empty() && result.ec == std::errc() && result.ptr == end && std::isfinite(value);
    };
    float low = 0.0f, high = 0.0f;
    if (!number(text.substr(0, colon), low) || !number(text.substr(colon + 1), high) || !(low < high))
        return false;
    limits = {low, high};
    return true;
}

// "WxH", each between 1 and 16384 pixels.
bool ParseSize(const std::string& text, int& width, int& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    long long w = 0;
    long long h = 0;
    if (!ParseCount(text.substr(0, x), w) || !ParseCount(text.substr(x + 1), h))
        return false;
    if (w < 1 || h < 1 || w > 16384 || h > 16384)
        return false;
    width = int(w);
    height = int(h);
    return true;
}

// A file of the run and what it is, for the messages that refuse it.
struct CRunFile {
    const char* role;
    std::string path;
};

// Refuses, before anything is written, an output that is not a regular file or that is an
// input or another output. The first `inputs` files are the inputs.
bool CheckRunFiles(const std::vector<CRunFile>& files, size_t inputs, std::ostream& err) {
    std::string error;
    for (size_t n = inputs; n < files.size(); ++n) {
        if (files[n].path.empty())
            continue;
        for (size_t m = 0; m < n; ++m)
            if (!files[m].path.empty() && SameFile(files[n].path, files[m].path)) {
                err << "Sortie refus\u00e9e : " << files[n].role << " " << files[n].path << " est aussi "
                    << files[m].role << '\n';
                return false;
            }
        if (!CheckReplaceable(files[n].path, files[n].role, error)) {
            err << error << '\n';
            return false;
        }
    }
    return true;
}

// What the log could not hold, for the person running the batch; the window stays silent.
std::string LostLogText(const CRunLog& log) {
    std::string lost;
    if (log.HeaderLost())
        lost = "l'en-t\u00eate";
    if (log.LostRecords() > 0) {
        if (!lost.empty())
            lost += " et ";
        lost += std::to_string(log.LostRecords()) + " enregistrement" + (log.LostRecords() > 1 ? "s" : "") +
                " horaire" + (log.LostRecords() > 1 ? "s" : "");
    }
    if (lost.empty())
        return "";
    return "Journal incomplet : " + log.Path() + " (" + lost + " non \u00e9crit" +
           (log.LostRecords() > 1 ? "s" : "") + " : " + log.LastWriteError() + ")";
}

const char* const kValueOptions[] = {"--log",         "--max-steps",  "--max-cycles", "--field-out",
                                     "--png",         "--size",       "--threads",    "--params",
                                     "--records-csv", "--cycles-csv", "--figure",     "--report",
                                     "--weather",     "--netcdf",     "--every",      "--range"};
const char* const kFlags[] = {"--json", "--quiet", "--periodic", "--print-params", "--force", "-h,--help"};

// The study's parameters: the defaults, then the study file's, then each --set in order; on a
// fault, false with the French message (the file's line where there is one). The schedule the
// study names is the run's when the command line gives none.
bool ResolveStudy(CBatchOptions& options, CStudy& study, std::string& error) {
    if (!options.paramsFile.empty() && ReadStudyFile(options.paramsFile, study, error) != CStudyRead::Study)
        return false;
    for (const std::string& setting : options.settings)
        if (!ApplyStudySetting(study, setting, error)) {
            error = "--set " + setting + " : " + error;
            return false;
        }
    if (options.schedulePath.empty())
        options.schedulePath = study.schedulePath;
    else
        study.schedulePath = options.schedulePath;
    if (!options.weatherPath.empty())
        study.weather.path = options.weatherPath;
    return true;
}

// The run on a thread of its own while this one polls options.stopRequested, which may need to
// be this thread: Python handles its signals on the main thread only.
CRunResult RunStoppable(CSoilModel& model, const CBatchOptions& options, CProgress& progress, CRunTables& tables,
                        CFieldSeriesRecorder* series) {
    const auto runOnce = [&] {
        return options.periodic ? RunPeriodic(model, options, progress, tables, series)
                                : RunModel(model, options, progress, tables, series);
    };
    if (!options.stopRequested)
        return runOnce();
    CRunResult run;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread worker([&] {
        CRunResult result = runOnce();
        const std::lock_guard<std::mutex> lock(mutex);
        run = result;
        done = true;
        finished.notify_all();
    });
    // Once asked, the stop holds: a run that had not yet set m_running is stopped at the next poll.
    bool stopping = false;
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
        lock.unlock();
        stopping = stopping || options.stopRequested();
        if (stopping)
            model.m_running = false;
        lock.lock();
    }
    lock.unlock();
    worker.join();
    return run;
}

// Why a run ended without its result, for the person: the cycle cap, and a floor that can never
// meet the convergence rule (it asks for a floor heat below zero).
std::string StopNotice(const CRunResult& run, const CBatchOptions& options) {
    std::string notice;
    if (run.stop == CBatchStop::MaxCycles && !run.periodic && options.maxCycles < 0)
        notice = "Plafond de " + std::to_string(kDefaultMaxCycles) +
                 " cycles atteint sans convergence (--max-cycles N pour un autre, 0 : sans limite)";
    if (!notice.empty() && run.floorHeat && *run.floorHeat >= 0.0f)
        notice += ". La chaleur du plancher du dernier cycle est positive ou nulle (" +
                 ShortestText(float(JoulesToKwh(*run.floorHeat))) +
                 " kWh) : la convergence, qui demande une chaleur n\u00e9gative, ne pouvait \u00eatre atteinte";
    if (run.stop == CBatchStop::Periodic && run.floorHeat && run.previousFloorHeat && *run.floorHeat == 0.0f &&
        *run.previousFloorHeat == 0.0f)
        notice = "Variation nulle d'un cycle \u00e0 l'autre : le plancher n'\u00e9change aucune chaleur";
    return notice;
}

// A run too large for the memory this process may use is refused before anything is written.
bool CheckRunMemory(const CSoilParameters& parameters, const CBatchOptions& options, std::ostream& err) {
    if (options.force)
        return true;
    const std::string refusal = MemoryRefusal(parameters, options.periodic, UsableMemoryBytes());
    if (!refusal.empty())
        err << refusal << " ; --force pour le lancer quand m\u00eame\n";
    return refusal.empty();
}

// --print-params: the study that would run, its schedule's path absolute, so that the text reads
// back to the same schedule wherever it is saved; with a file, relative to that file's folder
// when the schedule lies in or below it.
bool PrintParams(const CBatchOptions& options, CStudy study, std::ostream& out, std::ostream& err) {
    std::string error;
    if (!study.schedulePath.empty())
        study.schedulePath = std::filesystem::absolute(study.schedulePath).lexically_normal().string();
    if (!options.printParamsTo.empty()) {
        if (!CheckRunFiles({{"le fichier de donn\u00e9es", options.schedulePath},
                            {"l'\u00e9tude", options.paramsFile},
                            {"l'\u00e9tude \u00e9crite", options.printParamsTo}},
                           2, err))
            return false;
        if (!WriteStudyFile(options.printParamsTo, study, error)) {
            err << error << '\n';
            return false;
        }
        return true;
    }
    const std::string text = FormatStudy(study, error);
    if (text.empty()) {
        err << error << '\n';
        return false;
    }
    out << text << std::flush;
    return true;
}

// A run on a weather file: the rows its hours make, with the schedule (when there is one) for
// the power. Only a scheme that takes rows at their exact hours over a year may run it.
bool PrepareWeatherRun(const CStudy& study, std::vector<CScheduleRow>& rows, std::string& error) {
    if (!SchemeTakesWeather(study.parameters)) {
        error = WeatherNeedsConservativeScheme();
        return false;
    }
    return WeatherRunRows(study.weather, study.schedulePath, rows, error);
}

} // namespace

double CycleHours(const CSoilModel& model) {
    for (size_t n = 0; n < model.m_schedTime.size(); ++n)
        if (IsSentinelRow(model.m_schedPower[n], model.m_schedExtTemp[n]))
            return model.m_schedTime[n];
    return 0.0;
}

int RunInitialisedModel(CSoilModel& model, const CBatchOptions& options, const std::string& logPath,
                        std::string& summaryJson, CRunTables& tables, CFieldSeriesRecorder* series) {
    std::ostringstream silent;
    CProgress progress(silent, false);
    const CRunResult run = RunStoppable(model, options, progress, tables, series);
    const double simulatedHours = double(run.advancedSteps) * double(model.m_dt) / 3600.0;
    summaryJson = SummaryJson(model, run, simulatedHours, logPath);
    if (run.stop == CBatchStop::NoSentinel)
        return kExitBadInput;
    return run.stop == CBatchStop::Converged || run.stop == CBatchStop::Periodic ? kExitConverged
                                                                                 : kExitStoppedAtLimit;
}

std::string BatchUsage() {
    return "usage : tepidor-batch SCHEDULE [--log FILE] [--max-steps N] [--max-cycles N]\n"
           "                     [--field-out FILE.npy] [--png FILE.png [--size WxH]] [--json] [--quiet]\n"
           "                     [--threads N|auto] [--periodic] [--params STUDY.toml] [--set KEY=VALUE]...\n"
           "                     [--print-params[=FILE]] [--records-csv FILE] [--cycles-csv FILE] [--force]\n"
           "                     [--figure FILE.png|.svg|.pdf] [--range TMIN:TMAX] [--report FILE.html]\n"
           "                     [--weather FILE] [--netcdf FILE.nc [--every HOURS]]\n"
           "  SCHEDULE            fichier de donn\u00e9es hypocauste (lignes "
           "heure,puissance,temp\u00e9rature)\n"
           "  --log FILE          journal du calcul (par d\u00e9faut HypoFileJJ-MM-AAAA.log ici)\n"
           "  --max-steps N       s'arr\u00eater apr\u00e8s N pas de temps\n"
           "  --max-cycles N      s'arr\u00eater apr\u00e8s N fins de cycle (5000 par d\u00e9faut, 0 : sans limite)\n"
           "  --field-out FILE    champ de temp\u00e9rature final en .npy (float32, colonnes x lignes)\n"
           "  --png FILE          image de la carte finale, comme la fen\u00eatre la dessine\n"
           "  --size WxH          taille de l'image en pixels (1200x800 par d\u00e9faut)\n"
           "  --json              r\u00e9sum\u00e9 en un objet JSON sur la sortie standard\n"
           "  --quiet             sans progression\n"
           "  --threads N|auto    fils de calcul du pas : de 1 \u00e0 64, au plus les processeurs\n"
           "                      disponibles, ou auto (par d\u00e9faut)\n"
           "  --periodic          r\u00e9gime p\u00e9riodique du sol au lieu de \u00ab Converg\u00e9 \u00bb ; --max-cycles\n"
           "                      en borne les cycles (200 par d\u00e9faut)\n"
           "  --params STUDY      param\u00e8tres de l'\u00e9tude (TOML) ; SCHEDULE peut alors venir de l'\u00e9tude\n"
           "  --set KEY=VALUE     un param\u00e8tre, apr\u00e8s l'\u00e9tude (r\u00e9p\u00e9table), par exemple "
           "soil.conductivity=1.2\n"
           "  --print-params[=FILE] \u00e9crire les param\u00e8tres r\u00e9solus en TOML (ou dans FILE), puis "
           "s'arr\u00eater\n"
           "  --force             calculer m\u00eame quand l'estimation de la m\u00e9moire d\u00e9passe ce qui est "
           "disponible\n"
           "  --records-csv FILE  les enregistrements horaires du journal en table CSV\n"
           "  --cycles-csv FILE   une ligne CSV par cycle achev\u00e9 (chaleur plancher, source, variation)\n"
           "  --figure FILE       figure du champ final : coupe du sol, axes en m\u00e8tres, \u00e9chelle en "
           "\u00b0C\n"
           "                      (.png, .svg ou .pdf)\n"
           "  --range TMIN:TMAX   \u00e9chelle des couleurs de la figure et du rapport, en \u00b0C (par d\u00e9faut\n"
           "                      le champ hors des cellules de la source)\n"
           "  --report FILE       rapport HTML autonome : r\u00e9sultat, figure, graphiques, "
           "param\u00e8tres\n"
           "  --weather FILE      fichier m\u00e9t\u00e9o (EPW, ou CSV hour,exterior_temperature_degC,...) : la\n"
           "                      temp\u00e9rature ext\u00e9rieure heure par heure ; SCHEDULE, s'il est donn\u00e9,\n"
           "                      la puissance, r\u00e9p\u00e9t\u00e9 ; le cycle dure le fichier\n"
           "  --netcdf FILE       s\u00e9ries du champ du dernier cycle en NetCDF (CF-1.8) : temp\u00e9rature,\n"
           "                      chaleur du plancher, puissance, temp\u00e9rature ext\u00e9rieure\n"
           "  --every HOURS       heures entre deux images des s\u00e9ries (1 par d\u00e9faut)\n"
           "Code de sortie : 0 converg\u00e9, 1 arr\u00eat\u00e9 \u00e0 une limite, 2 donn\u00e9es "
           "invalides, 64 usage.\n";
}

bool ParseBatchArguments(const std::vector<std::string>& args, CBatchOptions& options, std::string& error) {
    options = CBatchOptions{};
    // CLI11 splits the words (--name=value, --, options in any order); the checks and their
    // French messages are ours. A value option takes the next word only when it does not look
    // like an option, so that "--log --json" is a missing value and not a file named --json.
    CLI::App app;
    app.set_help_flag();
    app.allow_extras();
    std::vector<CLI::Option*> valueOptions;
    for (const char* name : kValueOptions)
        valueOptions.push_back(
            app.add_option(name)->expected(0, 1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
    std::vector<CLI::Option*> flags;
    for (const char* name : kFlags)
        flags.push_back(app.add_flag(name));
    CLI::Option* settings =
        app.add_option("--set")->expected(0, 1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    std::vector<std::string> schedules;
    app.add_option("schedule", schedules);
    try {
        app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    } catch (const CLI::ParseError& e) {
        error = std::string("arguments incorrects (") + e.what() + ")";
        return false;
    }

    // What CLI11 left: unknown options, and words after a second schedule or after "--".
    bool afterMark = false;
    for (const std::string& extra : app.remaining()) {
        if (!afterMark && extra == "--") {
            afterMark = true;
            continue;
        }
        error = !afterMark && extra.size() > 1 && extra[0] == '-'
                    ? "option inconnue : " + extra
                    : "un seul fichier de donn\u00e9es attendu : " + extra;
        return false;
    }
    for (CLI::Option* flag : flags) {
        if (flag->count() > 1) {
            error = "option " + flag->get_name() + " donn\u00e9e plusieurs fois";
            return false;
        }
        // A flag given "=value" gets that value as its result; a plain flag gets "true".
        // --print-params=FILE names where the study goes.
        if (flag->count() == 1 && flag->get_name() == "--print-params" && flag->results().front() != "true") {
            options.printParamsTo = flag->results().front();
            continue;
        }
        if (flag->count() == 1 && flag->results().front() != "true") {
            error = "option " + flag->get_name() + " : pas de valeur attendue";
            return false;
        }
    }
    options.json = app.count("--json") > 0;
    options.quiet = app.count("--quiet") > 0;
    options.periodic = app.count("--periodic") > 0;
    options.printParams = app.count("--print-params") > 0;
    options.force = app.count("--force") > 0;
    options.help = app.count("--help") > 0;
    for (const std::string& setting : settings->results()) {
        if (setting.empty()) {
            error = "option --set : valeur manquante";
            return false;
        }
        options.settings.push_back(setting);
    }

    for (CLI::Option* option : valueOptions) {
        const std::vector<std::string>& values = option->results();
        if (values.empty())
            continue;
        const std::string name = option->get_name();
        if (values.size() > 1) {
            error = "option " + name + " donn\u00e9e plusieurs fois";
            return false;
        }
        const std::string& text = values.front();
        if (text.empty()) {
            error = "option " + name + " : valeur manquante";
            return false;
        }
        const auto count = [&](long long& into) {
            if (ParseCount(text, into))
                return true;
            error = "option " + name + " : nombre entier positif attendu, pas \u00ab " + text + " \u00bb";
            return false;
        };
        if (name == "--log") {
            options.logFile = text;
        } else if (name == "--field-out") {
            options.fieldOut = text;
        } else if (name == "--png") {
            options.pngOut = text;
        } else if (name == "--size") {
            if (!ParseSize(text, options.pngWidth, options.pngHeight)) {
                error = "option --size : taille WxH attendue (par exemple 1200x800), pas \u00ab " + text +
                        " \u00bb";
                return false;
            }
        } else if (name == "--max-steps") {
            if (!count(options.maxSteps))
                return false;
        } else if (name == "--max-cycles") {
            if (!count(options.maxCycles))
                return false;
        } else if (name == "--records-csv") {
            options.recordsCsv = text;
        } else if (name == "--cycles-csv") {
            options.cyclesCsv = text;
        } else if (name == "--figure") {
            CFigureFormat format;
            if (!FigureFormatOf(text, format)) {
                error =
                    "option --figure : fichier .png, .svg ou .pdf attendu, pas \u00ab " + text + " \u00bb";
                return false;
            }
            options.figureOut = text;
        } else if (name == "--report") {
            options.reportOut = text;
        } else if (name == "--range") {
            CColourLimits limits;
            if (!ParseRange(text, limits)) {
                error = "option --range : TMIN:TMAX attendu, deux temp\u00e9ratures en \u00b0C dont la "
                        "premi\u00e8re est la plus basse (par exemple 10:60), pas \u00ab " + text + " \u00bb";
                return false;
            }
            options.range = limits;
        } else if (name == "--params") {
            options.paramsFile = text;
        } else if (name == "--weather") {
            options.weatherPath = text;
        } else if (name == "--netcdf") {
            options.netcdfOut = text;
        } else if (name == "--every") {
            double hours = 0.0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), hours);
            if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !(hours > 0.0)) {
                error = "option --every : un nombre d'heures positif attendu, pas \u00ab " + text + " \u00bb";
                return false;
            }
            options.everyHours = hours;
        } else if (name == "--threads") {
            // A team of up to 64: more than any grid's columns pay for.
            int threads = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), threads);
            const bool number = result.ec == std::errc() && result.ptr == text.data() + text.size();
            if (text != "auto" && !(number && threads >= 1 && threads <= 64)) {
                error = "option --threads : un nombre de 1 \u00e0 64 ou auto attendu, pas \u00ab " + text + " \u00bb";
                return false;
            }
            options.threads = text == "auto" ? 0 : threads;
        }
    }

    if (options.netcdfOut.empty() && app.count("--every") > 0) {
        error = "option --every : sans objet sans --netcdf";
        return false;
    }
    if (options.periodic && options.maxSteps >= 0) {
        error = "option --max-steps : sans objet avec --periodic, qui compte en cycles";
        return false;
    }
    if (schedules.size() > 1) {
        error = "un seul fichier de donn\u00e9es attendu : " + schedules[1];
        return false;
    }
    if (!schedules.empty() && schedules.front().empty()) {
        error = "nom de fichier de donn\u00e9es vide";
        return false;
    }
    if (schedules.empty() && !options.help && options.paramsFile.empty() && !options.printParams &&
        options.weatherPath.empty()) {
        error = "fichier de donn\u00e9es manquant";
        return false;
    }
    if (!schedules.empty())
        options.schedulePath = schedules.front();
    return true;
}

bool FigureFormatOf(const std::string& path, CFigureFormat& format) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    if (extension == ".png")
        format = CFigureFormat::Png;
    else if (extension == ".svg")
        format = CFigureFormat::Svg;
    else if (extension == ".pdf")
        format = CFigureFormat::Pdf;
    else
        return false;
    return true;
}

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool showProgress,
             const CBatchPictures& pictures) {
    CBatchOptions options;
    std::string error;
    if (!ParseBatchArguments(args, options, error)) {
        err << "tepidor-batch : " << error << '\n' << BatchUsage();
        return kExitUsage;
    }
    for (const auto& [name, given, available] :
         {std::tuple{"--png", !options.pngOut.empty(), pictures.map != nullptr},
          std::tuple{"--figure", !options.figureOut.empty(), pictures.figure != nullptr},
          std::tuple{"--report", !options.reportOut.empty(), pictures.report != nullptr}})
        if (given && !available) {
            err << "tepidor-batch : " << name
                << " n'est pas disponible dans cette version, construite sans interface\n";
            return kExitUsage;
        }
    if (options.help) {
        out << BatchUsage();
        return kExitConverged;
    }

    // The parameters come first: a study at fault runs nothing and touches no file.
    CStudy study;
    if (!ResolveStudy(options, study, error)) {
        err << error << '\n';
        return kExitBadInput;
    }
    const std::vector<CParameterProblem> problems = CheckParameters(study.parameters);
    for (const CParameterProblem& problem : problems)
        err << problem.message << '\n';
    if (!problems.empty())
        return kExitBadInput;
    if (options.printParams)
        return PrintParams(options, study, out, err) ? kExitConverged : kExitBadInput;
    if (!CheckRunMemory(study.parameters, options, err))
        return kExitBadInput;
    std::optional<std::vector<CScheduleRow>> weatherRows;
    if (!study.weather.path.empty()) {
        weatherRows.emplace();
        if (!PrepareWeatherRun(study, *weatherRows, error)) {
            err << error << '\n';
            return kExitBadInput;
        }
    } else if (options.schedulePath.empty()) {
        err << "tepidor-batch : fichier de donn\u00e9es manquant (ni sur la ligne de commande, ni dans l'\u00e9tude)\n"
            << BatchUsage();
        return kExitUsage;
    }

    const CRunFile schedule{"le fichier de donn\u00e9es", options.schedulePath};
    const CRunFile studyFile{"l'\u00e9tude", options.paramsFile};
    const CRunFile weatherFile{"le fichier m\u00e9t\u00e9o", study.weather.path};
    const CRunFile field{"le champ de temp\u00e9rature", options.fieldOut};
    const CRunFile picture{"l'image", options.pngOut};
    const CRunFile records{"la table des enregistrements", options.recordsCsv};
    const CRunFile cycles{"la table des cycles", options.cyclesCsv};
    const CRunFile figure{"la figure", options.figureOut};
    const CRunFile report{"le rapport", options.reportOut};
    const CRunFile netcdf{"les s\u00e9ries du champ", options.netcdfOut};
    // The log's own rules (a regular file, not in use) are the log's to check, when it is chosen.
    if (!CheckRunFiles({schedule,
                        studyFile,
                        weatherFile,
                        {"le journal", options.logFile},
                        field,
                        picture,
                        records,
                        cycles,
                        figure,
                        report,
                        netcdf},
                       3, err))
        return kExitBadInput;

    CProgress progress(err, showProgress && !options.quiet);
    CStreamPrompts prompts(err, options.schedulePath, [&progress] { progress.EndLine(); });
    CRunLog log;
    log.SetDirectory("");
    log.SetFile(options.logFile);
    auto model = std::make_unique<CSoilModel>();
    model->SetPrompts(&prompts);
    model->SetRunReport(&log);
    model->m_studyPath = options.paramsFile;
    model->m_kernel.SetThreads(options.threads);
    model->SetParameters(study.parameters); // checked above

    if (weatherRows) {
        // The log echoes the rows and keeps away from the file they came from.
        model->m_schedulePath = study.weather.path;
        model->ReplaceSchedule(std::move(*weatherRows));
    } else if (!LoadScheduleCommand(*model)) {
        return kExitBadInput;
    }
    // Checked before Initialize, so that a schedule the model cannot cycle over leaves the
    // day's log as it was.
    if (!model->HasReachableSentinel()) {
        err << "Le fichier de donn\u00e9es n'a pas de ligne de fin de cycle (puissance 999, temp\u00e9rature "
               "999) : "
            << options.schedulePath << '\n';
        return kExitBadInput;
    }
    // A step the clock cannot carry to the end row would never end a cycle.
    if (const std::string clock = model->ClockProblem(); !clock.empty()) {
        err << clock << '\n';
        return kExitBadInput;
    }

    std::optional<CFieldSeriesRecorder> series;
    if (!options.netcdfOut.empty() &&
        !series.emplace().Prepare(options.everyHours, CycleHours(*model), study.parameters, error)) {
        err << error << '\n';
        return kExitBadInput;
    }

    model->Initialize();
    if (!log.Error().empty()) {
        err << log.Error() << '\n';
        return kExitBadInput;
    }
    // The dated name is known only now.
    if (options.logFile.empty() &&
        !CheckRunFiles({{"le journal", log.Path()}, field, picture, records, cycles, figure, report, netcdf}, 1,
                       err))
        return kExitBadInput;

    CRunTables tables;
    options.keepTables = !options.recordsCsv.empty() || !options.cyclesCsv.empty() || !options.reportOut.empty();
    CFieldSeriesRecorder* recorder = series ? &*series : nullptr;
    CRunResult run = options.periodic ? RunPeriodic(*model, options, progress, tables, recorder)
                                      : RunModel(*model, options, progress, tables, recorder);
    progress.EndLine();
    if (run.stop == CBatchStop::Converged)
        run.periodicFloorHeat = PeriodicReference(*model, options.threads);
    if (run.stop == CBatchStop::NoSentinel)
        err << "Le programme de chauffe s'est termin\u00e9 sans ligne de fin de cycle.\n";
    if (const std::string notice = StopNotice(run, options); !notice.empty())
        err << notice << '\n';

    const double simulatedHours = double(run.advancedSteps) * double(model->m_dt) / 3600.0;
    if (options.json)
        out << SummaryJson(*model, run, simulatedHours, log.Path());
    else
        out << SummaryText(run, simulatedHours, log.Path());
    out << std::flush;

    const bool written =
        WriteOutputs(options, *model, run, simulatedHours, tables, recorder, study.weather.path, pictures, err);
    const std::string lostLog = LostLogText(log);
    if (!lostLog.empty())
        err << lostLog << '\n';
    if (run.stop == CBatchStop::NoSentinel || !written || !lostLog.empty())
        return kExitBadInput;
    return run.stop == CBatchStop::Converged || run.stop == CBatchStop::Periodic ? kExitConverged
                                                                                 : kExitStoppedAtLimit;
}
