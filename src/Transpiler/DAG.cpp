#include "Transpiler/DAG.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

namespace Korvex3 {

namespace {

constexpr int unreachable = INT_MAX;
constexpr auto search_budget = std::chrono::microseconds(2000);

/// The derived tables have one entry per id up to the largest (the hop distances one
/// per pair of ids), so a huge id is refused by their size, as the simulators refuse a state.
std::string chip_with_ids(size_t ids)
{
    return fmt::format("a chip with qubit ids up to {}", ids - 1);
}

/// Per id below `n`, the number of edge ends on it: its degree, a link named twice counted twice.
std::vector<size_t> edge_end_counts(const std::vector<std::vector<int>>& edges, size_t n)
{
    std::vector<size_t> counts(n, 0);
    for (const std::vector<int>& edge : edges) {
        ++counts[static_cast<size_t>(edge[0])];
        ++counts[static_cast<size_t>(edge[1])];
    }
    return counts;
}

} // namespace

void DAG::check_edges(const std::vector<std::vector<int>>& edges)
{
    for (const std::vector<int>& edge : edges) {
        if (edge.size() < 2 || edge[0] < 0 || edge[1] < 0)
            throw std::invalid_argument(
                fmt::format("DAG: a coupling edge needs two non-negative qubit ids. edge=({})", fmt::join(edge, ",")));
    }
}

DAG::DAG(const std::vector<std::vector<int>>& edges)
{
    check_edges(edges);
    this->edges = edges;
    for (const std::vector<int>& edge : edges) {
        nodes.insert(edge[0]);
        nodes.insert(edge[1]);
    }
}

size_t DAG::id_count() const
{
    return nodes.empty() ? 0 : static_cast<size_t>(*nodes.rbegin()) + 1;
}

void DAG::dijkstra()
{
    // Unit weights: one breadth-first search per source gives the same hop
    // distances as a heap search over a dense weight matrix, in O(V·E).
    const size_t n = id_count();
    const size_t ends = 2 * edges.size();
    // Held at once: the rows of distances, the neighbour lists by id with their
    // offsets and fill positions, and one row's worth of ints (the row copied into
    // every row, later the search queue). The old rows are let go first.
    require_tables_memory("DAG::dijkstra", chip_with_ids(n),
                          {{n, n, sizeof(int), sizeof(std::vector<int>)},
                           {1, n + 1, sizeof(size_t)},
                           {1, n, sizeof(size_t)},
                           {1, ends, sizeof(int)},
                           {1, n, sizeof(int)}},
                          fmt::format("{}^2 hop distances of {} bytes in rows of {} bytes, and work lists for {} ids "
                                      "and {} edge ends",
                                      n, sizeof(int), sizeof(std::vector<int>), n, ends));
    std::vector<std::vector<int>>().swap(dist_mat);
    // The degrees become each id's fill position once the offsets are summed from them.
    std::vector<size_t> fill = edge_end_counts(edges, n);
    std::vector<size_t> offsets(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        offsets[i + 1] = offsets[i] + fill[i];
        fill[i] = offsets[i];
    }
    std::vector<int> neighbours(offsets[n]);
    for (const std::vector<int>& edge : edges) {
        neighbours[fill[static_cast<size_t>(edge[0])]++] = edge[1];
        neighbours[fill[static_cast<size_t>(edge[1])]++] = edge[0];
    }

    dist_mat.assign(n, std::vector<int>(n, unreachable));
    std::vector<int> queue(n);
    for (size_t s = 0; s < n; ++s) {
        std::vector<int>& row = dist_mat[s];
        row[s] = 0;
        size_t head = 0;
        size_t tail = 0;
        queue[tail++] = static_cast<int>(s);
        while (head < tail) {
            const int u = queue[head++];
            const int next = row[static_cast<size_t>(u)] + 1;
            for (size_t k = offsets[static_cast<size_t>(u)]; k < offsets[static_cast<size_t>(u) + 1]; ++k) {
                const size_t v = static_cast<size_t>(neighbours[k]);
                if (row[v] == unreachable) {
                    row[v] = next;
                    queue[tail++] = static_cast<int>(v);
                }
            }
        }
    }
}

void DAG::generate_adj_mat()
{
    const size_t n = id_count();
    const size_t ends = 2 * edges.size();
    // Held at once: the lists, each sized to its degree, and the degree count per id.
    // The old lists are let go first.
    require_tables_memory("DAG::generate_adj_mat", chip_with_ids(n),
                          {{n, 1, sizeof(std::vector<int32_t>)}, {1, ends, sizeof(int32_t)}, {1, n, sizeof(size_t)}},
                          fmt::format("{} neighbour lists of {} bytes holding {} edge ends, and {} degrees", n,
                                      sizeof(std::vector<int32_t>), ends, n));
    std::vector<std::vector<int32_t>>().swap(adj_mat);
    const std::vector<size_t> degree = edge_end_counts(edges, n);
    adj_mat.resize(n);
    for (size_t id = 0; id < n; ++id)
        adj_mat[id].reserve(degree[id]);
    for (const std::vector<int>& edge : edges) {
        adj_mat[static_cast<size_t>(edge[0])].push_back(edge[1]);
        adj_mat[static_cast<size_t>(edge[1])].push_back(edge[0]);
    }
}

void DAG::largest_connected_component()
{
    if (adj_mat.empty())
        return;
    const size_t n = adj_mat.size();
    std::vector<char> visited(n, 0);
    std::vector<size_t> best;
    // Explicit stack of (node, next neighbour position): the pre-order of the
    // recursive visit without one stack frame per node on the path.
    std::vector<std::pair<size_t, size_t>> stack;
    for (size_t root = 0; root < n; ++root) {
        if (visited[root])
            continue;
        std::vector<size_t> component;
        visited[root] = 1;
        component.push_back(root);
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            const std::vector<int32_t>& list = adj_mat[node];
            if (next == list.size()) {
                stack.pop_back();
                continue;
            }
            const size_t v = static_cast<size_t>(list[next++]);
            if (v < n && !visited[v]) {
                visited[v] = 1;
                component.push_back(v);
                stack.emplace_back(v, 0);
            }
        }
        if (component.size() > best.size())
            best = std::move(component);
    }
    largest_component = std::move(best);
}

std::vector<size_t> DAG::topology_path() const
{
    return largest_component;
}

std::optional<std::unordered_map<int, int>> DAG::vf2_subgraph_isomorphism(const PatternGraph& pattern)
{
    MatchState state;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (!pattern[i].empty())
            state.pattern_to_chip.emplace(i, -1);
    }
    const size_t to_place = state.pattern_to_chip.size();
    vf2_start = std::chrono::steady_clock::now();
    return vf2_match(pattern, state, to_place, 0);
}

std::optional<std::unordered_map<int, int>> DAG::vf2_match(const PatternGraph& pattern, MatchState& state,
                                                           size_t to_place, int placed)
{
    if (std::chrono::steady_clock::now() - vf2_start >= search_budget)
        return std::nullopt;
    if (placed >= 0 && static_cast<size_t>(placed) == to_place) {
        std::unordered_map<int, int> result;
        for (size_t i = 0; i < pattern.size(); ++i) {
            if (!pattern[i].empty())
                result.emplace(static_cast<int>(i), state.pattern_to_chip.at(i));
        }
        return result;
    }
    int node = -1;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i].empty())
            continue;
        auto it = state.pattern_to_chip.find(i);
        if (it != state.pattern_to_chip.end() && it->second == -1) {
            node = static_cast<int>(i);
            break;
        }
    }
    if (node < 0)
        return std::nullopt;
    int& image = state.pattern_to_chip[static_cast<size_t>(node)];
    for (size_t chip = 0; chip < adj_mat.size(); ++chip) {
        const bool used = chip < state.chip_used.size() && state.chip_used[chip];
        if (used || !is_feasible(node, static_cast<int>(chip), pattern, state))
            continue;
        // Ids beyond the bit set are free by the test above and cannot be marked.
        if (chip >= state.chip_used.size())
            throw_std_out_of_range(StdLibText::BitsetSet);
        image = static_cast<int>(chip);
        state.chip_used.set(chip);
        auto found = vf2_match(pattern, state, to_place, placed + 1);
        if (found)
            return found;
        image = -1;
        state.chip_used.reset(chip);
    }
    return std::nullopt;
}

bool DAG::is_feasible(int node, int chip, const PatternGraph& pattern, const MatchState& state) const
{
    if (node < 0 || static_cast<size_t>(node) >= pattern.size() || chip < 0 ||
        static_cast<size_t>(chip) >= adj_mat.size())
        return false;
    const std::set<int>& neighbours = pattern[static_cast<size_t>(node)];
    if (neighbours.empty())
        return false;
    const std::vector<int32_t>& chip_list = adj_mat[static_cast<size_t>(chip)];
    if (chip_list.size() < neighbours.size())
        return false;
    for (int q : neighbours) {
        if (q < 0)
            continue;
        auto it = state.pattern_to_chip.find(static_cast<size_t>(q));
        if (it == state.pattern_to_chip.end() || it->second == -1)
            continue;
        if (std::find(chip_list.begin(), chip_list.end(), it->second) == chip_list.end())
            return false;
    }
    return true;
}

} // namespace Korvex3
