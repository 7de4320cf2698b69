#pragma once
// The files a batch run writes from its final state, each whole or not at all, from one table:
// what each is, which option names it, and how it is written; and the check, before anything
// runs, that no output is an input or another output.

#include "cli/BatchRun.h"
#include "files/PictureInputs.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

class CFieldSeriesRecorder;
class CRunTables;
class CSoilModel;
struct CSoilState;

// Draws the map of a state as the bytes of a PNG picture; the interface library gives the one
// the window uses. The batch tool writes the bytes to the file itself, whole or not at all.
using CMapPictureWriter = bool (*)(const CSoilState& state, int width, int height, std::string& png,
                                   std::string& error);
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

// The option of an output that `options` asks for and `pictures` cannot draw ("--png"), or none.
const char* UnavailableOutput(const CBatchOptions& options, const CBatchPictures& pictures);

// A file of the run and what it is, for the messages that refuse it.
struct CRunFile {
    const char* role;
    std::string path;
};

// The outputs of `options`, in the order they are checked and written (unset ones with an
// empty path).
std::vector<CRunFile> OutputFiles(const CBatchOptions& options);

// Refuses, before anything is written, an output that is not a regular file or that is an
// input or another output. The first `inputs` files are the inputs.
bool CheckRunFiles(const std::vector<CRunFile>& files, size_t inputs, std::ostream& err);

// Everything an output is written from, once the run has ended.
struct COutputContext {
    const CBatchOptions& options;
    const CSoilModel& model;
    const CRunResult& run;
    double simulatedHours;
    const CRunTables& tables;
    const CFieldSeriesRecorder* series; // with --netcdf
    const std::string& weather;         // the weather file's path, when the run has one
    const CBatchPictures& pictures;
};

// Writes every output `options` asks for, in the table's order; stops at the first that fails,
// with its message on `err`.
bool WriteOutputs(const COutputContext& context, std::ostream& err);
