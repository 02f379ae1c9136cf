/*
 * Holds single Pauli letters with table-driven multiplication and a key that packs one 2-bit value
 * per position into 64-bit words. It also holds a tree keyed by sequences of 64-bit words, whose
 * nodes may each hold one 64-bit value. Inserting can take two steps: find_or_insert_without_data
 * marks a missing end node and remembers its data slot, then set_data fills that slot once.
 * Copying, destroying and printing the tree work from explicit lists instead of recursing, so tree
 * depth is not bounded by the call stack.
 */
#include "Hamiltonian/PauliBase.h"

#include <cstdint>
#include <iostream>
#include <stdexcept>

namespace Korvex3::HamiltonianPauli {

// to_string indexes this by the letter's value, which checked_letter keeps in 0..3.
const std::string BasePauli::name[4] = {"I", "X", "Y", "Z"};

namespace {

// The constructor from an int stores anything; refuse before indexing the tables.
inline int checked_letter(int32_t value)
{
    if (value < 0 || value > 3)
        throw std::runtime_error("\nError.\n\t<Code Pos>BasePauli\n\t<Request>pauli type value must be 0, 1, 2 or 3\n\t<Problem>Here,the value is " +
                                 std::to_string(value) + "\n");
    return value;
}

} // namespace

// Only the exact one-letter strings "I", "X", "Y" and "Z" are accepted; lower case, empty or
// longer text throws.
BasePauli::BasePauli(std::string& text)
{
    if (text == "I")
        m_type = I;
    else if (text == "X")
        m_type = X;
    else if (text == "Y")
        m_type = Y;
    else if (text == "Z")
        m_type = Z;
    else
        throw std::runtime_error(std::string("\nError.\n") + "\t<Code Pos>BasePauli\n" +
                                 "\t<Request>pauli char must be \"X\" or \"Y\" or \"Z\" or \"I\"\n" +
                                 "\t<Problem>Here,the char is " + text + "\n");
}

// coef is in-out: it is multiplied by the phase in m_mul_coef_result_table for this ordered pair,
// and the product letter comes from m_mul_type_result_table. Both letters are checked first, so a
// bad value throws before coef changes.
BasePauli BasePauli::multiply(const BasePauli& other, std::complex<double>& coef) const
{
    const int l = checked_letter(m_type);
    const int r = checked_letter(other.m_type);
    coef = m_mul_coef_result_table[l][r] * coef;
    return BasePauli(m_mul_type_result_table[l][r]);
}

// multiply builds the new letter from the current one before the assignment replaces it.
BasePauli& BasePauli::update_by_multiply(const BasePauli& other, std::complex<double>& coef)
{
    *this = multiply(other, coef);
    return *this;
}

std::string BasePauli::to_string() const
{
    return name[checked_letter(m_type)];
}

// Positions take 2 bits each, 32 per 64-bit word: position 33 lands in word 1 at shift 2.
// Inserting at a filled position clears its two bits first, so the last value wins, and only value
// & 3 is kept. A word past the end is added zero-filled, and m_max_pos only grows.
void KeyType::insert(size_t pos, int value)
{
    m_max_pos = std::max(m_max_pos, pos);
    const size_t w = pos / 32;
    const unsigned s = 2 * static_cast<unsigned>(pos % 32);
    const uint64_t bits = static_cast<uint64_t>(value & 3) << s;
    if (w < m_word_count) {
        m_words[w] = (m_words[w] & ~(uint64_t(3) << s)) | bits;
    } else {
        m_words.resize(w + 1, 0);
        m_word_count = w + 1;
        m_words[w] |= bits;
    }
}

// One single-digit string per position from 0 to m_max_pos, '0' to '3'; a position past the stored
// words reads '0'. No words at all gives an empty list.
std::vector<std::string> KeyType::to_pauli_strs() const
{
    std::vector<std::string> out;
    if (m_word_count == 0)
        return out;
    out.reserve(m_max_pos + 1);
    for (size_t q = 0; q <= m_max_pos; ++q) {
        const size_t w = q / 32;
        const uint64_t v = w < m_words.size() ? (m_words[w] >> (2 * (q % 32))) & 3 : 0;
        out.push_back(std::string(1, static_cast<char>('0' + v)));
    }
    return out;
}

SequenceTreeNode::SequenceTreeNode(const SequenceTreeNode& other) : data(other.data), has_data(other.has_data)
{
    // Nodes whose children are still to copy; a failure midway frees what was
    // copied through the members' destructors.
    std::vector<std::pair<const SequenceTreeNode*, SequenceTreeNode*>> pending{{&other, this}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        to->children.reserve(from->children.size());
        for (const auto& [word, child] : from->children) {
            auto copy = std::make_unique<SequenceTreeNode>();
            copy->data = child->data;
            copy->has_data = child->has_data;
            // copy.get() is taken before the move; the node itself does not move, so the pointer
            // stays valid once the map owns it.
            pending.emplace_back(child.get(), copy.get());
            to->children.emplace(word, std::move(copy));
        }
    }
}

namespace {

// Takes the node's children out of its map onto `pending`, a list of owned
// nodes linked through their data words (a node being freed needs no data).
// Clearing a map frees its entries and allocates nothing.
void detach_children(SequenceTreeNode& node, SequenceTreeNode*& pending) noexcept
{
    for (auto& entry : node.children) {
        SequenceTreeNode* child = entry.second.release();
        child->data = reinterpret_cast<uintptr_t>(pending);
        pending = child;
    }
    node.children.clear();
}

} // namespace

SequenceTreeNode::~SequenceTreeNode()
{
    // Every node is freed once its children are detached, so no destructor
    // below this one has anything to free; the list of nodes still to free
    // lives in the nodes themselves, so freeing never allocates (a destructor
    // and the noexcept moves that free a replaced tree may not throw).
    SequenceTreeNode* pending = nullptr;
    detach_children(*this, pending);
    while (pending) {
        SequenceTreeNode* node = pending;
        pending = reinterpret_cast<SequenceTreeNode*>(node->data);
        detach_children(*node, pending);
        // This node's children are already detached, so its own destructor finds nothing to free.
        delete node;
    }
}

// The copy is complete before *this is touched, so a throw while copying leaves *this as it was.
SequenceTreeNode& SequenceTreeNode::operator=(const SequenceTreeNode& other)
{
    if (this != &other) {
        SequenceTreeNode copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SequenceTree::SequenceTree(const SequenceTree& other) : m_root(other.m_root), m_result(other.m_result) {}

// m_pending pointed into the replaced nodes, so it is cleared and a later set_data throws instead
// of writing.
SequenceTree& SequenceTree::operator=(const SequenceTree& other)
{
    SequenceTreeNode copy(other.m_root); // built first, so self-assignment keeps the content
    m_root = std::move(copy);
    m_result = other.m_result;
    m_pending = nullptr;
    return *this;
}

// other's pending slot now lies in nodes this tree owns; clearing it stops other from writing into
// them.
SequenceTree::SequenceTree(SequenceTree&& other) noexcept : m_root(std::move(other.m_root)), m_result(other.m_result)
{
    other.m_pending = nullptr;
}

SequenceTree& SequenceTree::operator=(SequenceTree&& other) noexcept
{
    if (this != &other) {
        m_root = std::move(other.m_root);
        m_result = other.m_result;
        m_pending = nullptr;
        other.m_pending = nullptr;
    }
    return *this;
}

// Creates any missing nodes on the path and sets the end's value, overwriting one already there.
void SequenceTree::insertSequence(SequenceTreeNode* node, const Sequence& seq, size_t depth, uint64_t value)
{
    SequenceTreeNode* end = insert_without_data(node, seq, depth);
    end->has_data = true;
    end->data = value;
}

namespace {

/// The node at the end of the sequence's path below `node`, `depth` words in; null
/// when the path is missing.
template <class Node>
Node* walk(Node* node, const SequenceTree::Sequence& seq, size_t depth)
{
    for (; depth < seq.size(); ++depth) {
        auto it = node->children.find(seq[depth]);
        if (it == node->children.end())
            return nullptr;
        node = it->second.get();
    }
    return node;
}

} // namespace

SequenceTreeNode* SequenceTree::findSequence(SequenceTreeNode* node, const Sequence& seq, size_t depth) const
{
    return walk(node, seq, depth);
}

// The map's operator[] makes an empty slot for a missing word, which is then filled with a fresh
// node. With depth equal to seq.size(), node itself is returned.
SequenceTreeNode* SequenceTree::insert_without_data(SequenceTreeNode* node, const Sequence& seq, size_t depth)
{
    for (; depth < seq.size(); ++depth) {
        auto& child = node->children[seq[depth]];
        if (!child)
            child = std::make_unique<SequenceTreeNode>();
        node = child.get();
    }
    return node;
}

// If the end holds data, its value goes to m_result and true is returned. Otherwise the end is
// marked as holding data, its slot is remembered for set_data, and false is returned; until
// set_data runs the slot keeps its old content. Nodes are heap-owned and deletion never frees
// them, so the slot stays valid until the tree is replaced or destroyed; a second call replaces
// the remembered slot.
bool SequenceTree::find_or_insert_without_data(SequenceTreeNode* node, const Sequence& seq, size_t depth)
{
    SequenceTreeNode* end = insert_without_data(node, seq, depth);
    if (end->has_data) {
        m_result = end->data;
        return true;
    }
    end->has_data = true;
    m_pending = &end->data;
    return false;
}

// Keeps the nodes and only marks the end as empty, with data set to all ones; a missing path
// changes nothing.
void SequenceTree::delete_without_free_node(SequenceTreeNode* node, const Sequence& seq, size_t depth)
{
    SequenceTreeNode* end = findSequence(node, seq, depth);
    if (end) {
        end->data = ~uint64_t(0);
        end->has_data = false;
    }
}

void SequenceTree::insert(const Sequence& seq, uint64_t value)
{
    insertSequence(&m_root, seq, 0, value);
}

bool SequenceTree::find(const Sequence& seq)
{
    const uint64_t* data = lookup(seq);
    if (!data)
        return false;
    m_result = *data;
    return true;
}

// The pointer is into the tree and lasts as long as that node.
const uint64_t* SequenceTree::lookup(const Sequence& seq) const
{
    const SequenceTreeNode* end = walk(&m_root, seq, 0);
    return end && end->has_data ? &end->data : nullptr;
}

bool SequenceTree::find_or_insert_without_data(const Sequence& seq)
{
    return find_or_insert_without_data(&m_root, seq, 0);
}

// One value per pending slot: the slot is forgotten after the write, so a second call throws.
void SequenceTree::set_data(uint64_t value)
{
    if (!m_pending)
        throw std::logic_error("SequenceTree::set_data without a pending find_or_insert");
    *m_pending = value;
    m_pending = nullptr;
}

void SequenceTree::delete_without_free_node(const Sequence& seq)
{
    delete_without_free_node(&m_root, seq, 0);
}

// True only when the lengths match and both sequences hold data; b is not looked up when a is
// missing, and after success m_result holds b's value.
bool SequenceTree::isEqual(const Sequence& a, const Sequence& b)
{
    if (a.size() != b.size())
        return false;
    return find(a) && find(b);
}

// Decimal words joined by commas: {3, 0, 7} gives "3,0,7", and an empty sequence gives "".
std::string SequenceTree::sequenceToString(const Sequence& seq) const
{
    std::string out;
    for (size_t i = 0; i < seq.size(); ++i) {
        if (i)
            out += ',';
        out += std::to_string(seq[i]);
    }
    return out;
}

// path holds the words from the start node down. Each popped frame cuts path to its depth and
// writes its own word last. This works because frames popped in between lie under a sibling and
// only rewrite positions at that depth or deeper. Siblings come out in the reverse of the children
// map's order, and path is restored to the caller's length at the end.
void SequenceTree::printTree(const SequenceTreeNode* node, Sequence& path, size_t depth) const
{
    // Explicit stack: depth first, a node before its children.
    struct Frame {
        const SequenceTreeNode* node;
        size_t depth;
        uint64_t word;
    };
    std::vector<Frame> stack{{node, depth, 0}};
    const size_t base = path.size();
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        path.resize(base + (f.depth - depth));
        if (f.depth > depth)
            path.back() = f.word;
        if (f.node->has_data) {
            std::cout << "seq(key):" << sequenceToString(path) << std::endl;
            std::cout << "data(val):" << f.node->data << "\n";
        }
        for (const auto& [word, child] : f.node->children)
            stack.push_back({child.get(), f.depth + 1, word});
    }
    path.resize(base);
}

void SequenceTree::printTree() const
{
    Sequence path;
    printTree(&m_root, path, 0);
}

} // namespace Korvex3::HamiltonianPauli
