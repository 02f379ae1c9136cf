/*
 * Chooses an initial logical-to-physical qubit mapping from per-qubit and per-pair error rates.
 * run first counts each logical qubit's single-qubit gates, measurements and two-qubit
 * interactions. It then grows connected blocks of exactly n physical qubits from the lowest-error
 * edges and qubits, searches each block cheapest-first for mappings, and keeps the full mapping
 * with the lowest score. A qubit or pair missing from a table is priced at that table's mean
 * error, and pairs farther apart than one hop get hop and non-adjacency penalties. The options
 * bound the work: block count is capped by max_candidate_blocks, and mappings per block by
 * max_candidate_mappings.
 */
#include "Transpiler/Layout/FidelityLayout.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <limits>

namespace Korvex3 {

namespace {

// Arithmetic mean of the map's values. An empty table gives 0, so on a chip with no data of that
// kind a fallback lookup costs nothing.
template <class Table>
double table_mean(const Table& table)
{
    if (table.empty())
        return 0.0;
    double sum = 0.0;
    for (const auto& entry : table)
        sum += entry.second;
    return sum / static_cast<double>(table.size());
}

size_t count_of(const std::unordered_map<int, size_t>& table, int qubit)
{
    const auto it = table.find(qubit);
    return it == table.end() ? 0 : it->second;
}

} // namespace

// Caches the three means once, because every table miss in single_error, readout_error and
// double_error falls back to them.
FidelityLayout::FidelityLayout(const TranspilationParameter& parameter, const FidelityLayoutOptions& options)
    : parameter(parameter),
      options(options),
      distance_matrix(parameter.topology.dist_mat),
      mean_single(table_mean(parameter.fidelity_profile.single_qubit_errors)),
      mean_readout(table_mean(parameter.fidelity_profile.readout_errors)),
      mean_double(table_mean(parameter.fidelity_profile.pair_errors))
{
}

FidelityInteractionSummary FidelityLayout::collect_interactions(DAGQCircuit& circuit) const
{
    FidelityInteractionSummary summary;
    // Measurements count once per target qubit and never enter pair counts. Gates on three or more
    // qubits are ignored, so their qubits join logical_qubits only through other gates.
    for (const QGate& gate : circuit.gate_list()) {
        if (gate.gate_type() == Measure) {
            for (size_t q : gate.target_qubits()) {
                const int qubit = int_qubit(q, "FidelityLayout::collect_interactions");
                ++summary.measure_counts[qubit];
                summary.logical_qubits.insert(qubit);
            }
            continue;
        }
        const std::vector<size_t> qubits = gate.qubits();
        if (qubits.size() == 2) {
            const int a = int_qubit(qubits[0], "FidelityLayout::collect_interactions");
            const int b = int_qubit(qubits[1], "FidelityLayout::collect_interactions");
            // The smaller qubit goes first, so CNOT(2,0) and CNOT(0,2) add to the same count.
            ++summary.pair_counts[{std::min(a, b), std::max(a, b)}];
            summary.logical_qubits.insert(a);
            summary.logical_qubits.insert(b);
        } else if (qubits.size() == 1) {
            const int qubit = int_qubit(qubits[0], "FidelityLayout::collect_interactions");
            ++summary.single_qubit_gate_counts[qubit];
            summary.logical_qubits.insert(qubit);
        }
    }
    return summary;
}

double FidelityLayout::average_single_error() const
{
    return mean_single;
}

double FidelityLayout::average_readout_error() const
{
    return mean_readout;
}

double FidelityLayout::average_double_error() const
{
    return mean_double;
}

double FidelityLayout::single_error(int qubit) const
{
    const auto& table = parameter.fidelity_profile.single_qubit_errors;
    const auto it = table.find(qubit);
    return it == table.end() ? average_single_error() : it->second;
}

double FidelityLayout::readout_error(int qubit) const
{
    const auto& table = parameter.fidelity_profile.readout_errors;
    const auto it = table.find(qubit);
    return it == table.end() ? average_readout_error() : it->second;
}

double FidelityLayout::double_error(int a, int b) const
{
    const auto& table = parameter.fidelity_profile.pair_errors;
    const auto it = table.find({std::min(a, b), std::max(a, b)});
    return it == table.end() ? average_double_error() : it->second;
}

// A negative qubit, or one outside the matrix, gives INT_MAX, which pair_cost turns into an
// infinite cost.
int FidelityLayout::distance(int a, int b) const
{
    if (a < 0 || b < 0 || static_cast<size_t>(a) >= distance_matrix.size())
        return INT_MAX;
    const std::vector<int>& row = distance_matrix[static_cast<size_t>(a)];
    return static_cast<size_t>(b) < row.size() ? row[static_cast<size_t>(b)] : INT_MAX;
}

double FidelityLayout::local_error(int qubit) const
{
    return single_error(qubit) + readout_error(qubit);
}

double FidelityLayout::pair_cost(int p1, int p2) const
{
    const int d = distance(p1, p2);
    if (d == INT_MAX)
        return std::numeric_limits<double>::infinity();
    if (d == 1)
        return double_error(p1, p2);
    // Example: d = 3 gives mean pair error + 2·hop_penalty + non_adjacent_penalty. d = 0 (the same
    // qubit) gets the mean plus non_adjacent_penalty alone.
    const double hops = d >= 2 ? static_cast<double>(d - 1) : 0.0;
    return average_double_error() + options.hop_penalty * hops + options.non_adjacent_penalty;
}

// Breadth-first walk from the seed qubits that enqueues each node's neighbours cheapest first, by
// local error plus edge error, and stops once n qubits are taken. A block is kept only if it has
// exactly n qubits, its sorted set is not already known and the block limit is not reached. blocks
// keeps visit order, while sorted_blocks exists for duplicate detection.
void FidelityLayout::grow_candidate_block(const std::vector<int>& seed, size_t n,
                                          std::vector<std::vector<int>>& blocks,
                                          std::vector<std::vector<int>>& sorted_blocks) const
{
    const auto& adjacency = parameter.topology.adj_mat;
    std::set<int> visited;
    std::deque<int> queue;
    for (int q : seed) {
        if (visited.insert(q).second)
            queue.push_back(q);
    }
    std::vector<int> candidate;
    while (candidate.size() < n && !queue.empty()) {
        const int u = queue.front();
        queue.pop_front();
        candidate.push_back(u);
        // A qubit beyond the adjacency matrix still joins the block but adds no neighbours.
        if (u < 0 || static_cast<size_t>(u) >= adjacency.size())
            continue;
        std::vector<std::pair<double, int>> neighbours;
        for (int v : adjacency[static_cast<size_t>(u)])
            neighbours.emplace_back(local_error(v) + double_error(v, u), v);
        std::sort(neighbours.begin(), neighbours.end());
        for (const auto& [cost, v] : neighbours) {
            if (visited.insert(v).second)
                queue.push_back(v);
        }
    }
    if (n == 0 || candidate.size() != n || blocks.size() >= options.max_candidate_blocks)
        return;
    std::vector<int> sorted = candidate;
    std::sort(sorted.begin(), sorted.end());
    if (std::find(sorted_blocks.begin(), sorted_blocks.end(), sorted) != sorted_blocks.end())
        return;
    sorted_blocks.push_back(std::move(sorted));
    blocks.push_back(std::move(candidate));
}

std::vector<std::vector<int>> FidelityLayout::generate_candidate_blocks(size_t n) const
{
    std::vector<std::vector<int>> blocks;
    if (n == 0 || options.max_candidate_blocks == 0)
        return blocks;

    // Seeds are tried lowest error first: every known pair, then every topology node by its local
    // error. Equal errors are ordered by the pair or qubit numbers, because whole tuples are
    // compared.
    std::vector<std::pair<double, std::pair<int, int>>> edge_seeds;
    for (const auto& [pair, error] : parameter.fidelity_profile.pair_errors)
        edge_seeds.emplace_back(error, pair);
    std::stable_sort(edge_seeds.begin(), edge_seeds.end());
    std::vector<std::pair<double, int>> qubit_seeds;
    for (int q : parameter.topology.nodes)
        qubit_seeds.emplace_back(local_error(q), q);
    std::stable_sort(qubit_seeds.begin(), qubit_seeds.end());

    std::vector<std::vector<int>> sorted_blocks;
    for (const auto& [error, pair] : edge_seeds) {
        if (blocks.size() >= options.max_candidate_blocks)
            return blocks;
        grow_candidate_block({pair.first, pair.second}, n, blocks, sorted_blocks);
    }
    for (const auto& [error, q] : qubit_seeds) {
        if (blocks.size() >= options.max_candidate_blocks)
            return blocks;
        grow_candidate_block({q}, n, blocks, sorted_blocks);
    }
    return blocks;
}

// Weight is single-qubit gates + measurements + twice each two-qubit interaction. Example: 1 H, 1
// measure and 3 CNOTs give 1 + 1 + 6 = 8. The heaviest qubit comes first and ties go to the lower
// number, so strongly coupled qubits are placed while most of the block is still free.
std::vector<int> FidelityLayout::greedy_order_logical_qubits(const FidelityInteractionSummary& summary) const
{
    std::vector<std::pair<size_t, int>> weighted;
    for (int q : summary.logical_qubits) {
        size_t weight = count_of(summary.single_qubit_gate_counts, q) + count_of(summary.measure_counts, q);
        for (const auto& [pair, count] : summary.pair_counts) {
            if (pair.first == q || pair.second == q)
                weight += 2 * count;
        }
        weighted.emplace_back(weight, q);
    }
    std::sort(weighted.begin(), weighted.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<int> order;
    order.reserve(weighted.size());
    for (const auto& entry : weighted)
        order.push_back(entry.second);
    return order;
}

double FidelityLayout::incremental_assignment_cost(int logical, int physical,
                                                   const FidelityInteractionSummary& summary,
                                                   const std::unordered_map<int, int>& partial) const
{
    // Rebuilds the whole partner table on every call, whereas the search builds it once and calls
    // placement_cost directly.
    return placement_cost(logical, physical, summary, partial, pair_partners(summary)[logical]);
}

FidelityLayout::PairPartners FidelityLayout::pair_partners(const FidelityInteractionSummary& summary)
{
    // Map order keeps, per qubit, its pairs in ascending pair order.
    PairPartners partners;
    for (const auto& [pair, count] : summary.pair_counts) {
        partners[pair.first].emplace_back(pair.second, count);
        partners[pair.second].emplace_back(pair.first, count);
    }
    return partners;
}

// Prices logical on physical: its single-gate and measurement counts times that qubit's errors,
// plus pair_cost to each partner already in partial. Partners not yet placed add nothing, so early
// placements see only local errors.
double FidelityLayout::placement_cost(int logical, int physical, const FidelityInteractionSummary& summary,
                                      const std::unordered_map<int, int>& partial,
                                      const std::vector<std::pair<int, size_t>>& partners) const
{
    double cost = 0.0;
    if (const auto it = summary.single_qubit_gate_counts.find(logical); it != summary.single_qubit_gate_counts.end())
        cost += static_cast<double>(it->second) * single_error(physical);
    if (const auto it = summary.measure_counts.find(logical); it != summary.measure_counts.end())
        cost += static_cast<double>(it->second) * readout_error(physical);
    for (const auto& [other, count] : partners) {
        if (other < 0)
            continue;
        const auto placed = partial.find(other);
        if (placed != partial.end())
            cost += static_cast<double>(count) * pair_cost(physical, placed->second);
    }
    return cost;
}

void FidelityLayout::candidate_mapping_search(size_t depth, const std::vector<int>& order,
                                              const FidelityInteractionSummary& summary, PairPartners& partners,
                                              const std::vector<int>& block, std::unordered_map<int, int>& partial,
                                              std::set<int>& used,
                                              std::vector<std::unordered_map<int, int>>& results) const
{
    // A depth-first search over the placements of order[depth], order[depth + 1], ...,
    // cheapest first, with one frame per placed qubit on the heap rather than the stack:
    // a chip holds more qubits than a stack frame per qubit would allow.
    struct Frame {
        std::vector<std::pair<double, int>> choices;
        size_t next = 0;
    };
    std::vector<Frame> frames;
    // Enters level `d`: a finished mapping is recorded, else the level's choices are listed.
    const auto enter = [&](size_t d) {
        // Checked on entry too, so no frame is pushed once the limit is met, which lets the loop
        // drain.
        if (results.size() >= options.max_candidate_mappings)
            return;
        if (d == order.size()) {
            results.push_back(partial);
            return;
        }
        const int logical = order[d];
        const std::vector<std::pair<int, size_t>>& logical_partners = partners[logical];
        Frame frame;
        for (int p : block) {
            if (used.count(p) == 0)
                frame.choices.emplace_back(placement_cost(logical, p, summary, partial, logical_partners), p);
        }
        std::stable_sort(frame.choices.begin(), frame.choices.end());
        frames.push_back(std::move(frame));
    };
    enter(depth);
    while (!frames.empty()) {
        Frame& top = frames.back();
        // The stack height gives the level: the top frame places order[depth + frames.size() - 1].
        const int logical = order[depth + frames.size() - 1];
        if (top.next != 0) {
            // Back from the level below: the last placement is taken back.
            used.erase(top.choices[top.next - 1].second);
            partial.erase(logical);
            // Once the limit is hit, each frame is popped right after its placement is undone, so
            // partial and used unwind to their state at entry.
            if (results.size() >= options.max_candidate_mappings) {
                frames.pop_back();
                continue;
            }
        }
        // An exhausted frame, including one with no free block qubit left, is popped, which
        // backtracks one level.
        if (top.next == top.choices.size()) {
            frames.pop_back();
            continue;
        }
        const int p = top.choices[top.next++].second;
        partial[logical] = p;
        used.insert(p);
        // At a full mapping, enter records it and pushes nothing, so the next pass undoes this
        // same placement and tries the next choice.
        enter(depth + frames.size());
    }
}

std::vector<std::unordered_map<int, int>> FidelityLayout::generate_candidate_mappings(
    const FidelityInteractionSummary& summary, const std::vector<int>& block) const
{
    const std::vector<int> order = greedy_order_logical_qubits(summary);
    std::vector<std::unordered_map<int, int>> results;
    PairPartners partners = pair_partners(summary);
    std::unordered_map<int, int> partial;
    std::set<int> used;
    // partial and used start empty and the search restores them before returning, so each block is
    // searched from scratch.
    candidate_mapping_search(0, order, summary, partners, block, partial, used, results);
    return results;
}

// Sums the same terms as placement_cost over a complete mapping. mapping.at throws for an unmapped
// counted qubit, so only mappings covering every logical qubit may be scored.
double FidelityLayout::score_mapping(const FidelityInteractionSummary& summary,
                                     const std::unordered_map<int, int>& mapping) const
{
    double score = 0.0;
    for (const auto& [q, count] : summary.single_qubit_gate_counts)
        score += static_cast<double>(count) * single_error(mapping.at(q));
    for (const auto& [q, count] : summary.measure_counts)
        score += static_cast<double>(count) * readout_error(mapping.at(q));
    for (const auto& [pair, count] : summary.pair_counts)
        score += static_cast<double>(count) * pair_cost(mapping.at(pair.first), mapping.at(pair.second));
    return score;
}

std::unordered_map<int, int> FidelityLayout::run(DAGQCircuit& circuit) const
{
    const FidelityInteractionSummary summary = collect_interactions(circuit);
    const size_t n = summary.logical_qubits.size();
    // An empty map tells the caller that no layout was found.
    if (n == 0)
        return {};
    std::unordered_map<int, int> best;
    double best_score = std::numeric_limits<double>::infinity();
    for (const std::vector<int>& block : generate_candidate_blocks(n)) {
        for (const auto& mapping : generate_candidate_mappings(summary, block)) {
            if (mapping.size() != n)
                continue;
            const double score = score_mapping(summary, mapping);
            // The strict comparison keeps the first mapping among equal scores. If every score is
            // infinite because of unreachable pairs, best stays empty.
            if (score < best_score) {
                best_score = score;
                best = mapping;
            }
        }
    }
    return best;
}

} // namespace Korvex3
