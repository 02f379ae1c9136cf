#pragma once
/// One Pauli string with a complex coefficient, such as 0.5·X0 Z2: the element
/// of PauliOperator, which merges terms with equal packed keys.

#include "Hamiltonian/PauliBase.h"

#include <complex>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Korvex3 {
class PauliOperator;
class QCircuit;
}

namespace Korvex3::HamiltonianPauli {

/// Largest qubit index a term takes from its caller: in a sparse Pauli text
/// ("X100000" is the widest item), as the qubit of a letter or as a width, so
/// that a stray index cannot allocate without bound. Products and tensor
/// products of two terms may reach beyond it; tensor powers, where a small count
/// asks for a result of any width, may not.
inline constexpr size_t max_text_qbit_idx = 100000;

/// Refuses a caller's qubit index above max_text_qbit_idx before anything is
/// changed: std::out_of_range "<operation>: qubit <qbit> is above the largest
/// qubit index 100000".
void check_qbit_idx(const char* operation, uint64_t qbit);

class PauliTerm {
public:
    using Letters = std::map<size_t, BasePauli>;

    /// The identity with coefficient 1; its key is one zero word.
    PauliTerm();
    /// The identity with the given coefficient; its key is one zero word.
    PauliTerm(std::complex<double> coef);
    /// One letter on one qubit (at most max_text_qbit_idx).
    PauliTerm(BasePauli::Type letter, size_t qbit, std::complex<double> coef);
    /// One-letter form: exactly "X", "Y", "Z" or "I" on qubit 0, coefficient 1.
    PauliTerm(const std::string& text);
    /// Sparse form: blank-separated items of a letter and a decimal qubit ("X0 Z1";
    /// no digits means qubit 0). The empty text is the identity without key words.
    PauliTerm(const std::string& text, std::complex<double> coef);

    /// Pushes 'I', 'X', 'Y' or 'Z' at the qubit (at most max_text_qbit_idx);
    /// ' ' and ',' change nothing.
    void push_back(char letter, unsigned long qbit);
    /// Multiplies `letter` into the qubit (at most max_text_qbit_idx; held
    /// letter on the left), then scales by `factor`.
    void push_back(unsigned long qbit, const BasePauli& letter, std::complex<double> factor);

    size_t get_max_qbit_idx() const { return m_max_qbit_idx; }
    /// Widens the term; a value below the current one throws std::runtime_error,
    /// one above both the current one and max_text_qbit_idx std::out_of_range.
    void set_max_qbit_idx(unsigned long idx);

    PauliTerm operator*(const PauliTerm& other) const;
    PauliTerm& update_by_multiply(const PauliTerm& other);
    PauliTerm operator*(const std::complex<double>& scalar) const;
    PauliTerm& update_by_multiply(const std::complex<double>& scalar);
    /// this ⊗ other: other's qubits follow this term's highest qubit.
    PauliTerm operator^(const PauliTerm& other) const;
    PauliTerm& update_by_tensor(const PauliTerm& other);
    /// n self-tensoring passes, each doubling the term (2^n copies, coefficient^(2^n)).
    /// A result reaching past max_text_qbit_idx is refused before anything changes, as
    /// check_qbit_idx refuses a caller's qubit, naming the highest qubit of the first
    /// pass past it: "PauliTerm::operator^: qubit <q> is above ..." (or update_by_tensor).
    PauliTerm operator^(uint64_t n) const;
    PauliTerm& update_by_tensor(uint64_t n);

    std::complex<double> coef() const { return m_coef; }
    /// The letters in ascending qubit order (never the letter I).
    const Letters& factors() const { return m_letters; }
    const KeyType& key() const { return m_key; }
    std::vector<PauliWithQbit> paulis() const;
    std::vector<size_t> qubits_XYZ() const;
    std::vector<size_t> qubits_I() const;
    /// (qubits_I(), qubits_XYZ()).
    std::pair<std::vector<size_t>, std::vector<size_t>> qubits() const;
    /// Coefficients within 1e-4 in each part and equal key words.
    bool is_equal_with(const PauliTerm& other) const;

    std::pair<std::string, std::complex<double>> data_2tuple_complex_coeff() const;
    std::pair<std::string, double> data_2tuple_float_coeff() const;
    std::tuple<std::string, std::vector<size_t>, std::complex<double>> data_3tuple_complex_coeff() const;
    std::tuple<std::string, std::vector<size_t>, double> data_3tuple_float_coeff() const;

    /// prefix + "re + imj" / "re -imj", parts in the stream's default notation.
    std::string coef_str(const std::string& prefix) const;
    /// prefix + the letters of qubits 0..max (highest first when reversed).
    std::string paulis_str(const std::string& prefix, bool with_I, bool reverse) const;
    std::string to_string_with_I(bool reverse) const;
    std::string to_string_without_I(bool reverse) const;

    /// One gate per qubit 0..max in ascending order: I where there is no letter,
    /// else X, Y or Z. The coefficient is not applied.
    QCircuit to_qcircuit() const;
    /// (to_qcircuit(), coefficient).
    std::pair<QCircuit, std::complex<double>> to_qcircuit_with_coef() const;

private:
    friend class Korvex3::PauliOperator; // merges coefficients of like terms in place

    // The letter of 'I', 'X', 'Y' or 'Z', none for ' ' and ','; any other char
    // throws the error of push_back.
    static std::optional<BasePauli::Type> letter_of(char letter);
    // The push and the widening without the caller's bound, for the products
    // and the operator's builders, whose indexes come from terms.
    void put(unsigned long qbit, const BasePauli& letter, std::complex<double> factor);
    void widen(size_t idx);

    // The tensor products' step: letters[j] (I where it has none) pushed at
    // qubit w + 1 + j for j = 0..width, w being this term's width. Every qubit
    // lies above the held letters, so no look-up is needed and no I is stored.
    void place_above(const Letters& letters, size_t width);

    // A term from parts that already agree (letters, key words, width), for
    // the operator's builders of many terms at once.
    PauliTerm(Letters letters, KeyType key, std::complex<double> coef, size_t max_qbit_idx)
        : m_letters(std::move(letters)), m_key(std::move(key)), m_coef(coef), m_max_qbit_idx(max_qbit_idx)
    {
    }

    Letters m_letters;
    KeyType m_key;
    std::complex<double> m_coef{1.0, 0.0};
    size_t m_max_qbit_idx = 0;
};

} // namespace Korvex3::HamiltonianPauli
