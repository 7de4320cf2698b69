// Read-only diagnostics of the field: boundary fluxes and means, floor statistics, probes.
#include "model/SoilModel.h"

namespace {
constexpr float kOneOver148 = 0.0067567569f;
constexpr float kOneOver98 = 0.010204081f;

// Each side's sum, accumulated in float over the side without its corners.
float SumOfDifferences(const float (&T)[kColumns][kRows], bool alongI, int fixedA, int fixedB) {
    float s = 0.0f;
    if (alongI) {
        for (int i = 1; i < kColumns - 1; ++i)
            s = float(double(s) + (double(T[i][fixedA]) - T[i][fixedB]));
    } else {
        for (int k = 1; k < kRows - 1; ++k)
            s = float(double(s) + (double(T[fixedA][k]) - T[fixedB][k]));
    }
    return s;
}
} // namespace

void CSoilState::BoundaryFluxes(float* top, float* bottom, float* right, float* left) const {
    const double lambda = m_conductivity;
    const float sTop = SumOfDifferences(m_T, true, kSurfaceRow, kSurfaceRow - 1);
    const float sBottom = SumOfDifferences(m_T, true, 0, 1);
    const float sRight = SumOfDifferences(m_T, false, kColumns - 1, kColumns - 2);
    const float sLeft = SumOfDifferences(m_T, false, 0, 1);
    *top = float(lambda * sTop * m_dx / m_dy);
    *bottom = float(lambda * sBottom * m_dx / m_dy);
    *right = float(lambda * sRight * m_dy / m_dx);
    *left = float(lambda * sLeft * m_dy / m_dx);
}

void CSoilState::BoundaryMeans(float* bottom, float* right, float* left) const {
    float sBottom = 0.0f;
    for (int i = 1; i < kColumns - 1; ++i)
        sBottom = float(double(sBottom) + m_T[i][0]);
    float sRight = 0.0f;
    float sLeft = 0.0f;
    for (int k = 1; k < kRows - 1; ++k) {
        sRight = float(double(sRight) + m_T[kColumns - 1][k]);
        sLeft = float(double(sLeft) + m_T[0][k]);
    }
    *bottom = float(double(sBottom) * kOneOver148);
    *right = float(double(sRight) * kOneOver98);
    *left = float(double(sLeft) * kOneOver98);
}

double CSoilState::FloorSurfaceStats(float* minimum, float* maximum) const {
    float lo = 999.0f;
    float hi = -999.0f;
    double sum = 0.0;
    for (int i = m_floorFirstColumn + 1; i <= m_floorLastColumn - 1; ++i) {
        const float t = m_T[i][kSurfaceRow];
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

float CSoilState::ProbeTemperature(float x, float depth) const {
    const int i = int(double(x) / m_lengthX * 150.0) - 1;
    const int k = 99 - int(double(depth) / m_lengthY * 100.0);
    return m_T[i][k];
}

void CSoilState::GetGeometry(int* columns, int* rows, float* lengthX, float* lengthY) const {
    *columns = kColumns;
    *rows = kRows;
    *lengthX = m_lengthX;
    *lengthY = m_lengthY;
}

double CSoilState::TimeHours() const { return double(m_time) * double(kSecondsToHours); }

void CSoilState::CumulativeEnergies(float* floorHeatKwh, float* sourceEnergyKwh) const {
    *floorHeatKwh = float(JoulesToKwh(m_floorHeat));
    *sourceEnergyKwh = float(JoulesToKwh(m_exchangerHeat));
}

void CSoilState::FieldRange(float* minimum, float* maximum) const {
    float lo = 1e10f;
    float hi = -1e10f;
    for (const auto& column : m_T)
        for (const float t : column) {
            if (t > hi)
                hi = t;
            if (t < lo)
                lo = t;
        }
    *minimum = lo;
    *maximum = hi;
}
