#pragma once
// What the pictures of a run are given: the figure's format and colour span, and the report's
// contents. Plain data, so that the batch tool, which links no interface, fills them and hands
// them to the interface library that draws.

#include "files/RunTables.h"
#include "model/SoilParameters.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct CSoilState;

enum class CFigureFormat { Png, Svg, Pdf };

// The format a figure's file name asks for by its extension (any case); false for another.
bool FigureFormatOf(const std::string& path, CFigureFormat& format);

// Temperatures the colours span, °C.
struct CColourLimits {
    float low = 0.0f;
    float high = 0.0f;
};

// A parameter as the report lists it: the dialog's label, the value in French notation, its
// unit, and the study file's key.
struct CReportParameter {
    std::string label;
    std::string value;
    std::string unit;
    std::string key;
};

// The soil layers as report rows, one a value of each layer ("Couche 2 : Conductivité
// thermique"), keys "soil.layers[2].conductivity"; none without layers.
std::vector<CReportParameter> SoilLayerReportRows(const std::vector<CSoilLayer>& layers);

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
