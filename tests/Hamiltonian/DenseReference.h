#pragma once
// Dense matrices of Pauli strings built from 2×2 matrices and Kronecker
// products, independently of the library's bit tricks. Qubit 0 is the least
// significant bit of a row or column index.

#include "DenseMatrices.h"
#include "Hamiltonian/PauliOperator.h"

#include <Eigen/Core>

#include <complex>
#include <random>
#include <string>
#include <vector>

namespace Korvex3::testing {

/// The usual matrix ⟨r|P|c⟩ of a string given one letter per qubit, qubit 0 first.
inline Eigen::MatrixXcd string_matrix(const std::string& letters_qubit0_first)
{
    Eigen::MatrixXcd m = Eigen::MatrixXcd::Identity(1, 1);
    for (char letter : letters_qubit0_first)
        m = kron(pauli_matrix(letter), m); // later qubits are more significant
    return m;
}

/// The usual matrix of an operator on n qubits (n ≥ every letter's qubit + 1).
inline Eigen::MatrixXcd operator_matrix(const PauliOperator& op, size_t n)
{
    const Eigen::Index side = Eigen::Index(1) << n;
    Eigen::MatrixXcd m = Eigen::MatrixXcd::Zero(side, side);
    for (const auto& term : op.terms()) {
        std::string letters(n, 'I');
        for (const auto& [q, letter] : term.factors())
            letters[q] = letter.to_string()[0];
        m += term.coef() * string_matrix(letters);
    }
    return m;
}

/// A random operator of `count` terms on n qubits, letters spelled out on every
/// qubit (dense labels), coefficients drawn from `coef`.
template <class CoefFn>
PauliOperator random_operator(std::mt19937_64& rng, size_t n, size_t count, CoefFn coef)
{
    std::vector<std::string> labels;
    std::vector<std::complex<double>> coefs;
    std::uniform_int_distribution<int> pick(0, 3);
    for (size_t t = 0; t < count; ++t) {
        std::string label;
        for (size_t q = 0; q < n; ++q)
            label += "IXYZ"[pick(rng)];
        coefs.push_back(coef(rng, label));
        labels.push_back(label);
    }
    return PauliOperator(labels, coefs, false);
}

inline std::complex<double> random_complex(std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    return {u(rng), u(rng)};
}

/// Term keys of `op` in its own term order.
inline std::vector<std::string> keys_in_order(const PauliOperator& op)
{
    std::vector<std::string> out;
    for (const auto& t : op.terms())
        out.push_back(t.data_2tuple_complex_coeff().first);
    return out;
}

} // namespace Korvex3::testing

