// Pauli operator on a state vector, reported against one plain streaming pass
// over the state per term (read the state, add into the output).

#include "BenchHelpers.h"
#include "Hamiltonian/PauliEvolution.h"
#include "Hamiltonian/PauliOperator.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace Korvex3;
using C = std::complex<double>;

namespace {

// Runs `passes` streaming passes over the state, each adding every amplitude into `out`, and
// returns the best total of three repeats; `out` accumulates across passes and repeats, so only
// the time is used.
double streaming_seconds(const std::vector<C>& state, std::vector<C>& out, size_t passes)
{
    double best = 1e300;
    for (int rep = 0; rep < 3; ++rep) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t p = 0; p < passes; ++p) {
            const C* s = state.data();
            C* o = out.data();
            for (size_t k = 0; k < state.size(); ++k)
                o[k] += s[k];
            // Marks memory as changed after each pass, so the compiler cannot merge the passes
            // into one.
            benchmark::ClobberMemory();
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void BM_EvolveStateByPauliOperator(benchmark::State& st)
{
    const size_t n = static_cast<size_t>(st.range(0));
    const size_t terms = static_cast<size_t>(st.range(1));
    const PauliOperator op = bench::random_pauli_operator(n, terms, 42, true);
    // Every amplitude holds the same nonzero value, so the timing does not depend on where the
    // zeros are.
    std::vector<C> state(size_t(1) << n, C(0.5, -0.25));
    std::vector<C> out(state.size());

    double evolve_seconds = 0.0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        evolve_state_by_pauli_operator(state, op, out);
        benchmark::DoNotOptimize(out.data());
        evolve_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The pass count follows the operator's stored term count rather than the requested `terms`.
    const double stream = streaming_seconds(state, out, op.term_map().size());
    // Mean time per evolve call over the best streaming time. For example, 0.2 s per call against
    // 0.1 s of streaming gives 2.
    st.counters["ratio_to_stream"] = (evolve_seconds / static_cast<double>(st.iterations())) / stream;
    st.counters["amplitudes"] = static_cast<double>(state.size());
}

} // namespace

BENCHMARK(BM_EvolveStateByPauliOperator)
    ->Args({12, 100})
    ->Args({12, 1000})
    ->Args({20, 100})
    ->Args({20, 1000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
