/*
 * Helpers for noise data: flat row-major complex matrices, lists of Kraus matrices, Pauli maps
 * from string to probability, and probability vectors. Element comparisons use kTolerance. Tensor
 * and compose operations build every pairwise product, then pass the result to
 * optimize_karus_matrices, which drops zero matrices and merges operators that are positive
 * multiples of one another.
 */
#include "Core/Noise/NoiseUtils.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace Korvex3::NoiseUtils {

namespace {

bool is_zero_matrix(const FlatMatrix& m)
{
    return std::all_of(m.begin(), m.end(), [](const std::complex<double>& v) {
        return std::abs(v.real()) <= kTolerance && std::abs(v.imag()) <= kTolerance;
    });
}

/// Dimension of a square flat matrix, or npos when the length is no square.
size_t square_dimension(size_t length)
{
    // The floating-point square root may be off by one, so the two loops correct n until n² ≤
    // length < (n+1)². A length of 8 gives n = 2, and since 4 ≠ 8 the result is npos.
    auto n = static_cast<size_t>(std::sqrt(static_cast<double>(length)));
    while (n * n > length)
        --n;
    while ((n + 1) * (n + 1) <= length)
        ++n;
    return n * n == length ? n : static_cast<size_t>(-1);
}

double probs_sum(const std::vector<double>& probs)
{
    return std::accumulate(probs.begin(), probs.end(), 0.0);
}

} // namespace

void assert_probs_equal_to_one(const std::vector<double>& probs)
{
    if (std::abs(1.0 - probs_sum(probs)) > kTolerance)
        throw std::runtime_error("The sum of probabilities is not equal to 1");
}

bool matrix_equal(const FlatMatrix& a, const FlatMatrix& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i].real() - b[i].real()) > kTolerance || std::abs(a[i].imag() - b[i].imag()) > kTolerance)
            return false;
    }
    return true;
}

void unique_vector(std::vector<size_t>& values)
{
    // unique only removes adjacent duplicates, so the values are sorted first. The result is
    // sorted in ascending order.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

void optimize_karus_matrices(KarusMatrices& matrices)
{
    // Zero and empty matrices are removed before normalising, so every norm used as a divisor
    // below is positive.
    matrices.erase(std::remove_if(matrices.begin(), matrices.end(),
                                  [](const FlatMatrix& m) { return m.empty() || is_zero_matrix(m); }),
                   matrices.end());
    if (matrices.empty())
        return;

    // Normalise by the largest modulus so that positive multiples of one
    // operator compare equal element by element.
    std::vector<double> norms;
    norms.reserve(matrices.size());
    for (auto& m : matrices) {
        double norm = 0.0;
        for (const auto& v : m) {
            if (std::abs(v) > norm)
                norm = std::abs(v);
        }
        norms.push_back(norm);
        for (auto& v : m)
            v = {v.real() / norm, v.imag() / norm};
    }

    for (size_t i = 0; i + 1 < matrices.size(); ++i) {
        size_t j = i + 1;
        while (j < matrices.size()) {
            // After normalising, equal matrices are n_i·M and n_j·M. Replacing them with
            // sqrt(n_i²+n_j²)·M keeps the same sum of A†A. For example, norms 3 and 4 merge into
            // 5. Multiples that differ by a phase do not compare equal and are kept apart.
            if (matrix_equal(matrices[i], matrices[j])) {
                norms[i] = std::sqrt(norms[i] * norms[i] + norms[j] * norms[j]);
                norms.erase(norms.begin() + static_cast<std::ptrdiff_t>(j));
                // j is not advanced after an erase, because the next matrix has moved into slot j.
                matrices.erase(matrices.begin() + static_cast<std::ptrdiff_t>(j));
            } else {
                ++j;
            }
        }
    }

    // Each surviving matrix is scaled back by its norm, which may have been merged.
    for (size_t i = 0; i < matrices.size(); ++i) {
        for (auto& v : matrices[i])
            v = {v.real() * norms[i], v.imag() * norms[i]};
    }
}

PauliMap tensor_map(const PauliMap& a, const PauliMap& b)
{
    PauliMap result;
    for (const auto& [ka, pa] : a) {
        for (const auto& [kb, pb] : b)
            result[ka + kb] = pa * pb;
    }
    return result;
}

FlatMatrix tensor(const FlatMatrix& a, const FlatMatrix& b)
{
    const size_t na = square_dimension(a.size());
    const size_t nb = square_dimension(b.size());
    // Each operand must be a square matrix when stored flat.
    if (na == static_cast<size_t>(-1) || nb == static_cast<size_t>(-1))
        throw std::runtime_error("karus matrix size error");

    FlatMatrix result(a.size() * b.size(), {0.0, 0.0});
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t j = 0; j < b.size(); ++j) {
            // This is the Kronecker index. With na = nb = 2, element i = 1 of a (row 0, col 1) and
            // j = 2 of b (row 1, col 0) land at row 1, col 2, which is flat index 6.
            const size_t row = (i / na) * nb + j / nb;
            const size_t col = (i % na) * nb + j % nb;
            result[row * (na * nb) + col] = a[i] * b[j];
        }
    }
    return result;
}

KarusMatrices get_tensor_matrices(const KarusMatrices& a, const KarusMatrices& b)
{
    // A length of 4 is a 2×2 matrix, that is, a one-qubit operator.
    auto is_one_qubit = [](const FlatMatrix& m) { return m.size() == 4; };
    if (!std::all_of(a.begin(), a.end(), is_one_qubit) || !std::all_of(b.begin(), b.end(), is_one_qubit))
        throw std::runtime_error("karus matrices size error");

    KarusMatrices result;
    result.reserve(a.size() * b.size());
    for (const auto& ma : a) {
        for (const auto& mb : b)
            result.push_back(tensor(ma, mb));
    }
    optimize_karus_matrices(result);
    return result;
}

size_t get_karus_error_qubit_num(const KarusMatrices& matrices)
{
    if (matrices.empty())
        throw std::runtime_error("karus matrices is empty");
    const size_t length = matrices.front().size();
    for (const auto& m : matrices) {
        if (m.size() != length)
            throw std::runtime_error("matrices param error");
    }
    // Length 16 (4×4) means two qubits; any other shared length counts as one.
    return length == 16 ? 2 : 1;
}

std::vector<double> get_tensor_probs(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.empty())
        throw std::runtime_error("The sum of probabilities is not equal to 1");
    assert_probs_equal_to_one(a);
    assert_probs_equal_to_one(b);
    // Both distributions must sum to 1 and have the same number of outcomes; the result has
    // a.size()² entries.
    if (a.size() != b.size())
        throw std::runtime_error("probs size error");

    std::vector<double> result;
    result.reserve(a.size() * b.size());
    for (double pa : a) {
        for (double pb : b)
            result.push_back(pa * pb);
    }
    return result;
}

FlatMatrix operator*(const FlatMatrix& a, const FlatMatrix& b)
{
    // Operands of different lengths have no product; reading past the
    // shorter one would be undefined.
    if (a.size() != b.size())
        throw std::runtime_error("karus matrix size error");

    // The side n comes from the square root of the shared length, so a non-square length uses only
    // the first n² elements.
    const auto n = static_cast<size_t>(std::sqrt(static_cast<double>(a.size())));
    FlatMatrix result(a.size(), {0.0, 0.0});
    for (size_t m = 0; m < n; ++m) {
        for (size_t r = 0; r < n; ++r) {
            std::complex<double> sum{0.0, 0.0};
            for (size_t k = 0; k < n; ++k)
                sum += a[m * n + k] * b[k * n + r];
            result[m * n + r] = sum;
        }
    }
    return result;
}

KarusMatrices get_compose_karus_matrices(const KarusMatrices& a, const KarusMatrices& b)
{
    // An empty list acts as the identity, so the other list is returned unchanged.
    if (a.empty())
        return b;
    if (b.empty())
        return a;

    KarusMatrices result;
    result.reserve(a.size() * b.size());
    for (const auto& ma : a) {
        for (const auto& mb : b)
            result.push_back(ma * mb);
    }
    optimize_karus_matrices(result);
    return result;
}

bool is_rotation_gate(GateType type)
{
    // Only RX, RY, RZ and CP count here.
    return type == RX || type == RY || type == RZ || type == CP;
}

} // namespace Korvex3::NoiseUtils
