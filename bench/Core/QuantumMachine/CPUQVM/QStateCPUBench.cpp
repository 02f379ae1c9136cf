// Gate kernels against one plain streaming pass over the same amplitudes
// (read and write every amplitude once), timed in the same run. The counter
// "vs_stream" is the kernel's time divided by the streaming pass's time.
//
// Arguments: register size n, OpenMP threads (1 for the single-thread goal).

#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"

#include "RandomUnitary.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace Korvex3;

namespace {

using Clock = std::chrono::steady_clock;
using Flat = std::vector<std::complex<double>>;

template <class T>
void stream_pass(std::vector<std::complex<T>>& a, T scale)
{
    std::complex<T>* p = a.data();
    const size_t size = a.size();
    for (size_t i = 0; i < size; ++i)
        p[i] *= scale;
    benchmark::ClobberMemory();
}

/// Times `apply` and a streaming pass alternately on the same store.
template <class T, class Apply>
void measure(benchmark::State& state, Apply apply)
{
    const auto n = static_cast<size_t>(state.range(0));
    omp_set_num_threads(static_cast<int>(state.range(1)));
    QStateCPU<T> store;
    store.init_state(n, {}, false);
    auto& amps = store.current_state();
    // A sign flip: exact, keeps the norm, and cannot be folded away like a factor 1.
    const T scale = T(-1);
    double kernel_seconds = 0.0, stream_seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        apply(store, n);
        const auto t1 = Clock::now();
        stream_pass(amps, scale);
        const auto t2 = Clock::now();
        const double k = std::chrono::duration<double>(t1 - t0).count();
        kernel_seconds += k;
        stream_seconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(k);
    }
    state.counters["vs_stream"] = kernel_seconds / stream_seconds;
    state.counters["amplitudes"] = static_cast<double>(amps.size());
}

template <class T>
void BM_OneQubitGate(benchmark::State& state)
{
    Flat u = bench::random_unitary(2, 1);
    measure<T>(state, [&](QStateCPU<T>& s, size_t n) {
        Flat f = u;
        s.apply_single_gate(n / 2, f, false, GateType::U3);
    });
}

template <class T>
void BM_Hadamard(benchmark::State& state)
{
    Flat f(4);
    measure<T>(state, [&](QStateCPU<T>& s, size_t n) { s.apply_single_gate(n / 2, f, false, GateType::H); });
}

template <class T>
void BM_Cnot(benchmark::State& state)
{
    Flat f;
    measure<T>(state, [&](QStateCPU<T>& s, size_t n) {
        s.apply_double_gate(n / 2, n / 2 - 3, f, false, GateType::CNOT);
    });
}

template <class T>
void BM_FourQubitOracle(benchmark::State& state)
{
    const Flat u = bench::random_unitary(16, 2);
    measure<T>(state, [&](QStateCPU<T>& s, size_t n) {
        std::vector<size_t> targets = {1, n / 2, n - 3, 3};
        Flat f = u;
        s.apply_gate(targets, f, false);
    });
}

void register_sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {10, 16, 20, 24})
        b->Args({n, 1});
    b->Args({24, omp_get_max_threads()});
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_OneQubitGate<double>)->Apply(register_sizes);
BENCHMARK(BM_Hadamard<double>)->Apply(register_sizes);
BENCHMARK(BM_Cnot<double>)->Apply(register_sizes);
BENCHMARK(BM_FourQubitOracle<double>)->Apply(register_sizes);
BENCHMARK(BM_OneQubitGate<float>)->Apply(register_sizes);
BENCHMARK(BM_Cnot<float>)->Apply(register_sizes);
BENCHMARK(BM_FourQubitOracle<float>)->Apply(register_sizes);
