// Printing a circuit draws its whole picture; the goal is a 1,000-gate circuit on
// 20 qubits in under 50 ms, and a cost linear in the gate count (the complexity fit
// over 1,000 / 2,000 / 4,000 / 8,000 gates shows it). Each run prints its time per
// picture in milliseconds beside the goal.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "BenchHelpers.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <ostream>

using namespace Korvex3;
using Korvex3::bench::CountingBuffer;

namespace {

constexpr size_t kQubits = 20;
constexpr double kGoalMilliseconds = 50.0;

// A fixed random mix of the drawings: parameterised boxes, controls, swaps,
// two-qubit boxes, oracles and barriers.
QCircuit random_circuit(size_t gates)
{
    std::mt19937_64 engine(20240611);
    std::uniform_int_distribution<size_t> qubit(0, kQubits - 1);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    auto two_distinct = [&] {
        const size_t a = qubit(engine);
        size_t b = qubit(engine);
        while (b == a)
            b = qubit(engine);
        return std::pair<size_t, size_t>(a, b);
    };
    QCircuit circuit;
    for (size_t k = 0; k < gates; ++k) {
        switch (k % 10) {
        case 0:
        case 1:
            circuit << gates::H(qubit(engine));
            break;
        case 2:
        case 3:
            circuit << gates::RZ(qubit(engine), angle(engine));
            break;
        case 4:
        case 5: {
            const auto [a, b] = two_distinct();
            circuit << gates::CNOT(a, b);
            break;
        }
        case 6: {
            const auto [a, b] = two_distinct();
            circuit << gates::SWAP(a, b);
            break;
        }
        case 7: {
            const auto [a, b] = two_distinct();
            circuit << QGate(RZZ, {a, b}, {angle(engine)});
            break;
        }
        case 8:
            circuit << gates::U3(qubit(engine), angle(engine), angle(engine), angle(engine)).dagger();
            break;
        default: {
            const auto [a, b] = two_distinct();
            circuit << gates::BARRIER({a, b});
            break;
        }
        }
    }
    return circuit;
}

void BM_PrintCircuit(benchmark::State& state)
{
    const QCircuit circuit = random_circuit(static_cast<size_t>(state.range(0)));
    double seconds = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CountingBuffer sink;
        std::ostream out(&sink);
        out << circuit;
        bytes = sink.count;
        benchmark::DoNotOptimize(bytes);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetComplexityN(state.range(0));
    const double per_picture = seconds / static_cast<double>(state.iterations());
    state.counters["ms_per_picture"] = 1e3 * per_picture;
    // Constant across sizes when the cost is linear in the gate count.
    state.counters["us_per_gate"] = 1e6 * per_picture / static_cast<double>(state.range(0));
    state.counters["goal_ms_at_1000"] = kGoalMilliseconds;
    state.counters["picture_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PrintCircuit)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
