// Batch expectation values ⟨H⟩ of a hardware-efficient ansatz (per layer RY and
// RZ on every qubit, then a CNOT ring) over a batch of parameter sets, for a
// random Pauli Hamiltonian. Beside the whole call it reports the forward runs
// alone, the Hamiltonian's share (the difference), and that share as a ratio to
// one plain streaming read of the final state per term.

#include "BenchHelpers.h"
#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Hamiltonian/Hamiltonian.h"
#include "Hamiltonian/PauliOperator.h"
#include "Variational/AnsatzKitResultOld.h"
#include "Variational/VariationalQuantumCircuit.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace Korvex3;
using C = std::complex<double>;

namespace {

constexpr size_t kLayers = 2;
constexpr size_t kBatch = 2;

void BM_BatchExpvalHamiltonian(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const size_t terms = static_cast<size_t>(state.range(1));
    VariationalQuantumCircuit vqc;
    bench::build_hardware_efficient_ansatz(vqc, n, kLayers);
    const Hamiltonian h(bench::random_pauli_operator(n, terms, 5, true));
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<double> values(kBatch * vqc.mutable_parameter_total());
    for (double& v : values)
        v = angle(rng);
    AnsatzKitResultOld batch = vqc.apply_params(values.data(), {kBatch, kLayers, 2, n});

    auto expval = [&] {
        const std::vector<double>& v = batch.expval_hamiltonian(h, 1, NoiseModel(), 1, "CPU");
        benchmark::DoNotOptimize(v.data());
    };
    std::vector<C> final_state;
    auto forward_only = [&] {
        for (const QCircuit& circuit : batch.circuits()) {
            CPUQVM<double> machine;
            machine.run(QProg(circuit), 1, NoiseModel());
            final_state = machine.result().final_state;
            benchmark::DoNotOptimize(final_state.data());
        }
    };
    const int reps = n >= 16 ? 3 : 10;

    for (auto _ : state)
        expval();

    const double call = bench::best_seconds(expval, reps);
    const double forward = bench::best_seconds(forward_only, reps);
    const double stream = bench::best_seconds(
        [&] {
            for (size_t t = 0; t < terms * kBatch; ++t) {
                double s = 0.0;
                for (const C& a : final_state)
                    s += a.real() * a.real() + a.imag() * a.imag();
                benchmark::DoNotOptimize(s);
            }
        },
        reps);
    state.counters["expval_us"] = call * 1e6;
    state.counters["forward_us"] = forward * 1e6;
    state.counters["hamiltonian_us"] = (call - forward) * 1e6;
    state.counters["ratio_to_stream"] = (call - forward) / stream;
}

BENCHMARK(BM_BatchExpvalHamiltonian)
    ->Args({12, 200})
    ->Args({16, 20})
    ->Args({16, 200})
    ->Args({20, 20})
    ->Unit(benchmark::kMillisecond);

} // namespace
