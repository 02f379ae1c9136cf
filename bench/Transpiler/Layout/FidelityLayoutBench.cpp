// The noise-aware layout of QFT circuits of 16, 27 and 64 qubits on a 100-qubit
// heavy-hex-like chip with seeded error tables: up to 32 blocks × 256 scored
// mappings per run. Reported: time and the chosen mapping's score.

#include "../HeavyHexEdges.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/Layout/FidelityLayout.h"
#include "Transpiler/TranspilationParameter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace Korvex3;

namespace {

constexpr int chip_qubits = 100;

void BM_FidelityLayoutQft(benchmark::State& st)
{
    const auto n = static_cast<size_t>(st.range(0));
    // The chip is the first 100 qubits a breadth-first walk from qubit 0 reaches, so every index
    // 0–99 the error loop below fills lies on it.
    const std::vector<std::vector<int>> edges = Korvex3::bench_chips::heavy_hex_edges(chip_qubits);
    BackendFidelityProfile profile;
    // Seed 11 and a fixed draw order (one-qubit, then readout per qubit, then pair errors) give
    // the same error tables every run; reordering the draws changes them.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> error(0.0005, 0.05);
    for (int q = 0; q < chip_qubits; ++q) {
        profile.single_qubit_errors[q] = error(rng);
        profile.readout_errors[q] = error(rng);
    }
    for (const auto& e : edges)
        profile.pair_errors[{std::min(e[0], e[1]), std::max(e[0], e[1])}] = error(rng);
    TranspilationExecutionConfig config;
    config.seed = 1;
    const TranspilationParameter parameter(edges, "default", "fidelity", "decay", "default", "default", "default", 1,
                                           {}, profile, std::nullopt, config, nullptr);
    DAGQCircuit dag;
    for (size_t i = 0; i < n; ++i) {
        dag.add_vertex(gates::H(i));
        for (size_t j = i + 1; j < n; ++j)
            dag.add_vertex(gates::P(i, M_PI / std::ldexp(1.0, static_cast<int>(j - i))).control(j));
    }
    // Per the header, 32 blocks of 256 scored mappings each.
    const FidelityLayout layout(parameter, {32, 256, 1.0, 1000.0});
    std::unordered_map<int, int> chosen;
    // `chosen` keeps the last run's mapping, so the counters below describe that run.
    for (auto _ : st) {
        chosen = layout.run(dag);
        benchmark::DoNotOptimize(chosen);
    }
    st.counters["placed"] = static_cast<double>(chosen.size());
    // The score is recomputed after the timed loop, from the circuit's interactions and the last
    // mapping.
    st.counters["score"] = layout.score_mapping(layout.collect_interactions(dag), chosen);
}
BENCHMARK(BM_FidelityLayoutQft)->Arg(16)->Arg(27)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace
