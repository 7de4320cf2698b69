#include "cli/BatchRunner.h"

#include "cli/BatchSummary.h"
#include "cli/Progress.h"
#include "files/FieldSeries.h"
#include "files/RunLog.h"
#include "files/RunTables.h"
#include "files/ScheduleReader.h"
#include "files/StudyFile.h"
#include "files/WeatherSchedule.h"
#include "model/RunMemory.h"
#include "model/SoilModel.h"
#include "platform/StreamPrompts.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

namespace {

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

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool showProgress,
             const CBatchPictures& pictures) {
    CBatchOptions options;
    std::string error;
    if (!ParseBatchArguments(args, options, error)) {
        err << "tepidor-batch : " << error << '\n' << BatchUsage();
        return kExitUsage;
    }
    if (const char* unavailable = UnavailableOutput(options, pictures)) {
        err << "tepidor-batch : " << unavailable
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
        err << "tepidor-batch : fichier de donn\u00e9es manquant (ni sur la ligne de commande, ni dans "
               "l'\u00e9tude)\n"
            << BatchUsage();
        return kExitUsage;
    }

    const std::vector<CRunFile> outputs = OutputFiles(options);
    // The log's own rules (a regular file, not in use) are the log's to check, when it is chosen.
    std::vector<CRunFile> files = {{"le fichier de donn\u00e9es", options.schedulePath},
                                   {"l'\u00e9tude", options.paramsFile},
                                   {"le fichier m\u00e9t\u00e9o", study.weather.path},
                                   {"le journal", options.logFile}};
    files.insert(files.end(), outputs.begin(), outputs.end());
    if (!CheckRunFiles(files, 3, err))
        return kExitBadInput;

    CProgress progress(err, showProgress && !options.quiet);
    CStreamPrompts prompts(err, options.schedulePath, [&progress] { progress.EndLine(); });
    CRunLog log;
    log.SetDirectory("");
    log.SetFile(options.logFile);
    auto model = std::make_unique<CSoilModel>();
    model->SetPrompts(&prompts);
    model->SetRunReport(&log);
    model->SetStudyPath(options.paramsFile);
    model->Kernel().SetThreads(options.threads);
    model->SetParameters(study.parameters); // checked above

    if (weatherRows) {
        // The log echoes the rows and keeps away from the file they came from.
        model->SetSchedulePath(study.weather.path);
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
    // A step the clock cannot carry to the end row would never end a cycle, and a sun no row
    // brings would change nothing without a word.
    if (const std::string problem = model->RunStartProblem(); !problem.empty()) {
        err << problem << '\n';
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
    if (options.logFile.empty()) {
        std::vector<CRunFile> logAndOutputs = {{"le journal", log.Path()}};
        logAndOutputs.insert(logAndOutputs.end(), outputs.begin(), outputs.end());
        if (!CheckRunFiles(logAndOutputs, 1, err))
            return kExitBadInput;
    }

    CRunTables tables;
    options.keepTables =
        !options.recordsCsv.empty() || !options.cyclesCsv.empty() || !options.reportOut.empty();
    CFieldSeriesRecorder* recorder = series ? &*series : nullptr;
    CRunResult run = RunStoppable(*model, options, progress, tables, recorder);
    progress.EndLine();
    if (run.stop == CBatchStop::Converged)
        run.periodicFloorHeat = PeriodicReference(*model, options.threads);
    if (run.stop == CBatchStop::NoSentinel)
        err << "Le programme de chauffe s'est termin\u00e9 sans ligne de fin de cycle.\n";
    if (const std::string notice = StopNotice(run, options); !notice.empty())
        err << notice << '\n';

    const double simulatedHours = SimulatedHours(run);
    if (options.json)
        out << SummaryJson(*model, run, simulatedHours, log.Path());
    else
        out << SummaryText(run, simulatedHours, log.Path());
    out << std::flush;

    const bool written = WriteOutputs(
        {options, *model, run, simulatedHours, tables, recorder, study.weather.path, pictures}, err);
    const std::string lostLog = LostLogText(log);
    if (!lostLog.empty())
        err << lostLog << '\n';
    if (!written || !lostLog.empty())
        return kExitBadInput;
    return RunExitStatus(run);
}
