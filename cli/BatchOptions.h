#pragma once
// The batch tool's command line: what it may ask for, read from the words after the program's
// name, and the usage text.

#include "files/PictureInputs.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    std::string fieldOut;     // the final field (.npy, or .npz with its coordinates), when set
    std::string pngOut;       // picture of the final map, when set
    int pngWidth = 1200;
    int pngHeight = 800;
    std::string recordsCsv;             // the hourly records as a table, when set
    std::string cyclesCsv;              // one row per completed cycle, when set
    std::string figureOut;              // the figure of the final field (.png, .svg or .pdf), when set
    std::string reportOut;              // the HTML report, when set
    std::optional<CColourLimits> range; // the figure's colours, when given (--range TMIN:TMAX)
    int threads = 0;                    // the kernel's threads; 0: automatic
    bool periodic = false;              // the periodic state instead of a run to "Convergé"
    std::string paramsFile;             // the study file, when set
    std::string weatherPath;            // --weather: the weather file, over the study's
    std::string netcdfOut;              // the field's time series (NetCDF), when set
    double everyHours = 1.0;            // --every: hours between two frames of the series
    std::vector<std::string> settings;  // --set KEY=VALUE, applied after the study file in order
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
