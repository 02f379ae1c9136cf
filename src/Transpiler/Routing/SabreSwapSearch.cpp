// One trial of the swap search: a front layer of two-qubit gates whose earlier
// two-qubit gates have run; front gates on coupled qubits are placed, otherwise
// the best-scored SWAP next to a front qubit is applied; a stall is broken by
// moving the closest front pair together along a shortest path.

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/DAGNode.h"
#include "Transpiler/Routing/RoutingInputChecks.h"
#include "Transpiler/Routing/RoutingPass.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace Korvex3 {

namespace {

enum class SearchMethod { BASIC, LOOKAHEAD, DECAY, LIGHT_SABRE, UNSUPPORTED };

SearchMethod parse_method(const std::string& method)
{
    if (method == "default" || method == "basic")
        return SearchMethod::BASIC;
    if (method == "lookahead")
        return SearchMethod::LOOKAHEAD;
    if (method == "decay")
        return SearchMethod::DECAY;
    if (method == "light_sabre")
        return SearchMethod::LIGHT_SABRE;
    return SearchMethod::UNSUPPORTED;
}

/// Longest finite hop distance of the chip.
size_t chip_diameter(const std::vector<std::vector<int>>& distance)
{
    size_t diameter = 0;
    for (const std::vector<int>& row : distance) {
        for (int d : row) {
            if (d != INT_MAX)
                diameter = std::max(diameter, static_cast<size_t>(d));
        }
    }
    return diameter;
}

/// The working state of one call of `RoutingPass::sabre_mapping`.
class SabreSwapSearch {
public:
    SabreSwapSearch(const RoutingPass& pass, const std::vector<QGate>& gates,
                    const std::vector<std::vector<size_t>>& gate_qubits, std::set<size_t> single_gates,
                    const DAG& topology, unsigned long long seed, const std::string& method, bool no_output)
        : pass(pass),
          gates(gates),
          gate_qubits(gate_qubits),
          single_gates(std::move(single_gates)),
          distance(topology.dist_mat),
          adjacency(topology.adj_mat),
          engine(seed),
          method_name(method),
          method(parse_method(method)),
          no_output(no_output)
    {
    }

    /// Set-up steps: initial placement, spare ids, layout, owner map, and the
    /// check that every two-qubit gate can be routed at all.
    void set_up(const std::vector<size_t>& circuit_qubits, const std::vector<size_t>& spare_ids,
                const DAG& topology, std::unordered_map<int, int>& mapping);
    /// Routes every segment; false when the stop flag ended the call.
    bool run(const std::atomic<bool>& stop);
    /// Logical → physical for every placed logical qubit.
    void write_mapping(std::unordered_map<int, int>& mapping) const;

    DAGQCircuit output;

private:
    struct Segment {
        size_t begin = 0;
        size_t end = 0;
        /// Index of the BARRIER that closes it, if any.
        std::optional<size_t> barrier;
    };

    bool route_segment(const Segment& segment, const std::atomic<bool>& stop);
    void build_initial_front(const Segment& segment);
    /// Places every front gate on coupled qubits; true when any was placed.
    bool place_ready_gates(const Segment& segment);
    /// Brings the gates that follow the executed ones into the front layer.
    void advance_front(const RoutingFrontLayer& executed, const Segment& segment);
    void choose_and_apply_swap();
    void escape();
    void light_sabre_escape();
    void finish_segment(const Segment& segment);

    /// Fills the tables of `bit_pred` and the rest when some classical bit is written
    /// from two qubits; leaves them empty otherwise.
    void set_up_bit_order();
    bool bit_order_on() const { return !bit_pred.empty(); }
    /// Every unwritten one-qubit gate that must be written out before or with `items`:
    /// the gates before each on its qubit and, for each measurement gathered, the
    /// earlier write into its bit with what precedes that, and so on. Appended to
    /// `out` in gate order when given. Returns an unplaced two-qubit gate that holds
    /// one of them back, or `none`.
    size_t gather(const std::vector<size_t>& items, std::vector<size_t>* out);
    /// Writes out a one-qubit gate (nothing when it is out already), first what the
    /// order of its classical bit needs before it.
    void emit_single(size_t gate_index);
    /// Writes out the next unwritten one-qubit gate of its qubit.
    void write_single(size_t gate_index);
    /// A gate whose two qubits are free joins the front, or waits for the two-qubit
    /// gate that holds back a write its gathered gates would pull.
    void admit(const std::tuple<int, int, int>& entry, const Segment& segment);
    /// Admits again the gates that waited for `gate`, now placed.
    void release_held(int gate, const Segment& segment);

    void emit(size_t gate_index);
    void emit_swap(int x, int y);
    /// Exchanges the logical qubits on physical `x` and `y` (methods other than "light_sabre").
    void exchange(int x, int y);
    int front_distance(const std::tuple<int, int, int>& entry) const;
    /// Positions of the qubits that still have two-qubit gates (−1 for the others):
    /// everything the swap choices of the segment depend on besides the decay.
    std::vector<int> pending_layout() const;
    int physical_of(int logical) const { return layout[static_cast<size_t>(logical)]; }

    const RoutingPass& pass;
    const std::vector<QGate>& gates;
    const std::vector<std::vector<size_t>>& gate_qubits;
    std::set<size_t> single_gates;
    const std::vector<std::vector<int>>& distance;
    const std::vector<std::vector<int>>& adjacency;
    std::mt19937_64 engine;
    const std::string& method_name;
    SearchMethod method;
    bool no_output;

    std::vector<size_t> two_qubit_gates;
    std::vector<Segment> segments;
    std::vector<int> layout;
    std::unordered_map<int, int> owner;
    std::vector<double> decay;
    std::vector<double> decay_snapshot;
    std::vector<int> partner;
    RoutingQubitGateLists lists;
    std::vector<int> ready;
    RoutingFrontLayer front;
    std::vector<std::vector<int>> extended;
    std::vector<size_t> list_indices;
    std::vector<ScoredSWAP> candidates;
    std::vector<std::pair<int, int>> swap_buffer;
    std::vector<std::vector<size_t>> precessors;
    std::optional<LayeredLookaheadState> lookahead;
    double decay_increment = -0.001;
    size_t stall_limit = 4;
    size_t decay_counter = 0;
    size_t stall_counter = 0;
    /// The chip's diameter, found at the first escape.
    std::optional<size_t> diameter;
    /// Escapes since the last placed gate, and the pending layouts they started from.
    size_t escapes_since_placement = 0;
    std::set<std::vector<int>> escape_layouts;

    // Writes into one classical bit keep their order. The one-qubit gates gathered in
    // front of a two-qubit gate go out qubit by qubit, so a measurement could overtake
    // an earlier one into the same bit on another qubit. Such a measurement first
    // pulls the earlier write out, with what precedes it on its qubit; a two-qubit gate
    // whose gathered gates would pull one that cannot run yet waits for the two-qubit
    // gate holding it back. The tables stay empty when no bit is written from two
    // qubits, and routing is then unchanged.
    static constexpr size_t none = SIZE_MAX;
    /// Per gate: the last earlier measurement into its bit when that is on another qubit.
    std::vector<size_t> bit_pred;
    /// Per one-qubit gate: the last earlier two-qubit gate on its qubit.
    std::vector<size_t> prev_two;
    /// Per one-qubit gate: its place in `singles_on` of its qubit.
    std::vector<size_t> position;
    /// Per logical qubit: its one-qubit gates in order, of which the first
    /// `emitted_on` are written out (always a prefix).
    std::vector<std::vector<size_t>> singles_on;
    std::vector<size_t> emitted_on;
    /// Per gate: a placed two-qubit gate.
    std::vector<char> placed;
    /// Front entries waiting for a two-qubit gate, by that gate.
    std::unordered_map<size_t, RoutingFrontLayer> held_by;
    /// Scratch of `gather`: per qubit the prefix asked for and how far it was read,
    /// the qubits asked for, those whose prefix grew, and what is written out.
    std::vector<size_t> wanted;
    std::vector<size_t> scanned;
    std::vector<size_t> touched;
    std::vector<size_t> raised;
    std::vector<size_t> gathered;
};

void SabreSwapSearch::set_up(const std::vector<size_t>& circuit_qubits, const std::vector<size_t>& spare_ids,
                             const DAG& topology, std::unordered_map<int, int>& mapping)
{
    if (mapping.empty()) {
        std::vector<size_t> path = topology.topology_path();
        if (path.size() < circuit_qubits.size())
            throw_circuit_size_error(circuit_qubits.size(), path.size());
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            const size_t j = draw_uniform_index(engine, path.size() - i);
            if (j != 0)
                std::swap(path[i], path[i + j]);
        }
        for (size_t k = 0; k < circuit_qubits.size(); ++k)
            mapping[narrow_routing_qubit(circuit_qubits[k])] = static_cast<int>(path[k]);
    }

    size_t segment_begin = 0;
    for (size_t i = 0; i < gates.size(); ++i) {
        if (gates[i].gate_type() == BARRIER) {
            segments.push_back({segment_begin, i, i});
            segment_begin = i + 1;
        } else if (gate_qubits[i].size() == 2) {
            two_qubit_gates.push_back(i);
        }
    }
    segments.push_back({segment_begin, gates.size(), std::nullopt});

    std::unordered_set<int> occupied;
    for (const auto& entry : mapping)
        occupied.insert(entry.second);
    size_t next_spare = 0;
    for (int v : topology.nodes) {
        if (occupied.count(v) != 0)
            continue;
        while (next_spare < spare_ids.size() && mapping.count(narrow_routing_qubit(spare_ids[next_spare])) != 0)
            ++next_spare;
        if (next_spare == spare_ids.size())
            throw std::runtime_error("RoutingPass: too few spare ids for the unoccupied chip qubits.");
        mapping[narrow_routing_qubit(spare_ids[next_spare++])] = v;
    }
    check_routing_mapping(mapping, topology);

    const size_t physical_count = distance.size();
    decay.assign(physical_count, 1.0);
    decay_snapshot = decay;
    layout.assign(mapping.size(), -1);
    owner.max_load_factor(1.0f);
    owner.reserve(mapping.size());
    for (const auto& [logical, physical] : mapping) {
        if (static_cast<size_t>(logical) >= layout.size())
            layout.resize(static_cast<size_t>(logical) + 1, -1);
        layout[static_cast<size_t>(logical)] = physical;
        owner[physical] = logical;
    }
    partner.assign(physical_count, -1);
    size_t extended_count = std::max(adjacency.size(), physical_count);
    if (!circuit_qubits.empty())
        extended_count = std::max(extended_count, circuit_qubits.back() + 1);
    extended.resize(extended_count);

    // Every gate qubit must be placed, and the two qubits of every two-qubit gate
    // must share a component of the chip: SWAPs never leave a component, so such a
    // gate could never be placed, and its distances would not fit the sums.
    for (size_t i = 0; i < gates.size(); ++i) {
        for (size_t q : gate_qubits[i]) {
            if (q >= layout.size() || layout[q] == -1)
                throw std::runtime_error(
                    fmt::format("RoutingPass: the mapping does not place circuit qubit {}.", q));
        }
    }
    for (size_t g : two_qubit_gates) {
        const int a = layout[gate_qubits[g][0]];
        const int b = layout[gate_qubits[g][1]];
        if (distance[static_cast<size_t>(a)][static_cast<size_t>(b)] == INT_MAX)
            throw_disconnected_front();
    }

    const bool increasing = method == SearchMethod::DECAY || method == SearchMethod::LOOKAHEAD;
    decay_increment = increasing ? 0.001 : -0.001;
    const size_t n = circuit_qubits.size();
    stall_limit = method == SearchMethod::LIGHT_SABRE ? 10 * n : (2 * n < 5 ? 4 : 2 * n);
    set_up_bit_order();
}

void SabreSwapSearch::set_up_bit_order()
{
    if (no_output)
        return;
    std::vector<size_t> preds(gates.size(), none);
    std::unordered_map<size_t, size_t> last_write;
    bool shared = false;
    for (size_t i = 0; i < gates.size(); ++i) {
        if (gates[i].gate_type() != Measure || gate_qubits[i].size() != 1)
            continue;
        const std::optional<size_t> cbit = pseudo_gate_cbit(gates[i]);
        if (!cbit)
            continue;
        const auto [it, fresh] = last_write.try_emplace(*cbit, i);
        if (fresh)
            continue;
        // A write from the same qubit keeps its order with the qubit's.
        if (gate_qubits[it->second][0] != gate_qubits[i][0]) {
            preds[i] = it->second;
            shared = true;
        }
        it->second = i;
    }
    if (!shared)
        return;
    bit_pred = std::move(preds);
    const size_t qubits = layout.size();
    std::vector<size_t> last_two(qubits, none);
    prev_two.assign(gates.size(), none);
    position.assign(gates.size(), none);
    singles_on.assign(qubits, {});
    for (size_t i = 0; i < gates.size(); ++i) {
        const std::vector<size_t>& qs = gate_qubits[i];
        if (qs.size() == 1) {
            prev_two[i] = last_two[qs[0]];
            position[i] = singles_on[qs[0]].size();
            singles_on[qs[0]].push_back(i);
        } else if (qs.size() == 2) {
            last_two[qs[0]] = i;
            last_two[qs[1]] = i;
        }
    }
    emitted_on.assign(qubits, 0);
    placed.assign(gates.size(), 0);
    wanted.assign(qubits, 0);
    scanned.assign(qubits, 0);
}

size_t SabreSwapSearch::gather(const std::vector<size_t>& items, std::vector<size_t>* out)
{
    // Each qubit's asked-for prefix is read once, however often it grows.
    raised.clear();
    const auto ask = [&](size_t index) {
        const size_t q = gate_qubits[index][0];
        const size_t length = position[index] + 1;
        if (length <= emitted_on[q] || length <= wanted[q])
            return;
        if (wanted[q] == 0) {
            touched.push_back(q);
            scanned[q] = emitted_on[q];
        }
        wanted[q] = length;
        raised.push_back(q);
    };
    for (size_t index : items)
        ask(index);
    while (!raised.empty()) {
        const size_t q = raised.back();
        raised.pop_back();
        for (; scanned[q] < wanted[q]; ++scanned[q]) {
            const size_t pred = bit_pred[singles_on[q][scanned[q]]];
            if (pred != none)
                ask(pred);
        }
    }
    size_t blocker = none;
    for (size_t q : touched) {
        // The last gate asked for on a qubit comes after every two-qubit gate the others wait for.
        const size_t before = prev_two[singles_on[q][wanted[q] - 1]];
        if (blocker == none && before != none && !placed[before])
            blocker = before;
        if (out)
            out->insert(out->end(), singles_on[q].begin() + static_cast<long>(emitted_on[q]),
                        singles_on[q].begin() + static_cast<long>(wanted[q]));
        wanted[q] = 0;
    }
    touched.clear();
    if (out)
        std::sort(out->begin(), out->end());
    return blocker;
}

void SabreSwapSearch::write_single(size_t gate_index)
{
    single_gates.erase(gate_index);
    emit(gate_index);
    if (!bit_order_on())
        return;
    const size_t q = gate_qubits[gate_index][0];
    if (position[gate_index] != emitted_on[q])
        throw std::logic_error("RoutingPass: one-qubit gates written out of their qubit's order");
    ++emitted_on[q];
}

void SabreSwapSearch::emit_single(size_t gate_index)
{
    if (!bit_order_on()) {
        write_single(gate_index);
        return;
    }
    if (position[gate_index] < emitted_on[gate_qubits[gate_index][0]])
        return;
    gathered.clear();
    if (gather({gate_index}, &gathered) != none)
        throw std::logic_error("RoutingPass: a gathered gate was written before the gate it waits for");
    for (size_t index : gathered)
        write_single(index);
}

void SabreSwapSearch::admit(const std::tuple<int, int, int>& entry, const Segment& segment)
{
    if (bit_order_on()) {
        std::vector<size_t> items;
        for (size_t p : precessors[static_cast<size_t>(front_gate(entry)) - segment.begin])
            items.push_back(p + segment.begin);
        const size_t blocker = gather(items, nullptr);
        if (blocker != none) {
            held_by[blocker].push_back(entry);
            return;
        }
    }
    front.push_back(entry);
}

void SabreSwapSearch::release_held(int gate, const Segment& segment)
{
    const auto it = held_by.find(static_cast<size_t>(gate));
    if (it == held_by.end())
        return;
    const RoutingFrontLayer waiting = std::move(it->second);
    held_by.erase(it);
    for (const auto& entry : waiting)
        admit(entry, segment);
}

bool SabreSwapSearch::run(const std::atomic<bool>& stop)
{
    for (const Segment& segment : segments) {
        if (!route_segment(segment, stop))
            return false;
    }
    if (!no_output) {
        while (!single_gates.empty())
            write_single(*single_gates.begin());
    }
    return true;
}

void SabreSwapSearch::write_mapping(std::unordered_map<int, int>& mapping) const
{
    mapping.clear();
    for (size_t logical = 0; logical < layout.size(); ++logical) {
        if (layout[logical] != -1)
            mapping[static_cast<int>(logical)] = layout[logical];
    }
}

bool SabreSwapSearch::route_segment(const Segment& segment, const std::atomic<bool>& stop)
{
    const auto first = std::lower_bound(two_qubit_gates.begin(), two_qubit_gates.end(), segment.begin);
    const auto last = std::lower_bound(first, two_qubit_gates.end(), segment.end);
    std::vector<LookaheadGate> lookahead_gates;
    for (auto it = first; it != last; ++it) {
        const size_t q0 = gate_qubits[*it][0];
        const size_t q1 = gate_qubits[*it][1];
        if (std::max(q0, q1) >= lists.size())
            lists.resize(std::max(q0, q1) + 1);
        lists[q0].emplace_back(static_cast<int>(*it), static_cast<int>(q1));
        lists[q1].emplace_back(static_cast<int>(*it), static_cast<int>(q0));
        lookahead_gates.push_back({*it, q0, q1});
    }
    if (list_indices.size() < lists.size()) {
        for (size_t i = list_indices.size(); i < lists.size(); ++i)
            list_indices.push_back(i);
    }
    if (!no_output) {
        const std::vector<std::vector<size_t>> segment_qubits(gate_qubits.begin() + static_cast<long>(segment.begin),
                                                              gate_qubits.begin() + static_cast<long>(segment.end));
        precessors = get_precessor_single_gates_map(segment_qubits);
    }
    if (method == SearchMethod::LIGHT_SABRE) {
        lookahead.emplace(lookahead_gates, 2);
        lookahead->prepare_score_cache(layout, distance);
    }
    build_initial_front(segment);

    while (!front.empty()) {
        if (stop.load(std::memory_order_acquire))
            return false;
        if (place_ready_gates(segment))
            continue;
        choose_and_apply_swap();
        ++stall_counter;
        if (stall_counter >= stall_limit) {
            if (method == SearchMethod::LIGHT_SABRE)
                light_sabre_escape();
            else
                escape();
        }
    }
    if (!held_by.empty())
        throw std::logic_error("RoutingPass: a two-qubit gate waits for one that was never placed");
    finish_segment(segment);
    return true;
}

void SabreSwapSearch::build_initial_front(const Segment& segment)
{
    ready.assign(segment.end - segment.begin, 0);
    front.clear();
    for (size_t l = 0; l < lists.size(); ++l) {
        if (lists[l].empty())
            continue;
        const auto [gate, other] = lists[l].front();
        if (++ready[static_cast<size_t>(gate) - segment.begin] == 2) {
            admit({gate, static_cast<int>(l), other}, segment);
            lists[l].pop_front();
            lists[static_cast<size_t>(other)].pop_front();
        }
    }
}

bool SabreSwapSearch::place_ready_gates(const Segment& segment)
{
    RoutingFrontLayer executed;
    RoutingFrontLayer waiting;
    for (const auto& entry : front) {
        if (front_distance(entry) != 1) {
            waiting.push_back(entry);
            continue;
        }
        const int g = front_gate(entry);
        if (!swap_buffer.empty()) {
            if (!no_output) {
                for (const auto& [x, y] : swap_buffer)
                    emit_swap(x, y);
            }
            pass.reset_light_sabre_decay_on_progress(decay, decay_counter);
            decay_snapshot = decay;
            swap_buffer.clear();
        }
        if (lookahead)
            lookahead->mark_executed(static_cast<size_t>(g), layout, distance);
        if (!no_output) {
            for (size_t offset : precessors[static_cast<size_t>(g) - segment.begin])
                emit_single(offset + segment.begin);
            emit(static_cast<size_t>(g));
            if (bit_order_on())
                placed[static_cast<size_t>(g)] = 1;
        }
        stall_counter = 0;
        escapes_since_placement = 0;
        escape_layouts.clear();
        executed.push_back(entry);
    }
    if (executed.empty())
        return false;
    front = std::move(waiting);
    advance_front(executed, segment);
    for (const auto& entry : executed)
        release_held(front_gate(entry), segment);
    return true;
}

void SabreSwapSearch::advance_front(const RoutingFrontLayer& executed, const Segment& segment)
{
    for (const auto& entry : executed) {
        for (const int l : {front_qubit_a(entry), front_qubit_b(entry)}) {
            auto& list = lists[static_cast<size_t>(l)];
            if (list.empty())
                continue;
            const auto [gate, other] = list.front();
            if (++ready[static_cast<size_t>(gate) - segment.begin] == 2) {
                admit({gate, l, other}, segment);
                lists[static_cast<size_t>(other)].pop_front();
                list.pop_front();
            }
        }
    }
}

void SabreSwapSearch::choose_and_apply_swap()
{
    std::fill(partner.begin(), partner.end(), -1);
    int front_sum = 0;
    for (const auto& entry : front) {
        const int pa = physical_of(front_qubit_a(entry));
        const int pb = physical_of(front_qubit_b(entry));
        partner[static_cast<size_t>(pa)] = pb;
        partner[static_cast<size_t>(pb)] = pa;
        if (method == SearchMethod::DECAY || method == SearchMethod::LOOKAHEAD)
            front_sum += distance[static_cast<size_t>(pa)][static_cast<size_t>(pb)];
    }
    candidates.clear();
    pass.get_gate_swap_candidate_list(partner, adjacency, candidates);
    if (candidates.empty())
        throw_disconnected_front();
    if (lookahead && !lookahead->cache_ready)
        lookahead->prepare_score_cache(layout, distance);

    std::pair<int, int> extended_set{0, 0};
    if (method == SearchMethod::DECAY || method == SearchMethod::LOOKAHEAD) {
        for (std::vector<int>& list : extended)
            list.clear();
        extended_set = pass.get_extended_set(lists, layout, partner, distance, extended, list_indices);
    }
    const auto front_count = static_cast<int>(front.size());
    for (ScoredSWAP& c : candidates) {
        switch (method) {
        case SearchMethod::BASIC:
            c.score = pass.basic_cost_function(c.q1, c.q2, distance, partner, decay);
            break;
        case SearchMethod::LOOKAHEAD:
            c.score = pass.lookahead_cost_function(c.q1, c.q2, front_count, extended_set.second, front_sum,
                                                   extended_set.first, distance, partner, extended);
            break;
        case SearchMethod::DECAY:
            c.score = pass.decay_cost_function(c.q1, c.q2, front_count, extended_set.second, front_sum,
                                               extended_set.first, distance, partner, extended, decay);
            break;
        case SearchMethod::LIGHT_SABRE:
            c.score = lookahead->score_swap(c.q1, c.q2, layout, distance, decay);
            break;
        case SearchMethod::UNSUPPORTED:
            throw std::invalid_argument("RoutingPass: unsupported routing method: " + method_name);
        }
    }

    if (method == SearchMethod::LIGHT_SABRE) {
        std::vector<ScoredSWAP*> tied = RoutingPass::select_tied_best_candidates(candidates);
        if (tied.empty())
            throw_disconnected_front();
        std::sort(tied.begin(), tied.end(), [](const ScoredSWAP* a, const ScoredSWAP* b) {
            return a->q1 != b->q1 ? a->q1 < b->q1 : a->q2 < b->q2;
        });
        const ScoredSWAP chosen = *tied[draw_uniform_index(engine, tied.size())];
        pass.apply_light_sabre_swap(chosen.q1, chosen.q2, layout, owner, *lookahead, distance);
        swap_buffer.emplace_back(chosen.q1, chosen.q2);
        pass.advance_light_sabre_decay(decay, chosen.q1, chosen.q2, decay_counter);
        return;
    }

    const ScoredSWAP* chosen = &candidates.front();
    for (const ScoredSWAP& c : candidates) {
        if (c.score < chosen->score)
            chosen = &c;
    }
    const int x = chosen->q1;
    const int y = chosen->q2;
    exchange(x, y);
    emit_swap(x, y);
    if (decay_counter < 5) {
        decay[static_cast<size_t>(x)] += decay_increment;
        decay[static_cast<size_t>(y)] += decay_increment;
        ++decay_counter;
    } else {
        pass.reset_qubit_decay(decay);
        decay_counter = 1;
    }
}

void SabreSwapSearch::escape()
{
    const std::tuple<int, int, int>* closest = nullptr;
    int closest_distance = 0;
    for (const auto& entry : front) {
        const int d = front_distance(entry);
        if (closest == nullptr || d < closest_distance ||
            (d == closest_distance && front_gate(entry) < front_gate(*closest))) {
            closest = &entry;
            closest_distance = d;
        }
    }
    if (closest_distance > 1) {
        const std::vector<int> path =
            shortest_physical_path(distance, physical_of(front_qubit_a(*closest)), physical_of(front_qubit_b(*closest)));
        if (path.size() < 2)
            throw_disconnected_front();
        // One step along the path while that can still end the stall. Between
        // placements the front is fixed and an escape resets everything but the
        // layout, so what follows an escape depends on the pending layout alone:
        // one seen at an earlier escape means the steps are cycling and no gate
        // would ever be placed. Then, and after more escapes than the chip's
        // diameter, the pair walks all the way, so a placed gate costs at most
        // (diameter + 1) * stall limit + 2 * diameter SWAPs.
        if (!diameter)
            diameter = chip_diameter(distance);
        ++escapes_since_placement;
        const bool failed = !escape_layouts.insert(pending_layout()).second || escapes_since_placement > *diameter;
        const size_t steps = failed ? path.size() - 2 : 1;
        for (size_t i = 0; i < steps; ++i) {
            exchange(path[i], path[i + 1]);
            emit_swap(path[i], path[i + 1]);
        }
    }
    pass.reset_qubit_decay(decay);
    decay_counter = 0;
    stall_counter = 0;
}

void SabreSwapSearch::light_sabre_escape()
{
    for (auto it = swap_buffer.rbegin(); it != swap_buffer.rend(); ++it)
        pass.apply_light_sabre_swap(it->first, it->second, layout, owner, *lookahead, distance);
    swap_buffer.clear();
    decay = decay_snapshot;
    for (const auto& [x, y] : pass.build_shortest_path_escape(front, distance, layout)) {
        pass.apply_light_sabre_swap(x, y, layout, owner, *lookahead, distance);
        emit_swap(x, y);
    }
    int smallest = INT_MAX;
    for (const auto& entry : front)
        smallest = std::min(smallest, front_distance(entry));
    if (smallest != 1)
        throw std::logic_error("LightSABRE escape did not make progress");
    decay_snapshot = decay;
    decay_counter = 0;
    stall_counter = 0;
}

void SabreSwapSearch::finish_segment(const Segment& segment)
{
    if (!no_output) {
        // In gate order, which keeps every qubit's order and every bit's.
        while (true) {
            const auto it = single_gates.lower_bound(segment.begin);
            if (it == single_gates.end() || *it >= segment.end)
                break;
            write_single(*it);
        }
        if (segment.barrier) {
            std::vector<size_t> physical;
            for (size_t q : gates[*segment.barrier].qubits()) {
                if (q < layout.size() && layout[q] != -1)
                    physical.push_back(static_cast<size_t>(layout[q]));
            }
            output.add_vertex(gates::BARRIER(physical));
        }
    }
    lookahead.reset();
}

void SabreSwapSearch::emit(size_t gate_index)
{
    output.add_vertex(remap_qgate(gates[gate_index], layout));
}

void SabreSwapSearch::emit_swap(int x, int y)
{
    if (!no_output)
        output.add_vertex(gates::SWAP(static_cast<size_t>(x), static_cast<size_t>(y)));
}

void SabreSwapSearch::exchange(int x, int y)
{
    int& lx = owner.at(x);
    int& ly = owner.at(y);
    std::swap(layout[static_cast<size_t>(lx)], layout[static_cast<size_t>(ly)]);
    std::swap(lx, ly);
}

std::vector<int> SabreSwapSearch::pending_layout() const
{
    std::vector<int> positions(lists.size(), -1);
    for (size_t l = 0; l < lists.size(); ++l) {
        if (!lists[l].empty())
            positions[l] = layout[l];
    }
    for (const auto& entry : front) {
        for (const int l : {front_qubit_a(entry), front_qubit_b(entry)})
            positions[static_cast<size_t>(l)] = physical_of(l);
    }
    return positions;
}

int SabreSwapSearch::front_distance(const std::tuple<int, int, int>& entry) const
{
    return distance[static_cast<size_t>(physical_of(front_qubit_a(entry)))]
                   [static_cast<size_t>(physical_of(front_qubit_b(entry)))];
}

} // namespace

DAGQCircuit RoutingPass::sabre_mapping(const std::vector<QGate>& gates,
                                       const std::vector<std::vector<size_t>>& gate_qubits,
                                       const std::vector<size_t>& circuit_qubits, const std::vector<size_t>& spare_ids,
                                       std::set<size_t> single_gates, DAG& topology,
                                       std::unordered_map<int, int>& mapping, std::atomic<bool>& stop,
                                       unsigned long long seed, const std::string& method, bool no_output) const
{
    if (gate_qubits.size() != gates.size())
        throw std::invalid_argument("RoutingPass::sabre_mapping: one qubit list per gate is required.");
    SabreSwapSearch search(*this, gates, gate_qubits, std::move(single_gates), topology, seed, method, no_output);
    search.set_up(circuit_qubits, spare_ids, topology, mapping);
    if (search.run(stop))
        search.write_mapping(mapping);
    return std::move(search.output);
}

} // namespace Korvex3
