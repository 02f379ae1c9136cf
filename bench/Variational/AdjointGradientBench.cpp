// One adjoint gradient call of a hardware-efficient ansatz (per layer RY and
// RZ on every qubit, then a CNOT ring; 4 layers; 20-term Hamiltonian),
// reported as a ratio to one forward evolution of the same circuit plus one
// application of the Hamiltonian to its state; and the engine's peak memory
// at 26 qubits in state vectors, beside its goal (at most 3.5).

#include "BenchHelpers.h"
#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Hamiltonian/PauliEvolution.h"
#include "Hamiltonian/PauliOperator.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <random>

using namespace Korvex3;
using C = std::complex<double>;

namespace {

constexpr size_t kLayers = 4;
constexpr size_t kTerms = 20;

long peak_rss_bytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<long>(usage.ru_maxrss) * 1024L;
}

/// Registered first, so no earlier benchmark of the process has raised the
/// peak: the growth of the peak over one call is the engine's own.
void BM_AdjointGradientPeakMemory(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    VariationalQuantumCircuit vqc;
    bench::build_hardware_efficient_ansatz(vqc, n, kLayers);
    const PauliOperator h = bench::random_pauli_operator(n, kTerms, 7, false);
    std::vector<double> values(vqc.mutable_parameter_total(), 0.3);
    const long before = peak_rss_bytes();
    for (auto _ : state) {
        auto r = vqc.get_gradients(values.data(), h, ADJOINT_DIFF);
        benchmark::DoNotOptimize(r.m_gradient_vals.data());
    }
    const double state_bytes = 16.0 * static_cast<double>(size_t{1} << n);
    state.counters["peak_states"] = static_cast<double>(peak_rss_bytes() - before) / state_bytes;
    state.counters["goal_states"] = 3.5;
}

BENCHMARK(BM_AdjointGradientPeakMemory)->Arg(26)->Iterations(1)->Unit(benchmark::kSecond);

void BM_AdjointGradient(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    VariationalQuantumCircuit vqc;
    bench::build_hardware_efficient_ansatz(vqc, n, kLayers);
    const PauliOperator h = bench::random_pauli_operator(n, kTerms, 7, false);
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<double> values(vqc.mutable_parameter_total());
    for (double& v : values)
        v = angle(rng);

    AnsatzKitResultOld generated = vqc.apply_params(values.data(), {kLayers, 2, n});
    const QCircuit circuit = generated.circuits().front();
    auto forward = [&] {
        CPUQVM<double> machine;
        machine.run(QProg(circuit), 1, NoiseModel());
        std::vector<C> out;
        evolve_state_by_pauli_operator(machine.result().final_state, h, out);
        benchmark::DoNotOptimize(out.data());
    };
    // The same forward pass without the run's preparation (from n = 11 the
    // run groups the gates into blocks first), to show what that costs.
    std::vector<C> zero(size_t{1} << n);
    zero[0] = 1.0;
    auto forward_by_evolve = [&] {
        CPUQVM<double> machine;
        machine.init_state(zero, false);
        machine.evolve(circuit, machine.current_state());
        std::vector<C> out;
        evolve_state_by_pauli_operator(machine.current_state(), h, out);
        benchmark::DoNotOptimize(out.data());
    };
    auto gradient = [&] {
        auto r = vqc.get_gradients(values.data(), h, ADJOINT_DIFF);
        benchmark::DoNotOptimize(r.m_gradient_vals.data());
    };
    const int reps = n >= 16 ? 5 : 20;
    const double baseline = bench::best_seconds(forward, reps);
    const double unprepared = bench::best_seconds(forward_by_evolve, reps);

    for (auto _ : state)
        gradient();

    const double call = bench::best_seconds(gradient, reps);
    state.counters["forward_plus_H_us"] = baseline * 1e6;
    state.counters["evolve_plus_H_us"] = unprepared * 1e6;
    state.counters["gradient_us"] = call * 1e6;
    state.counters["ratio"] = call / baseline;
}

BENCHMARK(BM_AdjointGradient)->Arg(8)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace
