#include "Hamiltonian/PauliOperator.h"

#include <stdexcept>
#include <unordered_set>

namespace Korvex3 {

using HamiltonianPauli::BasePauli;
using HamiltonianPauli::PauliTerm;

namespace {

inline bool is_zero(const std::complex<double>& c)
{
    return c.real() == 0.0 && c.imag() == 0.0;
}

} // namespace

size_t PauliOperator::take_id()
{
    if (!m_free_ids.empty()) {
        const size_t id = m_free_ids.back();
        m_free_ids.pop_back();
        return id;
    }
    return ++m_highest_id;
}

void PauliOperator::erase_term(std::map<size_t, PauliTerm>::iterator it)
{
    m_index.delete_hash_key_without_free_node(it->second.key());
    m_free_ids.push_back(it->first);
    m_terms.erase(it);
}

template <class MakeTerm>
void PauliOperator::push_back_words(const std::vector<uint64_t>& words, std::complex<double> coef, MakeTerm&& make)
{
    if (m_index.find_or_insert_without_data(words)) {
        auto it = m_terms.find(m_index.get_result());
        it->second.m_coef += coef;
        if (is_zero(it->second.m_coef)) {
            // Delete by the incoming words: the stored key has the same words.
            m_free_ids.push_back(it->first);
            m_terms.erase(it);
            m_index.delete_without_free_node(words);
        }
        return;
    }
    const size_t id = take_id();
    PauliTerm& stored = m_terms.emplace(id, make()).first->second;
    m_index.set_data(id);
    const size_t width = stored.get_max_qbit_idx();
    if (width > m_max_qbit_idx) {
        m_max_qbit_idx = width;
        for (auto& entry : m_terms)
            entry.second.set_max_qbit_idx(m_max_qbit_idx);
    } else if (width < m_max_qbit_idx) {
        stored.set_max_qbit_idx(m_max_qbit_idx);
    }
}

void PauliOperator::push_back(const PauliTerm& term)
{
    if (is_zero(term.coef()))
        return;
    push_back_words(term.key().words(), term.coef(), [&]() -> const PauliTerm& { return term; });
}

void PauliOperator::set_max_qbit_idx(size_t idx)
{
    if (!m_terms.empty() && idx < m_max_qbit_idx) {
        // The term's own check gives the message and leaves everything as it was.
        m_terms.begin()->second.set_max_qbit_idx(idx);
    }
    m_max_qbit_idx = idx;
    for (auto& entry : m_terms)
        entry.second.set_max_qbit_idx(idx);
}

std::vector<PauliTerm> PauliOperator::terms() const
{
    std::vector<PauliTerm> out;
    out.reserve(m_terms.size());
    for (const auto& entry : m_terms)
        out.push_back(entry.second);
    return out;
}

std::pair<std::vector<size_t>, std::vector<size_t>> PauliOperator::qubits() const
{
    std::unordered_set<size_t> used;
    for (const auto& entry : m_terms)
        for (const auto& letter : entry.second.factors())
            used.insert(letter.first);
    std::pair<std::vector<size_t>, std::vector<size_t>> out;
    for (size_t q = 0; q <= m_max_qbit_idx; ++q)
        (used.count(q) ? out.second : out.first).push_back(q);
    return out;
}

std::vector<std::pair<std::map<size_t, char>, std::complex<double>>> PauliOperator::korvex2_QHamiltonian() const
{
    std::vector<std::pair<std::map<size_t, char>, std::complex<double>>> out;
    out.reserve(m_terms.size());
    for (const auto& entry : m_terms) {
        const PauliTerm& term = entry.second;
        std::map<size_t, char> letters;
        auto it = term.factors().begin();
        for (size_t q = 0; q <= m_max_qbit_idx; ++q) {
            if (it != term.factors().end() && it->first == q)
                letters.emplace_hint(letters.end(), q, (it++)->second.to_string()[0]);
            else
                letters.emplace_hint(letters.end(), q, 'I');
        }
        out.emplace_back(std::move(letters), term.coef());
    }
    return out;
}

PauliOperator PauliOperator::operator+(const PauliTerm& term) const
{
    PauliOperator out(*this);
    out.push_back(term);
    return out;
}

PauliOperator& PauliOperator::update_by_add(const PauliTerm& term)
{
    push_back(term);
    return *this;
}

PauliOperator PauliOperator::operator-(const PauliTerm& term) const
{
    PauliOperator out(*this);
    out.update_by_sub(term);
    return out;
}

PauliOperator& PauliOperator::update_by_sub(const PauliTerm& term)
{
    push_back(term * std::complex<double>(-1.0, 0.0));
    return *this;
}

PauliOperator PauliOperator::operator+(const PauliOperator& other) const
{
    PauliOperator out(*this);
    out.update_by_add(other);
    return out;
}

PauliOperator& PauliOperator::update_by_add(const PauliOperator& other)
{
    if (&other == this) {
        const PauliOperator copy(other);
        return update_by_add(copy);
    }
    for (const auto& entry : other.m_terms)
        push_back(entry.second);
    return *this;
}

PauliOperator& PauliOperator::operator+=(const PauliOperator& other)
{
    return update_by_add(other);
}

PauliOperator PauliOperator::operator-(const PauliOperator& other) const
{
    PauliOperator out(*this);
    out.update_by_sub(other);
    return out;
}

PauliOperator& PauliOperator::update_by_sub(const PauliOperator& other)
{
    PauliOperator negated(other);
    negated.update_by_multiply({-1.0, 0.0});
    for (const auto& entry : negated.m_terms)
        push_back(entry.second);
    return *this;
}

PauliOperator& PauliOperator::operator-=(const PauliOperator& other)
{
    return update_by_sub(other);
}

PauliOperator PauliOperator::operator*(const PauliOperator& other) const
{
    PauliOperator result;
    if (m_terms.empty() || other.m_terms.empty())
        return result;

    // The product a·b pushes b's letters into a copy of a. Its key words and
    // coefficient are computed here with the same letter rule and the same
    // complex multiplications, so a term object is built only for products
    // that start a new term of the result.
    struct Right {
        const PauliTerm* term;
        std::vector<std::pair<size_t, int>> letters;
    };
    std::vector<Right> rights;
    rights.reserve(other.m_terms.size());
    for (const auto& entry : other.m_terms) {
        Right r{&entry.second, {}};
        r.letters.reserve(entry.second.factors().size());
        for (const auto& [q, letter] : entry.second.factors())
            r.letters.emplace_back(q, static_cast<int>(letter.type()));
        rights.push_back(std::move(r));
    }

    const std::complex<double> one(1.0, 0.0);
    std::vector<uint64_t> words;
    for (const auto& left_entry : m_terms) {
        const PauliTerm& a = left_entry.second;
        for (const Right& r : rights) {
            const PauliTerm& b = *r.term;
            std::complex<double> coef = b.coef() * a.coef();
            words = a.key().words();
            for (const auto& [q, letter] : r.letters) {
                const size_t w = q / 32;
                const unsigned s = 2 * static_cast<unsigned>(q % 32);
                if (w >= words.size())
                    words.resize(w + 1, 0);
                const int held = static_cast<int>((words[w] >> s) & 3);
                if (held != 0)
                    coef = BasePauli::m_mul_coef_result_table[held][letter] * coef;
                coef = one * coef;
                words[w] ^= static_cast<uint64_t>(letter) << s;
            }
            if (is_zero(coef))
                continue;
            result.push_back_words(words, coef, [&] { return a * b; });
        }
    }
    return result;
}

PauliOperator& PauliOperator::operator*=(const PauliOperator& other)
{
    PauliOperator product = *this * other;
    *this = product;
    return *this;
}

PauliOperator PauliOperator::operator*(const std::complex<double>& scalar) const
{
    PauliOperator out(*this);
    out.update_by_multiply(scalar);
    return out;
}

PauliOperator operator*(const std::complex<double>& scalar, const PauliOperator& op)
{
    return op * scalar;
}

PauliOperator& PauliOperator::update_by_multiply(const std::complex<double>& scalar)
{
    for (auto& entry : m_terms)
        entry.second.m_coef = scalar * entry.second.m_coef;
    for (auto it = m_terms.begin(); it != m_terms.end();) {
        auto next = std::next(it);
        if (is_zero(it->second.m_coef))
            erase_term(it);
        it = next;
    }
    return *this;
}

PauliOperator& PauliOperator::operator*=(std::complex<double> scalar)
{
    return update_by_multiply(scalar);
}

PauliOperator PauliOperator::operator/(const std::complex<double>& scalar) const
{
    PauliOperator out(*this);
    out.update_by_divide(scalar);
    return out;
}

PauliOperator& PauliOperator::update_by_divide(const std::complex<double>& scalar)
{
    if (is_zero(scalar))
        throw std::runtime_error(std::string("\nError: ") + "\t<Code Pos> : PauliOperator::update_by_divide\n" +
                                 "\t<Requirement>: Can't divide 0. The scalar must be no zero.\n" +
                                 "\t<Problem>:Here, The scalar equals 0.\n");
    return update_by_multiply(std::complex<double>(1.0, 0.0) / scalar);
}

PauliOperator PauliOperator::operator^(const PauliOperator& other) const
{
    PauliOperator result;
    for (const auto& left_entry : m_terms) {
        const PauliTerm& a = left_entry.second;
        for (const auto& right_entry : other.m_terms) {
            const PauliTerm& b = right_entry.second;
            PauliTerm t(a);
            t.m_coef = a.coef() * b.coef();
            const size_t m = t.get_max_qbit_idx();
            auto it = b.factors().begin();
            for (size_t q = 0; q <= b.get_max_qbit_idx(); ++q) {
                BasePauli letter;
                if (it != b.factors().end() && it->first == q)
                    letter = (it++)->second;
                t.push_back(m + 1 + q, letter, {1.0, 0.0});
            }
            result.push_back(t);
        }
    }
    return result;
}

PauliOperator& PauliOperator::operator^=(const PauliOperator& other)
{
    PauliOperator product = *this ^ other;
    *this = product;
    return *this;
}

PauliOperator PauliOperator::operator^(unsigned long n) const
{
    PauliOperator result(*this);
    for (unsigned long i = 1; i < n; ++i)
        result = result ^ *this;
    return result;
}

PauliOperator& PauliOperator::operator^=(unsigned long n)
{
    PauliOperator power = *this ^ n;
    *this = power;
    return *this;
}

PauliOperator& PauliOperator::operator+=(std::complex<double> scalar)
{
    PauliOperator shift(PauliTerm(std::string("I")));
    shift.update_by_multiply(scalar);
    for (const auto& entry : shift.m_terms)
        push_back(entry.second);
    return *this;
}

PauliOperator PauliOperator::operator+(std::complex<double> scalar) const
{
    PauliOperator out(*this);
    out += scalar;
    return out;
}

PauliOperator& PauliOperator::operator-=(std::complex<double> scalar)
{
    return *this += std::complex<double>(0.0 - scalar.real(), 0.0 - scalar.imag());
}

PauliOperator PauliOperator::operator-(std::complex<double> scalar) const
{
    PauliOperator out(*this);
    out -= scalar;
    return out;
}

PauliOperator PauliOperator::operator-() const
{
    return *this * std::complex<double>(-1.0, 0.0);
}

bool PauliOperator::is_equal_with(const PauliOperator& other) const
{
    if (m_max_qbit_idx != other.m_max_qbit_idx || m_terms.size() != other.m_terms.size())
        return false;
    for (const auto& entry : other.m_terms) {
        const PauliTerm& b = entry.second;
        if (!m_index.find(b.key()))
            return false;
        const PauliTerm& a = m_terms.at(m_index.get_result());
        if (!(std::abs(a.coef().real() - b.coef().real()) < 1e-4) ||
            !(std::abs(a.coef().imag() - b.coef().imag()) < 1e-4))
            return false;
        if (!a.key().is_equal_with(b.key()))
            return false;
    }
    return true;
}

} // namespace Korvex3
