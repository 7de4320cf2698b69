/*
 * Returns a model's temperatures with their cell positions: the conservative field where the model
 * supplies one, otherwise m_T reordered to run from the surface down.
 */
#include "model/FieldGrid.h"

#include "model/SoilModel.h"

CFieldGrid FieldOnItsGrid(const CSoilModel& model) {
    CFieldGrid grid;
    if (model.ConservativeField(grid.temperature, grid.x, grid.depth))
        return grid;
    const int columns = model.State().m_T.Columns();
    const int rows = model.State().m_T.Rows();
    for (int i = 0; i < columns; ++i)
        grid.x.push_back(double(i) * double(model.State().m_dx));
    for (int j = 0; j < rows; ++j)
        grid.depth.push_back(double(j) * double(model.State().m_dy));
    grid.temperature.reserve(size_t(columns) * size_t(rows));
    // Depth index j runs against k: with 100 rows, j = 0 reads k = 99, the surface.
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j)
            grid.temperature.push_back(model.State().m_T[i][rows - 1 - j]);
    return grid;
}
