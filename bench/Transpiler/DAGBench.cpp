// Preparing a 1,000-qubit heavy-hex-like chip for a transpilation: the fidelity
// profile and the run parameter with its hop distances, adjacency lists and
// largest component. Goal: under 50 ms.

#include "Transpiler/DAG.h"
#include "Transpiler/FidelityProfile.h"
#include "Transpiler/TranspilationParameter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <queue>
#include <random>

using namespace Korvex3;

namespace {

constexpr int chip_qubits = 1000;

/// Rows of 40-qubit chains joined by bridge qubits every fourth column, the
/// bridge columns shifting by two from one row gap to the next. The first `n`
/// qubits a breadth-first walk from qubit 0 reaches are kept (renumbered in
/// that order), so the chip is connected.
std::vector<std::vector<int>> heavy_hex_edges(int n)
{
    constexpr int row_length = 40;
    const int rows = n / row_length + 2;
    std::vector<std::vector<int>> lattice;
    std::vector<int> previous_row;
    int next = 0;
    for (int row = 0; row < rows; ++row) {
        std::vector<int> current;
        for (int c = 0; c < row_length; ++c) {
            current.push_back(next++);
            if (c > 0)
                lattice.push_back({current[c - 1], current[c]});
        }
        if (!previous_row.empty()) {
            for (int c = (row % 2 == 0) ? 2 : 0; c < row_length; c += 4) {
                const int bridge = next++;
                lattice.push_back({previous_row[c], bridge});
                lattice.push_back({bridge, current[c]});
            }
        }
        previous_row = std::move(current);
    }
    std::vector<std::vector<int>> adjacency(next);
    for (const auto& e : lattice) {
        adjacency[e[0]].push_back(e[1]);
        adjacency[e[1]].push_back(e[0]);
    }
    std::vector<int> label(next, -1);
    std::queue<int> queue;
    queue.push(0);
    label[0] = 0;
    int kept = 1;
    while (!queue.empty()) {
        const int u = queue.front();
        queue.pop();
        for (int v : adjacency[u]) {
            if (label[v] == -1 && kept < n) {
                label[v] = kept++;
                queue.push(v);
            }
        }
    }
    std::vector<std::vector<int>> edges;
    for (const auto& e : lattice) {
        if (label[e[0]] != -1 && label[e[1]] != -1)
            edges.push_back({std::min(label[e[0]], label[e[1]]), std::max(label[e[0]], label[e[1]])});
    }
    return edges;
}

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

} // namespace
