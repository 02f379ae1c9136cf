// The two steps the simulator's pre-run transpilation spends its time in, on a
// 16-qubit random circuit: unrolling gates with two to four controls, and level-2
// two-qubit block re-synthesis with one and with four workers. No goal is set;
// the figures are for comparing later changes.
// The local rewrites on long inputs: H pairs cancelled behind as many X gates on
// another qubit, and commutation cancellation of one wire of alternating Z and T
// (one block). Both are linear in the gate count (`ns_per_gate` stays flat).

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/Optimization/GateUnrolling.h"
#include "Transpiler/Optimization/OptimizationPass.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace Korvex3;

namespace {

constexpr size_t kQubits = 16;

/// `count` gates: one-qubit rotations, CNOTs on random pairs and, when `controls`
/// is set, every fifth gate an X or RZ with two to four controls.
std::vector<QGate> random_gates(size_t count, bool controls, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<size_t> qubit(0, kQubits - 1);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<QGate> out;
    for (size_t k = 0; k < count; ++k) {
        const size_t a = qubit(gen);
        size_t b = qubit(gen);
        while (b == a)
            b = qubit(gen);
        if (controls && k % 5 == 0) {
            std::vector<size_t> c;
            const size_t n = 2 + k % 3;
            while (c.size() < n) {
                const size_t q = qubit(gen);
                if (q != a && std::find(c.begin(), c.end(), q) == c.end())
                    c.push_back(q);
            }
            out.push_back((k % 2 ? gates::X(a) : gates::RZ(a, angle(gen))).control(c));
        } else if (k % 3 == 0) {
            out.push_back(gates::RY(a, angle(gen)));
        } else {
            out.push_back(gates::CNOT(a, b));
        }
    }
    return out;
}

DAGQCircuit graph_of_gates(const std::vector<QGate>& gates)
{
    DAGQCircuit dag;
    for (const QGate& g : gates)
        dag.add_vertex(g);
    dag.build();
    return dag;
}

void BM_UnrollMultiControlled(benchmark::State& state)
{
    const std::vector<QGate> gates = random_gates(static_cast<size_t>(state.range(0)), true, 3);
    size_t out_gates = 0;
    for (auto _ : state) {
        DAGQCircuit dag = graph_of_gates(gates);
        unroll_quantum_circuit(dag);
        out_gates = dag.get_num_gates();
        benchmark::DoNotOptimize(out_gates);
    }
    state.counters["gates_out"] = static_cast<double>(out_gates);
}
BENCHMARK(BM_UnrollMultiControlled)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_BlockResynthesisLevel2(benchmark::State& state)
{
    const size_t threads = static_cast<size_t>(state.range(1));
    const TranspilationExecutionConfig config{threads, 0, 7, 0};
    const TranspilationParameter parameter({}, "default", "default", "default", "default", "default", "default", 2, {},
                                           BackendFidelityProfile{}, 1.0, config, nullptr);
    const std::vector<QGate> gates = random_gates(static_cast<size_t>(state.range(0)), false, 5);
    const OptimizationPass pass("pre", 1);
    size_t out_gates = 0;
    for (auto _ : state) {
        DAGQCircuit dag = graph_of_gates(gates);
        pass.operate(dag, parameter);
        out_gates = dag.get_num_gates();
        benchmark::DoNotOptimize(out_gates);
    }
    state.counters["gates_in"] = static_cast<double>(gates.size());
    state.counters["gates_out"] = static_cast<double>(out_gates);
}
BENCHMARK(BM_BlockResynthesisLevel2)->Args({5000, 1})->Args({5000, 4})->Unit(benchmark::kMillisecond);

/// Times `rewrite` on a fresh linked graph of `gates` per round; graph set-up untimed.
template <class Rewrite>
void run_rewrite(benchmark::State& state, const std::vector<QGate>& gates, Rewrite rewrite)
{
    auto dag = std::make_unique<DAGQCircuit>();
    for (auto _ : state) {
        state.PauseTiming();
        dag = std::make_unique<DAGQCircuit>();
        for (const QGate& g : gates)
            dag->add_vertex(g);
        dag->build();
        state.ResumeTiming();
        rewrite(*dag);
        benchmark::DoNotOptimize(dag->next_id);
    }
    state.counters["ns_per_gate"] = benchmark::Counter(1e-9 * static_cast<double>(gates.size()) *
                                                           static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CancelHBehindOtherGates(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<QGate> gates(n, gates::X(1));
    gates.insert(gates.end(), n, gates::H(0));
    const OptimizationPass pass("pre", 1);
    run_rewrite(state, gates, [&pass](DAGQCircuit& dag) { pass.remove_h(dag); });
}
BENCHMARK(BM_CancelHBehindOtherGates)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CommutationCancelOneWire(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<QGate> gates;
    gates.reserve(n);
    for (size_t i = 0; i < n; ++i)
        gates.push_back(i % 2 ? gates::T(0) : gates::Z(0));
    const OptimizationPass pass("pre", 1);
    run_rewrite(state, gates, [&pass](DAGQCircuit& dag) { pass.commutation_cancel(dag); });
}
BENCHMARK(BM_CommutationCancelOneWire)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace
