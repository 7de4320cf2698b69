#pragma once
// The conservative scheme as the model runs it: the scheme, the schedule on its clock, where
// the cycle stands, and the display field's sampling of the scheme's mesh.

#include "model/ConservativeScheme.h"
#include "model/EnergyBalance.h"

#include <vector>

class CField;
struct CSoilParameters;

// The step the conservative scheme keeps at or below. run.time_step left at its default (the
// original scheme's stability-bound 250 s) gives the scheme's own, chosen for accuracy: at
// 1800 s the example's hourly records stay within 1 % of those of a 30 s step, and the periodic
// floor heat does not depend on the step at all. Any other value is taken as it is.
constexpr double kConservativeTimeStep = 1800.0; // s
double ConservativeTimeStep(const CSoilParameters& parameters);

struct CConservativeRun {
    CConservativeScheme scheme;
    CConservativeClock clock;
    bool planned = false;
    // The rows the clock was planned from: other rows replan it.
    std::vector<float> hours, power, extTemp, irradiance;
    // The model's schedule revision the clock was planned from: the rows are compared only when it
    // moves.
    unsigned long scheduleRevision = 0;
    double timeStep = 0.0; // s, the step the clock keeps at or below
    long u = 0;            // half-steps since the cycle began
    CConservativeFlows flows; // J per metre since the cycle began
    double storedAtStart = 0.0;

    // Plans the clock when the rows are not those it was planned from; false when they close
    // no cycle.
    bool Replan(const std::vector<float>& rowHours, const std::vector<float>& rowPower,
                const std::vector<float>& rowExtTemp, const std::vector<float>& rowIrradiance);
    // Starts a cycle from the scheme's field.
    void StartCycle();
    // The cycle's balance so far, kWh per metre.
    CEnergyBalance Balance() const;
    static CEnergyBalance BalanceOf(const CConservativeFlows& flows, double storageChange);

    // The display field: each of its cells the scheme's field at the cell's centre, bilinear.
    void PlanDisplay(int columns, int rows, double lengthX, double lengthY);
    void Resample(CField& display);
    // While set, a step resamples the display only when it is read (an hourly record, a
    // snapshot): a run that nobody watches step by step skips the work.
    bool displayOnDemand = false;

  private:
    // One display column or row: the two mesh centres around it and the second one's weight.
    struct CSample {
        size_t lo, hi;
        double weight;
    };
    std::vector<CSample> m_columns, m_rows; // the display's columns i, and its rows k upward
    std::vector<double> m_column;           // scratch: one display column's x-interpolated mesh column
};
