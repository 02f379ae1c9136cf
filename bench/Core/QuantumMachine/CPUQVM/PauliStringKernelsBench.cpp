// ⟨ψ|H|ψ⟩ of a Pauli sum, against one pass per term (the sum of the single
// string expectations) and against one plain streaming read of the state per
// term, timed in the same run. Hamiltonians: random dense strings (every X mask
// its own, so no pass is shared) and a chain of ZZ and XX neighbours with Z
// fields (the diagonal terms share one pass, the XX terms one pass per mask).
//
// Arguments: register size n, Hamiltonian (0 random dense, 1 chain).

#include "BenchHelpers.h"
#include "Core/QuantumMachine/CPUQVM/PauliStringKernels.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

using namespace Korvex3;

namespace {

using cd = std::complex<double>;

PauliOperator chain(size_t n)
{
    std::vector<std::string> labels;
    std::vector<cd> coefs;
    for (size_t q = 0; q < n; ++q) {
        std::string zz(n, 'I'), xx(n, 'I'), z(n, 'I');
        zz[q] = zz[(q + 1) % n] = 'Z';
        xx[q] = xx[(q + 1) % n] = 'X';
        z[q] = 'Z';
        for (const std::string& l : {zz, xx, z}) {
            labels.push_back(l);
            coefs.emplace_back(0.1 * static_cast<double>(q % 7) - 0.3, 0.0);
        }
    }
    return PauliOperator(labels, coefs, false);
}

void BM_PauliSumExpectation(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const PauliOperator op = state.range(1) == 0 ? bench::random_pauli_operator(n, 20, 5, false) : chain(n);
    const std::vector<WeightedPauliString> terms = pauli_strings(op);
    std::vector<cd> psi(size_t{1} << n, cd(1.0, 0.0) / std::sqrt(static_cast<double>(size_t{1} << n)));
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(pauli_sum_expectation(psi, terms));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double grouped = seconds / static_cast<double>(state.iterations());
    const double per_term = bench::best_seconds(
        [&] {
            double v = 0.0;
            for (const WeightedPauliString& t : terms)
                v += t.string.is_identity() ? t.coef.real() : pauli_expectation(psi, t.string) * t.coef.real();
            benchmark::DoNotOptimize(v);
        },
        3);
    const double stream = bench::best_seconds(
        [&] {
            double v = 0.0;
            for (size_t t = 0; t < terms.size(); ++t)
                for (const cd& a : psi)
                    v += a.real();
            benchmark::DoNotOptimize(v);
        },
        3);
    state.counters["vs_per_term"] = grouped / per_term;
    state.counters["vs_stream"] = grouped / stream;
    state.counters["terms"] = static_cast<double>(terms.size());
}

} // namespace

BENCHMARK(BM_PauliSumExpectation)
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Unit(benchmark::kMillisecond);
