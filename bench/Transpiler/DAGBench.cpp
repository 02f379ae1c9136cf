// Preparing a 1,000-qubit heavy-hex-like chip for a transpilation: the fidelity
// profile and the run parameter with its hop distances, adjacency lists and
// largest component. Goal: under 50 ms.
// The longest dependency path of a circuit graph: a three-qubit ladder of
// alternating CNOT(0,1), CNOT(1,2) (every gate has two predecessors, so the
// number of backward walks grows as a Fibonacci number) and a chain of H(0).
// Goal: linear in nodes and edges, 100,000 gates in under one second (the figure
// `seconds` beside `goal_seconds`, scaled to the gate count for other sizes).

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "HeavyHexEdges.h"
#include "Transpiler/DAG.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/FidelityProfile.h"
#include "Transpiler/TranspilationParameter.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace Korvex3;
using Korvex3::bench_chips::heavy_hex_edges;

namespace {

constexpr int chip_qubits = 1000;

ChipBackend heavy_hex_chip(int n)
{
    ChipBackend chip;
    chip.topology_edges = heavy_hex_edges(n);
    chip.basic_gates = {"CZ", "RPHI"};
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> fidelity(0.95, 0.9999);
    for (int q = 0; q < n; ++q) {
        chip.single_qubit_fidelity[q] = fidelity(rng);
        chip.readout_fidelity[q] = fidelity(rng);
    }
    for (const auto& e : chip.topology_edges) {
        chip.pair_fidelity[{e[0], e[1]}] = fidelity(rng);
        chip.gate_fidelity[{CZ, {e[0], e[1]}}] = fidelity(rng);
    }
    return chip;
}

void BM_PrepareHeavyHexChip(benchmark::State& st)
{
    const ChipBackend chip = heavy_hex_chip(chip_qubits);
    TranspilationExecutionConfig config;
    config.seed = 1;
    size_t component = 0;
    for (auto _ : st) {
        const BackendFidelityProfile profile = make_fidelity_profile(chip);
        const TranspilationParameter parameter(chip.topology_edges, "default", "default", "decay", "default",
                                               "default", "default", 1, {CZ, RPHI}, profile, 1.0, config, nullptr);
        component = parameter.topology.largest_component.size();
        benchmark::DoNotOptimize(parameter.topology.dist_mat.data());
    }
    st.counters["qubits"] = static_cast<double>(component);
    st.counters["edges"] = static_cast<double>(chip.topology_edges.size());
    st.counters["goal_ms"] = 50;
    st.SetLabel("goal: under 50 ms per chip");
}
BENCHMARK(BM_PrepareHeavyHexChip)->Unit(benchmark::kMillisecond);

void BM_BreadthFirstDistances(benchmark::State& st)
{
    const auto edges = heavy_hex_edges(chip_qubits);
    for (auto _ : st) {
        DAG dag(edges);
        dag.dijkstra();
        benchmark::DoNotOptimize(dag.dist_mat.data());
    }
}
BENCHMARK(BM_BreadthFirstDistances)->Unit(benchmark::kMillisecond);

/// A linked graph of n gates: the CNOT ladder, or H(0) repeated.
DAGQCircuit path_graph(size_t n, bool ladder)
{
    DAGQCircuit dag;
    for (size_t i = 0; i < n; ++i)
        dag.add_vertex(ladder ? (i % 2 ? gates::CNOT(1, 2) : gates::CNOT(0, 1)) : gates::H(0));
    dag.build();
    return dag;
}

void run_longest_path(benchmark::State& st, bool ladder)
{
    const size_t n = static_cast<size_t>(st.range(0));
    DAGQCircuit dag = path_graph(n, ladder);
    size_t length = 0;
    for (auto _ : st) {
        const std::vector<int> path = dag.longest_path();
        length = path.size();
        benchmark::DoNotOptimize(path.data());
    }
    st.counters["path"] = static_cast<double>(length);
    st.counters["seconds"] = benchmark::Counter(static_cast<double>(st.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    st.counters["goal_seconds"] = static_cast<double>(n) / 100000.0;
    st.SetLabel("goal: 100,000 gates under 1 s");
}

void BM_LongestPathCnotLadder(benchmark::State& st)
{
    run_longest_path(st, true);
}
BENCHMARK(BM_LongestPathCnotLadder)
    ->Arg(30)
    ->Arg(36)
    ->Arg(40)
    ->Arg(60)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

void BM_LongestPathHChain(benchmark::State& st)
{
    run_longest_path(st, false);
}
BENCHMARK(BM_LongestPathHChain)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
