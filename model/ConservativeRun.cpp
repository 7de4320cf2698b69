/*
 * Ties the conservative scheme to the schedule, the cycle's energy account and the display grid.
 * Replan turns the schedule's rows into a clock and gives the scheme the matching step; StartCycle
 * then zeroes the flows and notes the stored heat, against which Balance later measures the
 * storage change. PlanDisplay works out the sampling weights once per mesh and display size, and
 * Resample only applies them. It must therefore run again after either has changed, before the
 * next Resample.
 */
#include "model/ConservativeRun.h"

#include "model/Field.h"
#include "model/SoilParameters.h"

#include <algorithm>

namespace {
constexpr double kJoulesPerKwh = 3.6e6;

// The centres either side of `position` and the weight of the second, held at the ends.
void Around(const CMeshAxis& axis, double position, size_t* lo, size_t* hi, double* weight) {
    const size_t n = axis.Cells();
    size_t j = 0;
    while (j + 1 < n && axis.Centre(j + 1) <= position)
        ++j;
    *lo = j;
    // Beyond the outermost centres both indices are the same cell with weight 0, so the value is
    // held and not extrapolated.
    if (position <= axis.Centre(0) || j + 1 >= n) {
        *hi = j;
        *weight = 0.0;
        return;
    }
    *hi = j + 1;
    *weight = (position - axis.Centre(j)) / (axis.Centre(j + 1) - axis.Centre(j));
}
} // namespace

double ConservativeTimeStep(const CSoilParameters& parameters) {
    // A time step set explicitly to the default value cannot be told from one left alone, and also
    // gives the scheme's own step.
    return parameters.timeStep == CSoilParameters{}.timeStep ? kConservativeTimeStep : double(parameters.timeStep);
}

bool CConservativeRun::Replan(const std::vector<float>& rowHours, const std::vector<float>& rowPower,
                              const std::vector<float>& rowExtTemp, const std::vector<float>& rowIrradiance) {
    if (planned && rowHours == hours && rowPower == power && rowExtTemp == extTemp && rowIrradiance == irradiance)
        return true;
    hours = rowHours;
    power = rowPower;
    extTemp = rowExtTemp;
    irradiance = rowIrradiance;
    // The scheme's full step is two of the clock's half-steps. After a failure `planned` stays
    // false, so the same rows are tried again on the next call.
    planned = clock.Plan(hours, power, extTemp, timeStep, irradiance) && scheme.SetTimeStep(2.0 * clock.halfStep);
    // A new plan may have fewer half-steps; the position must not lie past its end.
    if (planned)
        u = std::min(u, clock.end);
    return planned;
}

void CConservativeRun::StartCycle() {
    u = 0;
    flows = {};
    storedAtStart = scheme.StoredHeat();
}

CEnergyBalance CConservativeRun::BalanceOf(const CConservativeFlows& f, double storageChange) {
    CEnergyBalance b;
    b.sourceKwh = f.source / kJoulesPerKwh;
    b.floorKwh = f.floor / kJoulesPerKwh;
    b.outdoorSurfaceKwh = f.outdoor / kJoulesPerKwh;
    b.bottomKwh = f.bottom / kJoulesPerKwh;
    b.leftKwh = f.left / kJoulesPerKwh;
    b.rightKwh = f.right / kJoulesPerKwh;
    b.solarKwh = f.solar / kJoulesPerKwh;
    b.geothermalKwh = f.geothermal / kJoulesPerKwh;
    b.wallsKwh = 0.0; // the walls only carry heat across
    b.storageChangeKwh = storageChange / kJoulesPerKwh;
    b.CloseResidual();
    return b;
}

CEnergyBalance CConservativeRun::Balance() const { return BalanceOf(flows, scheme.StoredHeat() - storedAtStart); }

void CConservativeRun::PlanDisplay(int columns, int rows, double lengthX, double lengthY) {
    // Bilinear on a rectilinear mesh is separable: interpolate along x once per display column,
    // then along the depth.
    const double dx = lengthX / columns, dy = lengthY / rows;
    m_columns.assign(size_t(columns), {});
    for (int i = 0; i < columns; ++i) {
        CSample& s = m_columns[size_t(i)];
        Around(scheme.X(), (i + 0.5) * dx, &s.lo, &s.hi, &s.weight);
    }
    m_rows.assign(size_t(rows), {});
    for (int k = 0; k < rows; ++k) {
        // Row k counts upward from the bottom; the top row is the surface's.
        CSample& s = m_rows[size_t(k)];
        Around(scheme.Depth(), (rows - 1 - k + 0.5) * dy, &s.lo, &s.hi, &s.weight);
    }
}

// Writes column after column, each from the bottom row up, so the display must hold exactly the
// planned columns times rows. Cells of one mesh column are adjacent in the field, which lets
// `left` and `right` be indexed by depth alone.
void CConservativeRun::Resample(CField& display) {
    const std::vector<double>& t = scheme.Field();
    const size_t depthCells = scheme.Depth().Cells();
    m_column.resize(depthCells);
    float* out = display.Data();
    for (const CSample& c : m_columns) {
        const double* left = &t[scheme.Cell(c.lo, 0)];
        const double* right = &t[scheme.Cell(c.hi, 0)];
        for (size_t j = 0; j < depthCells; ++j)
            m_column[j] = (1.0 - c.weight) * left[j] + c.weight * right[j];
        for (const CSample& r : m_rows)
            *out++ = float((1.0 - r.weight) * m_column[r.lo] + r.weight * m_column[r.hi]);
    }
}
