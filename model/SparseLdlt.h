#pragma once
// A symmetric positive definite sparse system factorised once, P A Pᵀ = L D Lᵀ, and solved many
// times: the conservative scheme solves with the same matrix at every step. Eigen finds the
// ordering and the factors; the solve runs on flat copies of them, with the permutations folded
// into the first and last pass and no allocation, which is what a step's cost comes down to.

#include <Eigen/SparseCore>

#include <vector>

class CSparseLdlt {
  public:
    // False when the matrix is not positive definite (a zero or negative pivot).
    bool Factorise(const Eigen::SparseMatrix<double>& matrix);
    bool Factorised() const { return !m_diagonal.empty(); }
    // x = A⁻¹ b; x and b may not overlap. Each holds Size() values.
    void Solve(const double* b, double* x) const;
    size_t Size() const { return m_diagonal.size(); }

  private:
    // L's strictly lower part by columns, in the permuted order.
    std::vector<int> m_start, m_row;
    std::vector<double> m_value;
    std::vector<double> m_diagonal;
    std::vector<int> m_permutation; // row n of A is row m_permutation[n] of P A Pᵀ
    mutable std::vector<double> m_work;
};
