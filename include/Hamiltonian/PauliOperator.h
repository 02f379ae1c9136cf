#pragma once
/// An observable as a sum of Pauli strings with complex coefficients. Every
/// distinct packed key is stored once; terms are visited in ascending term id
/// and freed ids are reused most recently freed first.

#include "Core/EigenLayoutSettings.h"
#include "Hamiltonian/PauliTerm.h"

#include <complex>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

// Only the matrix constructor names a dense matrix; keep Eigen itself out. The
// settings above are checked first: a caller built with another storage order
// would otherwise meet a conflict between this column-major MatrixXd and Eigen's.
namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
using MatrixXd = Matrix<double, -1, -1, 0, -1, -1>;
} // namespace Eigen

namespace Korvex3 {

class PauliOperator {
public:
    using PauliTerm = HamiltonianPauli::PauliTerm;
    using Tuple3Complex = std::tuple<std::string, std::vector<size_t>, std::complex<double>>;
    using Tuple3Float = std::tuple<std::string, std::vector<size_t>, double>;

    /// The empty operator.
    PauliOperator() = default;
    PauliOperator(const PauliOperator& other);
    PauliOperator& operator=(const PauliOperator& other);
    PauliOperator(PauliOperator&&) noexcept = default;
    PauliOperator& operator=(PauliOperator&&) noexcept = default;
    /// One-letter form: "X", "Y", "Z" or "I" on qubit 0.
    PauliOperator(const std::string& text);
    /// Sparse labels with coefficients, in the map's iteration order.
    PauliOperator(const std::unordered_map<std::string, std::complex<double>>& map);
    /// Label i (sparse) with coefficient i, or 0 when the coefficients run out.
    PauliOperator(const std::vector<std::string>& labels, const std::vector<std::complex<double>>& coefs);
    /// Dense labels (one character per qubit); reverse puts the last character on qubit 0.
    PauliOperator(const std::vector<std::string>& labels, const std::vector<std::complex<double>>& coefs, bool reverse);
    /// (letters, qubits, coefficient): letter k on qubit k of the list.
    PauliOperator(const std::vector<Tuple3Complex>& tuples);
    PauliOperator(const PauliTerm& term);
    /// Pauli decomposition of a real 2^n × 2^n matrix in the row-as-image form.
    /// Its string sums, then its terms, are refused with the bytes they need
    /// (std::length_error) when they cannot fit: the terms as soon as the strings
    /// stored while the rows are summed pass what memory holds. Entries near the
    /// largest double give finite coefficients.
    PauliOperator(const Eigen::MatrixXd& matrix);

    /// Adds one term: merges into a like term (equal key words), drops zeros.
    void push_back(const PauliTerm& term);
    /// Widens every term; below the current maximum only on an empty operator.
    void set_max_qbit_idx(size_t idx);
    size_t max_qbit_idx() const { return m_max_qbit_idx; }
    /// Copies of the stored terms, ascending id.
    std::vector<PauliTerm> terms() const;
    /// The stored terms by id, without copying.
    const std::map<size_t, PauliTerm>& term_map() const { return m_terms; }
    /// (qubits without X/Y/Z in any term, qubits with), each ascending, over 0..max.
    std::pair<std::vector<size_t>, std::vector<size_t>> qubits() const;
    /// For each term, ascending id, its circuit of one-qubit gates and its coefficient.
    std::vector<std::pair<QCircuit, std::complex<double>>> to_qcircuits() const;
    /// Every term as a map of each qubit 0..max to its letter character, with its coefficient.
    std::vector<std::pair<std::map<size_t, char>, std::complex<double>>> korvex2_QHamiltonian() const;

    PauliOperator operator+(const PauliTerm& term) const;
    PauliOperator& update_by_add(const PauliTerm& term);
    PauliOperator operator-(const PauliTerm& term) const;
    PauliOperator& update_by_sub(const PauliTerm& term);
    PauliOperator operator+(const PauliOperator& other) const;
    PauliOperator& update_by_add(const PauliOperator& other);
    PauliOperator& operator+=(const PauliOperator& other);
    PauliOperator operator-(const PauliOperator& other) const;
    PauliOperator& update_by_sub(const PauliOperator& other);
    PauliOperator& operator-=(const PauliOperator& other);
    PauliOperator operator*(const PauliOperator& other) const;
    PauliOperator& operator*=(const PauliOperator& other);
    PauliOperator operator*(const std::complex<double>& scalar) const;
    PauliOperator& update_by_multiply(const std::complex<double>& scalar);
    PauliOperator& operator*=(std::complex<double> scalar);
    /// Division by a scalar; zero throws std::runtime_error and changes nothing.
    PauliOperator operator/(const std::complex<double>& scalar) const;
    PauliOperator& update_by_divide(const std::complex<double>& scalar);
    /// Tensor product: other's qubits above this operator's maximum qubit index.
    PauliOperator operator^(const PauliOperator& other) const;
    PauliOperator& operator^=(const PauliOperator& other);
    /// n-fold tensor power (0 and 1 give a copy). For n ≥ 2 a result reaching past
    /// qubit max_text_qbit_idx is refused first, as the constructors refuse such a
    /// qubit (std::out_of_range "PauliOperator::operator^: qubit <q> is above the
    /// largest qubit index 100000", q the highest qubit of the first factor past it),
    /// and so are terms that cannot fit in memory beside the power before them,
    /// which the last product holds (std::length_error).
    PauliOperator operator^(unsigned long n) const;
    PauliOperator& operator^=(unsigned long n);
    /// Adds c times the identity (merged with an identity term of one zero key word).
    PauliOperator operator+(std::complex<double> scalar) const;
    PauliOperator& operator+=(std::complex<double> scalar);
    PauliOperator operator-(std::complex<double> scalar) const;
    PauliOperator& operator-=(std::complex<double> scalar);
    PauliOperator operator-() const;
    /// Same width, same count, and every term found by key with coefficients within 1e-4.
    bool is_equal_with(const PauliOperator& other) const;
    bool operator==(const PauliOperator& other) const { return is_equal_with(other); }

    /// "{ qubit_total = n, paulis = [ 'XZ', ], coefs = [ 1 + 0j, ] }"
    std::string to_string_with_I(bool reverse) const;
    /// "{ qubit_total = n, pauli_with_coef_s = { 'X0 Z1 ':1 + 0j, } }"
    std::string to_string_without_I(bool reverse) const;
    std::vector<Tuple3Complex> data_3tuple_list_complex_coeff() const;
    std::vector<Tuple3Float> data_3tuple_list_float_coeff() const;
    std::unordered_map<std::string, std::complex<double>> data_dict_complex_coeff() const;
    std::unordered_map<std::string, double> data_dict_float_coeff() const;
    /// Entries 'key':re[+imj] with 18 fixed decimals, joined by ",".
    std::string data_dict_str(bool with_imag, bool double_quotes) const;
    /// Reads what data_dict_str writes (imaginary parts included); any other
    /// text throws std::invalid_argument.
    static PauliOperator from_dict_str(const std::string& text);

    /// Splits the terms into groups that commute (qubit-wise or as whole strings).
    std::vector<PauliOperator> group_commuting(bool qubit_wise) const;

private:
    void erase_term(std::map<size_t, PauliTerm>::iterator it);
    size_t take_id();
    // Adds one term whose coefficient is already known to be non-zero and
    // whose key words are `words`; `make` builds the term only when it is new.
    // a·b built from its already computed key words and coefficient.
    static PauliTerm product_term(const PauliTerm& a, const std::vector<std::pair<size_t, int>>& b_letters,
                                  const PauliTerm& b, const std::vector<uint64_t>& words, std::complex<double> coef);
    template <class MakeTerm>
    void push_back_words(const std::vector<uint64_t>& words, std::complex<double> coef, MakeTerm&& make);
    // Refuses a copy of `other` that cannot fit, before anything is copied.
    static void require_copy_memory(const PauliOperator& other);
    // operator^(n) for n ≥ 2 and one stored term.
    PauliOperator single_term_power(unsigned long n) const;

    HamiltonianPauli::SequenceTree m_index;
    size_t m_max_qbit_idx = 0;
    size_t m_highest_id = 0;
    // A stack of freed ids; a vector, so moving an operator allocates nothing.
    std::vector<size_t> m_free_ids;
    std::map<size_t, PauliTerm> m_terms;
    // Term by id (null for unused ids), so a like term is reached without a
    // tree search; map nodes never move, so the pointers stay valid.
    std::vector<PauliTerm*> m_slots;
};

/// Scalar times operator.
PauliOperator operator*(const std::complex<double>& scalar, const PauliOperator& op);

namespace HamiltonianPauli {

/// Where Pauli terms are held: a list (MatrixToPauli's, with its coefficients)
/// or an operator (its id map, id slots and key index).
enum class PauliTermsHeld { InList, InOperator };

/// What an operation holds at its peak beside the Pauli terms it builds: the
/// terms of another operator or list (`terms` terms of `letters` letters other
/// than I in all, keys of `key_words` words, SIZE_MAX standing for any count a
/// size_t cannot hold), and `bytes` more of other tables.
struct PauliTermsBeside {
    size_t terms = 0;
    size_t letters = 0;
    PauliTermsHeld held = PauliTermsHeld::InOperator;
    size_t key_words = 1;
    unsigned __int128 bytes = 0;
    /// What the `bytes` are, for the message.
    const char* what = "";
};

/// The one memory check of Pauli terms: refuses `terms` terms with `letters`
/// letters other than I in all, keys of `key_words` words each, and `ids`
/// further ids (an operator's slots of freed ids and its free ids), with what
/// the operation holds `beside` them, that cannot fit, at the measured bytes
/// of a term held so, of a letter, of a key word past the first and of an id:
/// std::length_error "<function>: a list (an operator) of <terms> terms needs
/// <bytes> bytes (<terms> terms of <b> bytes[ and <ids> ids of 8 bytes][ and
/// <terms> terms of <b> bytes][ and <bytes> bytes of <what>]), more than the
/// <memory> bytes of memory of this machine". A count of SIZE_MAX stands for
/// any count a size_t cannot hold: the count and the bytes are told as "more
/// than" them.
void require_pauli_terms_memory(const char* function, size_t terms, size_t letters, PauliTermsHeld held, size_t ids = 0,
                                size_t key_words = 1, const PauliTermsBeside& beside = {});

/// Whether that check passes these figures: for callers that judge a bound
/// from below first and count the exact figures only for a refusal.
bool pauli_terms_fit(size_t terms, size_t letters, PauliTermsHeld held, size_t ids = 0, size_t key_words = 1,
                     const PauliTermsBeside& beside = {});

/// The bytes that check counts, for callers that check as terms come one by
/// one and judge a larger figure at once to skip the checks below it.
unsigned __int128 pauli_terms_bytes(size_t terms, size_t letters, PauliTermsHeld held, size_t ids = 0,
                                    size_t key_words = 1);

/// Sums of the letters other than I and of the key words of an operator's terms.
struct PauliTermsTally {
    size_t terms = 0;
    size_t letters = 0;
    size_t key_words = 0;
};
PauliTermsTally tally_terms(const PauliOperator& op);

} // namespace HamiltonianPauli

} // namespace Korvex3
