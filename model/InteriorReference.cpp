// The interior update in its literal form, the yardstick of the fast kernel: compiled without
// auto-vectorisation so that it stays the scalar loop it reads as.
#include "model/SoilModel.h"

void CSoilModel::InteriorUpdateReference() {
    const int columns = m_T.Columns();
    const int rows = m_T.Rows();
    for (int i = 1; i < columns - 1; ++i)
        for (int k = 1; k < rows - 1; ++k)
            m_Tnext[i][k] = float(Laplacian(i, k) * m_dt * m_diffusivity + m_T[i][k]);
    for (int i = 1; i < columns - 1; ++i)
        for (int k = 1; k < rows - 1; ++k)
            m_T[i][k] = m_Tnext[i][k];
}
