/*
 * Splits a Pauli operator's terms into groups whose members all commute, either as whole strings
 * or qubit by qubit. Each term becomes a letter string, and noncommutation_graph joins every pair
 * of strings that fail to commute. graph_greedy_color then gives each vertex the lowest colour its
 * already coloured neighbours leave free. group_commuting turns each colour class into a new
 * operator. Vertex k stands for the k-th term in the order m_terms is walked, and groups come out
 * in ascending colour.
 */
#include "Hamiltonian/CommutingGroups.h"

#include "Hamiltonian/PauliOperator.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_set>

namespace Korvex3 {

namespace {

// X bit 2, Z bit 1, Y both; anything else is the identity.
inline uint8_t letter_code(char c)
{
    switch (c) {
    case 'X':
        return 2;
    case 'Y':
        return 3;
    case 'Z':
        return 1;
    default:
        return 0;
    }
}

[[noreturn]] void throw_group_error(const std::string& code_pos, const std::string& problem)
{
    throw std::invalid_argument("\nError:\n\t<Code Pos>" + code_pos + "\n\t<Problem>Here," + problem + "\n");
}

} // namespace

// Edges (i, j) always have i < j and come out ordered by i, then j. Two strings commute when the
// positions where both are non-identity yet differ are even in number; qubit-wise commuting needs
// that count to be zero. For example "XZ" and "ZX" clash at both positions: they commute, so there
// is no edge in the general case, but qubit_wise gives one.
std::vector<std::pair<int32_t, int32_t>> noncommutation_graph(const std::vector<std::string>& texts, bool qubit_wise)
{
    std::vector<std::pair<int32_t, int32_t>> edges;
    if (texts.empty())
        return edges;
    const size_t n = texts.size();
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw_group_error("noncommutation_graph", "there are more texts than 32-bit vertex numbers.");
    // The first text fixes the length: a shorter text throws, while letters past that length in a
    // longer text are ignored.
    const size_t d = texts[0].size();
    std::vector<uint8_t> codes(n * d);
    for (size_t k = 0; k < n; ++k) {
        if (texts[k].size() < d)
            throw_group_error("noncommutation_graph", "text " + std::to_string(k) + " is shorter than the first text.");
        for (size_t p = 0; p < d; ++p)
            codes[k * d + p] = letter_code(texts[k][p]);
    }
    // Pointers, not element references: texts of no letters leave `codes` empty.
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* gi = codes.data() + i * d;
        for (size_t j = i + 1; j < n; ++j) {
            const uint8_t* gj = codes.data() + j * d;
            size_t clashes = 0;
            for (size_t p = 0; p < d; ++p)
                clashes += (gi[p] != 0) & (gj[p] != 0) & (gi[p] != gj[p]);
            if (qubit_wise ? clashes > 0 : clashes % 2 == 1)
                edges.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(j));
        }
    }
    return edges;
}

// Every listed vertex and both ends of every edge must lie in [0, vertices.size()), else it throws
// before any colouring. Vertices are visited by falling degree, ties going to the smaller number,
// and each takes the smallest colour not held by a neighbour already coloured; uncoloured
// neighbours are ignored.
std::map<int32_t, int32_t> graph_greedy_color(const std::vector<std::pair<int32_t, int32_t>>& edges,
                                              const std::vector<int32_t>& vertices)
{
    const size_t n = vertices.size();
    auto check = [n](int32_t v) {
        if (v < 0 || static_cast<size_t>(v) >= n)
            throw_group_error("graph_greedy_color", "vertex " + std::to_string(v) + " is outside [0, " +
                                                        std::to_string(n) + ").");
    };
    for (int32_t v : vertices)
        check(v);
    for (const auto& [a, b] : edges) {
        check(a);
        check(b);
    }
    std::vector<std::vector<int32_t>> adjacency(n);
    for (const auto& [a, b] : edges) {
        adjacency[static_cast<size_t>(a)].push_back(b);
        adjacency[static_cast<size_t>(b)].push_back(a);
    }
    std::vector<int32_t> order = vertices;
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
        const size_t dx = adjacency[static_cast<size_t>(x)].size();
        const size_t dy = adjacency[static_cast<size_t>(y)].size();
        return dx != dy ? dx > dy : x < y;
    });
    std::map<int32_t, int32_t> colours;
    std::unordered_set<int32_t> used;
    for (int32_t v : order) {
        used.clear();
        for (int32_t u : adjacency[static_cast<size_t>(v)]) {
            auto it = colours.find(u);
            if (it != colours.end())
                used.insert(it->second);
        }
        // Lowest free colour: with neighbours coloured {0, 1, 3}, c stops at 2.
        int32_t c = 0;
        while (used.count(c))
            ++c;
        colours[v] = c;
    }
    return colours;
}

// An empty operator gives no texts, no edges and so no groups. Every vertex 0..n−1 is listed, so
// every term gets a colour and lands in exactly one group with its own coefficient.
std::vector<PauliOperator> PauliOperator::group_commuting(bool qubit_wise) const
{
    std::vector<std::string> texts;
    std::vector<std::complex<double>> coefs;
    texts.reserve(m_terms.size());
    coefs.reserve(m_terms.size());
    for (const auto& entry : m_terms) {
        texts.push_back(entry.second.paulis_str("", true, true));
        coefs.push_back(entry.second.coef());
    }
    const auto edges = noncommutation_graph(texts, qubit_wise);
    std::vector<int32_t> vertices(texts.size());
    for (size_t k = 0; k < vertices.size(); ++k)
        vertices[k] = static_cast<int32_t>(k);
    const auto colouring = graph_greedy_color(edges, vertices);

    // Colour classes in ascending colour, members in ascending vertex.
    std::map<int32_t, std::vector<int32_t>> members;
    for (const auto& [v, c] : colouring)
        members[c].push_back(v);
    std::vector<PauliOperator> groups;
    groups.reserve(members.size());
    for (const auto& [c, vs] : members) {
        std::vector<std::string> labels;
        std::vector<std::complex<double>> group_coefs;
        for (int32_t v : vs) {
            labels.push_back(texts[static_cast<size_t>(v)]);
            group_coefs.push_back(coefs[static_cast<size_t>(v)]);
        }
        groups.emplace_back(labels, group_coefs, true);
    }
    return groups;
}

} // namespace Korvex3
