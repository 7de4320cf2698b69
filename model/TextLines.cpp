/*
 * Builds the diagnostic text in two stages: FormatTextLines asks the state for fluxes,
 * temperatures and energies, and FormatText turns each group into one string of exact length. The
 * field's range comes from the caller.
 */
#include "model/TextLines.h"

#include <cstdarg>
#include <cstdio>

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so the writing pass needs a copy taken before
    // it.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    // The + 1 lets the terminator land on the string's own final null; a failed or empty format
    // gives an empty string.
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::array<std::string, 4> FormatTextLines(const CSoilState& s, float fieldMin, float fieldMax) {
    std::array<std::string, 4> lines;
    lines[0] = FormatText("%6.1f(%i) %6.1f %6.1f", s.TimeHours(), s.m_cycleCount, double(fieldMin),
                          double(fieldMax));

    float top, bottom, right, left;
    s.BoundaryFluxes(&top, &bottom, &right, &left);
    const double floorFlux = s.FloorHeatFlux();
    // Added in double. The floor's flux is printed beside the top one but stays out of the sum.
    const double sum = ((double(top) + bottom) + right) + left;
    lines[1] = FormatText("Fup=%6.1f(%6.1f) Fdown=%6.1f Fdroite=%6.1f FGauche=%6.1f Sum=%6.2f", double(top),
                          floorFlux, double(bottom), double(right), double(left), sum);

    float meanBottom, meanRight, meanLeft;
    s.BoundaryMeans(&meanBottom, &meanRight, &meanLeft);
    float floorMin, floorMax;
    const double floorMean = s.FloorSurfaceStats(&floorMin, &floorMax);
    lines[2] = FormatText("T=%4.1f(-%4.1f+%4.1f) Tdown=%6.1f Tdroite=%6.1f TGauche=%6.1f", floorMean,
                          double(floorMin), double(floorMax), double(meanBottom), double(meanRight),
                          double(meanLeft));

    float floorKwh, sourceKwh;
    s.CumulativeEnergies(&floorKwh, &sourceKwh);
    const double previousKwh = JoulesToKwh(s.m_prevCycleFloorHeat);
    lines[3] = FormatText("Cumul(kWh) Plancher=%6.2f(%6.2f) Ech=%6.1f", double(floorKwh), previousKwh,
                          double(sourceKwh));
    return lines;
}
