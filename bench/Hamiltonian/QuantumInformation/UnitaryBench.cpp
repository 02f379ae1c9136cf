// The matrix of a circuit by simulation (`QCircuit::matrix`) on n qubits: a
// hardware-efficient circuit (per layer RY and RZ on every qubit, then a CNOT
// chain; 4 layers). Counters: the call's peak memory over the size of the
// result (16 × 4^n bytes), beside its goal of 1.5 results plus one state of
// 2^n amplitudes per worker thread; and the wall time of one call.
//
// The figure of one size is only meaningful in a process of its own or with
// sizes in ascending order (the default), since freed memory may stay mapped.

#include "BenchHelpers.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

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

} // namespace
