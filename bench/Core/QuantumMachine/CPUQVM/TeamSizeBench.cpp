// Many small calls at once, from one thread and from several: 10^4 expectation
// values of a 10-qubit ansatz (4 layers of RY and RZ, a CNOT ring; a 20-term
// Hamiltonian) shared out over the calling threads, each with its own circuit.
// Such calls open few teams and start no thread, so sizing their regions (and the
// process-wide lock that only regions that start threads take) must cost nothing:
// the figure to watch is the time per expectation value, beside the same run on
// one thread.

#include "BenchHelpers.h"
#include "Core/Noise/NoiseModel.h"
#include "Hamiltonian/PauliOperator.h"
#include "Variational/AnsatzKitResultOld.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

using namespace Korvex3;

namespace {

constexpr size_t kQubits = 10;
constexpr size_t kLayers = 4;
constexpr size_t kValues = 10000;

/// One caller's share: its own circuit and Hamiltonian, `count` expectation values.
double expectation_values(size_t count)
{
    VariationalQuantumCircuit vqc;
    bench::build_hardware_efficient_ansatz(vqc, kQubits, kLayers);
    const PauliOperator h = bench::random_pauli_operator(kQubits, 20, 7, false);
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<double> values(vqc.mutable_parameter_total());
    for (double& v : values)
        v = angle(rng);
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        AnsatzKitResultOld bound = vqc.apply_params(values.data(), {kLayers, 2, kQubits});
        sum += bound.expval_pauli_operator(h, 0, NoiseModel(), 1, "CPU").front();
    }
    return sum;
}

void BM_ExpectationValuesFromThreads(benchmark::State& state)
{
    const auto callers = static_cast<size_t>(state.range(0));
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<double> sums(callers);
        std::vector<std::thread> threads;
        for (size_t c = 0; c < callers; ++c)
            threads.emplace_back([&sums, c, callers] { sums[c] = expectation_values(kValues / callers); });
        for (std::thread& thread : threads)
            thread.join();
        benchmark::DoNotOptimize(sums.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["us_per_value"] = seconds * 1e6 / static_cast<double>(kValues * state.iterations());
}

BENCHMARK(BM_ExpectationValuesFromThreads)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
