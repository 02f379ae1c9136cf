// Ways into and out of PauliOperator: constructors from texts, labels,
// tuples, maps and matrices; the printed and data forms; the dictionary text.

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/CPUQVM/TeamSize.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Hamiltonian/MatrixToPauli.h"
#include "Hamiltonian/PauliOperator.h"
#include "Hamiltonian/PauliStringSums.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace Korvex3 {

using HamiltonianPauli::BasePauli;
using HamiltonianPauli::PauliTerm;

namespace {

// The terms of an operator built from a caller's texts, tallied as they are
// pushed: a short text can ask for far more than it holds (a letter takes a
// node of 64 bytes, a qubit index of six digits a key of 3126 words), so the
// term that would pass memory is refused before it is stored. Twice the figure
// is judged at once, so the checks come seldom while everything fits: under an
// address-space limit every check reads the mapped size, and checking each
// term made building 10^5 terms two to four times slower (bench_PauliOperatorBench).
class TextTerms {
public:
    TextTerms(const char* function, PauliOperator& op) : m_function(function), m_op(op) {}

    // Refuses, before a term is built, the held terms and one more of at most
    // `letters` letters and `key_words` key words.
    void require_room(size_t letters, size_t key_words)
    {
        const size_t terms = m_op.term_map().size() + 1;
        const size_t words = m_words + key_words;
        const size_t key_words_per_term = (words + terms - 1) / terms;
        const size_t ids = 2 * m_freed; // the slot and the free id of each freed id
        const unsigned __int128 bytes = HamiltonianPauli::pauli_terms_bytes(
            terms, m_letters + letters, HamiltonianPauli::PauliTermsHeld::InOperator, ids, key_words_per_term);
        if (bytes <= m_judged)
            return;
        if (fits_in_memory(2 * bytes)) {
            m_judged = 2 * bytes;
            return;
        }
        HamiltonianPauli::require_pauli_terms_memory(m_function, terms, m_letters + letters,
                                                     HamiltonianPauli::PauliTermsHeld::InOperator, ids,
                                                     key_words_per_term);
        m_judged = bytes;
    }

    void push(const PauliTerm& term)
    {
        require_room(term.factors().size(), term.key().word_count());
        push_judged(term);
    }

    // Pushes a term whose letters and key words `require_room` already judged
    // (or bounded from above).
    void push_judged(const PauliTerm& term)
    {
        const size_t before = m_op.term_map().size();
        m_op.push_back(term);
        const size_t after = m_op.term_map().size();
        // A removed term had the pushed term's key, so its letters and words.
        const size_t letters = term.factors().size();
        const size_t words = term.key().word_count();
        if (after > before) {
            m_letters += letters;
            m_words += words;
            m_freed -= m_freed > 0;
        } else if (after < before) {
            m_letters -= letters;
            m_words -= words;
            ++m_freed;
        }
    }

private:
    const char* m_function;
    PauliOperator& m_op;
    size_t m_letters = 0;
    size_t m_words = 0;
    size_t m_freed = 0;
    unsigned __int128 m_judged = 0; // bytes known to fit
};

} // namespace

PauliOperator::PauliOperator(const std::string& text)
{
    push_back(PauliTerm(text));
}

PauliOperator::PauliOperator(const std::unordered_map<std::string, std::complex<double>>& map)
{
    TextTerms held("PauliOperator::PauliOperator", *this);
    for (const auto& [label, coef] : map)
        held.push(PauliTerm(label, coef));
}

PauliOperator::PauliOperator(const std::vector<std::string>& labels, const std::vector<std::complex<double>>& coefs)
{
    TextTerms held("PauliOperator::PauliOperator", *this);
    for (size_t i = 0; i < labels.size(); ++i)
        held.push(PauliTerm(labels[i], i < coefs.size() ? coefs[i] : std::complex<double>(0.0, 0.0)));
}

PauliOperator::PauliOperator(const std::vector<std::string>& labels, const std::vector<std::complex<double>>& coefs,
                             bool reverse)
{
    const size_t count = std::min(labels.size(), coefs.size());
    TextTerms held("PauliOperator::PauliOperator", *this);
    for (size_t i = 0; i < count; ++i) {
        std::string label = labels[i];
        if (reverse)
            std::reverse(label.begin(), label.end());
        // One letter per qubit: the width follows the label's length, unbounded,
        // so the term is judged before it is built, by its letters and a bound
        // of its key words from above.
        held.require_room(static_cast<size_t>(std::count_if(label.begin(), label.end(),
                                                            [](char c) { return c == 'X' || c == 'Y' || c == 'Z'; })),
                          label.size() / 32 + 1);
        PauliTerm term(coefs[i]);
        for (size_t j = 0; j < label.size(); ++j)
            if (const auto letter = PauliTerm::letter_of(label[j]))
                term.put(j, BasePauli(*letter), {1.0, 0.0});
        held.push_judged(term);
    }
}

PauliOperator::PauliOperator(const std::vector<Tuple3Complex>& tuples)
{
    TextTerms held("PauliOperator::PauliOperator", *this);
    for (const auto& [letters, qubits, coef] : tuples) {
        PauliTerm term(coef);
        for (size_t k = 0; k < letters.size(); ++k) {
            const size_t qbit = checked_at(qubits, k);
            if (const auto letter = PauliTerm::letter_of(letters[k])) {
                HamiltonianPauli::check_qbit_idx("PauliOperator::PauliOperator", qbit);
                term.put(qbit, BasePauli(*letter), {1.0, 0.0});
            }
        }
        held.push(term);
    }
}

PauliOperator::PauliOperator(const PauliTerm& term)
{
    push_back(term);
}

PauliOperator::PauliOperator(const Eigen::MatrixXd& matrix)
{
    static constexpr const char* kFunction = "PauliOperator::PauliOperator";
    HamiltonianPauli::check_pauli_matrix_shape(matrix.rows(), matrix.cols());
    // The operator that pushing the decomposition's lists term by term builds,
    // from sums kept per string: the lists would hold about 8^n strings.
    using Term = HamiltonianPauli::PauliStringSums::Term;
    // The terms are built in chunks of consecutive ids, one per thread at a
    // time and one more for the index, beside the table of the sums.
    constexpr size_t kChunk = 4096;
    const auto side = static_cast<size_t>(matrix.rows());
    const int team = side * side > kChunk ? kernels::team_size().size() : 1;
    const auto beside_table = [&](unsigned __int128 table_bytes) {
        HamiltonianPauli::PauliTermsBeside beside;
        beside.bytes = table_bytes + static_cast<unsigned __int128>(team + 1) * kChunk * sizeof(Term);
        beside.what = "the string sums and the chunks read out of them";
        return beside;
    };
    const auto require_terms = [&](size_t terms, size_t letters, size_t ids, unsigned __int128 table_bytes) {
        HamiltonianPauli::require_pauli_terms_memory(
            kFunction, terms, letters, HamiltonianPauli::PauliTermsHeld::InOperator, ids, 1, beside_table(table_bytes));
    };
    // The operator the lists build holds every string stored at any moment:
    // strings that cannot fit then are refused then, long before the sums end.
    // They are judged by a bound of their letters; a refusal tells all of them.
    const HamiltonianPauli::PauliStringTable sums(
        matrix.data(), side, kFunction,
        [&](size_t strings, const HamiltonianPauli::StoredPauliLetters& letters, unsigned __int128 table_bytes) {
            if (!HamiltonianPauli::pauli_terms_fit(strings, letters.at_least,
                                                   HamiltonianPauli::PauliTermsHeld::InOperator, 0, 1,
                                                   beside_table(table_bytes)))
                require_terms(strings, letters.count(), 0, table_bytes);
        });
    const size_t count = sums.term_count();
    // The terms, and the slots of the ids freed and not taken again beside the free ids.
    const size_t highest = sums.highest_id();
    require_terms(count, sums.letter_count(), highest - count + sums.free_ids().size(), sums.bytes());
    // Every string covers qubits 0..n − 1 (the 1 × 1 matrix: the identity's one zero word).
    const size_t top = sums.qubits() == 0 ? 0 : sums.qubits() - 1;
    // The letter of string s on qubit q, from its X and Z bits.
    const auto letter_at = [](const Term& s, size_t q) {
        static constexpr int32_t letters[4] = {BasePauli::I, BasePauli::Z, BasePauli::X, BasePauli::Y};
        return letters[((s.x >> q) & 1) << 1 | ((s.z >> q) & 1)];
    };
    const auto key_words = [&](const Term& s) {
        std::vector<uint64_t> words(top / 32 + 1);
        for (size_t q = 0; q < sums.qubits(); ++q)
            words[q / 32] |= static_cast<uint64_t>(letter_at(s, q)) << (2 * (q % 32));
        return words;
    };

    // The terms are independent of each other: they are built in parallel,
    // in maps of consecutive ids whose nodes are then moved into the id map
    // in order, while one thread fills the index. Each chunk reads its own
    // terms out of the sums, so no list of all of them is ever held.
    const auto chunk_terms = [&](size_t c) {
        return sums.terms(1 + c * kChunk, 1 + std::min(highest, (c + 1) * kChunk));
    };
    std::vector<std::map<size_t, PauliTerm>> chunks((highest + kChunk - 1) / kChunk);
    kernels::TeamFailure failure;
    m_index.reserve(count);
    // Sized again here: the team counted above may not have started yet, and its
    // threads are confirmed just before the region that starts them.
    kernels::run_team(chunks.size() > 1 ? kernels::team_size(team) : kernels::TeamGrant(1), [&] {
#pragma omp single nowait
        {
            try {
                for (size_t c = 0; c < chunks.size(); ++c)
                    for (const Term& s : chunk_terms(c))
                        m_index.insert(key_words(s), s.id);
            } catch (...) {
                failure.keep();
            }
        }
#pragma omp for schedule(dynamic, 1)
        for (size_t c = 0; c < chunks.size(); ++c) {
            try {
                for (const Term& s : chunk_terms(c)) {
                    PauliTerm::Letters letters;
                    for (size_t q = 0; q < sums.qubits(); ++q)
                        if (const int32_t letter = letter_at(s, q); letter != BasePauli::I)
                            letters.emplace_hint(letters.end(), q, BasePauli(letter));
                    PauliTerm term(std::move(letters), HamiltonianPauli::KeyType(key_words(s), top), s.coef, top);
                    chunks[c].emplace_hint(chunks[c].end(), s.id, std::move(term));
                }
            } catch (...) {
                failure.keep();
            }
        }
    });
    failure.rethrow();

    m_slots.assign(highest + 1, nullptr);
    for (auto& chunk : chunks) {
        while (!chunk.empty()) {
            const auto it = m_terms.insert(m_terms.end(), chunk.extract(chunk.begin()));
            m_slots[it->first] = &it->second;
        }
    }
    m_highest_id = highest;
    m_free_ids.assign(sums.free_ids().begin(), sums.free_ids().end());
    // The first stored string widened the operator, even if it cancelled later.
    if (highest > 0)
        m_max_qbit_idx = top;
}

std::string PauliOperator::to_string_with_I(bool reverse) const
{
    std::string out = "{ qubit_total = " + std::to_string(m_max_qbit_idx + 1) + ", paulis = [ ";
    for (const auto& entry : m_terms)
    {
        out += '\'';
        out += entry.second.paulis_str("", true, reverse);
        out += "', ";
    }
    out += "], coefs = [ ";
    for (const auto& entry : m_terms)
        out += entry.second.coef_str("") + ", ";
    out += "] }";
    return out;
}

std::string PauliOperator::to_string_without_I(bool reverse) const
{
    std::string out = "{ qubit_total = " + std::to_string(m_max_qbit_idx + 1) + ", pauli_with_coef_s = { ";
    for (const auto& entry : m_terms)
    {
        out += '\'';
        out += entry.second.paulis_str("", false, reverse);
        out += "':";
        out += entry.second.coef_str("");
        out += ", ";
    }
    out += "} }";
    return out;
}

std::vector<PauliOperator::Tuple3Complex> PauliOperator::data_3tuple_list_complex_coeff() const
{
    std::vector<Tuple3Complex> out;
    out.reserve(m_terms.size());
    for (const auto& entry : m_terms)
        out.push_back(entry.second.data_3tuple_complex_coeff());
    return out;
}

std::vector<PauliOperator::Tuple3Float> PauliOperator::data_3tuple_list_float_coeff() const
{
    std::vector<Tuple3Float> out;
    out.reserve(m_terms.size());
    for (const auto& entry : m_terms)
        out.push_back(entry.second.data_3tuple_float_coeff());
    return out;
}

std::unordered_map<std::string, std::complex<double>> PauliOperator::data_dict_complex_coeff() const
{
    // Terms that share a key text (the identity of a product, say) are one entry: their sum.
    std::unordered_map<std::string, std::complex<double>> out;
    for (const auto& entry : m_terms) {
        auto [key, coef] = entry.second.data_2tuple_complex_coeff();
        out[std::move(key)] += coef;
    }
    return out;
}

std::unordered_map<std::string, double> PauliOperator::data_dict_float_coeff() const
{
    std::unordered_map<std::string, double> out;
    for (const auto& entry : m_terms) {
        auto [key, coef] = entry.second.data_2tuple_float_coeff();
        out[std::move(key)] += coef;
    }
    return out;
}

std::string PauliOperator::data_dict_str(bool with_imag, bool double_quotes) const
{
    const char quote = double_quotes ? '"' : '\'';
    std::ostringstream os;
    os << std::fixed << std::setprecision(18);
    bool first = true;
    for (const auto& entry : m_terms) {
        if (!first)
            os << ',';
        first = false;
        const auto [key, coef] = entry.second.data_2tuple_complex_coeff();
        os << quote << key << quote << ':' << coef.real();
        if (with_imag) {
            if (coef.imag() >= 0)
                os << '+';
            os << coef.imag() << 'j';
        }
    }
    return os.str();
}

namespace {

// Strict reader of the dictionary text: entries 'key':re or 'key':re+imj
// (either quote), separated by a comma or by white space, white space allowed
// around the tokens. Anything else is refused rather than silently dropping
// the rest of the text.
class DictTextReader {
public:
    explicit DictTextReader(const std::string& text) : m_text(text) {}

    PauliOperator read()
    {
        PauliOperator op;
        TextTerms held("PauliOperator::from_dict_str", op);
        skip_ws();
        if (at_end())
            return op;
        for (;;) {
            read_entry(held);
            const size_t before = m_pos;
            skip_ws();
            if (at_end())
                return op;
            if (peek() == ',') {
                ++m_pos;
                skip_ws();
                if (at_end())
                    fail("the text ends after a ','");
            } else if (m_pos == before) {
                fail(std::string("unexpected char '") + peek() + "' after a value");
            }
        }
    }

private:
    static bool is_ws(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    bool at_end() const { return m_pos >= m_text.size(); }
    char peek() const { return m_text[m_pos]; }
    void skip_ws()
    {
        while (!at_end() && is_ws(peek()))
            ++m_pos;
    }

    [[noreturn]] void fail(const std::string& problem) const
    {
        throw std::invalid_argument(std::string("\nError:\n") + "\t<Code Pos>PauliOperator::from_dict_str\n" +
                                    "\t<Requirement>entries must read 'key':real or 'key':real+imagj, separated by ','\n" +
                                    "\t<Problem>Here," + problem + " at position " + std::to_string(m_pos) + ".\n");
    }

    double read_number()
    {
        if (at_end() || is_ws(peek()))
            fail("a value holds no number");
        const char* start = m_text.c_str() + m_pos;
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(start, &end);
        if (end == start)
            fail("a value holds no number");
        if (errno == ERANGE)
            throw std::out_of_range("stod");
        m_pos += static_cast<size_t>(end - start);
        return value;
    }

    void read_entry(TextTerms& held)
    {
        const char quote = peek();
        if (quote != '\'' && quote != '"')
            fail(std::string("unexpected char '") + quote + "' where a quoted key should start");
        const size_t close = m_text.find(quote, m_pos + 1);
        if (close == std::string::npos)
            fail("a key is not closed");
        const std::string key = m_text.substr(m_pos + 1, close - m_pos - 1);
        m_pos = close + 1;
        skip_ws();
        if (at_end() || peek() != ':')
            fail("a key is not followed by ':'");
        ++m_pos;
        skip_ws();
        const double real = read_number();
        double imag = 0.0;
        if (!at_end() && (peek() == '+' || peek() == '-')) {
            if (peek() == '+') {
                ++m_pos;
                if (!at_end() && peek() == '+')
                    fail("an imaginary part has two signs");
            }
            imag = read_number();
            if (at_end() || peek() != 'j')
                fail("an imaginary part does not end with 'j'");
            ++m_pos;
        }
        held.push(PauliTerm(key, {real, imag}));
    }

    const std::string& m_text;
    size_t m_pos = 0;
};

} // namespace

PauliOperator PauliOperator::from_dict_str(const std::string& text)
{
    return DictTextReader(text).read();
}

} // namespace Korvex3
