#pragma once
/// Building blocks of the Pauli algebra: one Pauli letter with its product
/// rule, a Pauli string packed two bits per qubit, and the trie that maps a
/// packed string to a term id.

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Korvex3 {
class QGate;
}

namespace Korvex3::HamiltonianPauli {

/// One Pauli letter, I 0, X 1, Y 2, Z 3. The letter already held is always the
/// left factor of a product.
class BasePauli {
public:
    enum Type : int32_t { I = 0, X = 1, Y = 2, Z = 3 };

    /// Letter names, indexed by the letter value.
    static const std::string name[4];
    /// Product letter of left · right, indexed [left][right] (equals left XOR right).
    static constexpr int32_t m_mul_type_result_table[4][4] = {
        {0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    /// Phase of left · right, indexed [left][right]: X·Y = iZ, Y·X = −iZ, …
    static constexpr std::complex<double> m_mul_coef_result_table[4][4] = {
        {{1, 0}, {1, 0}, {1, 0}, {1, 0}},
        {{1, 0}, {1, 0}, {0, 1}, {0, -1}},
        {{1, 0}, {0, -1}, {1, 0}, {0, 1}},
        {{1, 0}, {0, 1}, {0, -1}, {1, 0}}};

    /// The letter I.
    BasePauli() = default;
    /// Stores the value unchecked; operations that index the tables refuse values outside 0..3.
    BasePauli(int value) : m_type(static_cast<Type>(value)) {}
    /// Reads exactly one of "I", "X", "Y", "Z"; anything else throws std::runtime_error.
    explicit BasePauli(std::string& text);

    bool is_I() const { return m_type == I; }
    bool is_X() const { return m_type == X; }
    bool is_Y() const { return m_type == Y; }
    bool is_Z() const { return m_type == Z; }
    /// The stored letter value.
    Type type() const { return m_type; }

    /// Product letter this · other; multiplies `coef` by the product's phase. This letter is unchanged.
    BasePauli multiply(const BasePauli& other, std::complex<double>& coef) const;
    /// As `multiply`, and stores the product letter in this letter.
    BasePauli& update_by_multiply(const BasePauli& other, std::complex<double>& coef);
    /// "I", "X", "Y" or "Z".
    std::string to_string() const;
    bool operator==(const BasePauli& other) const = default;

private:
    Type m_type = I;
};

/// A Pauli string packed into 64-bit words, two bits per qubit (qubit q in
/// word q / 32, bits 2·(q mod 32) and the one above). Identity letters write
/// 00 but still extend the word list, so keys count identity extensions.
class KeyType {
public:
    KeyType() = default;
    /// A key holding the given words, `max_pos` being its highest inserted position.
    KeyType(std::vector<uint64_t> words, size_t max_pos)
        : m_words(std::move(words)), m_word_count(m_words.size()), m_max_pos(max_pos)
    {
    }

    /// Writes the two-bit letter value of qubit `pos`, growing the word list as needed.
    void insert(size_t pos, int value);
    /// One decimal digit ("0".."3") per qubit from 0 through the highest position; empty for no words.
    std::vector<std::string> to_pauli_strs() const;
    /// Equal word lists (length and words); count and highest position take no part.
    bool is_equal_with(const KeyType& other) const { return m_words == other.m_words; }

    const std::vector<uint64_t>& words() const { return m_words; }
    size_t word_count() const { return m_word_count; }
    size_t max_pos() const { return m_max_pos; }

private:
    std::vector<uint64_t> m_words;
    size_t m_word_count = 0;
    size_t m_max_pos = 0;
};

/// Node of the sequence trie: children by word, one data word and its flag.
class SequenceTreeNode {
public:
    SequenceTreeNode() = default;
    /// Deep copy of the subtree.
    SequenceTreeNode(const SequenceTreeNode& other);
    /// Frees the subtree. Copying and freeing walk it without recursion: a key
    /// of w words is a chain of w nodes, and keys can be millions of words long.
    ~SequenceTreeNode();
    SequenceTreeNode& operator=(const SequenceTreeNode& other);
    SequenceTreeNode(SequenceTreeNode&&) noexcept = default;
    SequenceTreeNode& operator=(SequenceTreeNode&&) noexcept = default;

    std::unordered_map<uint64_t, std::unique_ptr<SequenceTreeNode>> children;
    uint64_t data = 0;
    bool has_data = false;
};

/// Trie keyed by sequences of 64-bit words (the words of a KeyType) mapping
/// each stored sequence to one data word. It only grows: deletion clears a
/// node's flag and keeps the node for a later insertion of the same sequence.
class SequenceTree {
public:
    using Sequence = std::vector<uint64_t>;

    SequenceTree() = default;
    SequenceTree(const SequenceTree& other);
    SequenceTree& operator=(const SequenceTree& other);
    SequenceTree(SequenceTree&& other) noexcept;
    SequenceTree& operator=(SequenceTree&& other) noexcept;

    /// Stores `value` under the sequence (overwrites).
    void insert(const Sequence& seq, uint64_t value);
    /// True when stored; the result word then holds its data.
    bool find(const Sequence& seq);
    bool find(const KeyType& key) { return find(key.words()); }
    /// The data stored under the sequence; null when it is not stored. Writes nothing,
    /// so const look-ups from several threads at once are safe. Valid until the tree
    /// changes.
    const uint64_t* lookup(const Sequence& seq) const;
    const uint64_t* lookup(const KeyType& key) const { return lookup(key.words()); }
    /// True (result set) when stored; otherwise marks the path as stored,
    /// remembers its data slot for `set_data`, and answers false.
    bool find_or_insert_without_data(const Sequence& seq);
    bool find_or_insert_hash_key_without_val(const KeyType& key) { return find_or_insert_without_data(key.words()); }
    /// Writes the data of the path marked by the last find-or-insert that answered false.
    void set_data(uint64_t value);
    uint64_t get_result() const { return m_result; }
    /// Clears the flag of a stored sequence and sets its data to all ones; frees nothing.
    void delete_without_free_node(const Sequence& seq);
    void delete_hash_key_without_free_node(const KeyType& key) { delete_without_free_node(key.words()); }
    /// Same length and both stored (the words of a and b are not compared).
    bool isEqual(const Sequence& a, const Sequence& b);
    /// Words in unsigned decimal joined by ",".
    std::string sequenceToString(const Sequence& seq) const;
    /// Writes every stored sequence with its data to standard output, depth first.
    void printTree() const;
    /// Room for `count` first words below the root, for bulk insertion.
    void reserve(size_t count) { m_root.children.reserve(count); }

    // Workers behind the operations above, starting at `node` with `depth`
    // words of the sequence already walked. They loop rather than recurse, so
    // very long keys cannot exhaust the stack.
    void insertSequence(SequenceTreeNode* node, const Sequence& seq, size_t depth, uint64_t value);
    SequenceTreeNode* findSequence(SequenceTreeNode* node, const Sequence& seq, size_t depth) const;
    SequenceTreeNode* insert_without_data(SequenceTreeNode* node, const Sequence& seq, size_t depth);
    bool find_or_insert_without_data(SequenceTreeNode* node, const Sequence& seq, size_t depth);
    void delete_without_free_node(SequenceTreeNode* node, const Sequence& seq, size_t depth);
    void printTree(const SequenceTreeNode* node, Sequence& path, size_t depth) const;

private:
    SequenceTreeNode m_root;
    uint64_t* m_pending = nullptr;
    uint64_t m_result = 0;
};

/// A letter together with the qubit it acts on.
class PauliWithQbit {
public:
    PauliWithQbit() = default;
    PauliWithQbit(const BasePauli& pauli, size_t qbit) : m_pauli(pauli), m_qbit(qbit) {}

    size_t qbit() const { return m_qbit; }
    const BasePauli& pauli() const { return m_pauli; }
    bool is_I() const { return m_pauli.is_I(); }
    bool is_X() const { return m_pauli.is_X(); }
    bool is_Y() const { return m_pauli.is_Y(); }
    bool is_Z() const { return m_pauli.is_Z(); }
    /// 'I', 'X', 'Y' or 'Z'.
    char pauli_char() const { return m_pauli.to_string()[0]; }
    /// The one-qubit gate I, X, Y or Z on the qubit.
    QGate to_qgate() const;

private:
    BasePauli m_pauli;
    size_t m_qbit = 0;
};

/// One-qubit gates of the four letters on `qubit`, made by the gate maker.
QGate make_i_gate(size_t qubit);
QGate make_x_gate(size_t qubit);
QGate make_y_gate(size_t qubit);
QGate make_z_gate(size_t qubit);

} // namespace Korvex3::HamiltonianPauli
