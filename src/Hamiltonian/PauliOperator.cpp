#include "Hamiltonian/PauliOperator.h"

#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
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

// Refuses `added` terms more for an operator (each with an id slot; `ids`
// further ids) that cannot fit: the key words spread evenly, rounded up.
void require_added_terms(const char* function, const HamiltonianPauli::PauliTermsTally& added, size_t ids = 0)
{
    const size_t key_words = added.terms == 0 ? 1 : (added.key_words + added.terms - 1) / added.terms;
    HamiltonianPauli::require_pauli_terms_memory(function, added.terms, added.letters,
                                                 HamiltonianPauli::PauliTermsHeld::InOperator, ids, key_words);
}

} // namespace

void PauliOperator::require_copy_memory(const PauliOperator& other)
{
    // The copy's terms, and the slots of freed ids and the free ids it keeps.
    require_added_terms("PauliOperator::PauliOperator", HamiltonianPauli::tally_terms(other),
                        other.m_slots.size() - other.m_terms.size() + other.m_free_ids.size());
}

PauliOperator::PauliOperator(const PauliOperator& other)
    : m_index((require_copy_memory(other), other.m_index)),
      m_max_qbit_idx(other.m_max_qbit_idx),
      m_highest_id(other.m_highest_id),
      m_free_ids(other.m_free_ids),
      m_terms(other.m_terms),
      m_slots(other.m_slots.size(), nullptr)
{
    for (auto& entry : m_terms)
        m_slots[entry.first] = &entry.second;
}

PauliOperator& PauliOperator::operator=(const PauliOperator& other)
{
    if (this != &other) {
        PauliOperator copy(other);
        *this = std::move(copy);
    }
    return *this;
}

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
    m_slots[it->first] = nullptr;
    m_terms.erase(it);
}

template <class MakeTerm>
void PauliOperator::push_back_words(const std::vector<uint64_t>& words, std::complex<double> coef, MakeTerm&& make)
{
    if (m_index.find_or_insert_without_data(words)) {
        const size_t id = m_index.get_result();
        PauliTerm& like = *m_slots[id];
        like.m_coef += coef;
        if (is_zero(like.m_coef)) {
            // Delete by the incoming words: the stored key has the same words.
            m_free_ids.push_back(id);
            m_slots[id] = nullptr;
            m_terms.erase(id);
            m_index.delete_without_free_node(words);
        }
        return;
    }
    const size_t id = take_id();
    // Fresh ids are the largest: append without a search.
    const auto hint = (m_terms.empty() || id > m_terms.rbegin()->first) ? m_terms.end() : m_terms.lower_bound(id);
    if (m_slots.size() <= id)
        m_slots.resize(id + 1, nullptr);
    PauliTerm& stored = m_terms.emplace_hint(hint, id, make())->second;
    m_slots[id] = &stored;
    m_index.set_data(id);
    const size_t width = stored.get_max_qbit_idx();
    if (width > m_max_qbit_idx) {
        m_max_qbit_idx = width;
        for (auto& entry : m_terms)
            entry.second.widen(m_max_qbit_idx);
    } else if (width < m_max_qbit_idx) {
        stored.widen(m_max_qbit_idx);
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
    if (idx > m_max_qbit_idx)
        HamiltonianPauli::check_qbit_idx("PauliOperator::set_max_qbit_idx", idx);
    if (!m_terms.empty() && idx < m_max_qbit_idx) {
        // The term's own check gives the message and leaves everything as it was.
        m_terms.begin()->second.set_max_qbit_idx(idx);
    }
    m_max_qbit_idx = idx;
    for (auto& entry : m_terms)
        entry.second.widen(idx);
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
    // Every term of the addend may be new.
    require_added_terms("PauliOperator::update_by_add", HamiltonianPauli::tally_terms(other));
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
    // Every term of the negated copy may be new, beside the copy.
    HamiltonianPauli::PauliTermsTally added = HamiltonianPauli::tally_terms(other);
    added.terms *= 2;
    added.letters *= 2;
    added.key_words *= 2;
    require_added_terms("PauliOperator::update_by_sub", added);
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

namespace {

// Open-addressing table of the distinct key word lists met by a product, with
// each one's running coefficient and the term id it holds while stored. A
// product of |A|·|B| pairs then costs one probe per pair; term objects and the
// term index are built once per stored term at the end.
class ProductTable {
public:
    struct Entry {
        size_t offset;
        size_t length;
        uint64_t hash;
        size_t id;
        std::complex<double> coef;
        bool alive;
        const PauliTerm* left;  // the pair whose product is stored
        size_t right;
    };

    explicit ProductTable(size_t expected)
    {
        size_t cap = 16;
        while (cap < 2 * expected && cap < (size_t(1) << 22))
            cap <<= 1;
        m_slots.assign(cap, k_empty);
    }

    static uint64_t hash_of(const std::vector<uint64_t>& words)
    {
        uint64_t h = 0x243F6A8885A308D3ull ^ words.size();
        for (uint64_t w : words) {
            h = (h ^ w) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        }
        return h;
    }

    // The entry of these words, created (not alive) when missing.
    Entry& find_or_add(const std::vector<uint64_t>& words, uint64_t hash)
    {
        size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const size_t e = m_slots[i];
            if (e == k_empty) {
                if (2 * (m_entries.size() + 1) > m_slots.size()) {
                    grow();
                    return find_or_add(words, hash);
                }
                m_slots[i] = m_entries.size();
                m_entries.push_back({m_arena.size(), words.size(), hash, 0, {0.0, 0.0}, false, nullptr, 0});
                m_arena.insert(m_arena.end(), words.begin(), words.end());
                return m_entries.back();
            }
            Entry& entry = m_entries[e];
            if (entry.hash == hash && entry.length == words.size() &&
                std::equal(words.begin(), words.end(), m_arena.begin() + static_cast<std::ptrdiff_t>(entry.offset)))
                return entry;
        }
    }

    std::vector<Entry>& entries() { return m_entries; }
    /// Bytes held: slots, entries and their words, with the room the vectors keep.
    WideCount bytes() const
    {
        return WideCount(m_slots.capacity()) * sizeof(size_t) + WideCount(m_entries.capacity()) * sizeof(Entry) +
               WideCount(m_arena.capacity()) * sizeof(uint64_t);
    }
    const uint64_t* words_at(const Entry& e) const { return m_arena.data() + e.offset; }
    std::vector<uint64_t> words_of(const Entry& e) const
    {
        const auto begin = m_arena.begin() + static_cast<std::ptrdiff_t>(e.offset);
        return std::vector<uint64_t>(begin, begin + static_cast<std::ptrdiff_t>(e.length));
    }

private:
    static constexpr size_t k_empty = ~size_t(0);

    void grow()
    {
        // Before the slots double: the old and the new slots, and the entries
        // (with their words) that fill them to their next growth, in both the
        // old and the new room of their vectors as those double.
        const size_t slots_after = m_slots.size() * 2;
        const size_t words_per_entry = m_entries.empty() ? 1 : m_arena.size() / m_entries.size() + 1;
        const size_t entries_after = slots_after / 2;
        const size_t entry_bytes = sizeof(Entry) + words_per_entry * sizeof(uint64_t);
        const WideCount needed = WideCount(m_slots.size() + slots_after) * sizeof(size_t) +
                                 WideCount(entries_after) * entry_bytes * 3 / 2;
        if (!fits_in_memory(needed))
            require_tables_memory("PauliOperator::operator*", fmt::format("a table of {} products", entries_after),
                                  {{m_slots.size() + slots_after, 1, sizeof(size_t)},
                                   {entries_after + entries_after / 2, 1, entry_bytes}},
                                  fmt::format("{} slots of {} bytes and {} entries of {} bytes",
                                              m_slots.size() + slots_after, sizeof(size_t),
                                              entries_after + entries_after / 2, entry_bytes));
        std::vector<size_t> slots(slots_after, k_empty);
        const size_t mask = slots.size() - 1;
        for (size_t e = 0; e < m_entries.size(); ++e) {
            size_t i = m_entries[e].hash & mask;
            while (slots[i] != k_empty)
                i = (i + 1) & mask;
            slots[i] = e;
        }
        m_slots.swap(slots);
    }

    std::vector<size_t> m_slots;
    std::vector<Entry> m_entries;
    std::vector<uint64_t> m_arena;
};

} // namespace

PauliOperator PauliOperator::operator*(const PauliOperator& other) const
{
    PauliOperator result;
    if (m_terms.empty() || other.m_terms.empty())
        return result;

    // The result is what pushing every a·b (a's letters on the left) in
    // order gives. Each pair's key words and coefficient come from the packed
    // letters with the same complex multiplications as the term product;
    // merging, cancellation and id hand-out are replayed in the table.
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

    ProductTable table(std::max(m_terms.size(), other.m_terms.size()));
    size_t highest_id = 0;
    std::vector<size_t> free_ids;
    bool stored_any = false;
    const std::complex<double> one(1.0, 0.0);
    std::vector<uint64_t> words;
    for (const auto& left_entry : m_terms) {
        const PauliTerm& a = left_entry.second;
        for (size_t ri = 0; ri < rights.size(); ++ri) {
            const Right& r = rights[ri];
            std::complex<double> coef = r.term->coef() * a.coef();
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
            auto& entry = table.find_or_add(words, ProductTable::hash_of(words));
            if (entry.alive) {
                entry.coef += coef;
                if (is_zero(entry.coef)) {
                    entry.alive = false;
                    free_ids.push_back(entry.id);
                }
                continue;
            }
            if (!free_ids.empty()) {
                entry.id = free_ids.back();
                free_ids.pop_back();
            } else {
                entry.id = ++highest_id;
            }
            entry.alive = true;
            entry.coef = coef;
            entry.left = &a;
            entry.right = ri;
            stored_any = true;
        }
    }

    // The terms built beside the table, the right factors' letters and the list of the stored products.
    size_t alive_count = 0;
    size_t letters = 0;
    size_t key_words = 1;
    WideCount rights_bytes = WideCount(rights.capacity()) * sizeof(Right);
    for (const Right& r : rights)
        rights_bytes += WideCount(r.letters.capacity()) * sizeof(r.letters[0]);
    for (const auto& entry : table.entries()) {
        if (!entry.alive)
            continue;
        ++alive_count;
        key_words = std::max(key_words, entry.length);
        // A letter other than I is a non-zero pair of bits.
        const uint64_t* words = table.words_at(entry);
        for (size_t i = 0; i < entry.length; ++i)
            letters += static_cast<size_t>(std::popcount((words[i] | (words[i] >> 1)) & 0x5555555555555555ull));
    }
    HamiltonianPauli::PauliTermsBeside beside;
    beside.bytes = table.bytes() + rights_bytes + WideCount(alive_count) * sizeof(void*);
    beside.what = "the product table";
    HamiltonianPauli::require_pauli_terms_memory("PauliOperator::operator*", alive_count, letters,
                                                 HamiltonianPauli::PauliTermsHeld::InOperator,
                                                 highest_id + 1 - alive_count + free_ids.size(), key_words, beside);

    std::vector<const ProductTable::Entry*> alive;
    alive.reserve(alive_count);
    for (const auto& entry : table.entries())
        if (entry.alive)
            alive.push_back(&entry);
    std::sort(alive.begin(), alive.end(), [](const auto* x, const auto* y) { return x->id < y->id; });

    result.m_slots.assign(highest_id + 1, nullptr);
    result.m_index.reserve(alive.size());
    for (const ProductTable::Entry* entry : alive) {
        const Right& r = rights[entry->right];
        std::vector<uint64_t> key = table.words_of(*entry);
        PauliTerm& stored =
            result.m_terms
                .emplace_hint(result.m_terms.end(), entry->id,
                              product_term(*entry->left, r.letters, *r.term, key, entry->coef))
                ->second;
        result.m_slots[entry->id] = &stored;
        result.m_index.insert(key, entry->id);
    }
    result.m_highest_id = highest_id;
    result.m_free_ids = std::move(free_ids);
    // Every product has the width of the wider factor operator; a stored term
    // raises the maximum even when it cancels later.
    if (stored_any)
        result.m_max_qbit_idx = std::max(m_max_qbit_idx, other.m_max_qbit_idx);
    return result;
}

PauliTerm PauliOperator::product_term(const PauliTerm& a, const std::vector<std::pair<size_t, int>>& b_letters,
                                      const PauliTerm& b, const std::vector<uint64_t>& words, std::complex<double> coef)
{
    // The letters of a·b: a's letters multiplied by b's (XOR of the letter
    // codes), identities dropped, merged in ascending qubit order.
    PauliTerm t(coef);
    auto& letters = t.m_letters;
    auto ia = a.m_letters.begin();
    auto ib = b_letters.begin();
    size_t top = a.m_key.max_pos();
    while (ia != a.m_letters.end() || ib != b_letters.end()) {
        if (ib == b_letters.end() || (ia != a.m_letters.end() && ia->first < ib->first)) {
            letters.emplace_hint(letters.end(), ia->first, ia->second);
            ++ia;
        } else if (ia == a.m_letters.end() || ib->first < ia->first) {
            letters.emplace_hint(letters.end(), ib->first, BasePauli(ib->second));
            top = std::max(top, ib->first);
            ++ib;
        } else {
            const int product = BasePauli::m_mul_type_result_table[ia->second.type()][ib->second];
            if (product != BasePauli::I)
                letters.emplace_hint(letters.end(), ia->first, BasePauli(product));
            top = std::max(top, ib->first);
            ++ia;
            ++ib;
        }
    }
    t.m_key = HamiltonianPauli::KeyType(words, top);
    t.m_max_qbit_idx = std::max({a.m_max_qbit_idx, b.m_max_qbit_idx, top});
    return t;
}

PauliOperator& PauliOperator::operator*=(const PauliOperator& other)
{
    *this = *this * other;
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

namespace {

/// Refuses the n-th tensor power (n ≥ 2) of `terms` terms whose highest qubit is
/// `highest` when its highest qubit, n · (highest + 1) − 1, would pass the qubit bound
/// of the terms (naming the highest qubit of the first factor past it), or when its
/// terms^n terms, each with at least n times the `fewest_letters` of a term here,
/// cannot fit in memory beside the (n − 1)-th power, which the last product holds.
void check_tensor_power(const char* operation, size_t terms, size_t fewest_letters, size_t highest, unsigned long n)
{
    const size_t width = saturating_sum(highest, 1);
    // The k-th factor ends on qubit k · width − 1; the operand itself is the first.
    const size_t first_past = std::max<size_t>(2, (HamiltonianPauli::max_text_qbit_idx + 1) / width + 1);
    if (first_past <= n)
        HamiltonianPauli::check_qbit_idx(operation, saturating_product(first_past, width) - 1);
    if (terms < 2)
        return;
    // SIZE_MAX stands for any count a size_t cannot hold.
    size_t previous = 1;
    for (unsigned long k = 0; k + 1 < n && previous != SIZE_MAX; ++k)
        previous = saturating_product(previous, terms);
    const size_t count = saturating_product(previous, terms);
    const auto letters = [&](size_t power_terms, unsigned long factors) {
        return saturating_product(power_terms, saturating_product(factors, fewest_letters));
    };
    const auto key_words = [&](unsigned long factors) { return (saturating_product(factors, width) - 1) / 32 + 1; };
    HamiltonianPauli::PauliTermsBeside beside;
    beside.terms = previous;
    beside.letters = letters(previous, n - 1);
    beside.key_words = key_words(n - 1);
    HamiltonianPauli::require_pauli_terms_memory(operation, count, letters(count, n),
                                                 HamiltonianPauli::PauliTermsHeld::InOperator, 0, key_words(n), beside);
}

} // namespace

namespace HamiltonianPauli {

namespace {

// Heap bytes of Pauli terms, measured (allocator chunks included) by building
// lists and operators of random strings on 2 to 11 qubits: a term in a list
// (the term and its key word) with its coefficient; a term in an operator with
// its map node, key word, id slot and key index entry; each letter other than
// I, a node of the term's map; and an id slot or free id of an operator. A key
// word past the first is held in the term's key (with room to grow), and in an
// operator as a node of the index too, with its entry and buckets in the map of
// the node before: measured on keys of 2 to 100 words that share no words.
constexpr size_t kListTermBytes = 144;
constexpr size_t kOperatorTermBytes = 320;
constexpr size_t kLetterBytes = 64;
constexpr size_t kListKeyWordBytes = 16;
constexpr size_t kOperatorKeyWordBytes = 232;
constexpr size_t kIdBytes = 8;

using Wide = unsigned __int128;

// Bytes of each of `terms` terms held so, the letters spread evenly and rounded
// up; a term past any memory counts as SIZE_MAX bytes.
size_t term_bytes_of(size_t terms, size_t letters, PauliTermsHeld held, size_t key_words)
{
    const bool list = held == PauliTermsHeld::InList;
    const Wide letters_per_term = terms == 0 ? 0 : letters / terms + (letters % terms != 0);
    const Wide bytes = Wide(list ? kListTermBytes : kOperatorTermBytes) + letters_per_term * kLetterBytes +
                       Wide(key_words == 0 ? 0 : key_words - 1) * (list ? kListKeyWordBytes : kOperatorKeyWordBytes);
    return bytes > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(bytes);
}

// a + b · c, or the largest Wide when it does not fit.
Wide add_product(Wide a, Wide b, Wide c)
{
    Wide product = 0;
    Wide sum = 0;
    if (__builtin_mul_overflow(b, c, &product) || __builtin_add_overflow(a, product, &sum))
        return ~Wide(0);
    return sum;
}

} // namespace

unsigned __int128 pauli_terms_bytes(size_t terms, size_t letters, PauliTermsHeld held, size_t ids, size_t key_words)
{
    return add_product(add_product(0, terms, term_bytes_of(terms, letters, held, key_words)), ids, kIdBytes);
}

PauliTermsTally tally_terms(const PauliOperator& op)
{
    PauliTermsTally tally;
    tally.terms = op.term_map().size();
    for (const auto& entry : op.term_map()) {
        tally.letters += entry.second.factors().size();
        tally.key_words += entry.second.key().word_count();
    }
    return tally;
}

namespace {

// The figures of one check of Pauli terms: the bytes of a term held so and of a
// term held beside them, and of everything together.
struct TermsFigures {
    size_t term_bytes;
    size_t beside_term_bytes;
    Wide needed;
};

TermsFigures terms_figures(size_t terms, size_t letters, PauliTermsHeld held, size_t ids, size_t key_words,
                           const PauliTermsBeside& beside)
{
    TermsFigures f{term_bytes_of(terms, letters, held, key_words),
                   term_bytes_of(beside.terms, beside.letters, beside.held, beside.key_words), 0};
    f.needed = add_product(0, terms, f.term_bytes);
    f.needed = add_product(f.needed, ids, kIdBytes);
    f.needed = add_product(f.needed, beside.terms, f.beside_term_bytes);
    f.needed = add_product(f.needed, beside.bytes, 1);
    return f;
}

// Hands `judge` the tables a refusal tells. A saturated count of letters leaves
// the bytes of a term a bound from below: a table of no bytes marked saturated
// then makes the whole count a bound.
template <class Judge>
auto with_terms_tables(const TermsFigures& f, size_t terms, size_t letters, size_t ids, const PauliTermsBeside& beside,
                       Judge&& judge)
{
    return judge({{terms, 1, f.term_bytes, 0, terms == SIZE_MAX},
                  {ids, 1, kIdBytes},
                  {beside.terms, 1, f.beside_term_bytes, 0, beside.terms == SIZE_MAX},
                  {beside.bytes, 1, 1},
                  {1, 1, 0, 0, letters == SIZE_MAX || beside.letters == SIZE_MAX}});
}

} // namespace

bool pauli_terms_fit(size_t terms, size_t letters, PauliTermsHeld held, size_t ids, size_t key_words,
                     const PauliTermsBeside& beside)
{
    const TermsFigures f = terms_figures(terms, letters, held, ids, key_words, beside);
    // Judged by the total first: a decomposition checks every pair of its matrix.
    return fits_in_memory(f.needed) ||
           with_terms_tables(f, terms, letters, ids, beside,
                             [](std::initializer_list<TableSize> tables) { return tables_fit_in_memory(tables); });
}

void require_pauli_terms_memory(const char* function, size_t terms, size_t letters, PauliTermsHeld held, size_t ids,
                                size_t key_words, const PauliTermsBeside& beside)
{
    if (pauli_terms_fit(terms, letters, held, ids, key_words, beside))
        return;
    const TermsFigures f = terms_figures(terms, letters, held, ids, key_words, beside);
    const auto terms_text = [](size_t count, size_t bytes, bool bound) {
        return fmt::format("{} terms of {}{} bytes", saturated_count_text(count), bound ? "more than " : "", bytes);
    };
    std::string shape = terms_text(terms, f.term_bytes, letters == SIZE_MAX);
    if (ids != 0)
        shape += fmt::format(" and {} ids of {} bytes", ids, kIdBytes);
    if (beside.terms != 0)
        shape += " and " + terms_text(beside.terms, f.beside_term_bytes, beside.letters == SIZE_MAX);
    if (beside.bytes != 0)
        shape += fmt::format(" and {} bytes of {}", wide_count_text(beside.bytes), beside.what);
    const std::string what = fmt::format("{} of {} terms", held == PauliTermsHeld::InList ? "a list" : "an operator",
                                         saturated_count_text(terms));
    with_terms_tables(f, terms, letters, ids, beside, [&](std::initializer_list<TableSize> tables) {
        require_tables_memory(function, what, tables, shape);
    });
}

} // namespace HamiltonianPauli

PauliOperator PauliOperator::operator^(const PauliOperator& other) const
{
    // |A| · |B| products, each with the letters of one term of each and a key
    // over both widths.
    const HamiltonianPauli::PauliTermsTally a = HamiltonianPauli::tally_terms(*this);
    const HamiltonianPauli::PauliTermsTally b = HamiltonianPauli::tally_terms(other);
    const size_t width = m_max_qbit_idx + other.m_max_qbit_idx + 2;
    const size_t letters = saturating_sum(saturating_product(a.letters, b.terms),
                                          saturating_product(b.letters, a.terms));
    HamiltonianPauli::require_pauli_terms_memory("PauliOperator::operator^", saturating_product(a.terms, b.terms),
                                                 letters, HamiltonianPauli::PauliTermsHeld::InOperator, 0,
                                                 (width - 1) / 32 + 1);
    PauliOperator result;
    for (const auto& left_entry : m_terms) {
        const PauliTerm& a = left_entry.second;
        for (const auto& right_entry : other.m_terms) {
            const PauliTerm& b = right_entry.second;
            PauliTerm t(a);
            t.m_coef = a.coef() * b.coef();
            t.place_above(b.m_letters, b.get_max_qbit_idx());
            result.push_back(t);
        }
    }
    return result;
}

PauliOperator& PauliOperator::operator^=(const PauliOperator& other)
{
    *this = *this ^ other;
    return *this;
}

PauliOperator PauliOperator::operator^(unsigned long n) const
{
    // Every product with an empty operator is a new empty operator.
    if (n >= 2 && m_terms.empty())
        return PauliOperator();
    if (n >= 2)
    {
        // A term stores no I letter.
        size_t fewest_letters = SIZE_MAX;
        for (const auto& [id, term] : m_terms)
            fewest_letters = std::min(fewest_letters, term.factors().size());
        check_tensor_power("PauliOperator::operator^", m_terms.size(), fewest_letters, m_max_qbit_idx, n);
    }
    if (n >= 2 && m_terms.size() == 1)
        return single_term_power(n);
    PauliOperator result(*this);
    for (unsigned long i = 1; i < n; ++i)
        result = result ^ *this;
    return result;
}

PauliOperator PauliOperator::single_term_power(unsigned long n) const
{
    // Each product result ^ this holds one term: the result's term with this
    // one placed above it, stored under id 1 of a fresh operator, or nothing
    // once the coefficient is zero. Skipping those operators, each with an
    // index of its whole key, makes the power cost the letters it places.
    const PauliTerm& b = m_terms.begin()->second;
    PauliTerm t(b);
    for (unsigned long i = 1; i < n; ++i) {
        t.m_coef = t.coef() * b.coef();
        t.place_above(b.m_letters, b.get_max_qbit_idx());
        if (is_zero(t.coef()))
            return PauliOperator();
    }
    PauliOperator result;
    result.push_back(t);
    return result;
}

PauliOperator& PauliOperator::operator^=(unsigned long n)
{
    *this = *this ^ n;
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
        const uint64_t* id = m_index.lookup(b.key());
        if (!id)
            return false;
        const PauliTerm& a = *m_slots[*id];
        if (!(std::abs(a.coef().real() - b.coef().real()) < 1e-4) ||
            !(std::abs(a.coef().imag() - b.coef().imag()) < 1e-4))
            return false;
        if (!a.key().is_equal_with(b.key()))
            return false;
    }
    return true;
}

} // namespace Korvex3
