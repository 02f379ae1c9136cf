/*
 * Routes a circuit DAG onto a chip topology. operate validates the qubits, the mapping and the
 * method. It then either renames gates when the layout is perfect, or runs seeded sabre_mapping
 * trials, possibly in parallel, and keeps the best by better_routing_result. Before the search,
 * LogicalRanks replaces logical qubits with dense ranks, and the winning mapping is converted back
 * afterwards. The remaining helpers build initial mappings, trial seeds and counts, and per-qubit
 * gate lists.
 */
#include "Transpiler/Routing/RoutingPass.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/PassRegistry.h"
#include "Transpiler/Routing/RoutingInputChecks.h"
#include "Transpiler/TranspilationMetrics.h"
#include "Transpiler/TranspilerThreadBudget.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace Korvex3 {

namespace {

std::unique_ptr<TranspilationPass> make_routing_pass(const std::string& name, int level)
{
    return std::make_unique<RoutingPass>(name, level);
}

[[maybe_unused]] const bool registered = (register_pass_maker(PassRole::ROUTING, &make_routing_pass), true);

void check_routing_method(const std::string& method)
{
    // A constant list: nothing is made on first use that a fork could find half made.
    static constexpr std::string_view methods[] = {"default", "basic", "lookahead", "decay", "light_sabre"};
    // An unknown method throws before any mapping work starts.
    if (std::find(std::begin(methods), std::end(methods), method) == std::end(methods))
        throw std::invalid_argument("RoutingPass: unsupported routing method: " + method);
}

/// The logical qubits of one routing call numbered 0, 1, ... in ascending order. The
/// search keeps tables indexed by logical qubit; on the ranks they follow the number
/// of qubits, not the largest qubit number, and every comparison of two logical
/// qubits, so every choice of the search, comes out as on the qubits themselves.
class LogicalRanks {
public:
    // The ranked set is the union of circuit qubits, mapping keys and spare ids, sorted and made
    // unique.
    LogicalRanks(const std::vector<size_t>& circuit_qubits, const QubitMapping& mapping,
                 const std::vector<size_t>& spare_ids)
        : m_qubits(circuit_qubits)
    {
        for (const auto& entry : mapping)
            m_qubits.push_back(static_cast<size_t>(entry.first));
        m_qubits.insert(m_qubits.end(), spare_ids.begin(), spare_ids.end());
        std::sort(m_qubits.begin(), m_qubits.end());
        m_qubits.erase(std::unique(m_qubits.begin(), m_qubits.end()), m_qubits.end());
    }

    size_t rank(size_t qubit) const { return qubit_position(m_qubits, qubit); }
    std::vector<size_t> ranks(std::vector<size_t> qubits) const
    {
        for (size_t& q : qubits)
            q = rank(q);
        return qubits;
    }
    QGate ranked(QGate gate) const
    {
        map_gate_qubits(gate, [this](size_t q) { return rank(q); });
        return gate;
    }
    /// The mapping with ranks for keys, its table shaped as the original's (a copy
    /// refilled in its order), so that it grows as the original would.
    QubitMapping ranked(const QubitMapping& mapping) const
    {
        QubitMapping out = mapping;
        out.clear();
        for (const auto& [logical, physical] : mapping)
            out.emplace(static_cast<int>(rank(static_cast<size_t>(logical))), physical);
        return out;
    }
    /// Back from ranks, entered in ascending order as the search writes its mapping.
    QubitMapping unranked(const QubitMapping& mapping) const
    {
        // Sorting by rank gives the ascending insertion order. Each rank must be below the number
        // of ranked qubits.
        std::vector<std::pair<int, int>> entries(mapping.begin(), mapping.end());
        std::sort(entries.begin(), entries.end());
        QubitMapping out = mapping;
        out.clear();
        for (const auto& [rank, physical] : entries)
            out.emplace(static_cast<int>(m_qubits[static_cast<size_t>(rank)]), physical);
        return out;
    }

private:
    std::vector<size_t> m_qubits;
};

/// Only renames: every gate onto the layout's physical qubits; a qubit without an
/// entry takes the largest free chip qubit. Barrier qubits without entries are dropped.
void route_perfect_layout(DAGQCircuit& dag, const std::vector<QGate>& gates, QubitMapping local,
                          const DAG& topology)
{
    // The layout is looked up in the mapping itself: a table indexed by logical qubit
    // would reach up to the largest qubit number.
    std::unordered_set<int> taken;
    // Chip qubits the layout already uses are left out of the free list.
    for (const auto& entry : local)
        taken.insert(entry.second);
    std::vector<int> free_qubits;
    for (int v : topology.nodes) {
        if (taken.count(v) == 0)
            free_qubits.push_back(v);
    }
    for (const QGate& gate : gates) {
        if (gate.gate_type() == BARRIER)
            continue;
        for (size_t q : gate.qubits()) {
            const int logical = narrow_routing_qubit(q);
            if (local.count(logical) != 0)
                continue;
            // Running out of free chip qubits means the circuit has more qubits than the chip, so
            // it is reported as the size error.
            if (free_qubits.empty())
                throw_circuit_size_error(gate_list_qubits(gates).size(), topology.topology_path().size());
            const int physical = free_qubits.back();
            free_qubits.pop_back();
            local.emplace(logical, physical);
        }
    }

    DAGQCircuit routed;
    for (const QGate& gate : gates) {
        // Barrier qubits were never given free qubits above, so only those with a mapping entry
        // survive, rebuilt on their physical qubits.
        if (gate.gate_type() == BARRIER) {
            std::vector<size_t> physical;
            for (size_t q : gate.qubits()) {
                const auto it = local.find(static_cast<int>(q));
                if (it != local.end())
                    physical.push_back(static_cast<size_t>(it->second));
            }
            routed.add_vertex(gates::BARRIER(physical));
        } else {
            QGate placed = gate;
            // at cannot miss here, since every non-barrier qubit got an entry above.
            map_gate_qubits(placed, [&local](size_t q) { return static_cast<size_t>(local.at(static_cast<int>(q))); });
            routed.add_vertex(std::move(placed));
        }
    }
    dag = std::move(routed);
    dag.mapping = std::move(local);
}

/// The layout's mapping with every circuit qubit it lacks placed on the next free
/// qubit of the topology path, in path order.
QubitMapping complete_initial_mapping(QubitMapping mapping, const std::vector<size_t>& circuit_qubits,
                                      const std::vector<size_t>& path)
{
    std::unordered_set<int> taken;
    for (const auto& entry : mapping)
        taken.insert(entry.second);
    size_t next = 0;
    // Qubits are placed in circuit_qubits order, each on the first path qubit not yet taken. next
    // only moves forward, so the path is scanned once overall. Example: with path 4,2,7, layout
    // {0:2} and circuit qubits 0,1, qubit 1 takes 4.
    for (size_t q : circuit_qubits) {
        const int logical = static_cast<int>(q);
        if (mapping.count(logical) != 0)
            continue;
        while (next < path.size() && taken.count(static_cast<int>(path[next])) != 0)
            ++next;
        if (next == path.size())
            throw_circuit_size_error(circuit_qubits.size(), path.size());
        const int physical = static_cast<int>(path[next++]);
        taken.insert(physical);
        mapping.emplace(logical, physical);
    }
    return mapping;
}

bool deadline_passed(const ParallelExecutionPolicy& policy)
{
    // With no deadline set, this is always false.
    return policy.deadline && std::chrono::steady_clock::now() >= *policy.deadline;
}

} // namespace

RoutingPass::RoutingPass(const std::string& name, int level) : TranspilationPass(name, level) {}

DAGQCircuit RoutingPass::operate(const QCircuit&, const TranspilationParameter&) const
{
    throw std::runtime_error("RoutingPass::operate(const QCircuit& circuit, const TranspilationParameter& param): "
                             "this function is deprecated");
}

void RoutingPass::operate(DAGQCircuit& dag, const TranspilationParameter& parameter) const
{
    if (disabled)
        return;
    // An empty topology leaves the circuit unrouted.
    if (parameter.topology.nodes.empty())
        return;
    check_routing_method(parameter.routing_method);

    const QubitMapping& layout_mapping = dag.mapping;
    DAG topology = parameter.topology;
    const std::vector<QGate> gates = dag.gate_list();
    // Every qubit number is checked to fit an int before any later cast to int.
    for (const QGate& gate : gates) {
        for (size_t q : gate.qubits())
            narrow_routing_qubit(q);
    }
    check_routing_mapping(layout_mapping, topology);

    // Only a perfect layout with entries takes the renaming path. An empty mapping falls through
    // to the search even when flagged perfect.
    if (dag.perfect_layout && !layout_mapping.empty()) {
        route_perfect_layout(dag, gates, layout_mapping, topology);
        return;
    }

    const std::vector<size_t> circuit_qubits = gate_list_qubits(gates);
    const std::vector<size_t> path = topology.topology_path();
    if (path.size() < circuit_qubits.size())
        throw_circuit_size_error(circuit_qubits.size(), path.size());

    // Barriers keep an empty list, and single_gates records the positions of one-qubit gates. Any
    // other arity, or a two-qubit gate naming one qubit twice, throws.
    std::vector<std::vector<size_t>> gate_qubits(gates.size());
    std::set<size_t> single_gates;
    for (size_t i = 0; i < gates.size(); ++i) {
        if (gates[i].gate_type() == BARRIER)
            continue;
        std::vector<size_t> qubits = gates[i].qubits();
        if (qubits.size() == 1) {
            single_gates.insert(i);
        } else if (qubits.size() != 2) {
            throw std::runtime_error(fmt::format("RoutingPass: unsupported gate arity. gate_index={}, qubits_num={}; "
                                                 "supported arity is 1 or 2.",
                                                 i, qubits.size()));
        } else if (qubits[0] == qubits[1]) {
            throw_repeated_qubit_error(i, qubits[0]);
        }
        gate_qubits[i] = std::move(qubits);
    }

    const ParallelExecutionPolicy& policy = parameter.execution_policy;
    const size_t trial_count = routing_trial_count(policy.config.routing_trials, circuit_qubits.size(), policy.threads);

    // With no layout, circuit qubits go onto the path in order. Otherwise the layout is kept and
    // only the missing circuit qubits are added.
    const QubitMapping initial = layout_mapping.empty() ? make_initial_mapping(circuit_qubits, path)
                                                        : complete_initial_mapping(layout_mapping, circuit_qubits, path);
    // Spare ids name the chip qubits no circuit qubit starts on; ids the layout
    // already uses as keys are left out so that no entry is overwritten.
    std::vector<size_t> spare_ids;
    for (int v : topology.nodes) {
        const auto id = static_cast<size_t>(v);
        if (!std::binary_search(circuit_qubits.begin(), circuit_qubits.end(), id) && initial.count(v) == 0)
            spare_ids.push_back(id);
    }

    const LogicalRanks ranks(circuit_qubits, initial, spare_ids);
    std::vector<QGate> ranked_gates;
    ranked_gates.reserve(gates.size());
    for (const QGate& gate : gates)
        ranked_gates.push_back(ranks.ranked(gate));
    // Checked above on the qubit numbers themselves; the search reads the lists as ranks.
    for (std::vector<size_t>& qubits : gate_qubits)
        qubits = ranks.ranks(std::move(qubits));
    const std::vector<size_t> ranked_circuit_qubits = ranks.ranks(circuit_qubits);
    const std::vector<size_t> ranked_spare_ids = ranks.ranks(spare_ids);
    const QubitMapping ranked_initial = ranks.ranked(initial);

    std::vector<std::optional<RoutingTrialResult>> results(trial_count);
    budgeted_parallel_for(trial_count, policy.threads, [&](size_t i) {
        // Trials after the first are skipped once the deadline passes. Trial 0 always runs, and
        // routing_trial_count never returns zero, so index 0 always holds a result.
        if (i > 0 && deadline_passed(policy))
            return;
        // Each trial starts from its own copy of the ranked mapping and its own seed. Trials share
        // only read-only inputs, and each writes its own results slot.
        QubitMapping trial_mapping = ranked_initial;
        std::atomic<bool> stop{false};
        DAGQCircuit routed = sabre_mapping(ranked_gates, gate_qubits, ranked_circuit_qubits, ranked_spare_ids,
                                           single_gates, topology, trial_mapping, stop,
                                           routing_trial_seed(policy.seed, i), parameter.routing_method, false);
        // Linked only to measure the depth; the next pass rebuilds the links anyway.
        routed.build();
        RoutingTrialResult result;
        result.metrics = collect_circuit_metrics(routed, parameter.fidelity_profile);
        result.circuit = std::move(routed);
        result.mapping = ranks.unranked(trial_mapping);
        result.trial_index = i;
        results[i] = std::move(result);
    });

    // A later trial wins only when strictly better, so ties keep the lower index. Skipped trials
    // are never chosen.
    size_t best = 0;
    for (size_t i = 1; i < results.size(); ++i) {
        if (results[i] && (!results[best] || better_routing_result(*results[i], *results[best])))
            best = i;
    }
    RoutingTrialResult& winner = *results[best];
    dag = std::move(winner.circuit);
    dag.mapping = winner.mapping;
}

std::unordered_map<int, int> RoutingPass::make_initial_mapping(const std::vector<size_t>& circuit_qubits,
                                                               const std::vector<size_t>& topology_path) const
{
    // Places the k-th circuit qubit on the k-th path qubit, so the path must be at least as long
    // as the circuit qubit list.
    if (topology_path.size() < circuit_qubits.size())
        throw std::runtime_error(fmt::format("RoutingPass.make_initial_mapping: circuit qubits exceed topology path. "
                                             "circuit_qubits_size={}, topology_path_size={}.",
                                             circuit_qubits.size(), topology_path.size()));
    std::unordered_map<int, int> mapping;
    mapping.reserve(circuit_qubits.size());
    for (size_t k = 0; k < circuit_qubits.size(); ++k)
        mapping[narrow_routing_qubit(circuit_qubits[k])] = static_cast<int>(topology_path[k]);
    return mapping;
}

std::vector<std::list<std::pair<int, int>>> RoutingPass::get_q2_gates_layers_list(
    std::vector<std::vector<size_t>>& records) const
{
    std::vector<std::list<std::pair<int, int>>> lists;
    // Each record is read as two qubits and a gate id. Both qubits get a (gate, partner) entry in
    // record order, in lists indexed up to the largest qubit named.
    for (const std::vector<size_t>& record : records) {
        const size_t q0 = checked_at(record, 0);
        const size_t q1 = checked_at(record, 1);
        const auto gate = static_cast<int>(checked_at(record, 2));
        if (std::max(q0, q1) >= lists.size())
            lists.resize(std::max(q0, q1) + 1);
        lists[q0].emplace_back(gate, static_cast<int>(q1));
        lists[q1].emplace_back(gate, static_cast<int>(q0));
    }
    return lists;
}

QGate remap_qgate(const QGate& gate, const std::vector<int>& mapping)
{
    QGate copy = gate;
    map_gate_qubits(copy, [&mapping](size_t q) {
        // Qubits past the end of mapping are left unchanged.
        return q < mapping.size() ? static_cast<size_t>(mapping[q]) : q;
    });
    return copy;
}

// Lists, for each two-qubit gate, the one-qubit gates waiting on its qubits since the last
// two-qubit gate on each qubit. Example: with H on 0 at 0, X on 1 at 1 and CX 0,1 at 2, result[2]
// is {0, 1}. One-qubit gates after the last two-qubit gate on their qubit appear in no list.
std::vector<std::vector<size_t>> get_precessor_single_gates_map(const std::vector<std::vector<size_t>>& gate_qubits)
{
    std::vector<std::vector<size_t>> result(gate_qubits.size());
    std::unordered_map<size_t, std::vector<size_t>> waiting;
    waiting.max_load_factor(1.0f);
    for (size_t i = 0; i < gate_qubits.size(); ++i) {
        const std::vector<size_t>& qubits = gate_qubits[i];
        if (qubits.size() == 1) {
            waiting[qubits[0]].push_back(i);
        } else if (qubits.size() == 2) {
            for (size_t q : qubits) {
                const auto it = waiting.find(q);
                if (it == waiting.end())
                    continue;
                result[i].insert(result[i].end(), it->second.begin(), it->second.end());
                waiting.erase(it);
            }
        }
    }
    return result;
}

uint64_t routing_trial_seed(uint64_t seed, size_t trial)
{
    // The trial index is added to the seed, and the sum is mixed by xor-shifts and
    // multiplications. The same seed and trial always give the same value, so runs repeat.
    uint64_t z = seed + static_cast<uint64_t>(trial) + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

size_t routing_trial_count(size_t configured, size_t circuit_qubits, size_t threads)
{
    // A configured count wins outright. Otherwise it is 1 trial below 8 qubits, 2 below 32 and 4
    // beyond, capped by threads, and any cap under 2 gives 1. Example: 20 qubits on 8 threads give
    // 2, and 40 qubits on 3 threads give 3.
    if (configured != 0)
        return configured;
    const size_t automatic = circuit_qubits < 8 ? 1 : circuit_qubits < 32 ? 2 : 4;
    const size_t capped = std::min(automatic, threads);
    return capped < 2 ? 1 : capped;
}

} // namespace Korvex3
