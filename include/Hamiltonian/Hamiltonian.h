/*
 * Wraps one PauliOperator, its only state, and forwards each construction, arithmetic operator,
 * comparison and text form to it, wrapping value results back into a Hamiltonian. The compound
 * forms change the held operator in place and return this object, so chained updates act on one
 * value.
 */
#pragma once
/// The observable type callers name for a physical Hamiltonian: one
/// PauliOperator, to which every construction, operation and text form is
/// forwarded; anything else is reached through `paulis()`.

#include "Hamiltonian/PauliOperator.h"

namespace Korvex3 {

class Hamiltonian {
public:
    using Tuple3Complex = PauliOperator::Tuple3Complex;

    Hamiltonian() = default;
    // Not explicit, like the constructors below it, so a PauliOperator, text, map, tuple list or
    // real matrix converts implicitly wherever a Hamiltonian is expected.
    Hamiltonian(const PauliOperator& op) : m_op(op) {}
    Hamiltonian(const std::string& text) : m_op(text) {}
    Hamiltonian(const std::unordered_map<std::string, std::complex<double>>& map) : m_op(map) {}
    // Sparse labels; a label past the end of coefs gets coefficient 0.
    Hamiltonian(const std::vector<std::string>& labels, const std::vector<std::complex<double>>& coefs)
        : m_op(labels, coefs)
    {
    }
    // Dense labels, one character per qubit; with reverse the last character lands on qubit 0.
    Hamiltonian(const std::vector<std::string>& labels, const std::vector<std::complex<double>>& coefs, bool reverse)
        : m_op(labels, coefs, reverse)
    {
    }
    Hamiltonian(const std::vector<Tuple3Complex>& tuples) : m_op(tuples) {}
    // Decomposed in the row-as-image form; string sums or terms that cannot fit are refused with
    // std::length_error.
    Hamiltonian(const Eigen::MatrixXd& matrix) : m_op(matrix) {}

    Hamiltonian operator+(const Hamiltonian& other) const { return Hamiltonian(m_op + other.m_op); }
    Hamiltonian operator-(const Hamiltonian& other) const { return Hamiltonian(m_op - other.m_op); }
    Hamiltonian operator*(const Hamiltonian& other) const { return Hamiltonian(m_op * other.m_op); }
    Hamiltonian operator*(const std::complex<double>& scalar) const { return Hamiltonian(m_op * scalar); }
    // A zero scalar throws std::runtime_error and leaves the held operator unchanged.
    Hamiltonian operator/(const std::complex<double>& scalar) const { return Hamiltonian(m_op / scalar); }
    // Tensor product: the other operator's qubits sit above this one's highest qubit index.
    Hamiltonian operator^(const Hamiltonian& other) const { return Hamiltonian(m_op ^ other.m_op); }
    // An n of 0 or 1 gives a copy.
    Hamiltonian operator^(unsigned long n) const { return Hamiltonian(m_op ^ n); }
    // Adds scalar times the identity, merged into an identity term.
    Hamiltonian operator+(std::complex<double> scalar) const { return Hamiltonian(m_op + scalar); }
    Hamiltonian operator-(std::complex<double> scalar) const { return Hamiltonian(m_op - scalar); }
    // Negation is the scalar product by −1, so it shares that path.
    Hamiltonian operator-() const { return *this * std::complex<double>(-1.0, 0.0); }

    // The comma operator runs the held operator's update, discards the reference it returns, and
    // yields this wrapper.
    Hamiltonian& update_by_add(const Hamiltonian& other) { return m_op.update_by_add(other.m_op), *this; }
    Hamiltonian& operator+=(const Hamiltonian& other) { return m_op += other.m_op, *this; }
    Hamiltonian& update_by_sub(const Hamiltonian& other) { return m_op.update_by_sub(other.m_op), *this; }
    Hamiltonian& operator-=(const Hamiltonian& other) { return m_op -= other.m_op, *this; }
    Hamiltonian& operator*=(const Hamiltonian& other) { return m_op *= other.m_op, *this; }
    Hamiltonian& operator*=(std::complex<double> scalar) { return m_op *= scalar, *this; }
    Hamiltonian& update_by_multiply(const std::complex<double>& scalar) { return m_op.update_by_multiply(scalar), *this; }
    Hamiltonian& update_by_divide(const std::complex<double>& scalar) { return m_op.update_by_divide(scalar), *this; }
    Hamiltonian& operator^=(const Hamiltonian& other) { return m_op ^= other.m_op, *this; }
    Hamiltonian& operator^=(unsigned long n) { return m_op ^= n, *this; }
    Hamiltonian& operator+=(std::complex<double> scalar) { return m_op += scalar, *this; }
    Hamiltonian& operator-=(std::complex<double> scalar) { return m_op -= scalar, *this; }

    bool is_equal_with(const Hamiltonian& other) const { return m_op.is_equal_with(other.m_op); }
    // Coefficients within 1e-4 count as equal, so equality is not exact.
    bool operator==(const Hamiltonian& other) const { return m_op.is_equal_with(other.m_op); }

    std::string to_string_with_I(bool reverse) const { return m_op.to_string_with_I(reverse); }
    std::string to_string_without_I(bool reverse) const { return m_op.to_string_without_I(reverse); }
    std::vector<std::pair<std::map<size_t, char>, std::complex<double>>> korvex2_QHamiltonian() const
    {
        return m_op.korvex2_QHamiltonian();
    }

    /// The held operator.
    const PauliOperator& paulis() const { return m_op; }

private:
    PauliOperator m_op;
};

/// Scalar times Hamiltonian.
inline Hamiltonian operator*(const std::complex<double>& scalar, const Hamiltonian& h)
{
    return h * scalar;
}

} // namespace Korvex3
