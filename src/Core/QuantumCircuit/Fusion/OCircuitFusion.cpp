#include "Core/QuantumCircuit/Fusion/OCircuitFusion.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/Fusion/GateRuns.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>

namespace Korvex3 {

namespace {

/// Widest block the global stage forms.
constexpr size_t kMaxBlockWidth = 5;
/// From this register size on the local stage is skipped.
constexpr size_t kLocalStageLimit = 18;

std::vector<size_t> sorted_qubits(const QGate& gate)
{
    std::vector<size_t> qubits = gate.qubits();
    std::sort(qubits.begin(), qubits.end());
    return qubits;
}

/// U = Gm ... G1 of a block numbered on local qubits 0 .. k-1, each Gi the
/// gate's expanded matrix (controls and dagger included).
Eigen::MatrixXcd block_unitary(const std::vector<QGate>& block, size_t k)
{
    const size_t dim = size_t{1} << k;
    QStateCPU<double> accumulator;
    accumulator.init_matrix_state(2 * k, {});
    // The accumulator multiplies on the right (U := U * G on the column bits),
    // so I * Gm * ... * G1 takes the gates last to first.
    for (auto it = block.rbegin(); it != block.rend(); ++it) {
        std::vector<size_t> qubits = sorted_qubits(*it);
        for (size_t q : qubits)
            if (q >= k)
                throw_std_out_of_range(StdLibText::Vector);
        const Eigen::MatrixXcd g = it->matrix(true);
        const size_t size = static_cast<size_t>(g.size());
        std::vector<std::complex<double>> flat(size);
        if (qubits.size() <= 2) {
            // Row-major, as the two fusion kernels read it.
            const Eigen::Index d = g.rows();
            for (Eigen::Index r = 0; r < d; ++r)
                for (Eigen::Index c = 0; c < d; ++c)
                    flat[static_cast<size_t>(r * d + c)] = g(r, c);
        } else {
            // `apply_gate` multiplies the column index by its matrix from the
            // left, which is U * transpose: hand it the transpose, i.e. G in
            // column-major order.
            std::copy(g.data(), g.data() + size, flat.begin());
        }
        if (qubits.empty())
            for (auto& a : accumulator.current_state())
                a *= flat[0];
        else if (qubits.size() == 1)
            accumulator.single_qubit_gate_fusion(qubits[0], flat);
        else if (qubits.size() == 2)
            accumulator.triple_qubit_gate_fusion(qubits[0], qubits[1], flat);
        else
            accumulator.apply_gate(qubits, flat, false);
    }
    const std::vector<std::complex<double>> amplitudes = accumulator.get_state_vector();
    Eigen::MatrixXcd u(dim, dim);
    for (size_t r = 0; r < dim; ++r)
        for (size_t c = 0; c < dim; ++c)
            u(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = amplitudes[r * dim + c];
    return u;
}

/// Marks the ends of the chains of `RunLinks`.
constexpr size_t kNoGate = SIZE_MAX;

/// The gates of a run chained both ways, so absorbed gates leave the chain
/// without moving the rest: slots keep their run order, and a fused gate
/// takes its seed's slot.
struct RunLinks {
    std::vector<size_t> previous;
    std::vector<size_t> next;

    explicit RunLinks(size_t count) : previous(count), next(count)
    {
        for (size_t x = 0; x < count; ++x) {
            previous[x] = x == 0 ? kNoGate : x - 1;
            next[x] = x + 1 < count ? x + 1 : kNoGate;
        }
    }

    void unlink(size_t x)
    {
        if (previous[x] != kNoGate)
            next[previous[x]] = next[x];
        if (next[x] != kNoGate)
            previous[next[x]] = previous[x];
    }
};

/// Slots of gates in `run` that `few_bit_gate_fusion` absorbs around the seed
/// at `seed`, scanning along `step` (the chain's next or previous links), in
/// scan order.
template <class Fusion>
void scan_run(const Fusion& fusion, const std::vector<QGate>& run, const std::vector<size_t>& step, size_t seed,
              std::vector<size_t>& list)
{
    std::vector<size_t> open = run[seed].qubits();
    for (size_t j = step[seed]; j != kNoGate; j = step[j]) {
        const QGate& gate = run[j];
        if (!gate.control_qubits().empty())
            return;
        if (!fusion.exclude_escaped_qubits(open, gate))
            list.push_back(j);
        else if (open.empty())
            return;
    }
}

/// Local stage for one width on a run of gates: around every uncontrolled
/// gate of `width` qubits, last to first, absorb the nearby gates acting only
/// on its qubits, looking past gates on other qubits. The fused gate takes the
/// seed's place and is not a seed itself; the next seed is the gate before it.
void few_bit_gate_fusion(OCircuitFusion& fusion, std::vector<QGate>& run, size_t width,
                         std::vector<size_t>& qubits)
{
    if (run.empty())
        return;
    // Absorbed gates are unlinked rather than erased, so one fused block costs
    // its own gates and not a copy of the rest of the run.
    RunLinks links(run.size());
    std::vector<char> absorbed(run.size(), 0);
    for (size_t seed = run.size() - 1; seed != kNoGate; seed = links.previous[seed]) {
        if (!run[seed].control_qubits().empty() || run[seed].qubits().size() != width)
            continue;
        std::vector<size_t> list = {seed};
        scan_run(fusion, run, links.next, seed, list);
        scan_run(fusion, run, links.previous, seed, list);
        if (list.size() < 2)
            continue;
        std::sort(list.begin(), list.end());
        std::vector<QGate> block;
        block.reserve(list.size());
        for (size_t x : list)
            block.push_back(run[x]);
        QGate fused = fusion.generate_operation1(block, qubits);
        // Every absorbed gate commutes with the gates it was moved past, so
        // the run keeps its unitary with the fused gate where the seed stood.
        for (size_t x : list) {
            if (x == seed)
                continue;
            links.unlink(x);
            absorbed[x] = 1;
        }
        run[seed] = std::move(fused);
    }
    size_t kept = 0;
    for (size_t x = 0; x < run.size(); ++x)
        if (!absorbed[x]) {
            if (kept != x)
                run[kept] = std::move(run[x]);
            ++kept;
        }
    run.erase(run.begin() + static_cast<std::ptrdiff_t>(kept), run.end());
}

/// The lesser of two costs, a NaN losing to any other: a NaN cost never wins
/// a comparison, so it never decides a split.
double lesser_cost(double a, double b)
{
    if (std::isnan(a))
        return b;
    if (std::isnan(b))
        return a;
    return b < a ? b : a;
}

/// Costs at positions 0 .. n-1 (NaN until set), with the least of a range and
/// the first position of a range whose cost passes a test, each in O(log n).
class CostRanges {
public:
    explicit CostRanges(size_t n)
    {
        while (leaves_ < n)
            leaves_ *= 2;
        tree_.assign(2 * leaves_, std::numeric_limits<double>::quiet_NaN());
    }

    void set(size_t position, double cost)
    {
        size_t x = position + leaves_;
        tree_[x] = cost;
        for (x /= 2; x >= 1; x /= 2)
            tree_[x] = lesser_cost(tree_[2 * x], tree_[2 * x + 1]);
    }

    /// The least cost in first .. last (inclusive), NaN when all are NaN.
    double least(size_t first, size_t last) const
    {
        double best = std::numeric_limits<double>::quiet_NaN();
        for (size_t a = first + leaves_, b = last + leaves_ + 1; a < b; a /= 2, b /= 2) {
            if (a & 1)
                best = lesser_cost(best, tree_[a++]);
            if (b & 1)
                best = lesser_cost(best, tree_[--b]);
        }
        return best;
    }

    /// The first position in first .. last whose cost passes `passes`, a test
    /// that holds for every cost up to some bound and for none above it (nor
    /// for NaN); kNoGate when none does.
    template <class Test>
    size_t first_passing(size_t first, size_t last, const Test& passes) const
    {
        return descend(1, 0, leaves_ - 1, first, last, passes);
    }

private:
    template <class Test>
    size_t descend(size_t node, size_t lo, size_t hi, size_t first, size_t last, const Test& passes) const
    {
        // A subtree whose least cost fails holds no passing cost.
        if (hi < first || lo > last || !passes(tree_[node]))
            return kNoGate;
        if (lo == hi)
            return lo;
        const size_t mid = lo + (hi - lo) / 2;
        const size_t left = descend(2 * node, lo, mid, first, last, passes);
        return left != kNoGate ? left : descend(2 * node + 1, mid + 1, hi, first, last, passes);
    }

    size_t leaves_ = 1;
    std::vector<double> tree_;
};

/// Qubits listed by `note_last_uses`. Looking back from a gate, a block passes
/// kMaxBlockWidth qubits after at most the gate's own qubits and
/// kMaxBlockWidth + 1 others, so the older qubits never decide a width.
constexpr size_t kRecentQubits = 2 * kMaxBlockWidth + 2;

/// Records that `gate`, at `position`, is the last use of its qubits: `recent`
/// holds (last use, qubit) newest first, the kRecentQubits newest qubits only.
void note_last_uses(std::vector<std::pair<size_t, size_t>>& recent, const QGate& gate, size_t position)
{
    for (size_t q : gate.qubits()) {
        recent.erase(std::remove_if(recent.begin(), recent.end(),
                                    [q](const std::pair<size_t, size_t>& entry) { return entry.second == q; }),
                     recent.end());
        recent.insert(recent.begin(), {position, q});
    }
    if (recent.size() > kRecentQubits)
        recent.resize(kRecentQubits);
}

/// Cost of one block of `w` qubits: a preset `cost_cache` entry, else the table.
double width_cost(const OCircuitFusion& fusion, size_t w)
{
    if (w >= 1 && w <= 64 && fusion.cost_cache[w - 1] > 0)
        return fusion.cost_cache[w - 1];
    switch (w) {
    case 0:
    case 1:
    case 2:
        return 1.0;
    case 3:
        return 1.1;
    case 4:
        return 3.0;
    default:
        return std::pow(fusion.distance_factor, static_cast<double>(w) - 2.0);
    }
}

void drop_nop_gates(std::vector<QGate>& gates)
{
    gates.erase(std::remove_if(gates.begin(), gates.end(),
                               [](const QGate& g) { return g.gate_type() == GATE_NOP; }),
                gates.end());
}

/// Both stages (the local one when `local` is set) on every run of `prog`,
/// built on the side and assigned only when all runs succeeded.
void fuse_program(OCircuitFusion& fusion, QProg& prog, bool local)
{
    if (prog.ops.empty())
        return;
    // Every element of a branch or loop program is a body, and bodies stay untouched.
    if (prog.kind == QIF_PROG || prog.kind == QWHILE_PROG)
        return;
    std::vector<fusion_detail::GateRun> runs = fusion_detail::split_at_fences(prog);
    const size_t n = prog.qubits_num();
    // The steps only sort this list; the used qubits stand in for the register 0 .. n-1,
    // so a huge qubit number costs no list of its size.
    std::vector<size_t> qubits = prog.qubits();
    std::sort(qubits.begin(), qubits.end());
    for (auto& run : runs) {
        drop_nop_gates(run.gates);
        if (local && n < kLocalStageLimit) {
            few_bit_gate_fusion(fusion, run.gates, 1, qubits);
            few_bit_gate_fusion(fusion, run.gates, 2, qubits);
        }
        fusion.aggreate(run.gates, qubits);
        drop_nop_gates(run.gates);
    }
    prog.clear();
    fusion_detail::append_runs(prog, runs);
}

} // namespace

void OCircuitFusion::fusion(QCircuit& circuit)
{
    QProg prog(circuit);
    fusion(prog);
    circuit = prog.to_circuit();
}

void OCircuitFusion::fusion(QProg& prog)
{
    fuse_program(*this, prog, true);
}

void OCircuitFusion::multi_bit_gate_fusion(QProg& prog)
{
    fuse_program(*this, prog, false);
}

bool OCircuitFusion::aggreate(std::vector<QGate>& gates, std::vector<size_t>& qubits)
{
    const size_t n = gates.size();
    if (n < 2)
        return false;
    const double factor = distance_factor;
    std::vector<double> cost(n);
    std::vector<size_t> split(n);
    cost[0] = factor;
    split[0] = 0;
    bool changed = false;
    // Entry j: the cost of the gates before j, which a block starting at j adds to its own.
    CostRanges before(n);
    before.set(0, 0.0);
    before.set(1, cost[0]);
    std::vector<std::pair<size_t, size_t>> recent;
    note_last_uses(recent, gates[0], 0);
    std::vector<size_t> own;
    const auto holds = [&own](size_t q) { return std::find(own.begin(), own.end(), q) != own.end(); };
    for (size_t m = 1; m < n; ++m) {
        cost[m] = cost[m - 1] + factor;
        split[m] = m;
        own.clear();
        add_optimize_qubits(own, gates[m]);
        size_t width = own.size();
        // The blocks j .. m, j from m - 1 down, keep one width between two last
        // uses of further qubits: each such range of j is weighed at once. Its
        // best start is the first of the least cost, as a scan from m - 1 down
        // that takes equal costs would leave it; rounding keeps the order of
        // sums with one addend fixed, so the least sum is that of the least cost.
        const auto weigh = [&](size_t first, size_t last) {
            const double block = width_cost(*this, width);
            const double least = block + before.least(first, last);
            if (!(least <= cost[m]))
                return;
            cost[m] = least;
            split[m] = before.first_passing(first, last, [&](double c) { return block + c <= least; });
            changed = true;
        };
        size_t last = m - 1;
        size_t k = 0;
        while (width <= kMaxBlockWidth) {
            while (k < recent.size() && holds(recent[k].second))
                ++k;
            if (k == recent.size()) {
                weigh(0, last);
                break;
            }
            const size_t p = recent[k].first;
            if (p + 1 <= last)
                weigh(p + 1, last);
            for (; k < recent.size() && recent[k].first == p; ++k)
                if (!holds(recent[k].second))
                    ++width;
            last = p;
        }
        note_last_uses(recent, gates[m], m);
        if (m + 1 < n)
            before.set(m + 1, cost[m]);
    }
    if (!changed)
        return false;
    std::vector<QGate> result = gates;
    for (size_t x = n; x > 0;) {
        const size_t last = x - 1;
        const size_t first = split[last];
        if (first != last) {
            std::vector<size_t> indices;
            for (size_t i = first; i <= last; ++i)
                indices.push_back(i);
            append_fusion_gate(result, static_cast<int>(last), indices, qubits);
        }
        x = first;
    }
    gates = std::move(result);
    return true;
}

void OCircuitFusion::append_fusion_gate(std::vector<QGate>& gates, int key, std::vector<size_t>& indices,
                                        std::vector<size_t>& qubits)
{
    const size_t slot = static_cast<size_t>(key);
    if (key < 0 || slot >= gates.size())
        throw_std_out_of_range(StdLibText::Vector);
    std::vector<size_t> order = indices;
    std::sort(order.begin(), order.end());
    std::vector<QGate> block;
    block.reserve(order.size());
    for (size_t x : order)
        block.push_back(checked_at(gates, x));
    QGate fused = generate_operation1(block, qubits);
    for (size_t x : order)
        if (x != slot)
            gates[x].set_gate_type(GATE_NOP);
    gates[slot] = std::move(fused);
}

QGate OCircuitFusion::generate_operation1(std::vector<QGate>& block, std::vector<size_t>& qubits)
{
    std::sort(qubits.begin(), qubits.end());
    std::set<size_t> distinct;
    for (const QGate& gate : block)
        for (size_t q : gate.qubits())
            distinct.insert(q);
    const std::vector<size_t> own(distinct.begin(), distinct.end());
    auto rank = [&own](size_t q) {
        return static_cast<size_t>(std::lower_bound(own.begin(), own.end(), q) - own.begin());
    };
    for (QGate& gate : block)
        map_gate_qubits(gate, rank);
    std::vector<size_t> local(own.size());
    for (size_t r = 0; r < own.size(); ++r)
        local[r] = r;
    QGate fused = own.size() <= 2 ? generate_operation_internal(block, local, qubits)
                                  : generate_oracle_gate(block, local, qubits);
    // Local qubit r stands for the block's r-th smallest qubit.
    map_gate_qubits(fused, [&own](size_t q) { return own[q]; });
    return fused;
}

QGate OCircuitFusion::generate_oracle_gate(const std::vector<QGate>& block, const std::vector<size_t>& local,
                                           std::vector<size_t>& /*qubits*/)
{
    return QOracle(local, block_unitary(block, local.size()));
}

QGate OCircuitFusion::generate_operation_internal(const std::vector<QGate>& block,
                                                  const std::vector<size_t>& local, std::vector<size_t>& qubits)
{
    if (local.size() != 1)
        return generate_oracle_gate(block, local, qubits);
    const Eigen::Matrix2cd u = block_unitary(block, 1);
    const std::array<double, 4> a = u4_angles(u);
    return QGateImplementation::getInstance().implement(GateType::U4, {local[0]}, {}, {a[0], a[1], a[2], a[3]});
}

double OCircuitFusion::distance_cost(const std::vector<QGate>& gates, int a, int b) const
{
    if (a > b)
        return distance_factor;
    if (a < 0 || static_cast<size_t>(b) >= gates.size())
        throw_std_out_of_range(StdLibText::Vector);
    std::vector<size_t> qubits;
    for (int i = a; i <= b; ++i)
        add_optimize_qubits(qubits, gates[static_cast<size_t>(i)]);
    return width_cost(*this, qubits.size());
}

void OCircuitFusion::add_optimize_qubits(std::vector<size_t>& qubits, const QGate& gate) const
{
    for (size_t q : gate.qubits())
        if (std::find(qubits.begin(), qubits.end(), q) == qubits.end())
            qubits.push_back(q);
}

bool OCircuitFusion::exclude_escaped_qubits(std::vector<size_t>& open, const QGate& gate) const
{
    if (!gate.control_qubits().empty())
        return true;
    const std::vector<size_t> qubits = gate.qubits();
    if (qubits.empty())
        return false;
    const bool inside = !open.empty() && std::all_of(qubits.begin(), qubits.end(), [&open](size_t q) {
        return std::find(open.begin(), open.end(), q) != open.end();
    });
    if (inside)
        return false;
    for (size_t q : qubits) {
        auto it = std::find(open.begin(), open.end(), q);
        if (it != open.end())
            open.erase(it);
    }
    return true;
}

void QProg::fusion()
{
    OCircuitFusion fusion;
    fusion.distance_factor = 1.8;
    std::fill(std::begin(fusion.cost_cache), std::end(fusion.cost_cache), -1.0);
    fusion.fusion(*this);
}

void QCircuit::fusion()
{
    OCircuitFusion fusion;
    fusion.distance_factor = 1.8;
    std::fill(std::begin(fusion.cost_cache), std::end(fusion.cost_cache), -1.0);
    fusion.fusion(*this);
}

} // namespace Korvex3
