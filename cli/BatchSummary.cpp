/*
 * Puts a finished run into words: the single JSON line of --json, the French text for a person,
 * and the notices about a run that ended short or a log that lost records. Heats and source energy
 * arrive as optional floats in joules and are shown in kilowatt-hours, an unset one as null in the
 * JSON and as a dash in the text, not as zero. The energy balance is already in kilowatt-hours and
 * is not converted. SummaryJson also reads the model, for its final text lines and its parameters,
 * so it has to be called while the model still holds the end of the run.
 */
#include "cli/BatchSummary.h"

#include "files/FrenchNumber.h"
#include "files/LogFormat.h"
#include "files/RunLog.h"
#include "files/StudyFile.h"
#include "model/SoilModel.h"
#include "model/TextLines.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>

namespace {

// Rounded back to float, as KwhJson and KwhText do, so that one energy gives the same figure
// wherever it is shown.
float KwhOf(float joules) {
    return float(JoulesToKwh(joules));
}

std::array<std::string, 4> FinalTextLines(const CSoilState& state) {
    float fieldMin, fieldMax;
    state.FieldRange(&fieldMin, &fieldMax);
    return FormatTextLines(state, fieldMin, fieldMax);
}

nlohmann::ordered_json KwhJson(const std::optional<float>& joules) {
    if (!joules)
        return nullptr;
    // JSON numbers are held as doubles, and a float merely widened shows its binary tail: 0.1f
    // would print as 0.10000000149011612. Hence ShortestDecimal, here and for the parameters.
    return ShortestDecimal(float(JoulesToKwh(*joules)));
}

nlohmann::ordered_json BalanceJson(const std::optional<CEnergyBalance>& balance) {
    if (!balance)
        return nullptr;
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // Each term brings its key and a pointer to its member, so one added to the table reaches the
    // JSON by itself; SummaryText names its terms by hand and has to be changed too.
    for (const CEnergyBalanceTerm& term : kEnergyBalanceTerms)
        j[term.key] = (*balance).*term.value;
    return j;
}

// Every parameter of the run by its dotted key, as the study file and --set name it.
nlohmann::ordered_json ParametersJson(const CSoilParameters& parameters) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const CParameterKey& key : ParameterKeys()) {
        // The type decides which member pointer of the key may be followed: `integer` for an
        // Integer, `real` for what remains. A Choice is written as its word, not as a number.
        if (key.type == CParameterType::Choice)
            j[key.key] = ParameterWord(parameters, key).word;
        else if (key.type == CParameterType::Integer)
            j[key.key] = parameters.*key.integer;
        else
            j[key.key] = ShortestDecimal(parameters.*key.real);
    }
    // The layers from the surface down, each by the study file's names; the last one's thickness
    // is not used.
    nlohmann::ordered_json layers = nlohmann::ordered_json::array();
    for (const CSoilLayer& layer : parameters.layers) {
        nlohmann::ordered_json values = nlohmann::ordered_json::object();
        for (const CSoilLayerField& field : SoilLayerFields())
            values[field.name] = ShortestDecimal(layer.*field.member);
        layers.push_back(std::move(values));
    }
    // One flat key with a dot in it, like the others, not an object "soil" holding "layers".
    j["soil.layers"] = std::move(layers);
    return j;
}

std::string KwhText(const std::optional<float>& joules) {
    if (!joules)
        return "-";
    char text[32];
    // 3600000 J prints as 1.000. A slight loss keeps its sign: -1000 J, about -0.00028 kWh, prints
    // as -0.000.
    std::snprintf(text, sizeof text, "%.3f", double(float(JoulesToKwh(*joules))));
    return text;
}

} // namespace

std::string SummaryJson(const CSoilModel& model, const CRunResult& run, double simulatedHours,
                        const std::string& logPath) {
    const CSoilState& state = model.State();
    nlohmann::ordered_json j;
    // Success in either mode counts as converged; "mode" and "stop_reason" tell which rule was
    // met.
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
    // The change needs two completed cycles. Without them the key is still written, as null, so
    // that a reader of the JSON finds the same keys after every run.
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
    // A zero wall time gives 0, because the division would yield infinity or NaN, which JSON has
    // no number for.
    j["steps_per_second"] = run.wallSeconds > 0.0 ? double(run.steps) / run.wallSeconds : 0.0;
    j["text_lines"] = FinalTextLines(state);
    j["threads"] = run.threads;
    j["parameters"] = ParametersJson(model.Parameters());
    // A path in another encoding than UTF-8 gets U+FFFD, so that the output stays valid JSON.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Not the bare "Convergé" of the notice, which standard error has just shown.
const char* OutcomeText(const CRunResult& run) {
    // The last branch stands for NoSentinel, the one stop not tested; a stop added to the
    // enumeration would take its words until it gets a branch.
    return run.stop == CBatchStop::Converged   ? "R\u00e9sultat : converg\u00e9"
           : run.stop == CBatchStop::Periodic  ? "R\u00e9sultat : r\u00e9gime p\u00e9riodique atteint"
           : run.stop == CBatchStop::MaxSteps  ? "R\u00e9sultat : arr\u00eat\u00e9, nombre de pas atteint"
           : run.stop == CBatchStop::MaxCycles ? "R\u00e9sultat : arr\u00eat\u00e9, nombre de cycles atteint"
           : run.stop == CBatchStop::Interrupted
               ? "R\u00e9sultat : interrompu"
               : "R\u00e9sultat : arr\u00eat\u00e9, plus de ligne de programme";
}

std::string SummaryText(const CRunResult& run, double simulatedHours, const std::string& logPath) {
    const char* outcome = OutcomeText(run);
    // One buffer serves every formatted piece, each copied into `s` before the next overwrites it.
    // snprintf cuts what does not fit, so a longer message must stay under 512 bytes, an accented
    // letter taking two in UTF-8.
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
        // The dash stays when the source gave nothing, as there is no ratio to show. A residual of
        // 0.01 for a source of 20 gives "0.05 %".
        char closure[32] = "-";
        if (b.sourceKwh != 0.0)
            std::snprintf(closure, sizeof closure, "%.3g %%", 100.0 * b.residualKwh / b.sourceKwh);
        // The sun and the bottom's flux only where the boundaries bring them.
        char others[96] = "";
        if (b.solarKwh != 0.0 || b.geothermalKwh != 0.0)
            std::snprintf(others, sizeof others, ", soleil %.4f, flux g\u00e9othermique %.4f", b.solarKwh,
                          b.geothermalKwh);
        // `others` carries its own leading comma, so the sentence stays whole when it is empty.
        std::snprintf(
            text, sizeof text,
            "Bilan du dernier cycle (kWh par m\u00e8tre, positif vers le sol) : source %.4f, plancher "
            "%.4f, surface ext\u00e9rieure %.4f, fond %.4f, bords %.4f et %.4f%s, murs %.4f, stock %.4f, "
            "r\u00e9sidu %.3g (%s de la source)\n",
            b.sourceKwh, b.floorKwh, b.outdoorSurfaceKwh, b.bottomKwh, b.leftKwh, b.rightKwh, others, b.wallsKwh,
            b.storageChangeKwh, b.residualKwh, closure);
        s += text;
    }
    // Only the periodic solve sets maxCellChange, and RunPeriodic sets floorHeat along with it,
    // which is why floorHeat is read below without a test. After a single cycle there is nothing
    // to compare with, and the change is given as 1, the whole heat.
    if (run.maxCellChange) {
        const double change =
            run.previousFloorHeat ? FloorHeatChange(*run.previousFloorHeat, *run.floorHeat) : 1.0;
        // Both formats share the arguments that follow, so each has to keep its two conversions in
        // the same order: the relative change, then the kelvins.
        std::snprintf(
            text, sizeof text,
            run.stop == CBatchStop::Periodic
                ? "Le dernier cycle, celui du journal, se r\u00e9p\u00e8te : chaleur plancher chang\u00e9e "
                  "de %.1e (relatif) d'un cycle au suivant, aucune cellule de plus de %.1e K\n"
                : "Pas encore p\u00e9riodique : chaleur plancher chang\u00e9e de %.1e (relatif) au dernier "
                  "cycle, une cellule de %.1e K\n",
            change, *run.maxCellChange);
        s += text;
    }
    // Empty unless a periodic reference was found, which RunBatch looks for only after a converged
    // run.
    const std::string gap = PeriodicGapText(run);
    if (!gap.empty())
        s += gap + " par cycle et par m\u00e8tre de b\u00e2timent : citer le r\u00e9gime p\u00e9riodique "
                   "(--periodic).\n";
    // Appended to the string rather than formatted into `text`, since a path may be longer than
    // the buffer.
    s += "Journal : " + logPath + "\n";
    std::snprintf(text, sizeof text, "Dur\u00e9e : %.2f s (%.0f pas/s), fils de calcul : %d\n",
                  run.wallSeconds, run.wallSeconds > 0.0 ? double(run.steps) / run.wallSeconds : 0.0,
                  run.threads);
    s += text;
    return s;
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
    // The ratio is taken only for a nonzero divisor. Two heats of the same sign give a positive
    // ratio: -10 kWh converged and -12 kWh periodic make 1.2 - 1, a gap of 0.2.
    if (converged != 0.0)
        text += " (" + FrenchPercent(periodic / converged - 1.0) + ")";
    return text;
}

// "−14,538 kWh", the energies of the report and the figure.
std::string KwhFrench(const std::optional<float>& joules) {
    return joules ? FrenchNumber(KwhOf(*joules), 3) + " kWh" : "\u2014";
}

// Why a run ended without its result, for the person: the cycle cap, and a floor that can never
// meet the convergence rule (it asks for a floor heat below zero).
std::string StopNotice(const CRunResult& run, const CBatchOptions& options) {
    std::string notice;
    // Given only when the default cap ended a run to convergence; with maxCycles at 0 or above,
    // the limit was the caller's choice.
    if (run.stop == CBatchStop::MaxCycles && !run.periodic && options.maxCycles < 0)
        notice = "Plafond de " + std::to_string(kDefaultMaxCycles) +
                 " cycles atteint sans convergence (--max-cycles N pour un autre, 0 : sans limite)";
    // Extends the cap's notice and never stands alone. Exactly zero counts too, since the rule
    // asks for a heat below zero.
    if (!notice.empty() && run.floorHeat && *run.floorHeat >= 0.0f)
        notice +=
            ". La chaleur du plancher du dernier cycle est positive ou nulle (" +
            ShortestText(float(JoulesToKwh(*run.floorHeat))) +
            " kWh) : la convergence, qui demande une chaleur n\u00e9gative, ne pouvait \u00eatre atteinte";
    // Both heats have to be exactly zero, not merely small. The stop differs from the one tested
    // above, so this assignment replaces no earlier notice.
    if (run.stop == CBatchStop::Periodic && run.floorHeat && run.previousFloorHeat &&
        *run.floorHeat == 0.0f && *run.previousFloorHeat == 0.0f)
        notice = "Variation nulle d'un cycle \u00e0 l'autre : le plancher n'\u00e9change aucune chaleur";
    return notice;
}

// What the log could not hold, for the person running the batch; the window stays silent.
std::string LostLogText(const CRunLog& log) {
    std::string lost;
    if (log.HeaderLost())
        lost = "l'en-t\u00eate";
    if (log.LostRecords() > 0) {
        if (!lost.empty())
            lost += " et ";
        // Three lost records read "3 enregistrements horaires", a single one "1 enregistrement
        // horaire".
        lost += std::to_string(log.LostRecords()) + " enregistrement" + (log.LostRecords() > 1 ? "s" : "") +
                " horaire" + (log.LostRecords() > 1 ? "s" : "");
    }
    // RunBatch takes an empty text as a complete log; any other makes it return kExitBadInput,
    // even after a converged run.
    if (lost.empty())
        return "";
    return "Journal incomplet : " + log.Path() + " (" + lost + " non \u00e9crit" +
           (log.LostRecords() > 1 ? "s" : "") + " : " + log.LastWriteError() + ")";
}
