/*
 * Builds the run log's lines for parameters that differ from a default CSoilParameters, then a
 * line for each field of each soil layer. StudyLogLines walks ParameterKeys() and appends to one
 * string, passing UTF-8 labels, units and words through AppendWindows1252. Numbers go straight in
 * through AppendFixed.
 */
#include "files/StudyLogLines.h"

#include "files/LogFormat.h"

#include <cstring>
#include <string_view>

namespace {
// The keys whose values the header's nine lines already print.
constexpr const char* kShownByTheHeader[] = {
    "domain.length_x", "domain.length_y", "hypocaust.source_depth", "hypocaust.wall_x1", "hypocaust.wall_x2",
    "soil.density",    "soil.heat_capacity", "soil.conductivity",   "run.time_step"};

bool ShownByTheHeader(const CParameterKey& key) {
    for (const char* name : kShownByTheHeader)
        if (std::strcmp(name, key.key) == 0)
            return true;
    return false;
}

// The labels and units are UTF-8; the log is Windows-1252, which holds every character of
// U+00A0…U+00FF at that byte. Anything else becomes '?'.
void AppendWindows1252(std::string& out, std::string_view utf8) {
    for (size_t n = 0; n < utf8.size(); ++n) {
        const unsigned char c = static_cast<unsigned char>(utf8[n]);
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        const bool latin1 = (c == 0xC2 || c == 0xC3) && n + 1 < utf8.size() &&
                            (static_cast<unsigned char>(utf8[n + 1]) & 0xC0) == 0x80;
        if (latin1) {
            const unsigned char next = static_cast<unsigned char>(utf8[n + 1]);
            // The lead byte gives the top two bits and the next byte the low six: é is C3 A9, so
            // 0xC0 | 0x29 = 0xE9.
            out += char(((c & 0x03) << 6) | (next & 0x3F));
            ++n;
            continue;
        }
        out += '?';
        // Skips the continuation bytes, so a whole character becomes one '?': the three bytes of €
        // (E2 82 AC) do not give three.
        while (n + 1 < utf8.size() && (static_cast<unsigned char>(utf8[n + 1]) & 0xC0) == 0x80)
            ++n;
    }
}
} // namespace

std::string StudyLogLines(const CSoilParameters& parameters) {
    const CSoilParameters defaults;
    std::string lines;
    for (const CParameterKey& key : ParameterKeys()) {
        const double value = ParameterValue(parameters, key);
        // An exact comparison works because both values come through ParameterValue for the same
        // key.
        if (ShownByTheHeader(key) || value == ParameterValue(defaults, key))
            continue;
        AppendWindows1252(lines, key.label);
        if (key.unit[0] != '\0') {
            lines += " (";
            AppendWindows1252(lines, key.unit);
            lines += ')';
        }
        lines += ' ';
        if (key.type == CParameterType::Choice)
            AppendWindows1252(lines, ParameterWord(parameters, key).french);
        else
            AppendFixed(lines, value);
        lines += "\r\n";
    }
    // Layers are not compared with defaults: each one present is printed, numbered from 1.
    for (size_t n = 0; n < parameters.layers.size(); ++n)
        for (const CSoilLayerField& field : SoilLayerFields()) {
            if (field.member == &CSoilLayer::thickness && n + 1 == parameters.layers.size())
                continue; // the last layer reaches the bottom
            AppendWindows1252(lines, "Couche " + std::to_string(n + 1) + " : " + field.label + " (" + field.unit + ") ");
            AppendFixed(lines, parameters.layers[n].*field.member);
            lines += "\r\n";
        }
    return lines;
}
