#pragma once
// The report of a finished run: one self-contained HTML page (no script, no request beyond
// itself) with the outcome and the key figures, the figure and the two charts as inline SVG, and
// the parameters and the schedule as tables. Its input (files/PictureInputs.h) needs no Qt, so
// that the batch tool, which links no interface, can fill it and be handed the writer.

#include "files/PictureInputs.h"

#include <string>

// Writes the page into `html` (UTF-8). Creates a Qt application on the offscreen platform when
// none exists. False, with the reason, on failure.
bool WriteReportHtml(const CReportInput& input, std::string& html, std::string& error);
