#pragma once
/// Matrices of the quantum-information routines: entries kept in ordered maps
/// (a missing entry reads 0), with the product, the Kronecker product and the
/// expansion of an operator over an ordered list of qubits. A matrix whose every
/// entry is known at once (the simulated unitary) may hold them densely instead:
/// it reads and behaves the same, at 16 bytes per complex entry.

#include "Core/EigenLayout.h"

#include <Eigen/Core>

#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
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
    /// Bytes one stored entry takes: its map node and the allocator's header (measured
    /// with glibc for complex double entries; bench_UnitaryBench shows the figure).
    static constexpr uint64_t kStoredEntryBytes = 64;
    /// Bytes one stored row takes beside its entries: its node in the map of rows.
    static constexpr uint64_t kStoredRowBytes = 96;

    /// Every entry, column-major, for a matrix held densely.
    using DenseValues = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;

    Matrix() = default;
    Matrix(uint64_t rows, uint64_t cols, int32_t kind) : rows_(rows), cols_(cols), kind_(kind) {}
    /// `values` as every entry (zeros included), totals its shape. Copies of
    /// the matrix share the values; a change to one copy lists its entries
    /// into its own maps first.
    Matrix(DenseValues values, int32_t kind);
    /// A copy of a dense matrix shares its values (not its listing); copies are as
    /// safe to use from different threads as separate matrices.
    Matrix(const Matrix& other);
    Matrix(Matrix&& other) noexcept;
    Matrix& operator=(const Matrix& other);
    Matrix& operator=(Matrix&& other) noexcept;
    ~Matrix() = default;

    /// The n x n identity (diagonal entries stored only), kind 4.
    static Matrix identity(uint64_t n);

    /// Inserts or overwrites one entry; the totals are not changed.
    void set_element(uint64_t row, uint64_t col, const T& value);
    /// The entry, or 0 when none is stored.
    T get_element(uint64_t row, uint64_t col) const;

    uint64_t row_total() const { return rows_; }
    uint64_t col_total() const { return cols_; }
    int32_t kind() const { return kind_; }
    void set_totals(uint64_t rows, uint64_t cols);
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

    /// The stored entries by row, then column. A dense matrix lists all of its
    /// entries into its own maps on the first call (once, whatever the thread);
    /// when it then changes, that listing becomes its stored entries. Either
    /// way the references stay valid, and show later `set_element` values, as
    /// long as this matrix lives and is neither emptied nor assigned.
    const std::map<uint64_t, std::map<uint64_t, T>>& entries() const;

    /// Whether the entries are held densely.
    bool is_dense() const { return static_cast<bool>(dense_); }

protected:
    /// The dense entries, moved out when no copy shares them, else copied (refused,
    /// as by `require_dense_copy_memory`, when the copy cannot fit beside them); this
    /// matrix is left without entries and with totals 0. Requires `is_dense()`.
    DenseValues release_dense(const char* function);
    /// Refuses a copy of the dense entries that cannot fit beside them
    /// (`std::length_error` naming `function`). Requires `is_dense()`.
    void require_dense_copy_memory(const char* function) const;
    /// The dense entries. Requires `is_dense()`.
    const DenseValues& dense_values() const;

private:
    struct DenseStore;
    /// Owner of dense values shared by copies. Its count of owners is read with
    /// acquire order, so the last owner sees every read the others made before
    /// letting go, and may take the values over.
    class SharedDense {
    public:
        SharedDense() = default;
        explicit SharedDense(DenseValues values);
        SharedDense(const SharedDense& other) noexcept;
        SharedDense(SharedDense&& other) noexcept;
        SharedDense& operator=(SharedDense other) noexcept;
        ~SharedDense();
        explicit operator bool() const { return store_ != nullptr; }
        /// Whether another owner holds the values too (at the moment of asking).
        bool shared() const;
        const DenseValues& values() const;
        /// The values, moved out when no other owner shares them, else copied;
        /// this handle is left empty.
        DenseValues take();
        void reset() noexcept;

    private:
        DenseStore* store_ = nullptr;
    };

    /// Makes the dense entries this matrix's stored entries before a change
    /// (`function` names the change in a memory refusal).
    void make_sparse(const char* function);

    /// The stored entries; for a dense matrix, its listing once `entries()` made it.
    mutable std::map<uint64_t, std::map<uint64_t, T>> entries_;
    /// Never changed while shared; empty for a sparse matrix.
    SharedDense dense_;
    /// Whether `entries_` holds the listing of the dense values.
    mutable std::atomic<bool> listed_{false};
    /// Held while the listing is made, so that it is made once.
    mutable std::mutex listing_;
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

/// Refuses a qubit order that lists a qubit twice, as the expansion of an
/// operator over it words it: std::runtime_error "Matrix::convert: a qubit
/// order repeats a qubit".
void require_distinct_qubits(const std::vector<uint64_t>& order);

} // namespace Korvex3::QuantumInformation
