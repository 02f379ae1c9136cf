#include "Hamiltonian/QuantumInformation/Unitary.h"

#include "Core/QuantumCircuit/NestedLists.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/CPUQVM/GateFusion.h"
#include "Core/QuantumMachine/CPUQVM/KernelLoops.h"
#include "Core/QuantumMachine/CPUQVM/VectorKernels.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace Korvex3::QuantumInformation {

namespace {

using Complex = std::complex<double>;
using ComplexMatrix = Matrix<Complex>;

std::string empty_order_message()
{
    return std::string("\nError: ") + "\t<Code Pos> : Unitary Unitary::Unitary\n" +
           "\t<Requirement>: The input all_qbits_with_order.size() shuldn't be 0.\n" +
           "\t<Problem>:Here, all_qbits_with_order.size() == 0.\n";
}

bool has_base_matrix(GateType t)
{
    return (t >= GateType::P0 && t <= GateType::S) || (t >= GateType::P && t <= GateType::TOFFOLI);
}

constexpr uint64_t kStoredEntryBytes = ComplexMatrix::kStoredEntryBytes;
constexpr uint64_t kStoredRowBytes = ComplexMatrix::kStoredRowBytes;

/// Bytes one entry of a gate's operator takes at most while it is applied: the
/// gate's own matrix and its copy in the accumulator's bit order, or that copy
/// beside the kernel's copy and its two-lane form (16 + 16 + 32 bytes).
constexpr uint64_t kGateEntryBytes = 4 * sizeof(Complex);
/// Bytes per row of a gate's operator beside its entries: the relabelling of its
/// indices, and the kernel's offsets of them.
constexpr uint64_t kGateRowBytes = 2 * sizeof(uint64_t);

/// Gates on this many qubits or fewer join a run that is fused into blocks and
/// applied a cache-sized chunk of columns at a time; wider ones are applied
/// alone to the whole accumulator.
constexpr size_t kRunGateQubits = FusedCircuit::kDefaultMaxQubits;
/// Most gates of a run held at once: longer runs are applied in parts, which
/// bounds what they hold whatever the length of the circuit.
constexpr size_t kRunGates = 256;
/// Bytes one gate of a run holds at most: its placed operator and that operator's
/// matrix (at most 8 x 8 entries), the block the fusion keeps of it and that
/// block's matrix, and the lists of qubits with the allocator's headers; a round
/// figure with room to spare.
constexpr uint64_t kRunGateBytes = 4096;
static_assert(2 * sizeof(FusedBlock) + 2 * 64 * sizeof(Complex) + 512 <= kRunGateBytes,
              "a gate of a run holds more than its count says");
/// Amplitudes of the column chunks a run is applied to: 128 KiB, in a core's cache.
constexpr uint64_t kChunkAmplitudes = uint64_t{1} << 13;

/// Refuses the identity on `qubits` qubits (its diagonal stored) when it cannot fit;
/// from 64 qubits on, its dimension is past every memory and every total.
void require_identity_memory(const char* function, size_t qubits)
{
    require_tables_memory(function, fmt::format("the identity on {} qubits", qubits),
                          {{wide_power_of_two(qubits), 1, kStoredEntryBytes, kStoredRowBytes}},
                          fmt::format("2^{} diagonal entries stored at {} bytes, {} bytes per row", qubits,
                                      kStoredEntryBytes, kStoredRowBytes));
}

/// Refuses the operator of a gate on `gate_qubits` qubits over `qubits` when what
/// that holds at once cannot fit: the dense result, beside the gate's matrix while
/// it is placed and applied.
void require_gate_memory(const char* function, size_t qubits, size_t gate_qubits)
{
    const WideCount side = wide_power_of_two(qubits);
    const WideCount gate_side = wide_power_of_two(gate_qubits);
    require_tables_memory(function, fmt::format("a matrix on {} qubits", qubits),
                          {{side, side, sizeof(Complex)}, {gate_side, gate_side, kGateEntryBytes, kGateRowBytes}},
                          fmt::format("2^{} x 2^{} entries of {} bytes and the gate's 2^{} x 2^{} entries four times "
                                      "dense at {} bytes, {} bytes per row",
                                      qubits, qubits, sizeof(Complex), gate_qubits, gate_qubits, sizeof(Complex),
                                      kGateRowBytes));
}

/// Refuses the product of `gates` gates over `qubits` qubits when what it holds at
/// once cannot fit: the dense result, beside the widest gate's matrix (on
/// `widest` qubits) while it is placed and applied, and a run of gates fused.
void require_circuit_memory(const char* function, size_t qubits, size_t widest, size_t gates)
{
    const WideCount side = wide_power_of_two(qubits);
    const WideCount gate_side = wide_power_of_two(widest);
    const size_t run = std::min(gates, kRunGates);
    require_tables_memory(function, fmt::format("a matrix on {} qubits", qubits),
                          {{side, side, sizeof(Complex)},
                           {gate_side, gate_side, kGateEntryBytes, kGateRowBytes},
                           {run, 1, kRunGateBytes}},
                          fmt::format("2^{} x 2^{} entries of {} bytes, a gate's 2^{} x 2^{} entries four times dense "
                                      "at {} bytes, {} bytes per row, and {} fused gates of {} bytes",
                                      qubits, qubits, sizeof(Complex), widest, widest, sizeof(Complex), kGateRowBytes,
                                      run, kRunGateBytes));
}

/// The qubit order of the algebraic form, refused (as the expansion of an
/// operator over it refuses it) for a repeated qubit where the first gate that
/// needs distinct qubits asks; checked once, however many gates ask.
class QubitOrder {
public:
    explicit QubitOrder(const std::vector<uint64_t>& qubits) : qubits_(qubits) {}

    const std::vector<uint64_t>& qubits() const { return qubits_; }

    void require_distinct()
    {
        if (distinct_)
            return;
        require_distinct_qubits(qubits_);
        distinct_ = true;
    }

private:
    const std::vector<uint64_t>& qubits_;
    bool distinct_ = false;
};

/// Runs `task` on `tasks` threads at once (on this one alone when there is one
/// task), and rethrows the first failure once every task has ended.
void run_tasks(uint64_t tasks, const std::function<void()>& task)
{
    if (tasks <= 1) {
        task();
        return;
    }
    std::vector<std::future<void>> futures;
    futures.reserve(tasks);
    try {
        // Serial with the teams of other threads, which count the room for theirs.
        const kernels::ThreadStartLock starting;
        for (uint64_t t = 0; t < tasks; ++t)
            futures.push_back(std::async(std::launch::async, task));
    } catch (...) {
        for (auto& f : futures)
            f.wait();
        throw;
    }
    std::exception_ptr first;
    for (auto& f : futures) {
        try {
            f.get();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

uint64_t hardware_tasks()
{
    return std::max<uint64_t>(1, std::thread::hardware_concurrency());
}

/// Writes column j of `u` as U e_j, for every j, straight into the result:
/// when `fused` holds the fused circuit, it acts on the column in place;
/// otherwise each task's machine evolves its one state, which is then copied.
/// Tasks take column indices from one shared counter.
void simulate_columns(const QCircuit& circuit, const std::optional<FusedCircuit>& fused, size_t qubits,
                      Eigen::MatrixXcd& u)
{
    const uint64_t dim = uint64_t{1} << qubits;
    std::atomic<uint64_t> next{0};
    auto task = [&circuit, &u, &next, &fused, dim, qubits] {
        // The tasks already use the machine: each column runs on its own task's thread.
        const kernels::SerialTeams serial;
        CPUQVM<double> machine;
        if (!fused)
            machine.qstate.set_qubits_num(qubits);
        for (;;) {
            const uint64_t j = next.fetch_add(1, std::memory_order_acq_rel);
            if (j >= dim)
                return;
            Complex* column = u.col(static_cast<Eigen::Index>(j)).data();
            if (fused) {
                std::fill(column, column + dim, Complex(0.0, 0.0));
                column[j] = Complex(1.0, 0.0);
                fused->apply(column, dim);
                continue;
            }
            auto& state = machine.current_state();
            state.assign(dim, Complex(0.0, 0.0));
            state[j] = Complex(1.0, 0.0);
            machine._evolve_impl(circuit);
            std::copy(state.begin(), state.end(), column);
        }
    };
    run_tasks(std::min(dim, hardware_tasks()), task);
}

/// How the algebraic form takes a gate that passed the checks of `from_gate`.
enum class GateRole {
    kEmptyBarrier, ///< the identity on the whole order
    kBarrier,      ///< the identity on its qubits
    kOperator,     ///< its matrix, controls and dagger included
};

/// The checks `from_gate` makes before counting memory, in its order: every
/// qubit of the gate listed in the order, then a kind with a matrix. `qubits`
/// receives the gate's distinct qubits.
GateRole check_gate(const std::vector<uint64_t>& order, const QGate& gate, std::vector<uint64_t>& qubits)
{
    qubits.clear();
    for (size_t q : gate.qubits())
        if (std::find(qubits.begin(), qubits.end(), q) == qubits.end())
            qubits.push_back(q);
    for (uint64_t q : qubits)
        if (std::find(order.begin(), order.end(), q) == order.end())
            throw std::runtime_error(std::string("\nError:\n") + "\t<Code Pos>Unitary Unitary::from_gate\n" +
                                     "\t<Requstment>qgate's qbits must be in all_qbits_with_order.\n" +
                                     "\t<Problem>Here,some qbits of qgate aren't in all_qbits_with_order..\n");
    const GateType t = gate.gate_type();
    if (t == GateType::BARRIER)
        return qubits.empty() ? GateRole::kEmptyBarrier : GateRole::kBarrier;
    if (!has_base_matrix(t))
        throw std::runtime_error(
            std::string("\nError: ") + "\t<Code Pos> : Unitary Unitary::from_gate\n" +
            "\t<Problem>:Don't support the GateType with enum val :" + std::to_string(static_cast<int>(t)) + "\n");
    return GateRole::kOperator;
}

/// The operator of a gate with role kOperator on the index bits of the algebraic
/// accumulator: on the bits of the order (its first qubit the most significant of
/// `order.size()` bits), ascending, as the block's qubits; the gate's matrix is
/// read over its qubits ascending, the smallest the least significant local bit.
FusedBlock place_gate(QubitOrder& qubit_order, const QGate& gate, std::vector<uint64_t> qubits)
{
    std::sort(qubits.begin(), qubits.end());
    const size_t k = qubits.size();
    const size_t dim = size_t{1} << k;
    Eigen::MatrixXcd full = gate.matrix(true);
    if (full.rows() != static_cast<Eigen::Index>(dim))
        throw std::runtime_error("Unitary::from_gate: the gate's matrix does not match its qubits");
    qubit_order.require_distinct();
    const std::vector<uint64_t>& order = qubit_order.qubits();
    const size_t n = order.size();
    std::vector<size_t> bit_of(k);
    for (size_t r = 0; r < k; ++r)
        bit_of[r] = n - 1 - static_cast<size_t>(std::find(order.begin(), order.end(), qubits[r]) - order.begin());
    FusedBlock placed{bit_of, {}};
    std::sort(placed.qubits.begin(), placed.qubits.end());
    // Local bit r of the gate's index is local bit rank[r] of the placed one.
    std::vector<size_t> rank(k);
    for (size_t r = 0; r < k; ++r)
        rank[r] = static_cast<size_t>(std::lower_bound(placed.qubits.begin(), placed.qubits.end(), bit_of[r]) -
                                      placed.qubits.begin());
    std::vector<uint64_t> gate_index(dim, 0);
    for (size_t i = 0; i < dim; ++i)
        for (size_t r = 0; r < k; ++r)
            gate_index[i] |= ((i >> rank[r]) & 1U) << r;
    placed.matrix.resize(dim * dim);
    for (size_t r = 0; r < dim; ++r)
        for (size_t c = 0; c < dim; ++c)
            placed.matrix[r * dim + c] = full(static_cast<Eigen::Index>(gate_index[r]),
                                              static_cast<Eigen::Index>(gate_index[c]));
    return placed;
}

/// The identity on `qubits` qubits, densely: the accumulator of the algebraic form.
Eigen::MatrixXcd dense_identity(size_t qubits)
{
    const auto dim = static_cast<Eigen::Index>(uint64_t{1} << qubits);
    return Eigen::MatrixXcd::Identity(dim, dim);
}

/// u <- G u for every column at once: the column-major accumulator is a state on
/// twice its qubits, its rows the low half.
void apply_to_all_columns(const FusedBlock& gate, Eigen::MatrixXcd& u, size_t qubits)
{
    const std::vector<unsigned> bits(gate.qubits.begin(), gate.qubits.end());
    vector_kernels::apply_dense(u.data(), static_cast<unsigned>(2 * qubits), bits.data(),
                                static_cast<unsigned>(bits.size()), gate.matrix.data());
}

/// A run of narrow gates, fused into blocks and applied to the accumulator a chunk
/// of whole columns at a time, each chunk by one thread of the library's team
/// while it stays in its cache.
class GateRun {
public:
    explicit GateRun(Eigen::MatrixXcd& u) : u_(u) {}

    void add(FusedBlock placed)
    {
        placed_.push_back(std::move(placed));
        if (placed_.size() == kRunGates)
            flush();
    }

    void flush()
    {
        if (placed_.empty())
            return;
        const FusedCircuit fused(std::move(placed_));
        placed_.clear();
        const auto total = static_cast<uint64_t>(u_.size());
        const uint64_t chunk = std::max(static_cast<uint64_t>(u_.rows()), std::min(total, kChunkAmplitudes));
        Complex* data = u_.data();
        // The chunks are whole columns apart, so any split of them gives the same bits.
        kernels::for_slices(
            total / chunk,
            [&fused, data, chunk](uint64_t first, uint64_t end) {
                for (uint64_t c = first; c < end; ++c)
                    fused.apply(data + c * chunk, chunk);
            },
            chunk);
    }

private:
    Eigen::MatrixXcd& u_;
    std::vector<FusedBlock> placed_;
};

} // namespace

Unitary::Unitary(const QCircuit& circuit, SystemType)
{
    set_kind(kUnitaryKind);
    // Asked here, before any task starts, so the circuit's qubit cache is
    // complete and the tasks only read it.
    const std::vector<size_t> qubits = circuit.qubits();
    if (qubits.empty()) {
        set_totals(1, 1);
        set_element(0, 0, Complex(1.0, 0.0));
        return;
    }
    const size_t m = *std::max_element(qubits.begin(), qubits.end());
    if (m >= 31)
        throw std::length_error("Unitary: too many qubits for a dense unitary");
    const size_t n = m + 1;
    const uint64_t dim = uint64_t{1} << n;
    const std::vector<QGate> gates = circuit.gate_operations(false);
    const bool fusable = FusedCircuit::fusable(gates);
    // Held at once: the result and, unless every gate fuses (the fused circuit
    // then acts on the result's columns in place), each task's machine state.
    // 4^31 entries still fit a size_t.
    if (fusable) {
        require_table_memory("Unitary", fmt::format("a matrix on {} qubits", n), size_t{1} << (2 * n), sizeof(Complex),
                             fmt::format("2^{} x 2^{} entries of {} bytes", n, n, sizeof(Complex)));
    } else {
        const uint64_t tasks = std::min(dim, hardware_tasks());
        require_tables_memory("Unitary", fmt::format("a matrix on {} qubits", n),
                              {{dim, dim, sizeof(Complex)}, {tasks, dim, sizeof(Complex)}},
                              fmt::format("2^{} x 2^{} entries of {} bytes and {} machine states of 2^{} amplitudes "
                                          "of {} bytes",
                                          n, n, sizeof(Complex), tasks, n, sizeof(Complex)));
    }
    std::optional<FusedCircuit> fused;
    if (fusable)
        fused.emplace(gates);
    const auto side = static_cast<Eigen::Index>(dim);
    Eigen::MatrixXcd u(side, side);
    simulate_columns(circuit, fused, n, u);
    ComplexMatrix::operator=(ComplexMatrix(std::move(u), kUnitaryKind));
}

Unitary::Unitary(std::vector<uint64_t> all_qbits_with_order, const QGate& gate, SystemType type)
{
    if (all_qbits_with_order.empty())
        throw std::runtime_error(empty_order_message());
    ComplexMatrix::operator=(from_gate(all_qbits_with_order, gate, type));
    set_kind(kUnitaryKind);
}

Unitary::Unitary(std::vector<uint64_t> all_qbits_with_order, const QCircuit& circuit, SystemType type)
{
    if (all_qbits_with_order.empty())
        throw std::runtime_error(empty_order_message());
    ComplexMatrix::operator=(from_circuit(all_qbits_with_order, circuit, type));
    set_kind(kUnitaryKind);
}

ComplexMatrix Unitary::from_gate(std::vector<uint64_t>& all_qbits_with_order, const QGate& gate, SystemType)
{
    std::vector<uint64_t> qubits;
    const GateRole role = check_gate(all_qbits_with_order, gate, qubits);
    const size_t n = all_qbits_with_order.size();
    if (role == GateRole::kEmptyBarrier) {
        require_identity_memory("Unitary::from_gate", n);
        return ComplexMatrix::identity(uint64_t{1} << n);
    }
    // Before the gate's matrix is made: its qubits are among the order's, so this
    // also bounds that matrix.
    require_gate_memory("Unitary::from_gate", n, qubits.size());
    QubitOrder order(all_qbits_with_order);
    if (role == GateRole::kBarrier) {
        order.require_distinct();
        return ComplexMatrix(dense_identity(n), kGeneralKind);
    }
    const FusedBlock placed = place_gate(order, gate, std::move(qubits));
    Eigen::MatrixXcd u = dense_identity(n);
    apply_to_all_columns(placed, u, n);
    return ComplexMatrix(std::move(u), kGeneralKind);
}

ComplexMatrix Unitary::from_circuit(std::vector<uint64_t>& all_qbits_with_order, const QCircuit& circuit,
                                    SystemType type)
{
    if (all_qbits_with_order.empty())
        throw std::runtime_error(std::string("\nError:\n") + "\t<Code Pos>Unitary Unitary::from_circuit\n" +
                                 "\t<Requstment>all_qbits_with_order.size() shuldn't be 0\n" +
                                 "\t<Problem>Here,all_qbits_with_order.size() == 0.\n");
    // The expanded gates carry the circuit's dagger runs and controls.
    const std::vector<QGate> gates = circuit.gate_operations(false);
    const size_t n = all_qbits_with_order.size();
    if (gates.empty()) {
        require_identity_memory("Unitary::from_circuit", n);
        return ComplexMatrix::identity(uint64_t{1} << n);
    }
    if (gates.size() == 1) {
        require_gate_memory("Unitary::from_circuit", n, gates.front().qubits().size());
        return from_gate(all_qbits_with_order, gates.front(), type);
    }
    // A gate that passes the checks has its distinct qubits in the order.
    size_t widest = 0;
    for (const QGate& gate : gates) {
        std::vector<size_t> q = gate.qubits();
        std::sort(q.begin(), q.end());
        widest = std::max<size_t>(widest, static_cast<size_t>(std::unique(q.begin(), q.end()) - q.begin()));
    }
    require_circuit_memory("Unitary::from_circuit", n, std::min(widest, n), gates.size());
    // Each gate is checked as `from_gate` checks it, in the circuit's order; what
    // those checks count is within the circuit's count above. Later gates act on
    // the left: each column of the accumulator goes through the gates as a state.
    Eigen::MatrixXcd u = dense_identity(n);
    GateRun run(u);
    QubitOrder order(all_qbits_with_order);
    std::vector<uint64_t> qubits;
    for (const QGate& gate : gates) {
        const GateRole role = check_gate(all_qbits_with_order, gate, qubits);
        if (role == GateRole::kEmptyBarrier)
            continue;
        if (role == GateRole::kBarrier) {
            order.require_distinct();
            continue;
        }
        if (qubits.size() <= kRunGateQubits) {
            run.add(place_gate(order, gate, qubits));
            continue;
        }
        // Applied alone, after the gates before it, while the run holds nothing.
        run.flush();
        apply_to_all_columns(place_gate(order, gate, qubits), u, n);
    }
    run.flush();
    return ComplexMatrix(std::move(u), kGeneralKind);
}

ComplexMatrix Unitary::matrix_from_gate(const QGate& gate)
{
    const Eigen::MatrixXcd m = gate.matrix(false);
    // Every entry is stored, beside the dense matrix it is read from (an oracle's may be large).
    const auto rows = static_cast<uint64_t>(m.rows());
    const auto cols = static_cast<uint64_t>(m.cols());
    require_tables_memory("Unitary::matrix_from_gate", fmt::format("the matrix of a {} x {} gate", rows, cols),
                          {{rows, cols, sizeof(Complex) + kStoredEntryBytes, kStoredRowBytes}},
                          fmt::format("{} x {} entries dense at {} bytes and stored at {} bytes, {} bytes per row",
                                      rows, cols, sizeof(Complex), kStoredEntryBytes, kStoredRowBytes));
    ComplexMatrix out = ComplexMatrix::identity(rows);
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c)
            out.set_element(static_cast<uint64_t>(r), static_cast<uint64_t>(c), m(r, c));
    return out;
}

ComplexMatrix Unitary::toffoli_matrix()
{
    ComplexMatrix out = ComplexMatrix::identity(8);
    out.set_element(6, 6, Complex(0.0, 0.0));
    out.set_element(7, 7, Complex(0.0, 0.0));
    out.set_element(6, 7, Complex(1.0, 0.0));
    out.set_element(7, 6, Complex(1.0, 0.0));
    return out;
}

uint64_t Unitary::get_circuit_max_qbit_idx(const QCircuit& circuit)
{
    uint64_t largest = 0;
    auto visit = [&largest](const CircuitOperation& op) -> const std::vector<CircuitOperation>* {
        if (const QCircuit* nested = std::get_if<QCircuit>(&op))
            return &nested->ops;
        const QGate& gate = std::get<QGate>(op);
        for (size_t q : gate.control_qubits())
            largest = std::max<uint64_t>(largest, q);
        for (size_t q : gate.target_qubits())
            largest = std::max<uint64_t>(largest, q);
        return nullptr;
    };
    detail::walk_nested_lists(circuit.ops, visit);
    return largest;
}

Eigen::MatrixXcd Unitary::to_eigen() const&
{
    if (is_dense()) {
        require_dense_copy_memory("Unitary::to_eigen");
        return dense_values();
    }
    // The totals are the caller's to set: the dense form of a few stored entries may be huge.
    require_tables_memory("Unitary::to_eigen",
                          fmt::format("a dense copy of a {} x {} matrix", row_total(), col_total()),
                          {{row_total(), col_total(), sizeof(Complex)}},
                          fmt::format("{} x {} entries of {} bytes", row_total(), col_total(), sizeof(Complex)));
    Eigen::MatrixXcd out = Eigen::MatrixXcd::Zero(static_cast<Eigen::Index>(row_total()),
                                                  static_cast<Eigen::Index>(col_total()));
    for (const auto& [r, row] : entries())
        for (const auto& [c, v] : row)
            if (r < row_total() && c < col_total())
                out(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = v;
    return out;
}

Eigen::MatrixXcd Unitary::to_eigen() &&
{
    if (is_dense())
        return release_dense("Unitary::to_eigen");
    return static_cast<const Unitary&>(*this).to_eigen();
}

} // namespace Korvex3::QuantumInformation
