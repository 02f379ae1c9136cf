// The matrix of a circuit by simulation (`QCircuit::matrix`) on n qubits: a
// hardware-efficient circuit (per layer RY and RZ on every qubit, then a CNOT
// chain; 4 layers). Counters: the call's peak memory over the size of the
// result (16 × 4^n bytes), beside its goal of 1.5 results plus one state of
// 2^n amplitudes per worker thread; and the wall time of one call.
//
// The figure of one size is only meaningful in a process of its own or with
// sizes in ascending order (the default), since freed memory may stay mapped.
//
// The algebraic form (over an explicit qubit order) and the listing of a dense
// result into maps are refused up front from the bytes their memory checks
// count (the algebraic form: its dense result, the widest gate's matrix four
// times, and a fused run of gates; the listing: Matrix::kStoredEntryBytes per
// stored entry and kStoredRowBytes per stored row): their counters give the
// measured peak over that count (goal: at most 1, and near it), and the
// listing's measured bytes per stored entry.
//
// The algebraic form against the simulated one on the same circuit (a fixed
// random circuit of one- and two-qubit gates, some controlled or daggered):
// the ratio of their wall times beside its goal (at most 3), the largest entry
// difference beside 1e-12, and the algebraic call's peak over the result beside
// its goal of 1.5.

#include "BenchHelpers.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Hamiltonian/QuantumInformation/Unitary.h"
#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

using namespace Korvex3;

namespace {

void BM_CircuitMatrix(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const QCircuit circuit = bench::layered_circuit(n, 4);
    auto call = [&circuit] {
        const Eigen::MatrixXcd u = circuit.matrix();
        benchmark::DoNotOptimize(u.data());
    };
    long peak = 0;
    for (auto _ : state)
        peak = std::max(peak, bench::peak_growth_bytes(call));
    const double result_bytes = 16.0 * static_cast<double>(size_t{1} << (2 * n));
    const double state_bytes = 16.0 * static_cast<double>(size_t{1} << n);
    const double workers = std::max(1u, std::thread::hardware_concurrency());
    state.counters["peak_vs_result"] = static_cast<double>(peak) / result_bytes;
    state.counters["goal_vs_result"] = 1.5 + workers * state_bytes / result_bytes;
    state.counters["result_MB"] = result_bytes / 1e6;
}

BENCHMARK(BM_CircuitMatrix)->DenseRange(8, 13)->Iterations(1)->Unit(benchmark::kSecond);

using QuantumInformation::Unitary;
constexpr double kEntryBytes = QuantumInformation::Matrix<std::complex<double>>::kStoredEntryBytes;
constexpr double kRowBytes = QuantumInformation::Matrix<std::complex<double>>::kStoredRowBytes;

void BM_AlgebraicUnitary(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const QCircuit circuit = bench::layered_circuit(n, 2);
    std::vector<uint64_t> order(n);
    std::iota(order.begin(), order.end(), uint64_t{0});
    auto call = [&circuit, &order] {
        const Unitary u(order, circuit, Unitary::SYSTEM_TYPE_1);
        benchmark::DoNotOptimize(&u);
    };
    // One call first starts the threads and runtime state that later calls reuse.
    call();
    long peak = 0;
    for (auto _ : state)
        peak = std::max(peak, bench::peak_growth_bytes(call));
    // The dense result, a CNOT's 4 x 4 entries four times dense and its 4 rows of
    // indices, and every gate of the circuit in one fused run.
    const double side = static_cast<double>(size_t{1} << n);
    const double gates = static_cast<double>(circuit.gate_operations(false).size());
    const double counted = side * side * 16.0 + 16 * 64.0 + 4 * 16.0 + std::min(gates, 256.0) * 4096.0;
    state.counters["peak_vs_counted"] = static_cast<double>(peak) / counted;
    state.counters["counted_MB"] = counted / 1e6;
}

BENCHMARK(BM_AlgebraicUnitary)->DenseRange(8, 11)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ListedEntries(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const QCircuit circuit = bench::layered_circuit(n, 1);
    const double side = static_cast<double>(size_t{1} << n);
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Unitary u(circuit, Unitary::SYSTEM_TYPE_1);
        state.ResumeTiming();
        peak = std::max(peak, bench::peak_growth_bytes([&u] { benchmark::DoNotOptimize(&u.entries()); }));
    }
    // Beside the dense values already held: a node per entry and one per row.
    state.counters["peak_vs_counted"] = static_cast<double>(peak) / (side * side * kEntryBytes + side * kRowBytes);
    state.counters["entry_bytes"] = (static_cast<double>(peak) - side * kRowBytes) / (side * side);
    state.counters["entry_bytes_counted"] = kEntryBytes;
}

/// `count` gates on n qubits drawn with a fixed seed: one-qubit rotations and
/// Cliffords, two-qubit kinds, and one-qubit kinds under one control; every
/// fifth daggered.
QCircuit random_two_qubit_circuit(size_t n, size_t count)
{
    std::mt19937_64 rng(20240607);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::uniform_int_distribution<size_t> qubit(0, n - 1);
    QCircuit c;
    for (size_t i = 0; i < count; ++i) {
        const size_t a = qubit(rng);
        size_t b = qubit(rng);
        while (b == a)
            b = qubit(rng);
        QGate g;
        switch (i % 8) {
        case 0:
            g = gates::H(a);
            break;
        case 1:
            g = gates::U3(a, angle(rng), angle(rng), angle(rng));
            break;
        case 2:
            g = gates::CNOT(a, b);
            break;
        case 3:
            g = QGate(GateType::RY, {a}, {b}, {angle(rng)});
            break;
        case 4:
            g = QGate(GateType::RZZ, {a, b}, {angle(rng)});
            break;
        case 5:
            g = gates::RX(a, angle(rng));
            break;
        case 6:
            g = QGate(GateType::CU, {a, b}, {angle(rng), angle(rng), angle(rng), angle(rng)});
            break;
        default:
            g = QGate(GateType::ISWAP, {a, b}, {});
            break;
        }
        if (i % 5 == 4)
            g.set_dagger(true);
        c << g;
    }
    return c;
}

void BM_AlgebraicVsSimulated(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const auto count = static_cast<size_t>(state.range(1));
    const QCircuit circuit = random_two_qubit_circuit(n, count);
    // Largest qubit first: the algebraic index then reads as the simulated one.
    std::vector<uint64_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = n - 1 - i;
    Eigen::MatrixXcd algebraic, simulated;
    double algebraic_s = 0.0, simulated_s = 0.0;
    long peak = 0;
    for (auto _ : state) {
        // Measured while neither result is held, after one call has started the
        // threads and runtime state every later call reuses.
        auto call = [&] {
            const Unitary u(order, circuit, Unitary::SYSTEM_TYPE_1);
            benchmark::DoNotOptimize(&u);
        };
        call();
        peak = bench::peak_growth_bytes(call);
        algebraic_s = bench::best_seconds(
            [&] { algebraic = Unitary(order, circuit, Unitary::SYSTEM_TYPE_1).to_eigen(); }, 5);
        simulated_s = bench::best_seconds([&] { simulated = Unitary(circuit, Unitary::SYSTEM_TYPE_1).to_eigen(); }, 5);
    }
    const double result_bytes = 16.0 * static_cast<double>(size_t{1} << (2 * n));
    state.counters["algebraic_ms"] = 1e3 * algebraic_s;
    state.counters["simulated_ms"] = 1e3 * simulated_s;
    state.counters["time_ratio"] = algebraic_s / simulated_s;
    state.counters["time_ratio_goal"] = 3.0;
    state.counters["max_difference"] = (algebraic - simulated).cwiseAbs().maxCoeff();
    state.counters["max_difference_goal"] = 1e-12;
    state.counters["peak_vs_result"] = static_cast<double>(peak) / result_bytes;
    state.counters["peak_vs_result_goal"] = 1.5;
}

BENCHMARK(BM_AlgebraicVsSimulated)
    ->ArgsProduct({benchmark::CreateDenseRange(8, 12, 1), {100}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ListedEntries)->DenseRange(9, 11)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
