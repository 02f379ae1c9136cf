// The whole default transpilation (unrolling, block re-synthesis, layout,
// routing, re-synthesis, translation into CZ, RZ and X1) of QFT and random
// circuits of 16, 27 and 64 qubits onto a 100-qubit heavy-hex-like chip, level 2,
// fixed seed, four threads. Reported per circuit: the time of the driver call, the
// depth and two-qubit gate count of its result, and the SWAP gates routing
// inserted (counted on an untimed run of the passes up to routing). No goal is
// set; the figures are for later work to compare.

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "HeavyHexEdges.h"
#include "Transpiler/Transpiler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Korvex3;

namespace {

constexpr int kChipQubits = 100;
const std::vector<std::string> kBasis = {"CZ", "RZ", "X1"};

/// H on each qubit followed by controlled phases π/2^k to every later qubit.
QProg qft_program(size_t n)
{
    QProg prog;
    for (size_t i = 0; i < n; ++i) {
        prog << gates::H(i);
        for (size_t j = i + 1; j < n; ++j)
            prog << gates::P(i, M_PI / std::ldexp(1.0, static_cast<int>(j - i))).control(j);
    }
    return prog;
}

/// 10·n seeded gates: rotations, CNOTs between random qubits and, every tenth
/// gate, a Toffoli.
QProg random_program(size_t n, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    QProg prog;
    std::vector<size_t> qubits(n);
    for (size_t q = 0; q < n; ++q)
        qubits[q] = q;
    for (size_t k = 0; k < 10 * n; ++k) {
        // Three distinct qubits: the first three of a partial shuffle.
        for (size_t i = 0; i < 3; ++i)
            std::swap(qubits[i], qubits[i + rng() % (n - i)]);
        const size_t a = qubits[0];
        const size_t b = qubits[1];
        if (k % 10 == 9)
            prog << QGate(GateType::TOFFOLI, {a, b, qubits[2]}, {});
        else if (rng() % 3 == 0)
            prog << gates::RY(a, angle(rng));
        else
            prog << gates::CNOT(a, b);
    }
    return prog;
}

TranspilationExecutionConfig bench_config()
{
    TranspilationExecutionConfig config;
    config.seed = 2024;
    config.thread_count = 4;
    return config;
}

/// SWAP gates in the graph after the passes up to routing.
size_t swaps_inserted(const QProg& prog, const CouplingEdges& edges)
{
    const Transpiler full;
    const DefaultTranspilationPasses& p = full.default_passes;
    const Transpiler up_to_routing({*p.init_pass, *p.pre_optimization_pass, *p.layout_pass, *p.routing_pass});
    DAGQCircuit dag;
    dag.from_qprog(prog, false, false);
    up_to_routing.transpile(dag, edges, "default", "default", "light_sabre", "default", "default", "default", 2, {},
                            BackendFidelityProfile{}, 1.0, bench_config(), nullptr);
    size_t swaps = 0;
    for (const DAGNode& node : dag.node_list)
        swaps += node.gate.gate_type() == GateType::SWAP ? 1 : 0;
    return swaps;
}

void transpile_onto_chip(benchmark::State& state, const QProg& prog)
{
    const CouplingEdges edges = bench_chips::heavy_hex_edges(kChipQubits);
    QProg out;
    for (auto _ : state) {
        out = Transpiler().transpile(prog, edges, {}, 2, kBasis, bench_config());
        benchmark::DoNotOptimize(out.ops.data());
    }
    DAGQCircuit dag;
    dag.from_qprog(out, false, false);
    dag.build();
    size_t two_qubit = 0;
    for (const DAGNode& node : dag.node_list)
        two_qubit += node.gate.qubits_num() == 2 ? 1 : 0;
    state.counters["depth"] = static_cast<double>(dag.get_depth());
    state.counters["two_qubit"] = static_cast<double>(two_qubit);
    state.counters["swaps"] = static_cast<double>(swaps_inserted(prog, edges));
}

void BM_TranspileQFT(benchmark::State& state)
{
    transpile_onto_chip(state, qft_program(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_TranspileQFT)->Arg(16)->Arg(27)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_TranspileRandom(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    transpile_onto_chip(state, random_program(n, n));
}
BENCHMARK(BM_TranspileRandom)->Arg(16)->Arg(27)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace
