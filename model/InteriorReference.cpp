// The interior update in its literal form, the yardstick of the fast kernel: compiled without
// auto-vectorisation so that it stays the scalar loop it reads as, with the Laplacian written
// out in the loop as a straightforward program has it.
#include "model/InteriorKernel.h"
#include "model/SoilModel.h"

#include <cstddef>

void InteriorUpdateLiteral(float* field, float* scratch, int columns, int rows, const CKernelCoefficients& c) {
    const auto at = [rows](float* a, int i, int k) -> float& { return a[std::ptrdiff_t(rows) * i + k]; };
    for (int i = 1; i < columns - 1; ++i)
        for (int k = 1; k < rows - 1; ++k) {
            const float t = at(field, i, k);
            const double laplacian = ((double(at(field, i + 1, k)) + at(field, i - 1, k)) - 2.0 * t) / c.dx2 +
                                     ((double(at(field, i, k + 1)) + at(field, i, k - 1)) - 2.0 * t) / c.dy2;
            at(scratch, i, k) = float(laplacian * c.dt * c.diffusivity + t);
        }
    for (int i = 1; i < columns - 1; ++i)
        for (int k = 1; k < rows - 1; ++k)
            at(field, i, k) = at(scratch, i, k);
}

void CSoilModel::InteriorUpdateReference() {
    // The scratch follows the field's size, whatever set the field.
    if (m_Tnext.Columns() != m_T.Columns() || m_Tnext.Rows() != m_T.Rows())
        m_Tnext.Assign(m_T.Columns(), m_T.Rows(), 0.0f);
    InteriorUpdateLiteral(m_T.Data(), m_Tnext.Data(), m_T.Columns(), m_T.Rows(), {m_dx2, m_dy2, m_dt, m_diffusivity});
}
