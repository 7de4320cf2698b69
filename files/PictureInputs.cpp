/*
 * Works out a figure's format from its file name and lays out the soil layers as labelled rows for
 * the report.
 */
#include "files/PictureInputs.h"

#include "files/FrenchNumber.h"

#include <algorithm>
#include <filesystem>

// On false, `format` keeps the value the caller gave it.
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

std::vector<CReportParameter> SoilLayerReportRows(const std::vector<CSoilLayer>& layers) {
    std::vector<CReportParameter> rows;
    for (size_t n = 0; n < layers.size(); ++n) {
        // Layers are numbered from 1 in both label and key, so layers[0] is "Couche 1" and
        // "soil.layers[1]".
        const std::string layer = std::to_string(n + 1);
        for (const CSoilLayerField& field : SoilLayerFields()) {
            // The last layer reaches the bottom whatever its thickness says.
            const bool fills = field.member == &CSoilLayer::thickness && n + 1 == layers.size();
            // With three layers only n = 2 fills; a single layer does so at once. The text
            // replaces the number, so the unit is left blank too.
            rows.push_back({"Couche " + layer + " : " + field.label,
                            fills ? "jusqu'au fond" : FrenchShortest(layers[n].*field.member), fills ? "" : field.unit,
                            "soil.layers[" + layer + "]." + field.name});
        }
    }
    return rows;
}
