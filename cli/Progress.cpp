/*
 * Draws a status line on an error stream: a carriage return, the text, then trailing spaces that
 * cover what a slightly longer line left behind. The drawing methods return at once when the line
 * is disabled. Otherwise they set m_shown, by which EndLine knows that a line is open.
 */
#include "cli/Progress.h"

#include "model/Periodic.h"
#include "model/SoilModel.h"

#include <cstdio>
#include <ostream>

void CProgress::EndLine() {
    if (m_shown)
        m_err << '\n';
    // Cleared so that a second call, such as the destructor's after an explicit one, adds no blank
    // line.
    m_shown = false;
}

void CProgress::Update(const CSoilModel& model, long long steps,
                       std::chrono::steady_clock::time_point start) {
    if (!m_enabled || (steps & 63) != 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastDraw < std::chrono::milliseconds(250))
        return;
    m_lastDraw = now;
    const double elapsed = std::chrono::duration<double>(now - start).count();
    char change[32] = "-";
    // A change compares the floor heat of two completed cycles; with any other count the line
    // keeps its dash.
    if (model.State().m_completedCycles == 2)
        std::snprintf(change, sizeof change, "%.4f %%",
                      100.0 *
                          FloorHeatChange(model.State().m_lastCycles[1].floorHeat, model.State().m_lastCycles[0].floorHeat));
    char line[160];
    std::snprintf(line, sizeof line, "\rcycle %d  variation %s  %.0f pas/s  %.1f s   ", model.State().m_cycleCount,
                  change, elapsed > 0.0 ? double(steps) / elapsed : 0.0, elapsed);
    m_err << line << std::flush;
    m_shown = true;
}

void CProgress::ShowText(const std::string& text) {
    if (!m_enabled)
        return;
    m_err << "\r" << text << "   " << std::flush;
    m_shown = true;
}

void CProgress::ShowCycle(const CPeriodicProgress& p, std::chrono::steady_clock::time_point start) {
    if (!m_enabled)
        return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[160];
    std::snprintf(line, sizeof line, "\rcycle %d  variation %.2e  \u00e9cart max %.2e K  %.1f s   ", p.cycles,
                  p.cycleChange, p.maxCellChange, elapsed);
    m_err << line << std::flush;
    m_shown = true;
}
