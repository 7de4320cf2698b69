#pragma once
// A temperature field of columns x rows floats on the heap, column-major with k contiguous: cell
// [i][k] is element rows * i + k. field[i] points at column i, so field[i][k] reads as a fixed
// two-dimensional array does; the grid's size is the field's own.

#include "model/Grid.h"

#include <cstddef>
#include <span>
#include <vector>

class CField {
public:
    // The default grid, every cell 0.
    CField() : CField(kColumns, kRows) {}
    CField(int columns, int rows, float value = 0.0f) { Assign(columns, rows, value); }

    // Resizes to columns x rows and sets every cell to value.
    void Assign(int columns, int rows, float value);

    float* operator[](int i) { return m_cells.data() + std::ptrdiff_t(m_rows) * i; }
    const float* operator[](int i) const { return m_cells.data() + std::ptrdiff_t(m_rows) * i; }
    float* Data() { return m_cells.data(); }
    const float* Data() const { return m_cells.data(); }
    std::span<float> Cells() { return m_cells; }
    std::span<const float> Cells() const { return m_cells; }

    int Columns() const { return m_columns; } // i = 0…Columns() - 1, from the left edge
    int Rows() const { return m_rows; }       // k = 0…Rows() - 1, upward from the bottom
    int SurfaceRow() const { return m_rows - 1; }

    // The same size and the same bits in every cell: -0.0 differs from 0.0, a NaN equals itself.
    bool SameBits(const CField& other) const;

private:
    int m_columns = 0;
    int m_rows = 0;
    std::vector<float> m_cells;
};
