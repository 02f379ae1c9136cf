// Per-gate cost of the machine on the small registers where variational work
// lives: evolving by a layered circuit (the processor's dispatch included) and
// running a short program with deferred measurements. The counter "per_gate"
// is the time of one call divided by its gate count.
//
// BM_RunPeakMemory: the peak memory of one run of a program that measures
// every qubit, in states of 16 × 2^n bytes, beside the one state that the
// register check counts (goal: at most 1.1 states): with deferred measurements
// (1,000 shots sampled from one final state) and with a gate after a
// measurement (3 shots, each run and measured with collapse). The largest
// size, 26 qubits, holds a state of 1.07 GB.

#include "BenchHelpers.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace Korvex3;

namespace {

void BM_EvolveLayered(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const QCircuit circuit = bench::layered_circuit(n, 10);
    const double gate_count = static_cast<double>(circuit.gate_operations(false).size());
    CPUQVM<double> qvm;
    std::vector<std::complex<double>> start(size_t{1} << n, 0.0);
    start[0] = 1.0;
    qvm.init_state(start, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(qvm.evolve(circuit).data());
    state.counters["per_gate"] =
        benchmark::Counter(gate_count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EvolveLayered)->Arg(2)->Arg(6)->Arg(10)->Arg(14);

void BM_RunDeferred(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    QProg prog(bench::layered_circuit(n, 4));
    for (size_t q = 0; q < n; ++q)
        prog << QMeasure(q, CBit(q));
    CPUQVM<double> qvm;
    for (auto _ : state) {
        qvm.run(prog, 1000, NoiseModel());
        benchmark::DoNotOptimize(qvm.result().shots);
    }
}
BENCHMARK(BM_RunDeferred)->Arg(4)->Arg(10);

void BM_RunPeakMemory(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const bool deferred = state.range(1) != 0;
    QProg prog;
    for (size_t q = 0; q < n; ++q)
        prog << gates::H(q);
    for (size_t q = 0; q + 1 < n; ++q)
        prog << gates::CNOT(q, q + 1);
    // A gate after a measurement of its qubit keeps the run from sampling:
    // every shot then runs the program and measures with collapse.
    if (!deferred)
        prog << QMeasure(0, CBit(n)) << gates::X(0);
    for (size_t q = 0; q < n; ++q)
        prog << QMeasure(q, CBit(q));
    const size_t shots = deferred ? 1000 : 3;
    long peak = 0;
    auto run = [&prog, shots] {
        CPUQVM<double> qvm;
        qvm.run(prog, shots, NoiseModel());
        benchmark::DoNotOptimize(qvm.result().shots);
    };
    for (auto _ : state)
        peak = std::max(peak, bench::peak_growth_bytes(run));
    state.counters["peak_states"] = static_cast<double>(peak) / (16.0 * static_cast<double>(size_t{1} << n));
    state.counters["goal_states"] = 1.1;
}
// Shots with collapse at 26 qubits take tens of seconds: that size samples only.
BENCHMARK(BM_RunPeakMemory)
    ->ArgsProduct({{20, 22, 24}, {1, 0}})
    ->Args({26, 1})
    ->ArgNames({"n", "deferred"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
