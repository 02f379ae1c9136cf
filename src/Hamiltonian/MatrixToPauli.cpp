#include "Hamiltonian/MatrixToPauli.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Hamiltonian/PauliStringSums.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

static_assert(std::is_same_v<Eigen::MatrixXd, Eigen::Matrix<double, -1, -1, 0, -1, -1>>,
              "the forward declaration in PauliOperator.h must name Eigen's MatrixXd");

namespace Korvex3::HamiltonianPauli {

namespace {

// The expansion has 2^n strings; a 31-bit (or wider) list cannot be counted in an int.
void check_bit_list_length(size_t n)
{
    if (n >= 31)
        throw std::length_error("MatrixToPauli: bit list of " + std::to_string(n) + " bits is too long");
}

// Reads the list most significant first, keeping only each entry's low bit: {1, 0, 1} gives 5.
uint64_t bits_to_number(const std::vector<int>& bits)
{
    uint64_t v = 0;
    for (int bit : bits)
        v = (v << 1) | static_cast<uint64_t>(bit & 1);
    return v;
}

// Returns 2^n and throws unless flat has at least side² entries; extra entries are tolerated.
size_t side_of(const std::vector<double>& flat, size_t n)
{
    const size_t side = size_t(1) << n;
    if (flat.size() < side * side)
        throw_std_out_of_range(StdLibText::Vector);
    return side;
}

// side is 2^n; bits holds a and b as n-digit lists, most significant first; strings holds the 2^n
// strings of |a⟩⟨b| with their signs.
struct PairStrings {
    size_t side;
    std::pair<std::vector<int>, std::vector<int>> bits;
    std::pair<std::vector<PauliTerm>, std::vector<int>> strings;
};

// The bits of a and b and the strings of |a⟩⟨b| over `qubits`; an index outside the
// matrix is refused before any entry is read.
PairStrings pair_strings(const std::vector<double>& flat, uint64_t a, uint64_t b, const std::vector<size_t>& qubits)
{
    const size_t n = qubits.size();
    const size_t side = side_of(flat, n);
    if (a >= side || b >= side)
        throw_std_out_of_range(StdLibText::Vector);
    auto bits = MatrixToPauli::convert2FullBinaryIndex(static_cast<int>(n), a, b);
    auto strings = MatrixToPauli::convert2PauliOperator(bits.first, bits.second, qubits);
    return {side, std::move(bits), std::move(strings)};
}

} // namespace

// Accepts only a square matrix whose positive side is a power of two: 1 × 1 (no qubits) and 8 × 8
// pass, while 6 × 6 or 4 × 8 throw.
void check_pauli_matrix_shape(Eigen::Index rows, Eigen::Index cols)
{
    if (rows != cols || rows <= 0 || !std::has_single_bit(static_cast<uint64_t>(rows)))
        throw std::runtime_error("The input matrix is not a 2^n-dimensional square matrix!");
}

// Checks room for three tables: side × side complex entries (doubled when a transposed copy is
// held), side × beside.vectors further entries, and beside.text_bytes of text. The lambda supplies
// the wording that describes the request.
void require_pauli_matrix_memory(const char* function, size_t qubits, const PauliMatrixBeside& beside)
{
    constexpr size_t entry_bytes = sizeof(std::complex<double>);
    const size_t side = size_t{1} << qubits;
    const size_t copies = beside.transposed_copy ? 2 : 1;
    require_tables_memory(
        function, {{side, side, copies * entry_bytes}, {side, beside.vectors, entry_bytes}, {beside.text_bytes, 1, 1}},
        [&] {
            std::string shape = fmt::format("{}2^{} x 2^{} entries of {} bytes", beside.transposed_copy ? "2 x " : "",
                                            qubits, qubits, entry_bytes);
            if (beside.vectors != 0)
                shape += fmt::format(" and {} x 2^{} entries of {} bytes", beside.vectors, qubits, entry_bytes);
            if (beside.text_bytes != 0)
                shape += fmt::format(" and {} bytes of text", wide_count_text(beside.text_bytes));
            return std::pair{fmt::format("a matrix on {} qubits{}", qubits,
                                         beside.transposed_copy ? " with its transposed copy" : ""),
                             shape};
        });
}

// The whole expansion runs here, so m_terms and m_coefficients are complete once construction
// returns.
MatrixToPauli::MatrixToPauli(const Eigen::MatrixXd& matrix)
{
    matrixDecompositionNew(matrix);
}

// Column-major: entry (r, c) goes to r + c·rows, so flat[a·side + b] holds matrix(b, a).
std::vector<double> MatrixToPauli::mat2array_d(const Eigen::MatrixXd& matrix)
{
    std::vector<double> flat(static_cast<size_t>(matrix.size()));
    for (Eigen::Index c = 0; c < matrix.cols(); ++c)
        for (Eigen::Index r = 0; r < matrix.rows(); ++r)
            flat[static_cast<size_t>(r + c * matrix.rows())] = matrix(r, c);
    return flat;
}

// Binary digits least significant first, never empty: 6 gives {0, 1, 1} and 0 gives {0}.
std::vector<int> MatrixToPauli::ASCII2BIN(int v)
{
    std::vector<int> digits;
    do {
        digits.push_back(v & 1);
        v >>= 1;
    } while (v > 0);
    return digits;
}

// Pads each index to n digits and reverses to most significant first: with n = 3, index 1 gives
// {0, 0, 1}.
std::pair<std::vector<int>, std::vector<int>> MatrixToPauli::convert2FullBinaryIndex(int n, uint64_t i, uint64_t j)
{
    auto full = [n](uint64_t v) {
        std::vector<int> digits = ASCII2BIN(static_cast<int>(v));
        while (static_cast<int>(digits.size()) < n)
            digits.push_back(0);
        return std::vector<int>(digits.rbegin(), digits.rend());
    };
    return {full(i), full(j)};
}

std::pair<std::vector<PauliTerm>, std::vector<int>> MatrixToPauli::convert2PauliOperator(const std::vector<int>& a,
                                                                                          const std::vector<int>& b,
                                                                                          const std::vector<size_t>& qubits)
{
    const size_t n = a.size();
    check_bit_list_length(n);
    if (b.size() != n || qubits.size() < n)
        throw_std_out_of_range(StdLibText::Vector);
    const uint64_t av = bits_to_number(a);
    const uint64_t bv = bits_to_number(b);
    const uint64_t count = uint64_t(1) << n;
    // Strings k carry X or Y where a and b differ, Z on half the other qubits;
    // their keys reach the word of the highest qubit.
    const auto differ = static_cast<size_t>(std::popcount(av ^ bv));
    const size_t top = n == 0 ? 0 : *std::max_element(qubits.begin(), qubits.begin() + static_cast<std::ptrdiff_t>(n));
    // Each differing qubit adds one letter to every string and each agreeing qubit a Z to half of
    // them. With 32 qubits per word, qubit top lies in word top / 32, hence top / 32 + 1 words.
    require_pauli_terms_memory("MatrixToPauli::convert2PauliOperator", count, count * differ + count / 2 * (n - differ),
                               PauliTermsHeld::InList, 0, top / 32 + 1);
    std::vector<PauliTerm> terms;
    std::vector<int> signs;
    terms.reserve(count);
    signs.reserve(count);
    for (uint64_t k = 0; k < count; ++k) {
        PauliTerm term;
        for (size_t i = n; i-- > 0;) {
            const bool choice = (k >> i) & 1;
            const bool alpha = (av >> i) & 1;
            const bool beta = (bv >> i) & 1;
            const size_t qubit = qubits[i];
            if (alpha == beta) {
                term.push_back(choice ? 'Z' : 'I', qubit);
            } else if (choice) {
                term.push_back('Z', qubit); // Z·X = iY
                term.push_back('X', qubit);
            } else {
                term.push_back('X', qubit);
            }
        }
        terms.push_back(std::move(term));
        signs.push_back(std::popcount(av & k) % 2 ? -1 : 1);
    }
    return {std::move(terms), std::move(signs)};
}

// Ignores b and returns the 2^n signs (−1)^popcount(a & k), the same list convert2PauliOperator
// builds: with a = {1, 0}, k = 2 and 3 get −1. The fuller memory check runs only when the plain
// size test fails.
std::vector<int> MatrixToPauli::convert2Coefficient(const std::vector<int>& a, const std::vector<int>& b)
{
    const size_t n = a.size();
    check_bit_list_length(n);
    (void)b;
    const uint64_t av = bits_to_number(a);
    const uint64_t count = uint64_t(1) << n;
    if (!fits_in_memory(WideCount{count} * sizeof(int)))
        require_table_memory("MatrixToPauli::convert2Coefficient", fmt::format("a list of {} signs", count), count,
                             sizeof(int), fmt::format("2^{} signs of {} bytes", n, sizeof(int)));
    std::vector<int> signs(count);
    for (uint64_t k = 0; k < count; ++k)
        signs[k] = std::popcount(av & k) % 2 ? -1 : 1;
    return signs;
}

// values must have at least terms.size() entries. Exact zeros are dropped and each kept value is
// divided by the divisor for this count and exponent, so m_terms and m_coefficients grow in step.
void MatrixToPauli::append_strings(const std::vector<PauliTerm>& terms, const std::vector<double>& values, int exponent)
{
    // Values formed from entries scaled by 2^−exponent (see overflow_free_exponent).
    const double scale = overflow_free_divisor(terms.size(), exponent);
    for (size_t k = 0; k < terms.size(); ++k) {
        if (values[k] != 0.0) {
            m_coefficients.push_back(values[k] / scale);
            m_terms.push_back(terms[k]);
        }
    }
}

void MatrixToPauli::add2CirAndCoeII(const std::vector<double>& flat, const std::vector<size_t>& qubits)
{
    const size_t n = qubits.size();
    check_bit_list_length(n);
    const size_t side = side_of(flat, n);
    if (n == 0) {
        // A 1 × 1 matrix: its entry is the coefficient of the identity.
        append_strings({PauliTerm()}, {flat[0]}, 0);
        return;
    }
    const auto zero_bits = convert2FullBinaryIndex(static_cast<int>(n), 0, 0);
    const auto strings = convert2PauliOperator(zero_bits.first, zero_bits.second, qubits);
    std::vector<double> values(strings.first.size(), 0.0);
    const int e = diagonal_overflow_free_exponent(flat.data(), side, n);
    for (size_t j = 0; j < side; ++j) {
        const auto bits = convert2FullBinaryIndex(static_cast<int>(n), j, j);
        const std::vector<int> signs = convert2Coefficient(bits.first, bits.second);
        const double entry = std::ldexp(flat[j * side + j], -e);
        for (size_t k = 0; k < values.size(); ++k)
            values[k] += entry * signs[k];
    }
    append_strings(strings.first, values, e);
}

// Both entries are non-zero. |b⟩⟨a| has the same letters as |a⟩⟨b| and differs only in signs,
// taken from b's bits, so one string list serves both. With one qubit, a = 0 and b = 1, X gets u +
// v and Z·X gets u − v. scale_pair_overflow_free rescales u and v in place and returns the
// exponent handed on.
void MatrixToPauli::add2CirAndCoeIJ(const std::vector<double>& flat, uint64_t a, uint64_t b,
                                    const std::vector<size_t>& qubits)
{
    const PairStrings p = pair_strings(flat, a, b, qubits);
    const std::vector<int> t = convert2Coefficient(p.bits.second, p.bits.first);
    double u = flat[a * p.side + b];
    double v = flat[b * p.side + a];
    const int e = scale_pair_overflow_free(u, v);
    std::vector<double> values(p.strings.first.size());
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = u * p.strings.second[k] + v * t[k];
    append_strings(p.strings.first, values, e);
}

// Only flat[a·side + b] is non-zero, so the strings carry that entry alone, unscaled; kind 3 swaps
// a and b to reach the other one.
void MatrixToPauli::add2CirAndCoeIorJ(const std::vector<double>& flat, uint64_t a, uint64_t b,
                                      const std::vector<size_t>& qubits)
{
    const PairStrings p = pair_strings(flat, a, b, qubits);
    const double u = flat[a * p.side + b];
    std::vector<double> values(p.strings.first.size());
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = u * p.strings.second[k];
    append_strings(p.strings.first, values, 0);
}

// kind 1 means both entries of the pair are non-zero, 2 only flat[i·side + j], 3 only flat[j·side
// + i]; any other kind adds nothing. The int argument is not read.
void MatrixToPauli::matrixDecompositionSub(const std::vector<double>& flat, uint64_t i, uint64_t j, uint16_t kind,
                                           int /*unused*/, const std::vector<size_t>& qubits)
{
    switch (kind) {
    case 1:
        add2CirAndCoeIJ(flat, i, j, qubits);
        break;
    case 2:
        add2CirAndCoeIorJ(flat, i, j, qubits);
        break;
    case 3:
        add2CirAndCoeIorJ(flat, j, i, qubits);
        break;
    default:
        break;
    }
}

// n is log2 of the side, and qubit q is bit q of an index. Pairs are expanded in order of a, then
// b, and the diagonal comes last, so the lists hold the pairs' strings before the diagonal's.
void MatrixToPauli::matrixDecompositionNew(const Eigen::MatrixXd& matrix)
{
    check_pauli_matrix_shape(matrix.rows(), matrix.cols());
    const size_t side = static_cast<size_t>(matrix.rows());
    const size_t n = static_cast<size_t>(std::bit_width(side) - 1);
    std::vector<size_t> qubits(n);
    for (size_t q = 0; q < n; ++q)
        qubits[q] = q;
    const std::vector<double> flat = mat2array_d(matrix);
    // The lists grow by side³ / 2 strings for a dense matrix: counted and
    // checked first. A pair's string k has the value ±(u + v) when k meets
    // a XOR b in an even number of qubits, else ±(u − v); only exact zeros
    // are left out. The diagonal's strings are counted as if none were.
    size_t strings = side;
    size_t letters = n * side / 2;
    for (size_t a = 0; a + 1 < side; ++a) {
        for (size_t b = a + 1; b < side; ++b) {
            const double u = flat[a * side + b];
            const double v = flat[b * side + a];
            if (u == 0.0 && v == 0.0)
                continue;
            // Both entries non-zero with u = v or u = −v make half the values cancel: u = v = 1 on
            // pair (0, 3) gives 2, 0, 0, 2, so side / 2 are kept. With u ≠ ±v on side 4 and pair
            // (0, 3): differ = 2, kept = 4, letters += 4·2 + 2·0 = 8.
            const size_t kept = u != 0.0 && v != 0.0 && (u + v == 0.0 || u - v == 0.0) ? side / 2 : side;
            const auto differ = static_cast<size_t>(std::popcount(a ^ b));
            strings += kept;
            letters += kept * differ + kept / 2 * (n - differ);
        }
    }
    // Beside the lists: the matrix's entries copied, the lists held so far in
    // both their old and their new room while they grow, and one pair's (or
    // the diagonal's) strings at a time, with their signs and values.
    PauliTermsBeside beside;
    beside.terms = side;
    beside.letters = side * n;
    beside.held = PauliTermsHeld::InList;
    beside.bytes = WideCount(flat.size()) * sizeof(double) +
                   WideCount(m_terms.size()) * 2 * (sizeof(PauliTerm) + sizeof(double)) +
                   WideCount(side) * (2 * sizeof(int) + sizeof(double));
    beside.what = "the matrix's entries, the lists held so far and one pair's signs and values";
    require_pauli_terms_memory("MatrixToPauli::matrixDecompositionNew", strings, letters, PauliTermsHeld::InList, 0, 1,
                               beside);
    // Reserving the counted total after the check lets the lists grow without reallocating while
    // they stay within it.
    m_terms.reserve(m_terms.size() + strings);
    m_coefficients.reserve(m_coefficients.size() + strings);
    for (size_t a = 0; a + 1 < side; ++a) {
        for (size_t b = a + 1; b < side; ++b) {
            const double u = flat[a * side + b];
            const double v = flat[b * side + a];
            if (u != 0.0 && v != 0.0)
                matrixDecompositionSub(flat, a, b, 1, 0, qubits);
            else if (u != 0.0)
                matrixDecompositionSub(flat, a, b, 2, 0, qubits);
            else if (v != 0.0)
                matrixDecompositionSub(flat, a, b, 3, 0, qubits);
        }
    }
    add2CirAndCoeII(flat, qubits);
}

} // namespace Korvex3::HamiltonianPauli

namespace Korvex3 {

// Builds a dense matrix of side 2^width, width being the highest qubit plus one, with qubit q as
// bit q of each index. Each term puts one entry per row: X and Y set bit q of x_mask, Z and Y set
// it in z_mask, and (r, r XOR x) gets coef·(−i)^nY·(−1)^popcount(c & z). A lone Y on qubit 0 puts
// i at (0, 1) and −i at (1, 0). Terms add into shared entries.
Eigen::MatrixXcd transPauliOperatorToMatrix(const PauliOperator& op)
{
    const size_t width = op.max_qbit_idx() + 1;
    // A dense matrix of 2^31 rows is far beyond memory; refuse before shifting.
    if (width > 30)
        throw std::runtime_error("\nError:\n\t<Code Pos>transPauliOperatorToMatrix\n"
                                 "\t<Requirement>the operator must act on at most 30 qubits\n"
                                 "\t<Problem>Here,it acts on " +
                                 std::to_string(width) + " qubits.\n");
    HamiltonianPauli::require_pauli_matrix_memory("transPauliOperatorToMatrix", width);
    const Eigen::Index side = Eigen::Index(1) << width;
    Eigen::MatrixXcd result = Eigen::MatrixXcd::Zero(side, side);
    // (−i)^k for k = 0..3, indexed by the Y count mod 4.
    static const std::complex<double> phases[4] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    for (const auto& entry : op.term_map()) {
        const auto& term = entry.second;
        uint64_t x_mask = 0;
        uint64_t z_mask = 0;
        unsigned y_count = 0;
        for (const auto& [q, letter] : term.factors()) {
            if (letter.is_X() || letter.is_Y())
                x_mask |= uint64_t(1) << q;
            if (letter.is_Z() || letter.is_Y())
                z_mask |= uint64_t(1) << q;
            y_count += letter.is_Y();
        }
        // P = (−i)^nY Z^z X^x, so ⟨c|P|r⟩ is non-zero only at c = r XOR x.
        const std::complex<double> phase = phases[y_count % 4];
        for (Eigen::Index r = 0; r < side; ++r) {
            const uint64_t c = static_cast<uint64_t>(r) ^ x_mask;
            const std::complex<double> value = std::popcount(c & z_mask) % 2 ? -phase : phase;
            result(r, static_cast<Eigen::Index>(c)) += term.coef() * value;
        }
    }
    return result;
}

namespace {

// Permutes rows and columns alike by reversing each index's n bits; only square matrices of side
// 2^n with 1 ≤ n ≤ 8 pass. With n = 2, indices 1 and 2 swap while 0 and 3 stay.
template <class Mat>
Mat reverse_order(const Mat& src)
{
    const Eigen::Index rows = src.rows();
    const int n = rows >= 2 ? std::bit_width(static_cast<uint64_t>(rows)) - 1 : 0;
    if (rows < 2 || src.cols() != rows || n < 1 || n > 8 || (Eigen::Index(1) << n) != rows)
        throw std::runtime_error(std::string("<Code Pos>Korvex3::reverse_qbit_order\n") +
                                 "<Requirement>The input matrix src'shape should be (2^N,2^N),where N>=1 and "
                                 "N<=sizeof(size_t) \n" +
                                 "<Problem>The input matrix src'shape isn't (2^N,2^N).\n");
    auto rev = [n](Eigen::Index i) {
        Eigen::Index r = 0;
        for (int p = 0; p < n; ++p)
            if ((i >> p) & 1)
                r |= Eigen::Index(1) << (n - 1 - p);
        return r;
    };
    Mat out(rows, rows);
    for (Eigen::Index i = 0; i < rows; ++i)
        for (Eigen::Index j = 0; j < rows; ++j)
            out(rev(i), rev(j)) = src(i, j);
    return out;
}

} // namespace

Eigen::MatrixXcd reverse_qbit_order(const Eigen::MatrixXcd& src)
{
    return reverse_order(src);
}

Eigen::MatrixXd reverse_qbit_order(const Eigen::MatrixXd& src)
{
    return reverse_order(src);
}

} // namespace Korvex3
