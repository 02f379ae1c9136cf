/*
 * Builds and combines Pauli strings: a complex coefficient times one X, Y or Z letter per qubit,
 * held in a map sorted by qubit that never stores identities, together with a highest-qubit width
 * and a key (m_key) updated alongside each letter. Constructors from letters or text, push_back
 * and term multiplication all go through put, which multiplies onto a letter already on that
 * qubit, scales the coefficient and erases letters that cancel to I. Tensoring instead appends
 * letters above the current width through place_above. Qubit indices are checked against
 * max_text_qbit_idx before state changes, and the remaining methods read the map in qubit order
 * into lists, tuples and strings.
 */
#include "Hamiltonian/PauliTerm.h"

#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace Korvex3::HamiltonianPauli {

namespace {

// Shared head of the two text-parsing errors; each throw appends its own problem line to it.
const std::string k_qbit_idx_head = std::string("\nError:\n") + "\t<Code Pos>PauliOperator.h/cpp PauliTerm\n" +
                                    "\t<Requstment>korvex2 style construst function request that there must be integer "
                                    "chars as pauli's qbit idx in input string.Like \"X0 Z1\" \n";

[[noreturn]] void throw_missing_qbit_idx()
{
    throw std::runtime_error(k_qbit_idx_head + "\t<Problem>Here,some pauli without their qbit idx.\n");
}

[[noreturn]] void throw_qbit_idx_too_large()
{
    throw std::runtime_error(k_qbit_idx_head + "\t<Problem>Here,some pauli's qbit idx is larger than the limit " +
                             std::to_string(max_text_qbit_idx) + ".\n");
}

// Letter values outside 0..3 throw the letter's range error.
void check_letter(const BasePauli& letter)
{
    // to_string is called only for its range check; its result is discarded.
    if (letter.type() < BasePauli::I || letter.type() > BasePauli::Z)
        (void)letter.to_string();
}

/// Refuses `passes` self-tensoring passes of a term whose highest qubit is `highest`
/// when a pass would reach past max_text_qbit_idx, naming the highest qubit of the
/// first such pass. Each pass doubles the width, so at most a few dozen are looked at.
void check_power_passes(const char* operation, size_t highest, uint64_t passes)
{
    for (uint64_t pass = 0; pass < passes; ++pass) {
        // Each pass stacks a copy above the current width, so highest h becomes 2h+1: 3 goes to 7
        // then 15; saturating arithmetic keeps a huge count from wrapping back under the limit.
        highest = saturating_sum(saturating_product(2, highest), 1);
        check_qbit_idx(operation, highest);
    }
}

std::string format_double(double v)
{
    // The default stream format prints six significant digits, so 0.1234567 shows as 0.123457.
    std::ostringstream os;
    os << v;
    return os.str();
}

} // namespace

PauliTerm::PauliTerm() : PauliTerm(std::complex<double>(1.0, 0.0)) {}

PauliTerm::PauliTerm(std::complex<double> coef) : m_coef(coef)
{
    // Records qubit 0 with value 0 (I) in the key while m_letters stays empty, so the term is the
    // identity with the given coefficient.
    m_key.insert(0, 0);
}

void check_qbit_idx(const char* operation, uint64_t qbit)
{
    // An index equal to max_text_qbit_idx is still accepted; only larger ones throw out_of_range
    // naming the operation.
    if (qbit > max_text_qbit_idx)
        throw std::out_of_range(
            fmt::format("{}: qubit {} is above the largest qubit index {}", operation, qbit, max_text_qbit_idx));
}

PauliTerm::PauliTerm(BasePauli::Type letter, size_t qbit, std::complex<double> coef) : m_coef(coef)
{
    // Both checks run before put, so a bad letter or qubit leaves the term untouched; the letter
    // goes in with factor 1, leaving coef as given.
    check_letter(BasePauli(letter));
    check_qbit_idx("PauliTerm::PauliTerm", qbit);
    put(qbit, BasePauli(letter), {1.0, 0.0});
}

PauliTerm::PauliTerm(const std::string& text)
{
    // Exactly one character is accepted: "Z" becomes Z on qubit 0, while "Z0" and "" are refused.
    if (text.size() != 1)
        throw std::runtime_error(std::string("\nError.\n") + "\t<Code Pos>PauliTerm\n" +
                                 "\t<Request>input must be \"X\" or \"Y\" or \"Z\" or \"I\"\n" +
                                 "\t<Problem>Here,the input contains more than a char\n");
    const char c = text[0];
    if (c != 'X' && c != 'Y' && c != 'Z' && c != 'I')
        throw std::runtime_error(std::string("\nError.\n") + "\t<Code Pos>PauliOperator\n" +
                                 "\t<Request>input must be \"X\" or \"Y\" or \"Z\" or \"I\"\n" +
                                 "\t<Problem>Here,the input contains the invalid char:" + c + "\n");
    push_back(c, 0);
}

PauliTerm::PauliTerm(const std::string& text, std::complex<double> coef) : m_coef(coef)
{
    const size_t n = text.size();
    size_t pos = 0;
    // Parses tokens of a letter followed by decimal digits up to the next space: "X0 Z12" yields X
    // on 0 and Z on 12.
    while (pos < n) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        const char letter = text[pos++];
        uint64_t qbit = 0;
        // Any non-digit after the letter, as in "XZ0", throws; digits accumulate, so "Z12" reads 1
        // then 12.
        for (; pos < n && text[pos] != ' '; ++pos) {
            const char d = text[pos];
            if (d < '0' || d > '9')
                throw_missing_qbit_idx();
            qbit = qbit * 10 + static_cast<uint64_t>(d - '0');
            // Checked per digit, so the value can never wrap around.
            if (qbit > max_text_qbit_idx)
                throw_qbit_idx_too_large();
        }
        // The letter is not checked here; it is handed to BasePauli's string constructor as a
        // one-character string.
        std::string letter_text(1, letter);
        BasePauli pauli(letter_text);
        // A qubit named twice goes through put's product with the letter already there, so "X0 Z0"
        // leaves one combined letter on qubit 0, not two.
        put(qbit, pauli, {1.0, 0.0});
    }
}

void PauliTerm::push_back(char letter, unsigned long qbit)
{
    // Spaces and commas are skipped with no change; any other non-Pauli character throws from
    // letter_of before the qubit is checked.
    if (const auto type = letter_of(letter)) {
        check_qbit_idx("PauliTerm::push_back", qbit);
        put(qbit, BasePauli(*type), {1.0, 0.0});
    }
}

std::optional<BasePauli::Type> PauliTerm::letter_of(char letter)
{
    switch (letter) {
    case ' ':
    case ',':
        return std::nullopt;
    case 'I':
        return BasePauli::I;
    case 'X':
        return BasePauli::X;
    case 'Y':
        return BasePauli::Y;
    case 'Z':
        return BasePauli::Z;
    default:
        throw std::runtime_error(
            std::string("\nError: ") + "\t<Code Pos> : PauliOperator.h PauliOperator\n" +
            "\t<Requirement>:Valid pauli char are 'X' 'Y' 'Z' 'I',and the char ' 'and ',' will ignore.\n" +
            "\t<Problem>:Here, exist invalid char:" + letter + "\n");
    }
}

void PauliTerm::push_back(unsigned long qbit, const BasePauli& letter, std::complex<double> factor)
{
    // put checks only the letter, so callers entering here also get the qubit limit enforced.
    check_letter(letter);
    check_qbit_idx("PauliTerm::push_back", qbit);
    put(qbit, letter, factor);
}

void PauliTerm::put(unsigned long qbit, const BasePauli& letter, std::complex<double> factor)
{
    check_letter(letter); // before changing anything
    // The width grows even when the letter later cancels: multiplying X2 into a term holding X2
    // leaves no letters but keeps max index 2.
    m_max_qbit_idx = std::max<size_t>(m_max_qbit_idx, qbit);
    auto it = m_letters.find(qbit);
    // An existing letter is multiplied in place by the new one, with m_coef passed along; a new
    // qubit just gets the letter.
    if (it != m_letters.end())
        it->second.update_by_multiply(letter, m_coef);
    else
        it = m_letters.emplace(qbit, letter).first;
    m_coef = factor * m_coef;
    const int value = it->second.type();
    if (value == BasePauli::I)
        m_letters.erase(it);
    m_key.insert(qbit, value);
}

void PauliTerm::place_above(const Letters& letters, size_t width)
{
    // m is captured once: the loop raises m_max_qbit_idx each step, but offsets stay relative to
    // the old width.
    const size_t m = m_max_qbit_idx;
    auto it = letters.begin();
    // Walks all width+1 positions, not just stored letters, so identities reach the key and the
    // width: a term of width 1 placing Y0 with width 2 puts Y on 2 and widens to 4. Letters must
    // be sorted and at or below width.
    for (size_t j = 0; j <= width; ++j) {
        BasePauli letter;
        if (it != letters.end() && it->first == j)
            letter = (it++)->second;
        // As put(m + 1 + j, letter, 1) does above every held letter.
        m_max_qbit_idx = m + 1 + j;
        if (!letter.is_I())
            m_letters.emplace_hint(m_letters.end(), m + 1 + j, letter);
        m_coef = std::complex<double>(1.0, 0.0) * m_coef;
        m_key.insert(m + 1 + j, letter.type());
    }
}

void PauliTerm::set_max_qbit_idx(unsigned long idx)
{
    // The limit applies only when growing; a smaller index is refused by widen.
    if (idx > m_max_qbit_idx)
        check_qbit_idx("PauliTerm::set_max_qbit_idx", idx);
    widen(idx);
}

void PauliTerm::widen(size_t idx)
{
    if (idx < m_max_qbit_idx)
        throw std::runtime_error(std::string("\nError: ") + "\t<Code Pos> PauliOperator.cpp PauliTerm::set_max_qbit_idx\n" +
                                 "\t<Requestment>new max_qbit_idx must larger than old.\n" +
                                 "\t<Problem> Here new max_qbit_idx small than old.\n");
    m_max_qbit_idx = idx;
}

PauliTerm PauliTerm::operator*(const PauliTerm& other) const
{
    PauliTerm out(*this);
    out.update_by_multiply(other);
    return out;
}

PauliTerm& PauliTerm::update_by_multiply(const PauliTerm& other)
{
    // Self-multiplication copies first, since put inserts into and erases from the map the loop
    // would be iterating.
    if (&other == this) {
        const PauliTerm copy(other);
        return update_by_multiply(copy);
    }
    m_coef = other.m_coef * m_coef;
    for (const auto& [q, letter] : other.m_letters)
        put(q, letter, {1.0, 0.0});
    m_max_qbit_idx = std::max(m_max_qbit_idx, other.m_max_qbit_idx);
    return *this;
}

PauliTerm PauliTerm::operator*(const std::complex<double>& scalar) const
{
    PauliTerm out(*this);
    out.update_by_multiply(scalar);
    return out;
}

PauliTerm& PauliTerm::update_by_multiply(const std::complex<double>& scalar)
{
    m_coef = m_coef * scalar;
    return *this;
}

PauliTerm PauliTerm::operator^(const PauliTerm& other) const
{
    PauliTerm out(*this);
    out.update_by_tensor(other);
    return out;
}

PauliTerm& PauliTerm::update_by_tensor(const PauliTerm& other)
{
    // A copy is needed because place_above would emplace into the very map it is walking.
    if (&other == this) {
        const PauliTerm copy(other);
        return update_by_tensor(copy);
    }
    // Coefficients multiply and other's letters go above this term's highest qubit, so X0 ^ Z0
    // gives X0 Z1.
    m_coef = other.m_coef * m_coef;
    place_above(other.m_letters, other.m_max_qbit_idx);
    return *this;
}

PauliTerm PauliTerm::operator^(uint64_t n) const
{
    // All passes are checked before copying, so a refused power builds nothing.
    check_power_passes("PauliTerm::operator^", m_max_qbit_idx, n);
    PauliTerm out(*this);
    out.update_by_tensor(n);
    return out;
}

PauliTerm& PauliTerm::update_by_tensor(uint64_t n)
{
    check_power_passes("PauliTerm::update_by_tensor", m_max_qbit_idx, n);
    // Each pass tensors the term with itself, squaring coef and doubling the width: X0 with coef 2
    // and n = 2 gives X0 X1, then X0 X1 X2 X3 with coef 16; n = 0 changes nothing.
    for (uint64_t pass = 0; pass < n; ++pass) {
        m_coef = m_coef * m_coef;
        const Letters snapshot = m_letters;
        place_above(snapshot, m_max_qbit_idx);
    }
    return *this;
}

std::vector<PauliWithQbit> PauliTerm::paulis() const
{
    std::vector<PauliWithQbit> out;
    out.reserve(m_letters.size());
    for (const auto& [q, letter] : m_letters)
        out.emplace_back(letter, q);
    return out;
}

std::vector<size_t> PauliTerm::qubits_XYZ() const
{
    std::vector<size_t> out;
    out.reserve(m_letters.size());
    for (const auto& entry : m_letters)
        out.push_back(entry.first);
    return out;
}

std::vector<size_t> PauliTerm::qubits_I() const
{
    std::vector<size_t> out;
    auto it = m_letters.begin();
    // Merge walk over qubits 0..max and the sorted map; a qubit with no stored letter is an
    // identity, so X1 with max 2 gives {0, 2}.
    for (size_t q = 0; q <= m_max_qbit_idx; ++q) {
        if (it != m_letters.end() && it->first == q)
            ++it;
        else
            out.push_back(q);
    }
    return out;
}

std::pair<std::vector<size_t>, std::vector<size_t>> PauliTerm::qubits() const
{
    return {qubits_I(), qubits_XYZ()};
}

bool PauliTerm::is_equal_with(const PauliTerm& other) const
{
    // Each coefficient part must agree within 1e-4; letters are compared only through m_key.
    return std::abs(m_coef.real() - other.m_coef.real()) < 1e-4 && std::abs(m_coef.imag() - other.m_coef.imag()) < 1e-4 &&
           m_key.is_equal_with(other.m_key);
}

std::pair<std::string, std::complex<double>> PauliTerm::data_2tuple_complex_coeff() const
{
    std::string text;
    // Identities are left out, e.g. "X0 Z2"; an all-identity term gives empty text.
    for (const auto& [q, letter] : m_letters) {
        if (!text.empty())
            text += ' ';
        text += letter.to_string();
        text += std::to_string(q);
    }
    return {text, m_coef};
}

std::pair<std::string, double> PauliTerm::data_2tuple_float_coeff() const
{
    auto [text, coef] = data_2tuple_complex_coeff();
    return {text, coef.real()};
}

std::tuple<std::string, std::vector<size_t>, std::complex<double>> PauliTerm::data_3tuple_complex_coeff() const
{
    std::string letters;
    std::vector<size_t> qubits;
    qubits.reserve(m_letters.size());
    // Letters and qubits in matching order: X0 Z2 gives "XZ" and {0, 2}.
    for (const auto& [q, letter] : m_letters) {
        letters += letter.to_string();
        qubits.push_back(q);
    }
    return {letters, qubits, m_coef};
}

std::tuple<std::string, std::vector<size_t>, double> PauliTerm::data_3tuple_float_coeff() const
{
    auto [letters, qubits, coef] = data_3tuple_complex_coeff();
    return {letters, qubits, coef.real()};
}

std::string PauliTerm::coef_str(const std::string& prefix) const
{
    std::string out = prefix + format_double(m_coef.real());
    // A negative imaginary part brings its own sign: 1+0.5i prints "1 + 0.5j", 1-0.5i prints "1
    // -0.5j".
    if (m_coef.imag() >= 0)
        out += " +";
    out += ' ';
    out += format_double(m_coef.imag());
    out += 'j';
    return out;
}

std::string PauliTerm::paulis_str(const std::string& prefix, bool with_I, bool reverse) const
{
    std::string out = prefix;
    // With I, one letter per qubit and no indices ("XIZ"); without, only stored letters with index
    // and a trailing space ("X0 Z2 ").
    auto emit = [&](size_t q, const BasePauli* letter) {
        if (letter) {
            out += letter->to_string();
            if (!with_I) {
                out += std::to_string(q);
                out += ' ';
            }
        } else if (with_I) {
            out += 'I';
        }
    };
    if (!reverse) {
        auto it = m_letters.begin();
        for (size_t q = 0; q <= m_max_qbit_idx; ++q) {
            if (it != m_letters.end() && it->first == q)
                emit(q, &(it++)->second);
            else
                emit(q, nullptr);
        }
    } else {
        // Walks from max down to 0, so XIZ prints as ZIX.
        auto it = m_letters.rbegin();
        for (size_t i = 0; i <= m_max_qbit_idx; ++i) {
            const size_t q = m_max_qbit_idx - i;
            if (it != m_letters.rend() && it->first == q)
                emit(q, &(it++)->second);
            else
                emit(q, nullptr);
        }
    }
    return out;
}

std::string PauliTerm::to_string_with_I(bool reverse) const
{
    // The order tag records that reversed output puts the highest qubit first.
    return "coef = " + coef_str("") + ", " + "order = " + (reverse ? "AB_is_A1_B0" : "AB_is_A0_B1") + ", " +
           " paulis = " + paulis_str("", true, reverse) + "\n";
}

std::string PauliTerm::to_string_without_I(bool reverse) const
{
    return "coef = " + coef_str("") + ", " + " paulis = " + paulis_str("", false, reverse) + "\n";
}

} // namespace Korvex3::HamiltonianPauli
