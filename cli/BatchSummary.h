#pragma once
// What the batch tool says of a finished run: the summary as text or as one JSON object on
// standard output, and the notices on standard error.

#include "cli/BatchRun.h"

#include <optional>
#include <string>

class CRunLog;
class CSoilModel;

// The summary as --json prints it, one line.
std::string SummaryJson(const CSoilModel& model, const CRunResult& run, double simulatedHours,
                        const std::string& logPath);

// The summary as text, one fact a line.
std::string SummaryText(const CRunResult& run, double simulatedHours, const std::string& logPath);

// The run's outcome in one French sentence.
const char* OutcomeText(const CRunResult& run);

// Beside a run to "Convergé", the gap between its floor heat and the periodic state's, in
// words; empty without both.
std::string PeriodicGapText(const CRunResult& run);

// "−14,538 kWh", the energies of the report and the figure; a dash for none.
std::string KwhFrench(const std::optional<float>& joules);

// Why a run ended without its result, for the person; empty when nothing needs saying.
std::string StopNotice(const CRunResult& run, const CBatchOptions& options);

// What the log could not hold, for the person running the batch (the window stays silent);
// empty when it holds everything.
std::string LostLogText(const CRunLog& log);
