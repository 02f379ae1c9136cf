// Regrouping of a program's gates into blocks of a few qubits, each block
// applied as one dense gate by the state-vector machine.

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/Fusion/GateRuns.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <Eigen/Dense>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace Korvex3 {

namespace {

constexpr const char* kTooWide = "QProg::collect_nq_blocks not support circuits with more than two qubits";

struct Block {
    std::vector<size_t> gates;  // run indices in joining order
    std::vector<size_t> qubits; // distinct qubits in arrival order
    size_t first = 0;           // the gate that opened the block
};

bool holds(const std::vector<size_t>& set, size_t q)
{
    return std::find(set.begin(), set.end(), q) != set.end();
}

bool fits(size_t width, int n)
{
    return static_cast<int64_t>(width) <= static_cast<int64_t>(n);
}

/// Groups of run indices, each group one emitted gate, in emission order.
std::vector<std::vector<size_t>> assign_blocks(const std::vector<QGate>& run, int n)
{
    const size_t count = run.size();
    std::vector<std::vector<size_t>> qubits(count);
    std::vector<size_t> layer_of(count, 0);
    // For each gate and each of its (at most two) qubits: position on that
    // qubit and the gate just before it there.
    std::vector<std::array<size_t, 2>> position(count, {0, 0});
    std::vector<std::array<size_t, 2>> predecessor(count, {0, 0});
    std::unordered_map<size_t, std::vector<size_t>> on_qubit;
    // The layer of a gate is one more than that of the last earlier gate on any
    // of its qubits; the last gate on a qubit always has the highest layer there.
    std::unordered_map<size_t, size_t> next_free_layer;
    size_t layer_count = 0;
    for (size_t g = 0; g < count; ++g) {
        qubits[g] = run[g].qubits();
        size_t layer = 0;
        for (size_t q : qubits[g]) {
            auto it = next_free_layer.find(q);
            if (it != next_free_layer.end())
                layer = std::max(layer, it->second);
        }
        layer_of[g] = layer;
        layer_count = std::max(layer_count, layer + 1);
        for (size_t k = 0; k < qubits[g].size(); ++k) {
            const size_t q = qubits[g][k];
            next_free_layer[q] = layer + 1;
            std::vector<size_t>& list = on_qubit[q];
            position[g][k] = list.size();
            predecessor[g][k] = list.empty() ? 0 : list.back();
            list.push_back(g);
        }
    }
    std::vector<std::vector<size_t>> layers(layer_count);
    for (size_t g = 0; g < count; ++g)
        layers[layer_of[g]].push_back(g);

    std::vector<Block> blocks;
    std::vector<size_t> block_of(count, 0);
    auto open_block = [&](size_t g) {
        block_of[g] = blocks.size();
        blocks.push_back(Block{{g}, qubits[g], g});
    };
    auto join = [&](size_t b, size_t g) {
        block_of[g] = b;
        blocks[b].gates.push_back(g);
        for (size_t q : qubits[g])
            if (!holds(blocks[b].qubits, q))
                blocks[b].qubits.push_back(q);
    };
    // Only gates without an earlier gate on their qubits look at their layer
    // neighbour; a gate that cannot join a predecessor's block opens its own.
    auto neighbour_rule = [&](size_t g, const std::vector<size_t>& layer, size_t j) {
        if (j == 0) {
            open_block(g);
            return;
        }
        const size_t p = block_of[layer[j - 1]];
        for (size_t q : qubits[g])
            if (holds(blocks[p].qubits, q)) {
                open_block(g);
                return;
            }
        if (fits(blocks[p].qubits.size() + qubits[g].size(), n))
            join(p, g);
        else
            open_block(g);
    };

    for (const auto& layer : layers) {
        for (size_t j = 0; j < layer.size(); ++j) {
            const size_t g = layer[j];
            const bool two = qubits[g].size() == 2;
            const size_t p0 = position[g][0];
            const size_t p1 = two ? position[g][1] : 0;
            if (p0 == 0 && p1 == 0) {
                neighbour_rule(g, layer, j);
            } else if (p0 > 0 && p1 > 0) {
                const size_t b0 = block_of[predecessor[g][0]];
                const size_t b1 = block_of[predecessor[g][1]];
                if (b0 == b1) {
                    join(b0, g);
                    continue;
                }
                const size_t l0 = layer_of[blocks[b0].first];
                const size_t l1 = layer_of[blocks[b1].first];
                if (l0 == l1) {
                    open_block(g);
                    continue;
                }
                const size_t c = l0 > l1 ? b0 : b1;
                const auto& set = blocks[c].qubits;
                const bool has_both = holds(set, qubits[g][0]) && holds(set, qubits[g][1]);
                if (!fits(set.size() + 1, n) || has_both)
                    open_block(g);
                else
                    join(c, g);
            } else {
                const size_t b = block_of[p0 > 0 ? predecessor[g][0] : predecessor[g][1]];
                size_t width = blocks[b].qubits.size();
                for (size_t q : qubits[g])
                    if (!holds(blocks[b].qubits, q))
                        ++width;
                if (fits(width, n))
                    join(b, g);
                else
                    open_block(g);
            }
        }
    }

    // Block graph from consecutive gates on each qubit, then levels of blocks
    // whose predecessors are all placed.
    std::vector<std::set<size_t>> successors(blocks.size());
    std::vector<size_t> in_degree(blocks.size(), 0);
    for (const auto& entry : on_qubit) {
        const auto& list = entry.second;
        for (size_t k = 1; k < list.size(); ++k) {
            const size_t from = block_of[list[k - 1]];
            const size_t to = block_of[list[k]];
            if (from != to && successors[from].insert(to).second)
                ++in_degree[to];
        }
    }
    std::vector<std::vector<size_t>> groups;
    std::vector<char> placed(blocks.size(), 0);
    std::vector<size_t> level;
    for (size_t b = 0; b < blocks.size(); ++b)
        if (in_degree[b] == 0)
            level.push_back(b);
    size_t remaining = blocks.size();
    while (remaining > 0) {
        if (level.empty()) {
            // Every edge runs from a block opened in an earlier layer to one
            // opened later, so this should not happen; if blocks ever wait on
            // each other, their gates go one by one in program order, which
            // respects every qubit's order and follows all placed blocks.
            for (size_t g = 0; g < count; ++g)
                if (!placed[block_of[g]])
                    groups.push_back({g});
            break;
        }
        std::vector<size_t> next;
        for (size_t b : level) {
            placed[b] = 1;
            --remaining;
            groups.push_back(blocks[b].gates);
            for (size_t s : successors[b])
                if (--in_degree[s] == 0)
                    next.push_back(s);
        }
        level = std::move(next);
    }
    return groups;
}

/// The U4 gate of a one-qubit block.
QGate u4_gate(size_t qubit, const Eigen::MatrixXcd& u)
{
    const Eigen::Matrix2cd m = u;
    const std::array<double, 4> a = u4_angles(m);
    return QGateImplementation::getInstance().implement(GateType::U4, {qubit}, {}, {a[0], a[1], a[2], a[3]});
}

/// The ORACLE gate of `u` on distinct ascending `qubits`, after the tests a
/// block matrix must pass.
QGate checked_oracle(const Eigen::MatrixXcd& u, const std::vector<size_t>& qubits)
{
    if (u.rows() != u.cols() || !u.isUnitary(1e-6))
        throw std::invalid_argument("Non-unitary matrix for QOracle-gate.");
    const size_t k = qubits.size();
    if (k >= 31 || static_cast<uint64_t>(u.size()) != (uint64_t{1} << (2 * k)))
        throw std::runtime_error("Error: QOracle matrix size");
    for (size_t r = 1; r < k; ++r)
        if (qubits[r] == qubits[r - 1])
            report_and_throw<std::invalid_argument>(__FILE__, __LINE__, "Oracle",
                                                    "the QOracle qubit_vector has duplicate members");
    return QOracle(qubits, u);
}

/// The local bits of one gate's qubits, in the order of its `qubits()`, and what
/// applying it takes, made once however many states it is applied to.
struct PlacedGate {
    size_t count = 0;
    std::array<size_t, 2> bits{};
    bool cnot = false;
    /// For a pair: whether its first qubit is the smaller, the low index bit of `matrix`.
    bool first_is_lower = false;
    /// The gate's matrix with its controls and dagger; empty for a CNOT.
    Eigen::MatrixXcd matrix;
};

/// The one layout check of the block builders, whose refusals name `function`:
/// every gate's qubits looked up through `bit_of` (a signed bit, or a throw for
/// a qubit the layout lacks), and its matrix made, before the first gate is
/// applied, so a refused layout leaves the state as it was. A bit must index the 2^k amplitudes, and two qubits must not share one:
/// a CNOT between them would act as the identity and a SWAP give a meaningless
/// state. Gates on neither one nor two qubits are refused as they always were.
template <class BitOf>
std::vector<PlacedGate> checked_layout(const char* function, const std::vector<QGate>& gates, size_t k, BitOf bit_of)
{
    std::vector<PlacedGate> out(gates.size());
    // owner[b]: the qubit laid out on bit b, once one is (k is below 63).
    std::vector<size_t> owner(k);
    uint64_t owned = 0;
    for (size_t g = 0; g < gates.size(); ++g) {
        const std::vector<size_t> gate_qubits = gates[g].qubits();
        if (gate_qubits.size() != 1 && gate_qubits.size() != 2)
            throw std::runtime_error("get_circuit_state not support circuits with more than two qubits");
        out[g].count = gate_qubits.size();
        for (size_t i = 0; i < gate_qubits.size(); ++i) {
            const size_t q = gate_qubits[i];
            const int64_t bit = bit_of(q);
            if (bit < 0 || static_cast<uint64_t>(bit) >= k)
                throw std::out_of_range(fmt::format(
                    "{}: qubit {} is laid out on bit {}, outside the {} bits of the state", function, q, bit, k));
            const auto b = static_cast<size_t>(bit);
            if (i == 1 && q == gate_qubits[0])
                throw std::invalid_argument(
                    fmt::format("{}: gate {} acts twice on qubit {}", function, gates[g].name(), q));
            if (((owned >> b) & 1U) != 0 && owner[b] != q)
                throw std::invalid_argument(
                    fmt::format("{}: qubits {} and {} are both laid out on bit {}", function, owner[b], q, b));
            owned |= uint64_t{1} << b;
            owner[b] = q;
            out[g].bits[i] = b;
        }
        if (gate_qubits.size() == 2)
            out[g].first_is_lower = gate_qubits[0] < gate_qubits[1];
    }
    // Only once every gate is placed, so a refused layout is reported before any matrix is made.
    for (size_t g = 0; g < gates.size(); ++g) {
        out[g].cnot = out[g].count == 2 && gates[g].gate_type() == CNOT;
        if (!out[g].cnot)
            out[g].matrix = gates[g].matrix(true);
    }
    return out;
}

/// Applies the gates of a checked layout, in order, to the 2^k amplitudes of `state`.
void apply_block_gates(std::vector<std::complex<double>>& state, const std::vector<PlacedGate>& layout)
{
    const size_t dim = state.size();
    std::vector<std::complex<double>> old;
    for (const PlacedGate& gate : layout) {
        if (gate.cnot) {
            const size_t a = size_t{1} << gate.bits[0];
            const size_t b = size_t{1} << gate.bits[1];
            for (size_t i = 0; i < dim; ++i)
                if ((i & a) && !(i & b))
                    std::swap(state[i], state[i | b]);
        } else if (gate.count == 2) {
            // The expanded matrix takes the smaller qubit as its low index bit,
            // wherever the layout puts either qubit.
            const Eigen::MatrixXcd& m = gate.matrix;
            const size_t lo = size_t{1} << gate.bits[gate.first_is_lower ? 0 : 1];
            const size_t hi = size_t{1} << gate.bits[gate.first_is_lower ? 1 : 0];
            old = state;
            for (size_t i = 0; i < dim; ++i) {
                const size_t r = ((i & lo) ? 1 : 0) + ((i & hi) ? 2 : 0);
                const size_t base = i & ~(lo | hi);
                std::complex<double> sum = 0;
                for (size_t s = 0; s < 4; ++s)
                    sum += m(r, s) * old[base | ((s & 1) ? lo : 0) | ((s & 2) ? hi : 0)];
                state[i] = sum;
            }
        } else {
            const Eigen::MatrixXcd& m = gate.matrix;
            const size_t a = size_t{1} << gate.bits[0];
            old = state;
            for (size_t i = 0; i < dim; ++i) {
                const size_t r = (i & a) ? 1 : 0;
                state[i] = m(r, 0) * old[i & ~a] + m(r, 1) * old[i | a];
            }
        }
    }
}

void require_state_length(const std::vector<std::complex<double>>& state, size_t k)
{
    if (k >= 63 || state.size() != (size_t{1} << k))
        throw std::runtime_error("init_state.size() != std::pow(2, qubits.size())");
}

} // namespace

void QProg::get_circuit_state(std::vector<std::complex<double>>& state, const std::vector<QGate>& gates,
                              const std::vector<size_t>& qubits, std::unordered_map<int, int>& local) const
{
    require_state_length(state, qubits.size());
    // The layout's keys are int: a qubit beyond them has no bit, rather than the
    // bit of the qubit its number would wrap to.
    const auto bit_of = [&local](size_t q) -> int64_t {
        return checked_unordered_at(local, int_qubit(q, "QProg::get_circuit_state"));
    };
    apply_block_gates(state, checked_layout("QProg::get_circuit_state", gates, qubits.size(), bit_of));
}

QGate QProg::generate_operation_oracle(std::vector<QGate>& gates, std::vector<size_t>& qubits) const
{
    std::sort(qubits.begin(), qubits.end());
    const size_t k = qubits.size();
    if (k >= 31)
        throw std::runtime_error("Error: QOracle matrix size");
    // Qubit qubits[r] is bit r (the last r of a repeated qubit), looked up by
    // the full qubit number.
    const auto bit_of = [&qubits](size_t q) -> int64_t {
        const auto after = std::upper_bound(qubits.begin(), qubits.end(), q);
        if (after == qubits.begin() || *(after - 1) != q)
            throw_std_out_of_range(StdLibText::UnorderedMapAt);
        return static_cast<int64_t>(after - qubits.begin()) - 1;
    };
    const std::vector<PlacedGate> layout = checked_layout("QProg::generate_operation_oracle", gates, k, bit_of);
    // The matrix is built a column at a time (a column and its previous values held
    // beside it), then held twice while it is tested for unitarity and while the
    // gate takes its copy.
    const WideCount side = wide_power_of_two(k);
    require_tables_memory(
        "QProg::generate_operation_oracle",
        {{side, side, 2 * sizeof(std::complex<double>)}, {side, 2, sizeof(std::complex<double>)}}, [k] {
            return std::pair<std::string, std::string>{
                fmt::format("a block matrix on {} qubits", k),
                fmt::format("2 matrices of 2^{0} x 2^{0} entries of {1} bytes and 2 columns of 2^{0} entries of {1} "
                            "bytes",
                            k, sizeof(std::complex<double>))};
        });
    const size_t dim = size_t{1} << k;
    Eigen::MatrixXcd u(dim, dim);
    std::vector<std::complex<double>> column(dim);
    for (size_t c = 0; c < dim; ++c) {
        std::fill(column.begin(), column.end(), std::complex<double>(0));
        column[c] = 1.0;
        apply_block_gates(column, layout);
        for (size_t r = 0; r < dim; ++r)
            u(r, c) = column[r];
    }
    if (k >= 2)
        return checked_oracle(u, qubits);
    if (k == 0)
        throw_std_out_of_range(StdLibText::Vector);
    return u4_gate(qubits[0], u);
}

QProg QProg::collect_nq_blocks(int n) const
{
    QProg result;
    if (kind == QIF_PROG || kind == QWHILE_PROG) {
        // A branch or loop is one fence as a whole.
        result << *this;
        return result;
    }
    std::vector<fusion_detail::GateRun> runs = fusion_detail::split_at_fences(*this);
    for (auto& run : runs) {
        std::vector<QGate> kept;
        kept.reserve(run.gates.size());
        for (auto& gate : run.gates) {
            const GateType type = gate.gate_type();
            if (type == ECHO || type == IDLE)
                continue;
            if (gate.qubits_num() != 1 && gate.qubits_num() != 2)
                throw std::runtime_error(kTooWide);
            kept.push_back(std::move(gate));
        }
        run.gates = std::move(kept);
    }
    std::vector<fusion_detail::GateRun> grouped(runs.size());
    for (size_t r = 0; r < runs.size(); ++r) {
        const std::vector<QGate>& run = runs[r].gates;
        for (const auto& group : assign_blocks(run, n)) {
            std::vector<QGate> gates;
            std::vector<size_t> qubits;
            for (size_t g : group) {
                gates.push_back(run[g]);
                for (size_t q : run[g].qubits())
                    if (!holds(qubits, q))
                        qubits.push_back(q);
            }
            grouped[r].gates.push_back(generate_operation_oracle(gates, qubits));
        }
        grouped[r].fence = std::move(runs[r].fence);
    }
    fusion_detail::append_runs(result, grouped);
    return result;
}

} // namespace Korvex3
