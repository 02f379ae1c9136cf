#pragma once
/// Conversions between dense matrices and Pauli operators. Matrices are in the
/// row-as-image form F(r, c) = ⟨c|H|r⟩ (the usual matrix transposed, no
/// conjugation), qubit q being bit q of a row or column index.

#include "Core/EigenLayout.h"
#include "Hamiltonian/PauliOperator.h"
#include "Hamiltonian/PauliTerm.h"

#include <Eigen/Core>

#include <cstdint>
#include <utility>
#include <vector>

namespace Korvex3::HamiltonianPauli {

/// Pauli decomposition of a real 2^n × 2^n matrix: entry i of the two lists
/// stands for coefficients[i] · terms[i], the terms carrying i^(number of Y).
class MatrixToPauli {
public:
    /// Checks the shape (square, non-empty, side a power of two) and decomposes.
    explicit MatrixToPauli(const Eigen::MatrixXd& matrix);

    const std::vector<double>& getQMcoe() const { return m_coefficients; }
    const std::vector<PauliTerm>& getQMcir() const { return m_terms; }

    /// Appends the decomposition of the matrix: off-diagonal pairs, then the
    /// diagonal; lists that cannot fit are refused before they grow.
    void matrixDecompositionNew(const Eigen::MatrixXd& matrix);

    /// Entries column by column (row r, column c at r + c·rows).
    static std::vector<double> mat2array_d(const Eigen::MatrixXd& matrix);
    /// Base-2 digits of v ≥ 0, least significant first; [0] for 0.
    static std::vector<int> ASCII2BIN(int v);
    /// Digits of i and j, most significant first, zero-padded to n digits.
    static std::pair<std::vector<int>, std::vector<int>> convert2FullBinaryIndex(int n, uint64_t i, uint64_t j);
    /// The 2^n strings and signs of |a⟩⟨b| = 2^−n Σ_k sign_k · term_k (bit lists most significant first).
    static std::pair<std::vector<PauliTerm>, std::vector<int>> convert2PauliOperator(const std::vector<int>& a,
                                                                                      const std::vector<int>& b,
                                                                                      const std::vector<size_t>& qubits);
    /// Only the signs of that expansion.
    static std::vector<int> convert2Coefficient(const std::vector<int>& a, const std::vector<int>& b);

    /// Diagonal part of a flat (column-major) matrix.
    void add2CirAndCoeII(const std::vector<double>& flat, const std::vector<size_t>& qubits);
    /// |a⟩⟨b| and |b⟩⟨a| together.
    void add2CirAndCoeIJ(const std::vector<double>& flat, uint64_t a, uint64_t b, const std::vector<size_t>& qubits);
    /// |a⟩⟨b| alone.
    void add2CirAndCoeIorJ(const std::vector<double>& flat, uint64_t a, uint64_t b, const std::vector<size_t>& qubits);
    /// kind 1: IJ(i, j); 2: IorJ(i, j); 3: IorJ(j, i); others nothing.
    void matrixDecompositionSub(const std::vector<double>& flat, uint64_t i, uint64_t j, uint16_t kind, int unused,
                                const std::vector<size_t>& qubits);

private:
    // Appends values[k] / 2^(n − exponent) · terms[k] for the non-zero values,
    // n the qubits of the 2^n terms, the values being formed from entries
    // scaled by 2^−exponent.
    void append_strings(const std::vector<PauliTerm>& terms, const std::vector<double>& values, int exponent);

    std::vector<double> m_coefficients;
    std::vector<PauliTerm> m_terms;
};

/// Throws std::runtime_error unless the matrix is square, non-empty and of a power-of-two side.
void check_pauli_matrix_shape(Eigen::Index rows, Eigen::Index cols);

/// What a caller holds beside a dense complex matrix on n qubits: its
/// transposed copy, `vectors` vectors of 2^n entries and `text_bytes` bytes of text.
struct PauliMatrixBeside {
    bool transposed_copy = false;
    size_t vectors = 0;
    unsigned __int128 text_bytes = 0;
};

/// Refuses a dense complex matrix on `qubits` qubits (below 64), with what is
/// held `beside` it, that cannot fit: std::length_error "<function>: a matrix
/// on <n> qubits[ with its transposed copy] needs <bytes> bytes ([2 x ]2^n x 2^n
/// entries of 16 bytes[ and <v> x 2^n entries of 16 bytes][ and <t> bytes of
/// text]), more than the <memory> bytes of memory of this machine".
void require_pauli_matrix_memory(const char* function, size_t qubits, const PauliMatrixBeside& beside = {});

} // namespace Korvex3::HamiltonianPauli

namespace Korvex3 {

/// The operator in the row-as-image form, of side 2^(max_qbit_idx + 1); above
/// 30 qubits std::runtime_error, below a matrix that cannot fit is refused by
/// require_pauli_matrix_memory.
Eigen::MatrixXcd transPauliOperatorToMatrix(const PauliOperator& op);

/// Reorders rows and columns of a 2^N × 2^N matrix (1 ≤ N ≤ 8) so that qubit q becomes qubit N − 1 − q.
Eigen::MatrixXcd reverse_qbit_order(const Eigen::MatrixXcd& src);
Eigen::MatrixXd reverse_qbit_order(const Eigen::MatrixXd& src);

} // namespace Korvex3
