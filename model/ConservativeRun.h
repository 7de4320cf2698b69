#pragma once
// The conservative scheme as the model runs it: the scheme, the schedule on its clock, where
// the cycle stands, and the display field's sampling of the scheme's mesh.

#include "model/ConservativeScheme.h"
#include "model/EnergyBalance.h"

#include <array>
#include <vector>

class CField;

struct CConservativeRun {
    CConservativeScheme scheme;
    CConservativeClock clock;
    bool planned = false;
    // The rows the clock was planned from: other rows replan it.
    std::vector<float> hours, power, extTemp, irradiance;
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
    void Resample(CField& display) const;

  private:
    struct CSample {
        std::array<size_t, 4> cells;
        std::array<double, 4> weights;
    };
    std::vector<CSample> m_samples; // [i][k] as the display field lays them out
};
