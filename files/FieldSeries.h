#pragma once
// The field's time series: the temperature field every few hours of the run's last cycle, with
// the floor heat flow, the source's power and the exterior temperature over each interval, kept
// while the model runs and written as a CF-1.8 NetCDF file (NetCDF-4, the field compressed).

#include <string>
#include <vector>

class CSoilModel;
struct CSoilParameters;

struct CFieldSeries {
    int columns = 0, rows = 0;
    std::vector<double> x;     // m from the left edge, one per column (the conservative scheme's centres)
    std::vector<double> depth; // m below the surface, from the surface down
    std::vector<double> time;  // h since the cycle began, at each interval's end
    std::vector<double> timeBounds; // h, the interval's start and end for each time
    std::vector<float> temperature; // °C, [time][depth][x]
    // Means over each interval, per metre of building length; the flow and the power times the
    // interval's length give the energies that the model counted in it.
    std::vector<double> floorHeatFlow;       // W/m, + from the floor into the ground
    std::vector<double> sourcePower;         // W/m
    std::vector<double> exteriorTemperature; // °C
    int cycle = 0;             // the cycle the frames come from, 1 for the first
    double cycleHours = 0.0;   // h, the cycle's length
    size_t Frames() const { return time.size(); }
};

// The most values of the field a series may hold (512 MB of floats).
constexpr double kMaxSeriesValues = double(1 << 27);

// Watches a run step by step and keeps the frames of its last cycle: a frame at each
// `everyHours` of the cycle and at its end. A new cycle's first frame starts the frames afresh,
// so that at the end of a run they are those of its last cycle, whole when the run ended at a
// cycle end, and as far as it went when it stopped within one.
class CFieldSeriesRecorder {
  public:
    // False, with the French reason, when `everyHours` is not a positive number of hours of at
    // least a time step, or the frames of a cycle of `cycleHours` would not fit in memory. Before
    // the model is initialised, so that a refusal touches no file.
    bool Prepare(double everyHours, double cycleHours, const CSoilParameters& parameters, std::string& error);
    // After each step that advanced the time, between steps.
    void ObserveStep(const CSoilModel& model);
    const CFieldSeries& Series() const { return m_series; }

  private:
    void TakeFrame(const CSoilModel& model, double end);

    double m_every = 1.0;
    bool m_conservative = false; // the scheme's own field and cell centres, not the display's
    CFieldSeries m_series;
    int m_seenCycles = -1;
    bool m_newCycle = false; // a cycle has begun whose first frame is still to come
    double m_intervalStart = 0.0; // h
    double m_nextFrame = 0.0;     // h
    float m_floorHeat = 0.0f, m_sourceEnergy = 0.0f; // J, the cycle's so far at the last step
    float m_extTemp = 0.0f;                          // °C on the outdoor surface
    double m_floorJoules = 0.0, m_sourceJoules = 0.0, m_extTempSeconds = 0.0, m_seconds = 0.0;
};

// The series as the bytes of a NetCDF file, with the study's parameters as attributes and the
// names of its inputs; empty, with the reason in `error`, when NetCDF cannot make them.
std::string NetcdfBytes(const CFieldSeries& series, const CSoilParameters& parameters, const std::string& schedule,
                        const std::string& weather, std::string& error);

// Writes NetcdfBytes as the file `path`, whole or not at all (WriteFileReplacing).
bool WriteNetcdf(const std::string& path, const CFieldSeries& series, const CSoilParameters& parameters,
                 const std::string& schedule, const std::string& weather, std::string& error);
