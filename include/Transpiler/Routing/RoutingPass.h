#pragma once
/// The routing pass: renames a circuit's logical qubits to physical ones and
/// inserts SWAP gates until every two-qubit gate acts on a coupled pair of the
/// chip, by seeded trials of a SABRE-family swap search of which the one with the
/// fewest two-qubit gates is kept.

#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/DAG.h"
#include "Transpiler/Routing/LayeredLookaheadState.h"
#include "Transpiler/Routing/SwapScoring.h"
#include "Transpiler/TranspilationPass.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Korvex3 {

/// Methods: "default" and "basic" (front-distance change weighted by decay),
/// "lookahead" (plus 0.1 of the extended-set change), "decay" (lookahead weighted
/// by decay) and "light_sabre" (two-layer lookahead with seeded ties and buffered
/// swaps). Distances are hop counts indexed [physical][physical]; layouts map
/// logical to physical qubits (−1 for none); owner maps the inverse.
class RoutingPass : public TranspilationPass {
public:
    RoutingPass(const std::string& name, int level);

    /// Routes the graph in place: with a perfect layout only renames qubits;
    /// otherwise runs the trials and keeps the best. Afterwards the graph holds the
    /// routed gates on physical qubits (numbered from 0 in output order) and
    /// `mapping` the layout after the last gate. Nothing happens without coupling
    /// edges; any failure leaves the graph as it was.
    void operate(DAGQCircuit& dag, const TranspilationParameter& parameter) const override;
    /// Always throws `std::runtime_error` (deprecated form).
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& parameter) const override;

    /// The k-th circuit qubit on the k-th qubit of `topology_path`; a circuit qubit
    /// beyond the int range is refused (`narrow_routing_qubit`).
    std::unordered_map<int, int> make_initial_mapping(const std::vector<size_t>& circuit_qubits,
                                                      const std::vector<size_t>& topology_path) const;
    /// Records {q0, q1, gate index}: per logical qubit the (gate index, other qubit)
    /// pairs in record order, one list per qubit up to the largest named.
    std::vector<std::list<std::pair<int, int>>> get_q2_gates_layers_list(
        std::vector<std::vector<size_t>>& records) const;

    /// One trial of the swap search over `gates` (logical qubits). `gate_qubits`
    /// holds {q0, q1}, {q} or nothing (BARRIER) per gate; `spare_ids` name the
    /// physical qubits left unoccupied; `mapping` (logical → physical, empty for a
    /// seeded shuffle of the topology path) ends as the final layout. With
    /// `no_output` no gate is written. Returns the routed graph (no links).
    DAGQCircuit sabre_mapping(const std::vector<QGate>& gates, const std::vector<std::vector<size_t>>& gate_qubits,
                              const std::vector<size_t>& circuit_qubits, const std::vector<size_t>& spare_ids,
                              std::set<size_t> single_gates, DAG& topology, std::unordered_map<int, int>& mapping,
                              std::atomic<bool>& stop, unsigned long long seed, const std::string& method,
                              bool no_output) const;

    // Candidate swaps, their scores, ties and escapes

    /// Appends (partner[i], y, 2147483647.0) for every i with a partner and every
    /// neighbour y of that partner, in index then neighbour-list order.
    void get_gate_swap_candidate_list(const std::vector<int>& partner, const std::vector<std::vector<int>>& adjacency,
                                      std::vector<ScoredSWAP>& candidates) const;
    /// max(decay[p1], decay[p2]) × the change of the front distance by the swap.
    double basic_cost_function(int p1, int p2, const std::vector<std::vector<int>>& distance,
                               const std::vector<int>& partner, const std::vector<double>& decay) const;
    /// Mean front distance after the swap plus 0.1 × mean extended-set distance after it.
    double lookahead_cost_function(int p1, int p2, int front_count, int extended_count, int front_sum,
                                   int extended_sum, const std::vector<std::vector<int>>& distance,
                                   const std::vector<int>& partner,
                                   const std::vector<std::vector<int>>& extended) const;
    /// The lookahead cost times max(decay[p1], decay[p2]).
    double decay_cost_function(int p1, int p2, int front_count, int extended_count, int front_sum, int extended_sum,
                               const std::vector<std::vector<int>>& distance, const std::vector<int>& partner,
                               const std::vector<std::vector<int>>& extended, const std::vector<double>& decay) const;
    /// Fills `extended` (per physical qubit) with the upcoming gates of the front
    /// qubits, pass by pass until 20 visits; returns (halved distance sum, visits).
    std::pair<int, int> get_extended_set(const RoutingQubitGateLists& lists, const std::vector<int>& layout,
                                         const std::vector<int>& partner,
                                         const std::vector<std::vector<int>>& distance,
                                         std::vector<std::vector<int>>& extended,
                                         const std::vector<size_t>& index_list) const;
    /// Every decay value back to 1.0.
    void reset_qubit_decay(std::vector<double>& decay) const;
    /// Counter + 1; below 5 raises decay[p1] and decay[p2] by 0.001, else resets all and the counter.
    void advance_light_sabre_decay(std::vector<double>& decay, int p1, int p2, size_t& counter) const;
    /// Every decay value 1.0 and the counter 0.
    void reset_light_sabre_decay_on_progress(std::vector<double>& decay, size_t& counter) const;
    /// Pointers to the candidates within 1e-10 of the lowest finite score, in candidate order.
    static std::vector<ScoredSWAP*> select_tied_best_candidates(std::vector<ScoredSWAP>& candidates);
    /// Swaps that bring the closest front pair (ties: lower gate index) next to each
    /// other along a shortest path, moving both ends inward.
    std::vector<std::pair<int, int>> build_shortest_path_escape(const RoutingFrontLayer& front,
                                                                const std::vector<std::vector<int>>& distance,
                                                                const std::vector<int>& layout) const;
    /// Exchanges the occupants of physical `p1` and `p2` in the layout and the owner
    /// map, then reports the swap to `state`. Applying it twice undoes it.
    void apply_light_sabre_swap(int p1, int p2, std::vector<int>& layout, std::unordered_map<int, int>& owner,
                                LayeredLookaheadState& state, const std::vector<std::vector<int>>& distance) const;

    /// When set, `operate` does nothing.
    bool disabled = false;
};

/// A copy of `gate` whose every qubit q below `mapping.size()` becomes mapping[q].
QGate remap_qgate(const QGate& gate, const std::vector<int>& mapping);

/// Per position, the positions of the one-qubit gates that wait for the two-qubit
/// gate there (earlier one-qubit gates on its qubits since their last two-qubit gate).
std::vector<std::vector<size_t>> get_precessor_single_gates_map(const std::vector<std::vector<size_t>>& gate_qubits);

/// The seed of trial `trial`: splitmix64 of `seed + trial` (modulo 2^64).
uint64_t routing_trial_seed(uint64_t seed, size_t trial);

/// Trials of one run: `configured` when not 0; else 1, 2 or 4 for fewer than 8,
/// fewer than 32, or more circuit qubits, capped by `threads` (1 when that leaves fewer than 2).
size_t routing_trial_count(size_t configured, size_t circuit_qubits, size_t threads);

} // namespace Korvex3
