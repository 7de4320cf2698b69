#pragma once
// The final field on the cells of the scheme that computed it, with the positions of their
// centres, so that a reader can plot or compare it without knowing the grid.

#include <vector>

class CSoilModel;

struct CFieldGrid {
    std::vector<double> x;           // m from the left edge, one a column
    std::vector<double> depth;       // m below the surface, one a row, from the surface down
    std::vector<double> temperature; // °C, column i and row j at temperature[i * depth.size() + j]
};

// The conservative scheme: its own mesh's field and centres. The original scheme: the field m_T
// with row k at depth (rows - 1 - k) dy and column i at x = i dx, since its surface row is the
// surface itself (the floor exchange and the exterior temperature act on it) and its column 0
// the left edge. Call it with no worker running.
CFieldGrid FieldOnItsGrid(const CSoilModel& model);
