#pragma once
// The report of a finished run: one self-contained HTML page (no script, no request beyond
// itself) with the outcome and the key figures, the figure and the two charts as inline SVG, and
// the parameters and the schedule as tables. The declarations need no Qt, so that the batch
// tool, which links no interface, can fill the input and be handed the writer.

#include "files/RunTables.h"
#include "ui/Figure.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct CSoilState;

// A parameter as the report lists it: the dialog's label, the value in French notation, its
// unit, and the study file's key.
struct CReportParameter {
    std::string label;
    std::string value;
    std::string unit;
    std::string key;
};

struct CReportInput {
    std::string title;   // the figure's title (its second line after a line end), also the page's
    std::string outcome; // one French sentence
    std::string warning; // what the reader must not take the headline figure for, when anything
    bool periodic = false;
    // Label and value, in the order shown; every number already in French notation.
    std::vector<std::pair<std::string, std::string>> figures;
    std::vector<CReportParameter> parameters;
    std::optional<CColourLimits> colourLimits; // the figure's, when given
    // Hour, power and outdoor temperature of each schedule row, as the log writes them.
    std::vector<std::vector<std::string>> schedule;
    const CSoilState* state = nullptr; // the final field
    std::vector<CCycleRow> cycles;
    std::vector<CHourRecord> records;
    std::optional<CEnergyBalance> balance; // of the last completed cycle, kWh per metre
};

// Writes the page into `html` (UTF-8). Creates a Qt application on the offscreen platform when
// none exists. False, with the reason, on failure.
bool WriteReportHtml(const CReportInput& input, std::string& html, std::string& error);
