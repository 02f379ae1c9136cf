// Gate fusion of random H and CNOT circuits of 10^3, 10^4 and 10^5 gates on 3,
// 10 and 20 qubits (the local stage runs below 18 qubits). Goal: linear in the
// gates, 100,000 gates on 10 qubits in under one second (the figure `seconds`
// beside `goal_seconds`, scaled to the gate count for other sizes; `ns_per_gate`
// stays flat when the cost is linear).

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace Korvex3;

namespace {

/// `count` seeded gates on n qubits, H and CNOT alike likely.
QCircuit random_h_cnot(size_t count, size_t n, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    QCircuit c;
    for (size_t i = 0; i < count; ++i) {
        const size_t a = rng() % n;
        if (rng() % 2 == 0)
            c << gates::H(a);
        else
            c << gates::CNOT(a, (a + 1 + rng() % (n - 1)) % n);
    }
    return c;
}

void BM_Fusion(benchmark::State& state)
{
    const auto count = static_cast<size_t>(state.range(0));
    const auto n = static_cast<size_t>(state.range(1));
    const QCircuit source = random_h_cnot(count, n, 5);
    size_t fused = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QCircuit c = source;
        state.ResumeTiming();
        c.fusion();
        fused = c.ops.size();
        benchmark::DoNotOptimize(c.ops.data());
    }
    state.counters["fused_gates"] = static_cast<double>(fused);
    state.counters["seconds"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_gate"] = benchmark::Counter(1e-9 * static_cast<double>(count) *
                                                           static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["goal_seconds"] = static_cast<double>(count) / 100000.0;
    state.SetLabel("goal: 100,000 gates on 10 qubits under 1 s");
}
BENCHMARK(BM_Fusion)
    ->ArgsProduct({{1000, 10000, 100000}, {3, 10, 20}})
    ->ArgNames({"gates", "qubits"})
    ->Unit(benchmark::kMillisecond);

} // namespace
