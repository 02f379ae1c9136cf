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
// count, at Matrix::kStoredEntryBytes per stored entry and kStoredRowBytes per
// stored row: their counters give the measured peak over that count (goal: at
// most 1, and near it), and the listing's measured bytes per stored entry.

#include "BenchHelpers.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Hamiltonian/QuantumInformation/Unitary.h"
#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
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
    long peak = 0;
    for (auto _ : state)
        peak = std::max(peak, bench::peak_growth_bytes(call));
    // Three matrices stored and two dense in a product, and the indices of an expansion.
    const double side = static_cast<double>(size_t{1} << n);
    const double counted = side * side * (3 * kEntryBytes + 2 * 16.0) + side * (3 * kRowBytes + 8.0);
    state.counters["peak_vs_counted"] = static_cast<double>(peak) / counted;
    state.counters["counted_MB"] = counted / 1e6;
}

BENCHMARK(BM_AlgebraicUnitary)->DenseRange(6, 8)->Iterations(1)->Unit(benchmark::kSecond);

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

BENCHMARK(BM_ListedEntries)->DenseRange(9, 11)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
