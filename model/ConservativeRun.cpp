#include "model/ConservativeRun.h"

#include "model/Field.h"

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
    if (position <= axis.Centre(0) || j + 1 >= n) {
        *hi = j;
        *weight = 0.0;
        return;
    }
    *hi = j + 1;
    *weight = (position - axis.Centre(j)) / (axis.Centre(j + 1) - axis.Centre(j));
}
} // namespace

bool CConservativeRun::Replan(const std::vector<float>& rowHours, const std::vector<float>& rowPower,
                              const std::vector<float>& rowExtTemp, const std::vector<float>& rowIrradiance) {
    if (planned && rowHours == hours && rowPower == power && rowExtTemp == extTemp && rowIrradiance == irradiance)
        return true;
    hours = rowHours;
    power = rowPower;
    extTemp = rowExtTemp;
    irradiance = rowIrradiance;
    planned = clock.Plan(hours, power, extTemp, timeStep, irradiance) && scheme.SetTimeStep(2.0 * clock.halfStep);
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
    m_samples.assign(size_t(columns) * size_t(rows), {});
    const double dx = lengthX / columns, dy = lengthY / rows;
    for (int i = 0; i < columns; ++i) {
        size_t i0, i1;
        double wi;
        Around(scheme.X(), (i + 0.5) * dx, &i0, &i1, &wi);
        for (int k = 0; k < rows; ++k) {
            // Row k counts upward from the bottom; the top row is the surface's.
            size_t j0, j1;
            double wj;
            Around(scheme.Depth(), (rows - 1 - k + 0.5) * dy, &j0, &j1, &wj);
            CSample& s = m_samples[size_t(i) * size_t(rows) + size_t(k)];
            s.cells = {scheme.Cell(i0, j0), scheme.Cell(i0, j1), scheme.Cell(i1, j0), scheme.Cell(i1, j1)};
            s.weights = {(1 - wi) * (1 - wj), (1 - wi) * wj, wi * (1 - wj), wi * wj};
        }
    }
}

void CConservativeRun::Resample(CField& display) const {
    const std::vector<double>& t = scheme.Field();
    float* out = display.Data();
    for (size_t n = 0; n < m_samples.size(); ++n) {
        const CSample& s = m_samples[n];
        out[n] = float(s.weights[0] * t[s.cells[0]] + s.weights[1] * t[s.cells[1]] + s.weights[2] * t[s.cells[2]] +
                       s.weights[3] * t[s.cells[3]]);
    }
}
