/*
 * Has Eigen factorise the matrix, then checks and copies the factors. Solve runs over those copies
 * in three passes: forward through L, division by the pivots, back through Lᵀ. Factorise must
 * succeed first, and since each solve writes to m_work, two threads may not share one object.
 */
#include "model/SparseLdlt.h"

#include <Eigen/SparseCholesky>

bool CSparseLdlt::Factorise(const Eigen::SparseMatrix<double>& matrix) {
    // Emptied first and filled last, so Factorised() stays false after either early return.
    m_diagonal.clear();
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt(matrix);
    if (ldlt.info() != Eigen::Success)
        return false;
    const auto diagonal = ldlt.vectorD();
    // The negated test refuses a NaN pivot too.
    for (long n = 0; n < diagonal.size(); ++n)
        if (!(diagonal[n] > 0.0))
            return false;
    const Eigen::SparseMatrix<double>& lower = ldlt.matrixL().nestedExpression();
    const long size = lower.cols();
    m_start.assign(lower.outerIndexPtr(), lower.outerIndexPtr() + size + 1);
    m_row.assign(lower.innerIndexPtr(), lower.innerIndexPtr() + m_start.back());
    m_value.assign(lower.valuePtr(), lower.valuePtr() + m_start.back());
    m_permutation.resize(size_t(size));
    const auto& indices = ldlt.permutationP().indices();
    // Without a permutation of full size, each row keeps its own place.
    for (long n = 0; n < size; ++n)
        m_permutation[size_t(n)] = indices.size() == size ? indices[n] : int(n);
    m_work.assign(size_t(size), 0.0);
    m_diagonal.assign(diagonal.data(), diagonal.data() + size);
    return true;
}

void CSparseLdlt::Solve(const double* b, double* x) const {
    const size_t n = m_diagonal.size();
    double* w = m_work.data();
    const int* start = m_start.data();
    const int* row = m_row.data();
    const double* value = m_value.data();
    for (size_t i = 0; i < n; ++i)
        w[m_permutation[i]] = b[i];
    // L z = P b, by columns.
    for (size_t j = 0; j < n; ++j) {
        // L's unit diagonal is not stored: w[j] is final once the earlier columns are subtracted.
        const double z = w[j];
        for (int q = start[j]; q < start[j + 1]; ++q)
            w[row[q]] -= value[q] * z;
    }
    for (size_t j = 0; j < n; ++j)
        w[j] /= m_diagonal[j];
    // Lᵀ y = D⁻¹ z, each unknown a dot product of its column; in four sums, since one would
    // wait on each addition.
    for (size_t j = n; j-- > 0;) {
        // Column j's rows all lie beyond j, so descending order reads only finished unknowns.
        double s0 = w[j], s1 = 0.0, s2 = 0.0, s3 = 0.0;
        int q = start[j];
        const int e = start[j + 1];
        // Ten entries take two rounds here and leave two for the next loop.
        for (; q + 4 <= e; q += 4) {
            s0 -= value[q] * w[row[q]];
            s1 -= value[q + 1] * w[row[q + 1]];
            s2 -= value[q + 2] * w[row[q + 2]];
            s3 -= value[q + 3] * w[row[q + 3]];
        }
        for (; q < e; ++q)
            s0 -= value[q] * w[row[q]];
        w[j] = (s0 + s1) + (s2 + s3);
    }
    for (size_t i = 0; i < n; ++i)
        x[i] = w[m_permutation[i]];
}
