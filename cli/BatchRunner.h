#pragma once
// tepidor-batch: reads a schedule, initialises the model, steps it on the calling thread to
// convergence or a limit, writes the run log, and reports. The window's reader, model and log
// are used unchanged; messages meant for a person go to the error stream.

#include "ui/Figure.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

class CFieldSeriesRecorder;
class CRunTables;
class CSoilModel;
struct CSoilState;
struct CReportInput;

enum BatchExit : int {
    kExitConverged = 0,
    kExitStoppedAtLimit = 1,
    kExitBadInput = 2,
    kExitUsage = 64,
};

// The cycles a run to "Convergé" may take unless told otherwise: a schedule that never converges
// still ends, with exit status 1.
constexpr long long kDefaultMaxCycles = 5000;

struct CBatchOptions {
    std::string schedulePath;
    std::string logFile;      // empty: the dated name in the current directory
    long long maxSteps = -1;  // < 0: no limit
    long long maxCycles = -1; // < 0: the default cap (kDefaultMaxCycles, or the periodic solve's); 0: none
    std::string fieldOut;     // .npy of the final field, when set
    std::string pngOut;       // picture of the final map, when set
    int pngWidth = 1200;
    int pngHeight = 800;
    std::string recordsCsv;            // the hourly records as a table, when set
    std::string cyclesCsv;             // one row per completed cycle, when set
    std::string figureOut;             // the figure of the final field (.png, .svg or .pdf), when set
    std::string reportOut;             // the HTML report, when set
    std::optional<CColourLimits> range; // the figure's colours, when given (--range TMIN:TMAX)
    int threads = 0;                   // the kernel's threads; 0: automatic
    bool periodic = false;             // the periodic state instead of a run to "Convergé"
    std::string paramsFile;            // the study file, when set
    std::string weatherPath;           // --weather: the weather file, over the study's
    std::string netcdfOut;             // the field's time series (NetCDF), when set
    double everyHours = 1.0;           // --every: hours between two frames of the series
    std::vector<std::string> settings; // --set KEY=VALUE, applied after the study file in order
    bool printParams = false;
    std::string printParamsTo; // --print-params=FILE: the study written there instead of standard output
    bool force = false;        // run even when the memory estimate exceeds what the process may use
    bool keepTables = true;    // keep the records and cycles (the batch tool: only when an output asks)
    // Polled about every 50 ms on the run's thread: true stops the run between two steps, with
    // stop_reason "interrupted". For a front end that must stop a run (a signal, a time limit).
    std::function<bool()> stopRequested;
    bool json = false;
    bool quiet = false;
    bool help = false;
};

// Parses the arguments that follow the program's name. False on bad usage (a missing or
// malformed value, a repeated or unknown option, no schedule or two), with the reason in French.
// The schedule may be left out with --params (the study may name one) or --print-params.
bool ParseBatchArguments(const std::vector<std::string>& args, CBatchOptions& options, std::string& error);

// The usage text, one option per line.
std::string BatchUsage();

// Draws the map of a state as the bytes of a PNG picture; the interface library gives the one
// the window uses. The batch tool writes the bytes to the file itself, whole or not at all.
using CMapPictureWriter = bool (*)(const CSoilState& state, int width, int height, std::string& png,
                                   std::string& error);

// The format a figure's file name asks for by its extension (any case); false for another.
bool FigureFormatOf(const std::string& path, CFigureFormat& format);

// Draws the figure of a state (the map as a section, axes, colour bar, a title line) as the
// bytes of a file of `format`.
using CFigureWriter = bool (*)(const CSoilState& state, const std::string& title, CFigureFormat format,
                               std::string& bytes, std::string& error,
                               const std::optional<CColourLimits>& limits);
// Writes the report page of a finished run.
using CReportWriter = bool (*)(const CReportInput& input, std::string& html, std::string& error);

// What the interface library draws for the tool; without one, its option is refused.
struct CBatchPictures {
    CMapPictureWriter map = nullptr;
    CFigureWriter figure = nullptr;
    CReportWriter report = nullptr;
};

// Runs the whole tool and returns its exit status. `showProgress`: whether `err` is a terminal
// on which a progress line may be redrawn. Without a picture writer, --png is refused.
int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool showProgress,
             const CBatchPictures& pictures);
inline int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    bool showProgress, CMapPictureWriter writePicture = nullptr) {
    return RunBatch(args, out, err, showProgress, CBatchPictures{writePicture, nullptr, nullptr});
}

// The run of a model that the caller has loaded and initialised, as the tool runs it: to
// "Convergé" or a limit of `options`, or the periodic state with `options.periodic`; then the
// summary as --json prints it, in `summaryJson` (with `logPath`, the log the caller attached, or
// empty), and the run's records and cycles in `tables`. For a front end that holds its own model
// (the Python module). Returns the tool's exit status for the run's end: 0, 1, or 2 when the
// schedule ran out of rows. `series`, when given (prepared), keeps the frames of the run's last
// cycle.
int RunInitialisedModel(CSoilModel& model, const CBatchOptions& options, const std::string& logPath,
                        std::string& summaryJson, CRunTables& tables, CFieldSeriesRecorder* series = nullptr);

// The hours of the model's cycle: its first end row's hour; 0 when it has none.
double CycleHours(const CSoilModel& model);
