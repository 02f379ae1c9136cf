// The dense block kernels and the adjoint step at every vector level this CPU
// has, against one plain streaming pass over the same amplitudes (read and
// write each once) timed alternately in the same run. "vs_stream" is the
// kernel's time over the streaming pass's; "ns_per_amp" its time per amplitude.
//
// Arguments: register size n, block width k (0 for the adjoint step), level
// (0 baseline, 1 AVX2, 2 AVX-512; levels the CPU lacks are skipped), whether a
// target sits on qubit 0 (inside a register's lanes), OpenMP threads.

#include "Core/QuantumMachine/CPUQVM/VectorKernels.h"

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
using cd = std::complex<double>;

void stream_pass(std::vector<cd>& a)
{
    cd* p = a.data();
    const size_t size = a.size();
    for (size_t i = 0; i < size; ++i)
        p[i] = -p[i];
    benchmark::ClobberMemory();
}

void BM_VectorKernel(benchmark::State& state)
{
    const auto n = static_cast<unsigned>(state.range(0));
    const auto k = static_cast<unsigned>(state.range(1));
    const auto level = static_cast<vector_kernels::Level>(state.range(2));
    const bool low_target = state.range(3) != 0;
    omp_set_num_threads(static_cast<int>(state.range(4)));
    if (level > vector_kernels::detected_level()) {
        state.SkipWithError("level not supported by this CPU");
        return;
    }
    state.SetLabel(vector_kernels::level_name(level));
    const double scale = 1.0 / std::sqrt(static_cast<double>(size_t{1} << n));
    std::vector<cd> a(size_t{1} << n, cd(0.6, 0.8) * scale), b(a.size(), cd(-0.8, 0.6) * scale);
    // Spread targets: qubit 0 or 2 first, the rest across the register.
    std::vector<unsigned> targets;
    for (unsigned j = 0; j < k; ++j)
        targets.push_back((low_target ? 0 : 2) + j * ((n - 3) / (k > 1 ? k - 1 : 1)));
    // The adjoint step takes a generator and an undoing gate: two 2x2 unitaries.
    std::vector<cd> matrix = bench::random_unitary(Eigen::Index{1} << (k == 0 ? 1 : k), 1);
    if (k == 0) {
        const std::vector<cd> undo = bench::random_unitary(2, 2);
        matrix.insert(matrix.end(), undo.begin(), undo.end());
    }
    double values[vector_kernels::kMaxSteps];
    double kernel_seconds = 0.0, stream_seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (k == 0)
            vector_kernels::adjoint_steps(level, a.data(), b.data(), n, low_target ? 0 : n / 2, matrix.data(),
                                          matrix.data() + 4, 1, values);
        else
            vector_kernels::apply_dense(level, a.data(), n, targets.data(), k, matrix.data());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        stream_pass(a);
        const auto t2 = Clock::now();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        kernel_seconds += seconds;
        stream_seconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(seconds);
    }
    state.counters["vs_stream"] = kernel_seconds / stream_seconds;
    state.counters["ns_per_amp"] =
        kernel_seconds * 1e9 / (static_cast<double>(state.iterations()) * static_cast<double>(a.size()));
}

void register_cases(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {16, 20})
        for (int64_t k : {0, 1, 2, 3, 4, 5})
            for (int64_t level : {0, 1, 2})
                for (int64_t low : {0, 1})
                    b->Args({n, k, level, low, 1});
    for (int64_t level : {0, 2})
        b->Args({20, 4, level, 0, omp_get_max_threads()});
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_VectorKernel)->Apply(register_cases);
