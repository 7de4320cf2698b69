/*
 * Sizes a field's storage and compares two fields bit for bit.
 */
#include "model/Field.h"

#include <cstring>

void CField::Assign(int columns, int rows, float value) {
    m_columns = columns;
    m_rows = rows;
    m_cells.assign(std::size_t(columns) * std::size_t(rows), value);
}

// The dimensions are compared first, so memcmp reads equal lengths and a 2 x 3 field differs from
// a 3 x 2 one.
bool CField::SameBits(const CField& other) const {
    return m_columns == other.m_columns && m_rows == other.m_rows &&
           std::memcmp(m_cells.data(), other.m_cells.data(), m_cells.size() * sizeof(float)) == 0;
}
