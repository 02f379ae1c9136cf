// Translation of a large circuit graph into a chip basis by the basis
// translation pass. Goal: linear in the gate count, a 10^5-gate circuit in
// under one second (the figure `seconds` beside `goal_seconds`; the three sizes
// show linearity through `ns_per_gate`).

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/BasisTranslation/BasicTranslationPass.h"
#include "Transpiler/TranspilationParameter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

using namespace Korvex3;

namespace {

/// A seeded mix of the gates a transpiled circuit carries, on 20 qubits.
std::vector<QGate> mixed_gates(size_t n)
{
    std::mt19937 gen(11);
    std::uniform_int_distribution<size_t> qubit(0, 19);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<QGate> out;
    out.reserve(n);
    while (out.size() < n) {
        const size_t a = qubit(gen);
        const size_t b = (a + 1 + qubit(gen) % 19) % 20;
        switch (gen() % 6) {
        case 0: out.push_back(gates::CNOT(a, b)); break;
        case 1: out.push_back(gates::H(a)); break;
        case 2: out.push_back(gates::RZ(a, angle(gen))); break;
        case 3: out.push_back(gates::U3(a, angle(gen), angle(gen), angle(gen))); break;
        case 4: out.push_back(gates::CZ(a, b)); break;
        default: out.push_back(gates::X(a)); break;
        }
    }
    return out;
}

TranspilationParameter parameter(const std::vector<GateType>& basis, size_t threads)
{
    TranspilationExecutionConfig config;
    config.thread_count = threads;
    config.seed = 1;
    return TranspilationParameter({}, "default", "default", "default", "default", "default", "default", 1, basis,
                                  BackendFidelityProfile{}, 1.0, config, nullptr);
}

void run_translation(benchmark::State& state, const std::vector<GateType>& basis, size_t threads)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<QGate> source = mixed_gates(n);
    const BasicTranslationPass pass("default", 1);
    const TranspilationParameter p = parameter(basis, threads);
    // Each round's graph lives on the heap, so dropping the last output stays out of the figure.
    auto dag = std::make_unique<DAGQCircuit>();
    for (auto _ : state) {
        state.PauseTiming();
        dag = std::make_unique<DAGQCircuit>();
        for (const QGate& g : source)
            dag->add_vertex(g);
        state.ResumeTiming();
        pass.operate(*dag, p);
        benchmark::DoNotOptimize(dag->next_id);
    }
    state.counters["seconds"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_gate"] = benchmark::Counter(
        1e-9 * static_cast<double>(n) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["goal_seconds"] = n == 100000 ? 1.0 : 1.0 * static_cast<double>(n) / 100000.0;
}

/// One worker thread: the pass's own cost.
void BM_TranslateToCnotU3Serial(benchmark::State& state)
{
    run_translation(state, {CNOT, U3}, 1);
}
BENCHMARK(BM_TranslateToCnotU3Serial)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TranslateToCzRphiSerial(benchmark::State& state)
{
    run_translation(state, {CZ, RPHI}, 1);
}
BENCHMARK(BM_TranslateToCzRphiSerial)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// The default four workers of a transpilation.
void BM_TranslateToCzRphiFourThreads(benchmark::State& state)
{
    run_translation(state, {CZ, RPHI}, 4);
}
BENCHMARK(BM_TranslateToCzRphiFourThreads)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
