// The Pauli operator of a dense random real 2^n × 2^n matrix, PauliOperator(M):
// wall time, and the peak memory of the construction over the size of the
// operator it returns ("peak_over_answer"), beside the goals at 10 qubits:
// under 1 s ("goal_s_at_10_qubits") and at most 3 ("goal_peak_over_answer").
// "ByLists" is the way the constructor used to take, the decomposition's term
// lists (about 8^n strings) pushed one by one, at 6 and 7 qubits.
//
// Memory figures are resident sizes, which freed pages of earlier benchmarks
// of the process blur: run one size per process for them, e.g.
//   bench_PauliStringSumsBench --benchmark_filter='BM_OperatorFromMatrix/10/'

#include "Hamiltonian/MatrixToPauli.h"
#include "Hamiltonian/PauliOperator.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <random>

using namespace Korvex3;

namespace {

long resident_bytes()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

long peak_resident_bytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<long>(usage.ru_maxrss) * 1024L;
}

Eigen::MatrixXd random_matrix(size_t n)
{
    const Eigen::Index side = Eigen::Index(1) << n;
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Eigen::MatrixXd m(side, side);
    for (Eigen::Index r = 0; r < side; ++r)
        for (Eigen::Index c = 0; c < side; ++c)
            m(r, c) = u(rng);
    return m;
}

PauliOperator by_lists(const Eigen::MatrixXd& m)
{
    const HamiltonianPauli::MatrixToPauli lists(m);
    PauliOperator op;
    for (size_t i = 0; i < lists.getQMcoe().size(); ++i)
        op.push_back(lists.getQMcir()[i] * std::complex<double>(lists.getQMcoe()[i], 0.0));
    return op;
}

struct Memory {
    double peak = 0.0;   // growth of the peak resident size over the construction
    double answer = 0.0; // resident growth while the result is alive
};

template <class Build>
void run(benchmark::State& state, Build build)
{
    const Eigen::MatrixXd m = random_matrix(static_cast<size_t>(state.range(0)));
    // Measured on the first construction of a size in the process only (one
    // table per way of building): the benchmark runs the function more than
    // once, and later constructions reuse pages that earlier ones freed
    // without giving them back.
    static std::map<int64_t, Memory> first;
    const int64_t key = state.range(0);
    malloc_trim(0);
    const long before = resident_bytes();
    size_t terms = 0;
    for (auto _ : state) {
        auto op = std::make_unique<PauliOperator>(build(m));
        state.PauseTiming(); // measuring and freeing are not part of the construction
        if (!first.count(key)) {
            Memory& memory = first[key];
            memory.peak = static_cast<double>(peak_resident_bytes() - before);
            malloc_trim(0);
            memory.answer = static_cast<double>(resident_bytes() - before);
        }
        terms = op->term_map().size();
        op.reset();
        malloc_trim(0);
        state.ResumeTiming();
    }
    const Memory& memory = first[key];
    state.counters["terms"] = static_cast<double>(terms);
    state.counters["answer_MB"] = memory.answer / 1e6;
    state.counters["peak_over_answer"] = memory.peak / memory.answer;
    state.counters["goal_peak_over_answer"] = 3.0;
    state.counters["goal_s_at_10_qubits"] = 1.0;
}

void BM_OperatorFromMatrix(benchmark::State& state)
{
    run(state, [](const Eigen::MatrixXd& m) { return PauliOperator(m); });
}

void BM_OperatorFromMatrixByLists(benchmark::State& state)
{
    run(state, by_lists);
}

} // namespace

BENCHMARK(BM_OperatorFromMatrix)->DenseRange(6, 10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OperatorFromMatrixByLists)->DenseRange(6, 7)->UseRealTime()->Unit(benchmark::kMillisecond);
