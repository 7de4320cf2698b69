#pragma once
// The progress line of a run on standard error when it is a terminal: cycle, relative change,
// steps per second, elapsed time; redrawn in place, and ended before any message.

#include <chrono>
#include <iosfwd>
#include <string>

class CSoilModel;
struct CPeriodicProgress;

class CProgress {
  public:
    CProgress(std::ostream& err, bool enabled) : m_err(err), m_enabled(enabled) {}
    ~CProgress() { EndLine(); }
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    // Ends the progress line, so that a message starts on a line of its own.
    void EndLine();
    // Cheap on most steps: the clock is read every 64 steps, the line redrawn every 0.25 s.
    void Update(const CSoilModel& model, long long steps, std::chrono::steady_clock::time_point start);
    // A phase without steps to count (the periodic solve's probe and factorisation).
    void ShowText(const std::string& text);
    // After each cycle of the periodic solve.
    void ShowCycle(const CPeriodicProgress& p, std::chrono::steady_clock::time_point start);

  private:
    std::ostream& m_err;
    bool m_enabled;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_lastDraw{};
};
