#include "Core/QuantumMachine/CPUQVM/GateFusion.h"

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "VectorKernels.h"

#include <Eigen/Core>
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>
#include <utility>

namespace Korvex3 {

namespace {

using cd = std::complex<double>;

/// Kinds that change nothing on the state vector.
bool is_identity_kind(GateType t)
{
    return t == GateType::I || t == GateType::BARRIER || t == GateType::Measure || t == GateType::ECHO ||
           t == GateType::IDLE;
}

/// Unitary kinds whose expanded matrix (controls and dagger included) is what
/// the per-gate kernels apply.
bool is_unitary_kind(GateType t)
{
    switch (t) {
    case GateType::X: case GateType::Y: case GateType::Z: case GateType::X1: case GateType::Y1:
    case GateType::Z1: case GateType::H: case GateType::T: case GateType::S: case GateType::P:
    case GateType::RX: case GateType::RY: case GateType::RZ: case GateType::RPHI: case GateType::U1:
    case GateType::U2: case GateType::U3: case GateType::U4:
    case GateType::CNOT: case GateType::CZ: case GateType::CU: case GateType::CP: case GateType::MS:
    case GateType::RYY: case GateType::RXX: case GateType::RZZ: case GateType::RZX: case GateType::ISWAP:
    case GateType::SQISWAP: case GateType::SWAP: case GateType::TOFFOLI: case GateType::ORACLE:
    case GateType::CONTROLLED_Y: case GateType::CONTROLLED_X1: case GateType::CONTROLLED_Y1:
    case GateType::CONTROLLED_Z1: case GateType::CONTROLLED_H: case GateType::CONTROLLED_T:
    case GateType::CONTROLLED_S: case GateType::CONTROLLED_RX: case GateType::CONTROLLED_RY:
    case GateType::CONTROLLED_RZ: case GateType::CONTROLLED_RPHI: case GateType::CONTROLLED_U1:
    case GateType::CONTROLLED_U2: case GateType::CONTROLLED_U3:
        return true;
    default:
        return false;
    }
}

/// Targets and controls, ascending; empty when a qubit repeats or there is no target.
std::vector<size_t> distinct_qubits(const QGate& gate)
{
    std::vector<size_t> q = gate.target_qubits();
    if (q.empty())
        return {};
    const std::vector<size_t> controls = gate.control_qubits();
    q.insert(q.end(), controls.begin(), controls.end());
    std::sort(q.begin(), q.end());
    if (std::adjacent_find(q.begin(), q.end()) != q.end())
        return {};
    return q;
}

/// Rows of the widest block.
constexpr size_t kMaxDim = size_t{1} << vector_kernels::kMaxQubits;

/// Whether the d x d row-major `m` (d at most kMaxDim) has exactly one nonzero
/// entry per row and per column, a permutation with phases (monomial); then
/// `source[r]` is the column of row r's entry.
bool single_entries(const cd* m, size_t d, uint32_t* source)
{
    bool used[kMaxDim] = {};
    for (size_t r = 0; r < d; ++r) {
        size_t nonzero = 0;
        for (size_t c = 0; c < d; ++c)
            if (m[r * d + c] != cd(0.0, 0.0)) {
                ++nonzero;
                source[r] = static_cast<uint32_t>(c);
            }
        if (nonzero != 1 || used[source[r]])
            return false;
        used[source[r]] = true;
    }
    return true;
}

/// m ← G·m, with m a 2^|s| matrix over the ascending qubits s and G a 2^|g|
/// matrix over the ascending qubits g ⊆ s: each column of m is a state of the
/// block, and G acts on it like a gate.
void left_multiply(std::vector<cd>& m, const std::vector<size_t>& s, const std::vector<cd>& g,
                   const std::vector<size_t>& gq)
{
    const size_t d = size_t{1} << s.size();
    const size_t dg = size_t{1} << gq.size();
    // Blocks are at most kMaxQubits wide: the work lists fit on the stack.
    size_t offset[kMaxDim] = {};
    size_t inside = 0;
    for (size_t j = 0; j < gq.size(); ++j) {
        const size_t bit = size_t{1} << static_cast<size_t>(std::find(s.begin(), s.end(), gq[j]) - s.begin());
        inside |= bit;
        for (size_t c = 0; c < dg; ++c)
            if ((c >> j) & 1U)
                offset[c] |= bit;
    }
    // A G that only moves amplitudes moves whole rows of m: no products.
    uint32_t source[kMaxDim];
    if (single_entries(g.data(), dg, source)) {
        // Raw storage: a complex array would be zeroed first, every call.
        alignas(cd) double raw[2 * kMaxDim * kMaxDim];
        cd* rows = reinterpret_cast<cd*>(raw);
        for (size_t base = 0; base < d; ++base) {
            if ((base & inside) != 0)
                continue;
            for (size_t c = 0; c < dg; ++c)
                std::copy_n(m.data() + (base | offset[c]) * d, d, rows + c * d);
            for (size_t r = 0; r < dg; ++r) {
                const cd phase = g[r * dg + source[r]];
                cd* out = m.data() + (base | offset[r]) * d;
                const cd* in = rows + source[r] * d;
                for (size_t col = 0; col < d; ++col)
                    out[col] = phase * in[col];
            }
        }
        return;
    }
    cd in[kMaxDim], out[kMaxDim];
    for (size_t col = 0; col < d; ++col)
        for (size_t base = 0; base < d; ++base) {
            if ((base & inside) != 0)
                continue;
            for (size_t c = 0; c < dg; ++c)
                in[c] = m[(base | offset[c]) * d + col];
            for (size_t r = 0; r < dg; ++r) {
                cd acc = 0.0;
                for (size_t c = 0; c < dg; ++c)
                    acc += g[r * dg + c] * in[c];
                out[r] = acc;
            }
            for (size_t r = 0; r < dg; ++r)
                m[(base | offset[r]) * d + col] = out[r];
        }
}

std::vector<cd> identity(size_t k)
{
    const size_t d = size_t{1} << k;
    std::vector<cd> m(d * d, 0.0);
    for (size_t i = 0; i < d; ++i)
        m[i * d + i] = 1.0;
    return m;
}

/// Whether a 2^k x 2^k row-major matrix has exactly one nonzero entry per row
/// and per column: a permutation with phases.
bool is_monomial(const std::vector<cd>& m, size_t k)
{
    uint32_t source[kMaxDim];
    return single_entries(m.data(), size_t{1} << k, source);
}

/// Time of one pass of a block over an amplitude, in streaming passes, as the
/// kernels of the active level measure with the state in cache
/// (bench_VectorKernelsBench): dense blocks grow with their width, and more
/// steeply on narrow registers; a monomial block only moves amplitudes.
double block_cost(const std::vector<size_t>& qubits, bool monomial)
{
    const size_t k = qubits.size();
    const auto level = vector_kernels::active_level();
    if (monomial) {
        // Whole registers move unless a target selects a lane.
        return level == vector_kernels::Level::Baseline || qubits[0] < vector_kernels::lane_qubits(level) ? 3.5 : 1.6;
    }
    static constexpr double dense[3][6] = {
        {0.0, 3.6, 6.2, 11.9, 24.0, 72.0},  // baseline
        {0.0, 2.9, 3.4, 6.5, 13.4, 25.0},   // AVX2
        {0.0, 1.9, 1.9, 3.5, 5.6, 12.0},    // AVX-512
    };
    return dense[static_cast<int>(level)][std::min<size_t>(k, 5)];
}

/// A monomial matrix as moves: row r takes `phase[r]` times entry `source[r]`.
struct Moves {
    std::vector<uint32_t> source;
    std::vector<cd> phase;
};

/// The moves of a 2^k x 2^k matrix; none (empty) when it is not monomial.
Moves moves_of(const std::vector<cd>& m, size_t k)
{
    const size_t d = size_t{1} << k;
    uint32_t source[kMaxDim];
    if (!single_entries(m.data(), d, source))
        return {};
    Moves out{std::vector<uint32_t>(source, source + d), std::vector<cd>(d)};
    for (size_t r = 0; r < d; ++r)
        out.phase[r] = m[r * d + source[r]];
    return out;
}

/// `sub`, on the ascending qubits `sub_qubits`, as moves on the ascending
/// `joined` ⊇ sub_qubits (the identity on the others); an empty `sub` is the identity.
Moves embed(const Moves& sub, const std::vector<size_t>& sub_qubits, const std::vector<size_t>& joined)
{
    const size_t d = size_t{1} << joined.size();
    std::vector<uint32_t> bit(sub_qubits.size());
    uint32_t inside = 0;
    for (size_t j = 0; j < sub_qubits.size(); ++j) {
        bit[j] = uint32_t{1} << (std::find(joined.begin(), joined.end(), sub_qubits[j]) - joined.begin());
        inside |= bit[j];
    }
    Moves out{std::vector<uint32_t>(d), std::vector<cd>(d, 1.0)};
    for (uint32_t x = 0; x < d; ++x) {
        if (sub.source.empty()) {
            out.source[x] = x;
            continue;
        }
        uint32_t local = 0;
        for (size_t j = 0; j < bit.size(); ++j)
            if (x & bit[j])
                local |= uint32_t{1} << j;
        uint32_t from = x & ~inside;
        for (size_t j = 0; j < bit.size(); ++j)
            if ((sub.source[local] >> j) & 1U)
                from |= bit[j];
        out.source[x] = from;
        out.phase[x] = sub.phase[local];
    }
    return out;
}

/// The moves of g·m.
Moves then(const Moves& g, const Moves& m)
{
    Moves out{std::vector<uint32_t>(g.source.size()), std::vector<cd>(g.source.size())};
    for (size_t x = 0; x < g.source.size(); ++x) {
        out.source[x] = m.source[g.source[x]];
        out.phase[x] = g.phase[x] * m.phase[g.source[x]];
    }
    return out;
}

/// Greedy fusion: open blocks own disjoint qubit sets, and a gate joins the
/// open blocks it touches when their union stays within the limit; otherwise
/// the widest of them are closed first. A closed block holds every earlier
/// gate on its qubits and no later one, so closing order is a valid order.
class Fuser {
public:
    /// With `apart`, gates that only move amplitudes (monomial) build blocks of
    /// their own, up to `max_moving` qubits, and never join the other gates' blocks.
    /// With `plan_only` the blocks get their qubits but no matrices: enough to cost them.
    Fuser(size_t max_qubits, std::vector<FusedBlock>& out, bool apart = false, bool plan_only = false,
          size_t max_moving = 0)
        : m_max(max_qubits),
          m_max_moving(std::max(max_moving, max_qubits)),
          m_out(out),
          m_limit(memory_limit_bytes()),
          m_apart(apart),
          m_plan_only(plan_only)
    {
    }

    /// The cost of the blocks closed so far (`block_cost`).
    double cost() const { return m_cost; }

    void add(const std::vector<size_t>& qubits, const std::vector<cd>& matrix, bool monomial = false)
    {
        const size_t top = qubits.back() + 1;
        if (m_owner.size() < top) {
            // One owner per qubit up to the highest: a gate on a far qubit would make a
            // table of its size.
            require_tables_memory("FusedCircuit", {{top, 1, sizeof(size_t)}}, [top] {
                return std::pair<std::string, std::string>{fmt::format("a table of owners of {} qubits", top),
                                                           fmt::format("{} entries of {} bytes", top, sizeof(size_t))};
            });
            m_owner.resize(top, kNone);
        }
        std::vector<size_t> touching;
        for (size_t q : qubits)
            if (m_owner[q] != kNone && std::find(touching.begin(), touching.end(), m_owner[q]) == touching.end())
                touching.push_back(m_owner[q]);
        if (m_apart) {
            for (auto it = touching.begin(); it != touching.end();) {
                if (m_monomial[*it] == monomial) {
                    ++it;
                    continue;
                }
                close(*it);
                it = touching.erase(it);
            }
        }
        const size_t limit = m_apart && monomial ? m_max_moving : m_max;
        std::vector<size_t> joined = union_of(qubits, touching);
        while (joined.size() > limit) {
            auto widest = std::max_element(touching.begin(), touching.end(), [this](size_t a, size_t b) {
                return m_open[a].qubits.size() < m_open[b].qubits.size() ||
                       (m_open[a].qubits.size() == m_open[b].qubits.size() && a > b);
            });
            close(*widest);
            touching.erase(widest);
            joined = union_of(qubits, touching);
        }
        if (!m_plan_only)
            hold(block_bytes(joined.size()));
        // Blocks of gates that only move amplitudes compose their moves, not
        // matrices; the matrix is written when the block closes.
        const bool moves_only = m_apart && monomial && !m_plan_only;
        // A gate inside one open block continues that block's matrix; otherwise
        // the new block starts from the identity and takes the others in.
        const bool continues = touching.size() == 1 && m_open[touching[0]].qubits == joined;
        FusedBlock block{joined, m_plan_only || moves_only || continues ? std::vector<cd>{} : identity(joined.size())};
        Moves moves = moves_only ? embed(Moves{}, {}, joined) : Moves{};
        std::sort(touching.begin(), touching.end());
        for (size_t b : touching) {
            monomial = monomial && m_monomial[b];
            if (moves_only) {
                moves = then(embed(m_moves[b], m_open[b].qubits, joined), moves);
                m_moves[b] = Moves{};
            } else if (continues) {
                block.matrix = std::move(m_open[b].matrix);
            } else if (!m_plan_only) {
                left_multiply(block.matrix, block.qubits, m_open[b].matrix, m_open[b].qubits);
            }
            // Taken into the new block: its matrix is freed at once.
            if (!m_plan_only)
                m_held -= block_bytes(m_open[b].qubits.size());
            m_alive[b] = false;
            m_open[b] = FusedBlock{};
        }
        if (moves_only)
            moves = then(embed(moves_of(matrix, qubits.size()), qubits, joined), moves);
        else if (!m_plan_only)
            left_multiply(block.matrix, block.qubits, matrix, qubits);
        const size_t id = m_open.size();
        for (size_t q : block.qubits)
            m_owner[q] = id;
        m_open.push_back(std::move(block));
        m_alive.push_back(true);
        m_monomial.push_back(monomial);
        m_moves.push_back(std::move(moves));
    }

    void finish()
    {
        for (size_t b = 0; b < m_open.size(); ++b)
            if (m_alive[b])
                close(b);
    }

private:
    static constexpr size_t kNone = ~size_t{0};

    std::vector<size_t> union_of(const std::vector<size_t>& qubits, const std::vector<size_t>& blocks) const
    {
        std::vector<size_t> u = qubits;
        for (size_t b : blocks)
            u.insert(u.end(), m_open[b].qubits.begin(), m_open[b].qubits.end());
        std::sort(u.begin(), u.end());
        u.erase(std::unique(u.begin(), u.end()), u.end());
        return u;
    }

    /// Bytes a block on `k` qubits holds: its matrix and its qubit list.
    static uint64_t block_bytes(size_t k)
    {
        return (uint64_t{16} << (2 * k)) + k * sizeof(size_t) + sizeof(FusedBlock);
    }

    /// Counts a new block beside every block open or finished, and refuses it when
    /// together they cannot fit. The limit is read at the start of a fusion and again
    /// only when the blocks pass it; a fresh reading they fit under becomes the limit.
    void hold(uint64_t bytes)
    {
        m_held += bytes;
        if (m_held <= m_limit)
            return;
        // Every gate adds one block, and the new one is not open yet.
        const size_t blocks = m_open.size() + 1;
        require_tables_memory("FusedCircuit", {{1, 1, m_held}}, [&] {
            return std::pair<std::string, std::string>{
                fmt::format("the blocks of {} fused gates", blocks),
                fmt::format("blocks on at most {} qubits of up to {} bytes each", m_max, block_bytes(m_max))};
        });
        m_limit = std::max(m_held, memory_limit_bytes());
    }

    void close(size_t b)
    {
        for (size_t q : m_open[b].qubits)
            m_owner[q] = kNone;
        m_cost += block_cost(m_open[b].qubits, m_monomial[b]);
        m_alive[b] = false;
        if (!m_moves[b].source.empty()) {
            const size_t d = m_moves[b].source.size();
            m_open[b].matrix.assign(d * d, 0.0);
            for (size_t r = 0; r < d; ++r)
                m_open[b].matrix[r * d + m_moves[b].source[r]] = m_moves[b].phase[r];
            m_moves[b] = Moves{};
        }
        m_out.push_back(std::move(m_open[b]));
    }

    size_t m_max;
    size_t m_max_moving;
    std::vector<FusedBlock>& m_out;
    uint64_t m_limit;
    uint64_t m_held = 0;
    bool m_apart;
    bool m_plan_only;
    double m_cost = 0.0;
    std::vector<FusedBlock> m_open;
    std::vector<bool> m_alive;
    std::vector<bool> m_monomial;
    /// Per open block of moves only: its moves.
    std::vector<Moves> m_moves;
    std::vector<size_t> m_owner;
};

/// The gate's matrix over its ascending qubits (controls and dagger
/// included), or its inverse.
std::vector<cd> gate_matrix(const QGate& gate, bool inverse)
{
    Eigen::MatrixXcd m = gate.matrix(true);
    if (inverse)
        m = m.adjoint().eval();
    std::vector<cd> out(static_cast<size_t>(m.size()));
    size_t k = 0;
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c)
            out[k++] = m(r, c);
    return out;
}

} // namespace

bool FusedCircuit::fusable(const QGate& gate, size_t max_qubits)
{
    const GateType t = gate.gate_type();
    if (is_identity_kind(t))
        return true;
    if (!is_unitary_kind(t))
        return false;
    const std::vector<size_t> q = distinct_qubits(gate);
    return !q.empty() && q.size() <= max_qubits && q.size() <= vector_kernels::kMaxQubits;
}

bool FusedCircuit::fusable(const std::vector<QGate>& gates, size_t max_qubits)
{
    return std::all_of(gates.begin(), gates.end(), [max_qubits](const QGate& g) { return fusable(g, max_qubits); });
}

FusedCircuit::FusedCircuit(const std::vector<QGate>& gates, bool inverse, size_t max_qubits, size_t max_moving_qubits)
{
    if (!fusable(gates, max_qubits))
        throw std::invalid_argument("FusedCircuit: a gate cannot be fused");
    const size_t widest = std::min<size_t>(max_qubits, vector_kernels::kMaxQubits);
    const size_t widest_moving = std::clamp<size_t>(max_moving_qubits, widest, vector_kernels::kMaxQubits);
    std::vector<std::vector<size_t>> qubits;
    std::vector<std::vector<cd>> matrices;
    std::vector<char> monomial;
    const size_t count = gates.size();
    for (size_t i = 0; i < count; ++i) {
        const QGate& gate = gates[inverse ? count - 1 - i : i];
        if (is_identity_kind(gate.gate_type()))
            continue;
        qubits.push_back(distinct_qubits(gate));
        matrices.push_back(gate_matrix(gate, inverse));
        monomial.push_back(is_monomial(matrices.back(), qubits.back().size()));
    }
    const auto fuse = [&](bool apart, bool plan_only) {
        std::vector<FusedBlock> blocks;
        Fuser fuser(widest, blocks, apart, plan_only, widest_moving);
        for (size_t i = 0; i < qubits.size(); ++i)
            fuser.add(qubits[i], matrices[i], monomial[i] != 0);
        fuser.finish();
        if (!plan_only)
            m_blocks = std::move(blocks);
        return fuser.cost();
    };
    // Gates that only move amplitudes cost about a streaming pass in a block of
    // their own, where joining dense blocks can cost far more arithmetic: the
    // cheaper of the two fusions is built.
    // Weighed only where moving blocks may be wider than the others: within one
    // bound keeping them apart seldom pays, and the planning costs every fusion
    // (the sweep of the gradient fuses each segment).
    bool apart = false;
    if (widest_moving > widest && std::any_of(monomial.begin(), monomial.end(), [](char m) { return m != 0; }))
        apart = fuse(true, true) < fuse(false, true);
    fuse(apart, false);
    index_monomials();
}

void FusedCircuit::index_monomials()
{
    m_sources.assign(m_blocks.size(), {});
    m_phases.assign(m_blocks.size(), {});
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        Moves moves = moves_of(m_blocks[b].matrix, m_blocks[b].qubits.size());
        const bool unit = std::all_of(moves.phase.begin(), moves.phase.end(),
                                      [](const cd& p) { return p == cd(1.0, 0.0); });
        m_sources[b] = std::move(moves.source);
        if (!unit)
            m_phases[b] = std::move(moves.phase);
    }
}

FusedCircuit::FusedCircuit(std::vector<FusedBlock> operators, size_t max_qubits)
{
    const size_t widest = std::min<size_t>(max_qubits, vector_kernels::kMaxQubits);
    const auto fits = [widest](const FusedBlock& op) {
        const size_t k = op.qubits.size();
        const auto not_ascending = [](size_t a, size_t b) { return a >= b; };
        return k != 0 && k <= widest && op.matrix.size() == size_t{1} << (2 * k) &&
               std::adjacent_find(op.qubits.begin(), op.qubits.end(), not_ascending) == op.qubits.end();
    };
    if (!std::all_of(operators.begin(), operators.end(), fits))
        throw std::invalid_argument("FusedCircuit: a gate cannot be fused");
    Fuser fuser(widest, m_blocks);
    for (FusedBlock& op : operators)
        fuser.add(op.qubits, op.matrix);
    fuser.finish();
    index_monomials();
}

void FusedCircuit::apply(std::vector<std::complex<double>>& state) const
{
    apply(state.data(), state.size());
}

void FusedCircuit::apply(std::complex<double>* state, size_t length) const
{
    if (!std::has_single_bit(length))
        throw std::invalid_argument("FusedCircuit: the state length must be a power of two");
    const auto n = static_cast<unsigned>(std::bit_width(length) - 1);
    for (const FusedBlock& b : m_blocks)
        if (b.qubits.back() >= n)
            throw std::invalid_argument("FusedCircuit: a gate acts on a qubit the state does not have");
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        const FusedBlock& b = m_blocks[i];
        unsigned targets[vector_kernels::kMaxQubits];
        for (size_t j = 0; j < b.qubits.size(); ++j)
            targets[j] = static_cast<unsigned>(b.qubits[j]);
        const auto k = static_cast<unsigned>(b.qubits.size());
        if (!m_sources[i].empty())
            vector_kernels::apply_monomial(state, n, targets, k, m_sources[i].data(),
                                           m_phases[i].empty() ? nullptr : m_phases[i].data());
        else
            vector_kernels::apply_dense(state, n, targets, k, b.matrix.data());
    }
}

void evolve_in_place(std::vector<std::complex<double>>& state, const QCircuit& circuit)
{
    if (!std::has_single_bit(state.size()))
        throw std::invalid_argument("FusedCircuit: the state length must be a power of two");
    const std::vector<QGate> gates = circuit.gate_operations(false);
    if (FusedCircuit::fusable(gates)) {
        FusedCircuit(gates, false, FusedCircuit::kDefaultMaxQubits, vector_kernels::kMaxQubits).apply(state);
        return;
    }
    CPUQVM<double> machine;
    machine.qstate.set_qubits_num(static_cast<size_t>(std::bit_width(state.size()) - 1));
    machine.current_state().swap(state);
    try {
        machine.evolve(circuit, machine.current_state());
    } catch (...) {
        state.swap(machine.current_state());
        throw;
    }
    state.swap(machine.current_state());
}

} // namespace Korvex3
