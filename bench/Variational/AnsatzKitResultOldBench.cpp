// Batch expectation values ⟨H⟩ of a hardware-efficient ansatz (per layer RY and
// RZ on every qubit, then a CNOT ring) over a batch of parameter sets, for a
// random Pauli Hamiltonian. Beside the whole call it reports the forward runs
// alone, the Hamiltonian's share (the difference), and that share as a ratio to
// one plain streaming read of the final state per term.

#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Hamiltonian/Hamiltonian.h"
#include "Hamiltonian/PauliOperator.h"
#include "Variational/AnsatzKitResultOld.h"
#include "Variational/VariationalGateBuilders.h"
#include "Variational/VariationalQuantumCircuit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

using namespace Korvex3;
using C = std::complex<double>;

namespace {

constexpr size_t kLayers = 2;
constexpr size_t kBatch = 2;

void build_layers(VariationalQuantumCircuit& vqc, size_t n)
{
    vqc.set_Param({kLayers, 2, n});
    for (size_t layer = 0; layer < kLayers; ++layer) {
        for (size_t q = 0; q < n; ++q) {
            vqc << vgates::RY(q, vqc.Param(std::vector<size_t>{layer, 0, q}));
            vqc << vgates::RZ(q, vqc.Param(std::vector<size_t>{layer, 1, q}));
        }
        for (size_t q = 0; q < n; ++q)
            vqc << gates::CNOT(q, (q + 1) % n);
    }
}

Hamiltonian random_terms(size_t n, size_t terms, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> letter(0, 3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::string> labels;
    std::vector<C> coefs;
    for (size_t t = 0; t < terms; ++t) {
        std::string label;
        for (size_t q = 0; q < n; ++q)
            label += "IXYZ"[letter(rng)];
        labels.push_back(label);
        coefs.emplace_back(u(rng), u(rng));
    }
    return Hamiltonian(PauliOperator(labels, coefs, false));
}

template <class F>
double fastest_seconds(F&& f, int reps)
{
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void BM_BatchExpvalHamiltonian(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const size_t terms = static_cast<size_t>(state.range(1));
    VariationalQuantumCircuit vqc;
    build_layers(vqc, n);
    const Hamiltonian h = random_terms(n, terms, 5);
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

    const double call = fastest_seconds(expval, reps);
    const double forward = fastest_seconds(forward_only, reps);
    const double stream = fastest_seconds(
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
