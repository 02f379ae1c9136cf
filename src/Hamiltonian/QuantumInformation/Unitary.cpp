#include "Hamiltonian/QuantumInformation/Unitary.h"

#include "Core/QuantumCircuit/NestedLists.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/CPUQVM/GateFusion.h"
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

/// Refuses the identity on `qubits` qubits (its diagonal stored) when it cannot fit;
/// from 64 qubits on, its dimension is past every memory and every total.
void require_identity_memory(const char* function, size_t qubits)
{
    require_tables_memory(function, fmt::format("the identity on {} qubits", qubits),
                          {{wide_power_of_two(qubits), 1, kStoredEntryBytes, kStoredRowBytes}},
                          fmt::format("2^{} diagonal entries stored at {} bytes, {} bytes per row", qubits,
                                      kStoredEntryBytes, kStoredRowBytes));
}

/// Refuses a gate on `gate_qubits` qubits expanded over `qubits` when what that holds
/// at once cannot fit: the expanded matrix and its relabelled indices, beside the
/// gate's own matrix (dense, stored, and dense again in the expansion).
void require_gate_memory(const char* function, size_t qubits, size_t gate_qubits)
{
    const WideCount side = wide_power_of_two(qubits);
    const WideCount gate_side = wide_power_of_two(gate_qubits);
    require_tables_memory(function, fmt::format("a matrix on {} qubits", qubits),
                          {{side, side, kStoredEntryBytes, kStoredRowBytes},
                           {side, 1, sizeof(uint64_t)},
                           {gate_side, gate_side, 2 * sizeof(Complex) + kStoredEntryBytes, kStoredRowBytes}},
                          fmt::format("2^{} x 2^{} entries stored at {} bytes, {} bytes per row, 2^{} indices of {} "
                                      "bytes and the gate's 2^{} x 2^{} entries twice dense at {} bytes and stored",
                                      qubits, qubits, kStoredEntryBytes, kStoredRowBytes, qubits, sizeof(uint64_t),
                                      gate_qubits, gate_qubits, sizeof(Complex)));
}

/// Refuses the product of the gates of a circuit over `qubits` qubits when what it
/// holds at once cannot fit: the accumulated matrix, a gate's matrix and their product
/// stored, both factors dense in the product, and the indices of a gate's expansion
/// (which, with the accumulated matrix, holds at most as much as the product).
void require_circuit_memory(const char* function, size_t qubits)
{
    const WideCount side = wide_power_of_two(qubits);
    require_tables_memory(
        function, fmt::format("a matrix on {} qubits", qubits),
        {{side, side, 3 * kStoredEntryBytes + 2 * sizeof(Complex), 3 * kStoredRowBytes}, {side, 1, sizeof(uint64_t)}},
        fmt::format("2^{} x 2^{} entries three times stored at {} bytes, {} bytes per row, twice "
                    "dense at {} bytes, and 2^{} indices of {} bytes",
                    qubits, qubits, kStoredEntryBytes, kStoredRowBytes, sizeof(Complex), qubits, sizeof(uint64_t)));
}

ComplexMatrix from_dense(const Eigen::MatrixXcd& m, int32_t kind)
{
    ComplexMatrix out(static_cast<uint64_t>(m.rows()), static_cast<uint64_t>(m.cols()), kind);
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c)
            out.set_element(static_cast<uint64_t>(r), static_cast<uint64_t>(c), m(r, c));
    return out;
}

/// Writes column j of `u` as U e_j, for every j, straight into the result:
/// when every gate fuses, the fused circuit (built once) acts on the column in
/// place; otherwise each task's machine evolves its one state, which is then
/// copied. Tasks take column indices from one shared counter.
void simulate_columns(const QCircuit& circuit, size_t qubits, Eigen::MatrixXcd& u)
{
    const uint64_t dim = uint64_t{1} << qubits;
    const std::vector<QGate> gates = circuit.gate_operations(false);
    std::optional<FusedCircuit> fused;
    if (FusedCircuit::fusable(gates))
        fused.emplace(gates);
    std::atomic<uint64_t> next{0};
    auto task = [&circuit, &u, &next, &fused, dim, qubits] {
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
    const unsigned hardware = std::thread::hardware_concurrency();
    const uint64_t tasks = std::min<uint64_t>(dim, std::max<uint64_t>(1, hardware));
    std::vector<std::future<void>> futures;
    futures.reserve(tasks);
    try {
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
    // The result is the one large allocation; 4^31 entries still fit a size_t.
    require_table_memory("Unitary", fmt::format("a matrix on {} qubits", n), size_t{1} << (2 * n), sizeof(Complex),
                         fmt::format("2^{} x 2^{} entries of {} bytes", n, n, sizeof(Complex)));
    const auto dim = static_cast<Eigen::Index>(uint64_t{1} << n);
    Eigen::MatrixXcd u(dim, dim);
    simulate_columns(circuit, n, u);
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
    for (size_t q : gate.qubits())
        if (std::find(qubits.begin(), qubits.end(), q) == qubits.end())
            qubits.push_back(q);
    for (uint64_t q : qubits)
        if (std::find(all_qbits_with_order.begin(), all_qbits_with_order.end(), q) == all_qbits_with_order.end())
            throw std::runtime_error(std::string("\nError:\n") + "\t<Code Pos>Unitary Unitary::from_gate\n" +
                                     "\t<Requstment>qgate's qbits must be in all_qbits_with_order.\n" +
                                     "\t<Problem>Here,some qbits of qgate aren't in all_qbits_with_order..\n");
    const GateType t = gate.gate_type();
    const size_t n = all_qbits_with_order.size();
    if (t == GateType::BARRIER && qubits.empty()) {
        require_identity_memory("Unitary::from_gate", n);
        return ComplexMatrix::identity(uint64_t{1} << n);
    }
    if (t != GateType::BARRIER && !has_base_matrix(t))
        throw std::runtime_error(std::string("\nError: ") + "\t<Code Pos> : Unitary Unitary::from_gate\n" +
                                 "\t<Problem>:Don't support the GateType with enum val :" +
                                 std::to_string(static_cast<int>(t)) + "\n");
    // Before the gate's matrix is made: its qubits are among the order's, so this
    // also bounds that matrix.
    require_gate_memory("Unitary::from_gate", n, qubits.size());
    if (t == GateType::BARRIER)
        return ComplexMatrix::identity(uint64_t{1} << qubits.size()).convert(qubits, all_qbits_with_order);
    // The full operator with its controls and dagger, over its qubits in
    // ascending order (smallest = least significant); read with the largest
    // qubit first, that is the order the expansion expects.
    std::sort(qubits.begin(), qubits.end(), std::greater<>());
    const Eigen::MatrixXcd full = gate.matrix(true);
    if (full.rows() != (Eigen::Index{1} << qubits.size()))
        throw std::runtime_error("Unitary::from_gate: the gate's matrix does not match its qubits");
    return from_dense(full, ComplexMatrix::kIdentityKind).convert(qubits, all_qbits_with_order);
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
    if (gates.size() == 1)
        require_gate_memory("Unitary::from_circuit", n, gates.front().qubits().size());
    else
        require_circuit_memory("Unitary::from_circuit", n);
    ComplexMatrix acc;
    for (const QGate& gate : gates) {
        ComplexMatrix g = from_gate(all_qbits_with_order, gate, type);
        acc = acc.row_total() == 0 ? std::move(g) : g.matrix_multply_on_left(acc);
    }
    return acc;
}

ComplexMatrix Unitary::matrix_from_gate(const QGate& gate)
{
    const Eigen::MatrixXcd m = gate.matrix(false);
    ComplexMatrix out = ComplexMatrix::identity(static_cast<uint64_t>(m.rows()));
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
    if (is_dense())
        return dense_values();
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
        return release_dense();
    return static_cast<const Unitary&>(*this).to_eigen();
}

} // namespace Korvex3::QuantumInformation
