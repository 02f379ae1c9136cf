#pragma once
/// Matrices of the quantum-information routines: entries kept in ordered maps
/// (a missing entry reads 0), with the product, the Kronecker product and the
/// expansion of an operator over an ordered list of qubits.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace Korvex3::QuantumInformation {

template <class T>
class Matrix {
public:
    /// Kind of a matrix emptied and of every product, Kronecker product or expansion.
    static constexpr int32_t kGeneralKind = 5;
    /// Kind of a square matrix started as the identity.
    static constexpr int32_t kIdentityKind = 4;
    /// Kind of the matrix of a unitary.
    static constexpr int32_t kUnitaryKind = 2;

    Matrix() = default;
    Matrix(uint64_t rows, uint64_t cols, int32_t kind) : rows_(rows), cols_(cols), kind_(kind) {}

    /// The n x n identity (diagonal entries stored only), kind 4.
    static Matrix identity(uint64_t n);

    /// Inserts or overwrites one entry; the totals are not changed.
    void set_element(uint64_t row, uint64_t col, const T& value) { entries_[row][col] = value; }
    /// The entry, or 0 when none is stored.
    T get_element(uint64_t row, uint64_t col) const;

    uint64_t row_total() const { return rows_; }
    uint64_t col_total() const { return cols_; }
    int32_t kind() const { return kind_; }
    void set_totals(uint64_t rows, uint64_t cols) { rows_ = rows; cols_ = cols; }
    void set_kind(int32_t kind) { kind_ = kind; }
    /// No entries, totals 0, kind 5.
    void make_empty();

    /// this x other; the column total must equal the other's row total.
    Matrix matrix_multply_on_left(const Matrix& other) const;
    /// Kronecker product this (x) other: this occupies the high part of the index.
    Matrix tensor(const Matrix& other) const;
    /// This operator on the qubits `self` (its first qubit the most significant
    /// index bit) written over the order `target` (first qubit most significant),
    /// the identity on the qubits of `target` not in `self`.
    Matrix convert(const std::vector<uint64_t>& self, const std::vector<uint64_t>& target) const;

    const std::map<uint64_t, std::map<uint64_t, T>>& entries() const { return entries_; }

private:
    std::map<uint64_t, std::map<uint64_t, T>> entries_;
    uint64_t rows_ = 0;
    uint64_t cols_ = 0;
    int32_t kind_ = kGeneralKind;
};

/// A square matrix; adds no data.
template <class T>
class SquareMatrix : public Matrix<T> {
public:
    using Matrix<T>::Matrix;
    SquareMatrix() = default;
    SquareMatrix(const Matrix<T>& m) : Matrix<T>(m) {}
};

extern template class Matrix<std::complex<double>>;
extern template class SquareMatrix<std::complex<double>>;

} // namespace Korvex3::QuantumInformation
