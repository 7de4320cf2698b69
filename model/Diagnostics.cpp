// Read-only diagnostics of the field: boundary fluxes and means, floor statistics, probes.
#include "model/SoilModel.h"

#include <cmath>

namespace {
// Each side's sum, accumulated in float over the side without its corners.
float SumOfDifferences(const CField& T, bool alongI, int fixedA, int fixedB) {
    // The differences are taken in double but the running sum is rounded to float after each cell,
    // so the order of the cells can change its last bits.
    float s = 0.0f;
    if (alongI) {
        for (int i = 1; i < T.Columns() - 1; ++i)
            s = float(double(s) + (double(T[i][fixedA]) - T[i][fixedB]));
    } else {
        for (int k = 1; k < T.Rows() - 1; ++k)
            s = float(double(s) + (double(T[fixedA][k]) - T[fixedB][k]));
    }
    return s;
}
} // namespace

// Each sum takes the edge cell minus its inner neighbour, so a positive flux enters the ground on
// all four sides. Top and bottom scale by dx / dy, the sides by dy / dx: with a conductivity of 2,
// a sum of 10, dx = 0.1 and dy = 0.2, the top gives 2 * 10 * 0.1 / 0.2 = 10.
void CSoilState::BoundaryFluxes(float* top, float* bottom, float* right, float* left) const {
    const double lambda = m_conductivity;
    const int surface = m_T.SurfaceRow();
    const int last = m_T.Columns() - 1;
    const float sTop = SumOfDifferences(m_T, true, surface, surface - 1);
    const float sBottom = SumOfDifferences(m_T, true, 0, 1);
    const float sRight = SumOfDifferences(m_T, false, last, last - 1);
    const float sLeft = SumOfDifferences(m_T, false, 0, 1);
    *top = float(lambda * sTop * m_dx / m_dy);
    *bottom = float(lambda * sBottom * m_dx / m_dy);
    *right = float(lambda * sRight * m_dy / m_dx);
    *left = float(lambda * sLeft * m_dy / m_dx);
}

// Corners are left out of the means, so the grid needs more than two columns and two rows for the
// divisors to be positive.
void CSoilState::BoundaryMeans(float* bottom, float* right, float* left) const {
    const int columns = m_T.Columns();
    const int rows = m_T.Rows();
    float sBottom = 0.0f;
    for (int i = 1; i < columns - 1; ++i)
        sBottom = float(double(sBottom) + m_T[i][0]);
    float sRight = 0.0f;
    float sLeft = 0.0f;
    for (int k = 1; k < rows - 1; ++k) {
        sRight = float(double(sRight) + m_T[columns - 1][k]);
        sLeft = float(double(sLeft) + m_T[0][k]);
    }
    // Multiplied by the floats nearest 1/(columns - 2) and 1/(rows - 2), the numbers of cells
    // summed (1/148 and 1/98 on the default grid); a float quotient is the nearest float.
    const float inverseColumns = 1.0f / float(columns - 2);
    const float inverseRows = 1.0f / float(rows - 2);
    *bottom = float(double(sBottom) * inverseColumns);
    *right = float(double(sRight) * inverseRows);
    *left = float(double(sLeft) * inverseRows);
}

// Covers the columns strictly between the first and last of the floor: for 50 and 100, columns 51
// to 99, a count of 100 - 50 - 1 = 49. If the two are adjacent, the mean is 0 / 0, a NaN, and the
// extremes stay at 999 and -999. A NaN cell reaches the mean but not the extremes.
double CSoilState::FloorSurfaceStats(float* minimum, float* maximum) const {
    float lo = 999.0f;
    float hi = -999.0f;
    double sum = 0.0;
    for (int i = m_floorFirstColumn + 1; i <= m_floorLastColumn - 1; ++i) {
        const float t = m_T[i][m_T.SurfaceRow()];
        sum += t;
        if (t > hi)
            hi = t;
        if (t < lo)
            lo = t;
    }
    *minimum = lo;
    *maximum = hi;
    return sum / (m_floorLastColumn - m_floorFirstColumn - 1);
}

// Both quotients are truncated, without interpolation. On 150 columns, half the width gives column
// 75 - 1 = 74; on 100 rows, a quarter of the depth gives row 99 - 25 = 74. The indices stay in the
// field for x from one column's width up to m_lengthX and depth from 0 to just short of m_lengthY.
float CSoilState::ProbeTemperature(float x, float depth) const {
    const int i = int(double(x) / m_lengthX * m_T.Columns()) - 1;
    const int k = m_T.SurfaceRow() - int(double(depth) / m_lengthY * m_T.Rows());
    return m_T[i][k];
}

void CSoilState::GetGeometry(int* columns, int* rows, float* lengthX, float* lengthY) const {
    *columns = m_T.Columns();
    *rows = m_T.Rows();
    *lengthX = m_lengthX;
    *lengthY = m_lengthY;
}

double CSoilState::TimeHours() const { return double(m_time) * double(kSecondsToHours); }

void CSoilState::CumulativeEnergies(float* floorHeatKwh, float* sourceEnergyKwh) const {
    *floorHeatKwh = float(JoulesToKwh(m_floorHeat));
    *sourceEnergyKwh = float(JoulesToKwh(m_exchangerHeat));
}

// Edges and corners count too. NaN cells fail both comparisons, so a field of nothing else returns
// the starting values 1e10 and -1e10.
void CSoilState::FieldRange(float* minimum, float* maximum) const {
    float lo = 1e10f;
    float hi = -1e10f;
    for (const float t : m_T.Cells()) {
        if (t > hi)
            hi = t;
        if (t < lo)
            lo = t;
    }
    *minimum = lo;
    *maximum = hi;
}

// Due while the whole seconds past the last full hour are fewer than one step: with a step of 600
// s, 3600 s leaves 0 and is due, 4200 s leaves 600 and is not. Time 0 is due for any positive
// step.
bool HourlyRecordDue(const CSoilState& state) {
    // The whole seconds' remainder in double is that of an integer division for every float
    // time, and no record for an infinite one.
    return std::fmod(std::trunc(double(state.m_time)), 3600.0) < state.m_dt;
}

CHourRecord MakeHourRecord(const CSoilState& state) {
    CHourRecord record;
    // Cycles are numbered from 1 here: a count of 0 is recorded as cycle 1.
    record.cycle = state.m_cycleCount + 1;
    record.hour = state.TimeHours();
    const float x = state.m_lengthX * 0.5f;
    record.surface = state.ProbeTemperature(x, 0.0f);
    record.sourceDepth = state.ProbeTemperature(x, state.m_sourceDepth);
    state.CumulativeEnergies(&record.floorKwh, &record.sourceKwh);
    return record;
}
