/*
 * Writes the files of a finished run, driven by the kOutputs table, which ties an option's path to
 * its writer and to the drawing function it may need. UnavailableOutput, OutputFiles and
 * CheckRunFiles serve before the run, to refuse what cannot be drawn or would overwrite another
 * file of the run; WriteOutputs goes through the same table afterwards. The writers take what they
 * need from one COutputContext and call its drawing functions without testing them, so
 * UnavailableOutput has to have returned null first. The functions ahead of them put together the
 * titles and the rows of the report.
 */
#include "cli/BatchOutputs.h"

#include "cli/BatchSummary.h"
#include "files/FieldSeries.h"
#include "files/FrenchNumber.h"
#include "files/NpyFile.h"
#include "files/OutputFile.h"
#include "files/RunTables.h"
#include "files/StudyFile.h"
#include "model/SoilModel.h"

#include <filesystem>
#include <ostream>

namespace {

// The figure's title: the schedule's name, the run's kind and cycles; then its floor heat per
// cycle; for a run to "Convergé", a third line with the periodic state's.
std::string FigureTitle(const CBatchOptions& options, const CRunResult& run) {
    // Gives, for instance, "jour.txt — convergence, 12 cycles": the directory is dropped, and the
    // plural starts at 2, so 0 and 1 both read "cycle". Line breaks in the string separate the
    // title's lines.
    std::string title = std::filesystem::path(options.schedulePath).filename().string();
    title += run.periodic ? " \u2014 r\u00e9gime p\u00e9riodique" : " \u2014 convergence";
    title += ", " + std::to_string(run.cycles) + " cycle" + (run.cycles > 1 ? "s" : "");
    // Without a completed cycle there is no heat to quote, so the title ends on its first line.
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
    // The key's pointer is dereferenced untested: "run.scheme" must stay in the parameter table
    // under that very name.
    return ParameterWord(parameters, *FindParameterKey("run.scheme")).word;
}

// The original scheme's error on its grid, from the example's refinement study: the default
// grid gives 7.2 % more heat to the room than the converged mesh, and the error is first order,
// halving with the cell.
std::string GridErrorText(const CSoilParameters& parameters) {
    // `cell` is the mean, over the two directions, of the cell size relative to the default
    // grid's. Doubling columns and rows at the default lengths gives 0.5 * (0.5 + 0.5) = 0.5,
    // hence 0.072 * 0.5 = 0.036; doubling the columns alone gives 0.75, hence 0.054.
    const CSoilParameters defaults;
    const double cell =
        0.5 *
        (double(parameters.lengthX) / parameters.columns / (double(defaults.lengthX) / defaults.columns) +
         double(parameters.lengthY) / parameters.rows / (double(defaults.lengthY) / defaults.rows));
    return "environ " + FrenchPercent(0.072 * cell) +
           " de chaleur vers la pi\u00e8ce par rapport au maillage converg\u00e9 (ordre 1 : moiti\u00e9 "
           "moins "
           "quand la maille est divis\u00e9e par deux ; estim\u00e9e sur l'exemple, docs/periodic.md)";
}

CReportInput ReportInput(const CBatchOptions& options, const CSoilModel& model, const CRunResult& run,
                         double simulatedHours, const CRunTables& tables) {
    CReportInput input;
    input.title = FigureTitle(options, run);
    input.outcome = OutcomeText(run);
    // Stays empty when there is no gap to tell; the advice is appended only to an existing text,
    // so it cannot appear alone.
    input.warning = PeriodicGapText(run);
    if (!input.warning.empty())
        input.warning += " par cycle. Citez le r\u00e9gime p\u00e9riodique : le crit\u00e8re s'arr\u00eate "
                         "alors que le sol se charge encore.";
    input.periodic = run.periodic;
    input.colourLimits = options.range;
    // Rows are appended, so the order of these calls is the order of the figures in the report
    // input.
    const auto add = [&](const char* label, const std::string& value) {
        input.figures.emplace_back(label, value);
    };
    // A missing energy becomes a dash, which keeps the rows for the last and previous cycles in
    // place even when no cycle was completed. Rows that make sense only with a value, like the
    // periodic state's heat, are left out by a test instead.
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
    // The change compares two cycles, so both heats must exist before they are dereferenced; after
    // a single cycle the row is absent.
    if (run.floorHeat && run.previousFloorHeat)
        add("Variation relative de la chaleur plancher",
            FrenchScientific(FloorHeatChange(*run.previousFloorHeat, *run.floorHeat), 3));
    if (run.maxCellChange)
        add("Plus grand \u00e9cart d'une cellule sur le dernier cycle",
            FrenchScientific(*run.maxCellChange, 2) + " K");
    // The std::string makes this a comparison of text, not of pointers. The estimate was measured
    // for that scheme alone, so a run with another one gets no such row.
    if (std::string(SchemeName(model.Parameters())) == "original")
        add("Erreur de maillage estim\u00e9e", GridErrorText(model.Parameters()));
    add("Dur\u00e9e du calcul", FrenchNumber(run.wallSeconds, 2) + " s");
    for (const CParameterKey& key : ParameterKeys()) {
        const CSoilParameters& p = model.Parameters();
        // The key's type says which member pointer may be followed: a choice is shown by its
        // French word, an integer through key.integer, and anything else through key.real. A new
        // parameter type would land in that last branch unless it is given its own.
        const std::string value = key.type == CParameterType::Choice
                                      ? std::string(ParameterWord(p, key).french)
                                  : key.type == CParameterType::Integer ? FrenchNumber(p.*key.integer, 0)
                                                                        : FrenchShortest(p.*key.real);
        input.parameters.push_back({key.label, value, key.unit, key.key});
    }
    // The layers are a list, not single keyed values, so they bring their own rows, placed after
    // those of the loop above.
    for (CReportParameter& row : SoilLayerReportRows(model.Parameters().layers))
        input.parameters.push_back(std::move(row));
    // One index reads three lists, and the times set the bound: powers and exterior temperatures
    // must be at least as long.
    for (size_t r = 0; r < model.ScheduleTimes().size(); ++r) {
        input.schedule.push_back({FrenchNumber(model.ScheduleTimes()[r], 1),
                                  FrenchNumber(model.SchedulePowers()[r], 1),
                                  FrenchNumber(model.ScheduleExtTemps()[r], 1)});
    }
    // Points into the model instead of copying the field, so the returned input must not outlive
    // `model`.
    input.state = &model.State();
    input.cycles = tables.Cycles();
    input.records = tables.RecordsFrom();
    input.balance = run.balance;
    return input;
}

// The path's ending chooses the format. The .npz writer receives the whole model because it also
// stores the cell centres; the .npy writer needs only the state.
bool WriteField(const COutputContext& c, const std::string& path, std::string& error) {
    return IsNpzPath(path) ? WriteFieldNpz(c.model, path, error) : WriteFieldNpy(c.model.State(), path, error);
}

// The picture is drawn in memory first, and the && keeps the file untouched when drawing fails.
// `error` is handed to both steps, so the message is that of the step that failed.
bool WritePicture(const COutputContext& c, const std::string& path, std::string& error) {
    std::string png;
    return c.pictures.map(c.model.State(), c.options.pngWidth, c.options.pngHeight, png, error) &&
           WriteFileReplacing(path, png, "l'image", error);
}

bool WriteRecords(const COutputContext& c, const std::string& path, std::string& error) {
    return WriteRecordsCsv(path, c.tables.RecordsFrom(), error);
}

bool WriteCycles(const COutputContext& c, const std::string& path, std::string& error) {
    return WriteCyclesCsv(path, c.tables.Cycles(), error);
}

// The format comes from the path's ending, by the same test that ParseBatchArguments applies to
// --figure; the initial Png is only a starting value. Title and colour limits match those given to
// the report.
bool WriteFigure(const COutputContext& c, const std::string& path, std::string& error) {
    CFigureFormat format = CFigureFormat::Png;
    std::string figure;
    return FigureFormatOf(path, format) &&
           c.pictures.figure(c.model.State(), FigureTitle(c.options, c.run), format, figure, error,
                             c.options.range) &&
           WriteFileReplacing(path, figure, "la figure", error);
}

// The report input is a temporary that lasts until the drawing call returns, long enough for its
// pointer to the model's state.
bool WriteReport(const COutputContext& c, const std::string& path, std::string& error) {
    std::string html;
    return c.pictures.report(ReportInput(c.options, c.model, c.run, c.simulatedHours, c.tables), html,
                             error) &&
           WriteFileReplacing(path, html, "le rapport", error);
}

// `series` is followed without a test: the context must carry a recorder whenever netcdfOut is
// set. With a weather file the schedule's path is passed as empty, even if a schedule was given
// too.
bool WriteSeries(const COutputContext& c, const std::string& path, std::string& error) {
    return WriteNetcdf(path, c.series->Series(), c.model.Parameters(),
                       c.weather.empty() ? c.options.schedulePath : std::string(), c.weather, error);
}

// An output of the run: what it is (for the messages), the option and the field that name it,
// and how it is written.
struct CBatchOutput {
    const char* role;
    const char* option;
    // A pointer to member, so that one constant table can read the path from whichever options it
    // is handed.
    std::string CBatchOptions::*path;
    bool (*write)(const COutputContext& context, const std::string& path, std::string& error);
    // The picture writer it needs, when it needs one.
    bool (*drawable)(const CBatchPictures& pictures);
};

// A row here is enough for an output to be checked and written, since the functions below all loop
// over this table. Its order is also the order of writing. The roles carry their French article
// because they are set into the middle of sentences.
const CBatchOutput kOutputs[] = {
    {"le champ de temp\u00e9rature", "--field-out", &CBatchOptions::fieldOut, WriteField, nullptr},
    {"l'image", "--png", &CBatchOptions::pngOut, WritePicture,
     [](const CBatchPictures& p) { return p.map != nullptr; }},
    {"la table des enregistrements", "--records-csv", &CBatchOptions::recordsCsv, WriteRecords, nullptr},
    {"la table des cycles", "--cycles-csv", &CBatchOptions::cyclesCsv, WriteCycles, nullptr},
    {"la figure", "--figure", &CBatchOptions::figureOut, WriteFigure,
     [](const CBatchPictures& p) { return p.figure != nullptr; }},
    {"le rapport", "--report", &CBatchOptions::reportOut, WriteReport,
     [](const CBatchPictures& p) { return p.report != nullptr; }},
    {"les s\u00e9ries du champ", "--netcdf", &CBatchOptions::netcdfOut, WriteSeries, nullptr},
};

} // namespace

// Names the first output that is asked for but has no drawing function. Rows without a `drawable`
// test need none and are passed over.
const char* UnavailableOutput(const CBatchOptions& options, const CBatchPictures& pictures) {
    for (const CBatchOutput& output : kOutputs)
        if (!(options.*output.path).empty() && output.drawable && !output.drawable(pictures))
            return output.option;
    return nullptr;
}

// Unset outputs keep their place with an empty path, which CheckRunFiles skips.
std::vector<CRunFile> OutputFiles(const CBatchOptions& options) {
    std::vector<CRunFile> files;
    for (const CBatchOutput& output : kOutputs)
        files.push_back({output.role, options.*output.path});
    return files;
}

// Refuses, before anything is written, an output that is not a regular file or that is an
// input or another output. The first `inputs` files are the inputs.
bool CheckRunFiles(const std::vector<CRunFile>& files, size_t inputs, std::ostream& err) {
    std::string error;
    // Each output is compared with the files before it, so a pair of outputs is tested once and
    // inputs are not compared with one another. With 2 inputs, the file at index 4 is held against
    // indexes 0 to 3.
    for (size_t n = inputs; n < files.size(); ++n) {
        if (files[n].path.empty())
            continue;
        for (size_t m = 0; m < n; ++m)
            if (!files[m].path.empty() && SameFile(files[n].path, files[m].path)) {
                err << "Sortie refus\u00e9e : " << files[n].role << " " << files[n].path << " est aussi "
                    << files[m].role << '\n';
                return false;
            }
        // Asked after the comparisons, so a path that is also an input is refused by naming that
        // input.
        if (!CheckReplaceable(files[n].path, files[n].role, error)) {
            err << error << '\n';
            return false;
        }
    }
    return true;
}

bool WriteOutputs(const COutputContext& context, std::ostream& err) {
    std::string error;
    for (const CBatchOutput& output : kOutputs) {
        const std::string& path = context.options.*output.path;
        // A failure ends the loop at once: files written by earlier rows stay on disk, and later
        // rows are not tried.
        if (!path.empty() && !output.write(context, path, error)) {
            err << error << '\n';
            return false;
        }
    }
    return true;
}
