/*
 * Builds a circuit for a given isometry by one of two schemes, chosen in decompose once
 * check_isometry has passed. KNILL pads the columns to a full unitary and hands it to QSD. CCD
 * works on a copy of the matrix that it changes in place. For each column k in ascending order,
 * _decompose_column emits single-controlled gates and multiplexors, and after each one
 * _update_isometry multiplies the copy by that gate's unitary, so the next step reads the current
 * state. A diagonal then cancels the leftover phases of the first columns, and the whole circuit
 * is inverted.
 */
#include "Transpiler/Decomposition/IsometryDecomposition.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Hamiltonian/QuantumInformation/Unitary.h"
#include "Transpiler/Decomposition/QSDecomposition.h"
#include "Utils/NumberText.h"
#include "Utils/UniformlyControlledGates.h"

#include <Eigen/QR>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <stdexcept>

namespace Korvex3 {

namespace {

using Complex = std::complex<double>;

/// Norm below which a column pair needs no rotation.
constexpr double kColumnTolerance = 1e-6;

bool is_power_of_two(Eigen::Index n)
{
    // A power of two has one bit set, so n & (n − 1) clears it to 0: 8 & 7 = 0, but 12 & 11 = 8.
    // Zero and negative values are refused by the first test.
    return n > 0 && (n & (n - 1)) == 0;
}

size_t log2_of(Eigen::Index power_of_two)
{
    // For a power of two the trailing zero count is the exponent: 8 is binary 1000, giving 3. Its
    // callers pass only sizes check_isometry has already accepted as powers of two.
    return static_cast<size_t>(std::countr_zero(static_cast<uint64_t>(power_of_two)));
}

size_t pow2(size_t e)
{
    return size_t{1} << e;
}

void check_isometry(const Eigen::MatrixXcd& isometry, const std::vector<size_t>& qubits)
{
    const Eigen::Index rows = isometry.rows();
    const Eigen::Index cols = isometry.cols();
    if (!is_power_of_two(rows) || !is_power_of_two(cols))
        throw std::invalid_argument(fmt::format(
            "IsometryDecomposition::decompose: {}x{} isometry, rows and columns must be powers of two", rows, cols));
    // Only tall or square matrices are accepted: an isometry maps into a space at least as large
    // as its input.
    if (cols > rows)
        throw std::invalid_argument(
            fmt::format("IsometryDecomposition::decompose: {} columns exceed {} rows", cols, rows));
    if (qubits.size() != log2_of(rows))
        throw std::invalid_argument(fmt::format("IsometryDecomposition::decompose: {} rows need {} qubits, got {}",
                                                rows, log2_of(rows), qubits.size()));
    // Sorting a copy puts equal qubits side by side, so adjacent_find sees any repeat: {2, 0, 2}
    // sorts to {0, 2, 2} and is refused.
    std::vector<size_t> sorted = qubits;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        throw std::invalid_argument("IsometryDecomposition::decompose: repeated qubits");
    // Eigen's isUnitary tests that the columns are orthonormal, so a tall matrix with an
    // orthonormal set of columns passes.
    if (!isometry.isUnitary(1e-6))
        throw std::invalid_argument("IsometryDecomposition::decompose: columns are not orthonormal");
}

} // namespace

QCircuit IsometryDecomposition::decompose(const Eigen::MatrixXcd& isometry, const std::vector<size_t>& qubits,
                                          IsoScheme scheme)
{
    // Only the two named schemes are accepted; anything else is reported and raised before the
    // matrix is checked.
    if (scheme != IsoScheme::CCD && scheme != IsoScheme::KNILL) {
        write_error_report(__FILE__, __LINE__, "decompose", "type error!");
        throw std::runtime_error("\"type error!\"");
    }
    check_isometry(isometry, qubits);
    const auto rows = static_cast<size_t>(isometry.rows());
    const auto cols = static_cast<size_t>(isometry.cols());
    // KNILL takes the dimensions as counts and CCD as exponents. An 8×2 matrix gives rows 8 and
    // cols 2 for KNILL, but n = 3 and m = 1 for CCD.
    if (scheme == IsoScheme::KNILL)
        return _knill(isometry, qubits, rows, cols);
    return _ccd(isometry, qubits, log2_of(isometry.rows()), log2_of(isometry.cols()));
}

Eigen::MatrixXcd IsometryDecomposition::_extend_to_unitary(const Eigen::MatrixXcd& M, size_t rows, size_t cols)
{
    // A square unitary needs no padding and is returned as it is.
    if (rows == cols)
        return M;
    const auto n = static_cast<Eigen::Index>(rows);
    const auto c = static_cast<Eigen::Index>(cols);
    // M†·P = Q·[T 0; 0 0]·Z: columns rank.. of P·Z† span the null space of M†,
    // the complement of M's columns.
    Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXcd> cod(M.adjoint());
    const Eigen::MatrixXcd basis = cod.colsPermutation() * cod.matrixZ().adjoint();
    Eigen::MatrixXcd out(n, n);
    out.leftCols(c) = M.leftCols(c);
    // With orthonormal columns M† has rank c, so the n − c columns after the rank are the
    // null-space vectors. For a 4×2 matrix, columns 2 and 3 of basis fill the right half.
    out.rightCols(n - c) = basis.middleCols(cod.rank(), n - c);
    return out;
}

QCircuit IsometryDecomposition::_knill(const Eigen::MatrixXcd& M, const std::vector<size_t>& qubits, size_t rows,
                                       size_t cols)
{
    // The first cols columns of u equal M, so a circuit realising u sends basis state j to column
    // j for each j below cols.
    const Eigen::MatrixXcd u = _extend_to_unitary(M, rows, cols);
    QSDecomposition qsd(DecompositionMode::QSD, false, TwoQubitBasisDecomposer::getInstance());
    return qsd.synthesize_qcircuit(u, qubits, DecompositionMode::QSD, true);
}

Eigen::MatrixXcd IsometryDecomposition::_unitary(const Eigen::MatrixXcd& v, int a)
{
    // Row a is the conjugate of (x, y) over its norm r, and row 1 − a is orthogonal to it, so u·v
    // has r at entry a and 0 at entry 1 − a. For v = (0.6, 0.8) and a = 0, the rows are (0.6, 0.8)
    // and (−0.8, 0.6), and u·v = (1, 0). A pair whose norm is below kColumnTolerance gets the
    // identity.
    const Complex x = v(0, 0);
    const Complex y = v(1, 0);
    const double r = std::sqrt(std::norm(x) + std::norm(y));
    if (std::abs(r) < kColumnTolerance)
        return Eigen::MatrixXcd::Identity(2, 2);
    Eigen::MatrixXcd u(2, 2);
    u(a, 0) = std::conj(x) / r;
    u(a, 1) = std::conj(y) / r;
    u(1 - a, 0) = -y / r;
    u(1 - a, 1) = x / r;
    return u;
}

Eigen::MatrixXcd IsometryDecomposition::_mc_unitary(const Eigen::MatrixXcd& iso, size_t k, size_t s)
{
    // The pair is the two rows of column k that differ only in bit s, sharing the bits above it
    // (q) and below it (t). It is called only when bit s of k is 0, so i1 is k itself. For k = 5
    // and s = 1: q = 1, t = 1, i1 = 5 and i2 = 7, and the rotation moves the weight of row 7 into
    // row 5.
    const size_t q = k / pow2(s + 1);
    const size_t t = k % pow2(s + 1);
    const auto i1 = static_cast<Eigen::Index>(2 * q * pow2(s) + t);
    const auto i2 = static_cast<Eigen::Index>((2 * q + 1) * pow2(s) + t);
    const auto col = static_cast<Eigen::Index>(k);
    Eigen::MatrixXcd v(2, 1);
    v << iso(i1, col), iso(i2, col);
    return _unitary(v, 0);
}

QCircuit IsometryDecomposition::_mc_gate(const Eigen::MatrixXcd& U, const std::vector<size_t>& list,
                                         const std::vector<size_t>& labels, const size_t& target,
                                         const std::string& bits)
{
    // Each label whose character in bits is '1' adds the qubit at that list position as a control.
    // The labels already leave out the target position.
    std::vector<size_t> controls;
    for (size_t label : labels)
        if (bits[label] == '1')
            controls.push_back(list[label]);
    std::reverse(controls.begin(), controls.end());
    // Only a single control fits the two-entry multiplexor (identity, U).
    return uc_decomposition(controls, list[target], {Eigen::MatrixXcd::Identity(2, 2), U}, true);
}

void IsometryDecomposition::_update_isometry(const QCircuit& circuit, const std::vector<size_t>& list,
                                             Eigen::MatrixXcd& iso)
{
    // The circuit's unitary is built over list's qubit order and multiplied on the left, so iso
    // becomes this circuit applied after everything applied before it.
    std::vector<uint64_t> order(list.begin(), list.end());
    const Eigen::MatrixXcd w =
        QuantumInformation::Unitary(order, circuit, QuantumInformation::State::SYSTEM_TYPE_1).to_eigen();
    iso = w * iso;
}

std::vector<Eigen::MatrixXcd> IsometryDecomposition::_uc_unitaries(const Eigen::MatrixXcd& iso, size_t n, size_t k,
                                                                   size_t s)
{
    // The multiplexor has count = 2^(n−s−1) entries. Entry i rotates rows 2i·2^s + c and (2i +
    // 1)·2^s + c, which differ in bit s, moving their weight to the side given by bit s of k (a),
    // while entries below first stay identity. For n = 2, k = 0 and s = 0: first = 0, count = 2, c
    // = 0 and a = 0, so rows 0,1 and rows 2,3 are each rotated onto their even row. The min keeps
    // the identity prefix within count, as when n = 3, k = 5 and s = 1 give first = count = 2.
    const size_t q = k / pow2(s + 1);
    const size_t first = k % pow2(s + 1) == 0 ? q : q + 1;
    const size_t count = pow2(n - s - 1);
    const size_t c = k % pow2(s);
    const int a = static_cast<int>((k >> s) & 1U);
    const auto col = static_cast<Eigen::Index>(k);
    std::vector<Eigen::MatrixXcd> out(std::min(first, count), Eigen::MatrixXcd::Identity(2, 2));
    for (size_t i = first; i < count; ++i) {
        Eigen::MatrixXcd v(2, 1);
        v << iso(static_cast<Eigen::Index>(2 * i * pow2(s) + c), col),
            iso(static_cast<Eigen::Index>((2 * i + 1) * pow2(s) + c), col);
        out.push_back(_unitary(v, a));
    }
    return out;
}

QCircuit IsometryDecomposition::_decompose_column(const std::vector<size_t>& list, size_t n, size_t k,
                                                  Eigen::MatrixXcd& iso)
{
    const std::string bits = Utils::convert_uinteger_to_binary(k, n);
    QCircuit result;
    for (size_t s = 0; s < n; ++s) {
        // Row bit s belongs to list position d = n − 1 − s, so s = 0 works on the last qubit of
        // list and s = n − 1 on the first.
        const size_t d = n - 1 - s;
        std::vector<size_t> labels;
        for (size_t l = 0; l < n; ++l)
            if (l != d)
                labels.push_back(l);
        // The single-controlled step runs when bit s of k is 0 but some lower bit is set. For
        // example, k = 5 (binary 101) takes it at s = 1 only, and k = 0 never takes it.
        if (((k >> s) & 1U) == 0 && k % pow2(s + 1) != 0) {
            const QCircuit gate = _mc_gate(_mc_unitary(iso, k, s), list, labels, d, bits);
            _update_isometry(gate, list, iso);
            result << gate;
        }
        // The reverse iterators take list positions d − 1 down to 0, the qubits of row bits s + 1
        // to n − 1, which gives d controls for the 2^d multiplexor entries. At s = n − 1, d is 0
        // and the multiplexor is one uncontrolled gate.
        std::vector<size_t> controls(list.rend() - static_cast<std::ptrdiff_t>(d), list.rend());
        const QCircuit multiplexor = uc_decomposition(controls, list[d], _uc_unitaries(iso, n, k, s), true);
        // iso must be updated before the next s, whose rotations read entries this multiplexor has
        // just changed.
        _update_isometry(multiplexor, list, iso);
        result << multiplexor;
    }
    return result;
}

QCircuit IsometryDecomposition::_ccd(const Eigen::MatrixXcd& M, const std::vector<size_t>& qubits, size_t n,
                                     size_t m)
{
    Eigen::MatrixXcd iso = M;
    // Position i of the working list holds the qubit of row bit n−1−i.
    const std::vector<size_t> list(qubits.rbegin(), qubits.rend());
    QCircuit circuit;
    // Columns go in ascending k, each working on the iso that the earlier columns have already
    // changed.
    for (size_t k = 0; k < pow2(m); ++k)
        circuit << _decompose_column(list, n, k, iso);
    // Each of the first 2^m diagonal entries z gets the factor e^(−i·arg z), which cancels its
    // phase. With one column (m = 0) no diagonal is added.
    if (m > 0) {
        std::vector<Complex> diagonal;
        for (size_t j = 0; j < pow2(m); ++j) {
            const Complex z = iso(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(j));
            diagonal.push_back(std::polar(1.0, -std::atan2(z.imag(), z.real())));
        }
        circuit << diagonal_decomposition(qubits, std::move(diagonal));
    }
    // The working circuit maps each column to its basis state; its inverse prepares them.
    return circuit.dagger();
}

QCircuit isometry_decomposition(const Eigen::MatrixXcd& isometry, const std::vector<size_t>& qubits,
                                IsoScheme scheme)
{
    // A fresh object is made for each call, and the free function only forwards to decompose.
    IsometryDecomposition decomposition;
    return decomposition.decompose(isometry, qubits, scheme);
}

} // namespace Korvex3
