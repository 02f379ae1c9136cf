// Layout and routing of QFT and random circuits of 16, 27 and 64 qubits onto a
// 100-qubit heavy-hex-like chip, with the default trial count of the driver's
// convenience settings (4 threads) and a fixed seed. Reported per circuit: time,
// depth, two-qubit gate count and inserted SWAPs, for later work to compare.

#include "../HeavyHexEdges.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/Layout/LayoutPass.h"
#include "Transpiler/Routing/RoutingPass.h"
#include "Transpiler/TranspilationParameter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

using namespace Korvex3;

namespace {

constexpr int chip_qubits = 100;

/// H on each qubit followed by controlled phases π/2^k to every later qubit.
std::vector<QGate> qft_circuit(size_t n)
{
    std::vector<QGate> out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(gates::H(i));
        for (size_t j = i + 1; j < n; ++j)
            out.push_back(gates::P(i, M_PI / std::ldexp(1.0, static_cast<int>(j - i))).control(j));
    }
    return out;
}

/// 10·n layers' worth of gates: each step a one-qubit rotation or a CNOT between
/// two random qubits, seeded.
std::vector<QGate> random_circuit(size_t n, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<QGate> out;
    for (size_t k = 0; k < 10 * n; ++k) {
        const size_t a = rng() % n;
        size_t b = rng() % n;
        if (rng() % 3 == 0 || a == b) {
            out.push_back(gates::RZ(a, angle(rng)));
            continue;
        }
        out.push_back(gates::CNOT(a, b));
    }
    return out;
}

void route(benchmark::State& st, const std::vector<QGate>& gates, const std::string& method)
{
    TranspilationExecutionConfig config;
    config.seed = 2024;
    const TranspilationParameter parameter(Korvex3::bench_chips::heavy_hex_edges(chip_qubits), "default", "default",
                                           method, "default", "default", "default", 2, {}, BackendFidelityProfile{},
                                           std::nullopt, config, nullptr);
    const LayoutPass layout("default", 1);
    const RoutingPass routing("default", 1);
    size_t swaps = 0;
    size_t two_qubit = 0;
    size_t depth = 0;
    for (auto _ : st) {
        st.PauseTiming();
        DAGQCircuit dag;
        for (const QGate& g : gates)
            dag.add_vertex(g);
        st.ResumeTiming();
        layout.operate(dag, parameter);
        routing.operate(dag, parameter);
        st.PauseTiming();
        swaps = 0;
        two_qubit = 0;
        for (const QGate& g : dag.gate_list()) {
            swaps += g.gate_type() == SWAP ? 1 : 0;
            two_qubit += g.qubits_num() == 2 ? 1 : 0;
        }
        dag.build();
        depth = dag.get_depth();
        st.ResumeTiming();
    }
    size_t input_two_qubit = 0;
    for (const QGate& g : gates)
        input_two_qubit += g.qubits_num() == 2 ? 1 : 0;
    st.counters["swaps"] = static_cast<double>(swaps);
    st.counters["depth"] = static_cast<double>(depth);
    st.counters["2q_in"] = static_cast<double>(input_two_qubit);
    st.counters["2q_out"] = static_cast<double>(two_qubit);
    st.SetLabel(method);
}

void BM_RouteQft(benchmark::State& st)
{
    route(st, qft_circuit(static_cast<size_t>(st.range(0))), st.range(1) == 0 ? "decay" : "light_sabre");
}
BENCHMARK(BM_RouteQft)
    ->ArgsProduct({{16, 27, 64}, {0, 1}})
    ->ArgNames({"qubits", "light"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_RouteRandom(benchmark::State& st)
{
    route(st, random_circuit(static_cast<size_t>(st.range(0)), 7), st.range(1) == 0 ? "decay" : "light_sabre");
}
BENCHMARK(BM_RouteRandom)
    ->ArgsProduct({{16, 27, 64}, {0, 1}})
    ->ArgNames({"qubits", "light"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
