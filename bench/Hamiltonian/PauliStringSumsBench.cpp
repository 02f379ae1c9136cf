// The Pauli operator of a real 2^n × 2^n matrix, PauliOperator(M): wall time,
// and the peak memory of the construction beside the goal at 10 qubits, for
// matrices whose string sums cancel little (random, diagonal, one entry) or
// heavily (all ones, Hadamard, entries cancelling pairwise): under 1 s
// ("goal_s_at_10_qubits") and a peak of at most 3 inputs plus the answer
// ("goal_peak_MB" beside "peak_MB"; "input_MB" is the matrix, "answer_MB" the
// operator returned). "ByLists" is the way the constructor used to take, the
// decomposition's term lists (about 8^n strings) pushed one by one, at 6 and 7
// qubits.
//
// "BM_OperatorFromMatrixRefused/random/13" times the refusal of a random
// 8192 x 8192 matrix (0.5 GB) whose 4^13 terms would take about 65 GB: the
// strings stored while the first rows are summed already pass memory, so it
// is refused long before the sums end (about 150 s on 3 threads when only the
// terms counted at the end were judged).
//
// Memory figures are resident sizes, which freed pages of earlier benchmarks
// of the process blur: run one kind and size per process for them, e.g.
//   for k in random all_ones hadamard diagonal one_entry pairwise_cancelling; do
//     bench_PauliStringSumsBench --benchmark_filter="BM_OperatorFromMatrix/$k/10/"; done

#include "Hamiltonian/MatrixToPauli.h"
#include "Hamiltonian/PauliOperator.h"
#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <bit>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

using namespace Korvex3;

namespace {

using Entry = std::function<double(Eigen::Index, Eigen::Index, std::mt19937_64&)>;

double uniform(std::mt19937_64& rng)
{
    return std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
}

struct MatrixKind {
    const char* name;
    Entry entry; // entry (r, c), drawn in row-major order
};

const MatrixKind kKinds[] = {
    {"random", [](Eigen::Index, Eigen::Index, std::mt19937_64& rng) { return uniform(rng); }},
    {"all_ones", [](Eigen::Index, Eigen::Index, std::mt19937_64&) { return 1.0; }},
    {"hadamard", [](Eigen::Index r, Eigen::Index c,
                    std::mt19937_64&) { return std::popcount(static_cast<uint64_t>(r & c)) % 2 ? -1.0 : 1.0; }},
    {"diagonal", [](Eigen::Index r, Eigen::Index c, std::mt19937_64& rng) { return r == c ? uniform(rng) : 0.0; }},
    {"one_entry", [](Eigen::Index r, Eigen::Index c, std::mt19937_64&) { return r == 0 && c == 1 ? 1.5 : 0.0; }},
    // M(r XOR 1, c XOR 1) = −M(r, c): every push of a pair is undone, on half
    // its strings, by the pair of the next row.
    {"pairwise_cancelling", [](Eigen::Index, Eigen::Index, std::mt19937_64& rng) { return uniform(rng); }},
};

Eigen::MatrixXd make_matrix(size_t kind, size_t n)
{
    const Eigen::Index side = Eigen::Index(1) << n;
    std::mt19937_64 rng(5);
    Eigen::MatrixXd m(side, side);
    for (Eigen::Index r = 0; r < side; ++r)
        for (Eigen::Index c = 0; c < side; ++c)
            m(r, c) = kKinds[kind].entry(r, c, rng);
    if (std::string(kKinds[kind].name) == "pairwise_cancelling")
        for (Eigen::Index r = 0; r < side; r += 2)
            for (Eigen::Index c = 0; c < side; ++c)
                m(r ^ 1, c ^ 1) = -m(r, c);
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

long resident_bytes()
{
    return bench::status_bytes("VmRSS");
}

struct Memory {
    double peak = 0.0;   // growth of the resident size at its highest over the construction
    double answer = 0.0; // resident growth while the result is alive
};

template <class Build>
void run(benchmark::State& state, size_t kind, Build build)
{
    const auto n = static_cast<size_t>(state.range(0));
    const Eigen::MatrixXd m = make_matrix(kind, n);
    // Measured on the first construction of a kind and size in the process
    // only: the benchmark runs the function more than once, and later
    // constructions reuse pages that earlier ones freed without giving them back.
    static std::map<std::pair<size_t, size_t>, Memory> first;
    const auto key = std::make_pair(kind, n);
    size_t terms = 0;
    for (auto _ : state) {
        std::unique_ptr<PauliOperator> op;
        state.PauseTiming(); // measuring and freeing are not part of the construction
        malloc_trim(0);
        const long before = resident_bytes();
        const bool measure = !first.count(key);
        state.ResumeTiming();
        if (measure) {
            const long peak = bench::peak_growth_bytes([&] { op = std::make_unique<PauliOperator>(build(m)); });
            state.PauseTiming();
            Memory& memory = first[key];
            memory.peak = static_cast<double>(peak);
            malloc_trim(0);
            memory.answer = static_cast<double>(resident_bytes() - before);
        } else {
            op = std::make_unique<PauliOperator>(build(m));
            state.PauseTiming();
        }
        terms = op->term_map().size();
        op.reset();
        malloc_trim(0);
        state.ResumeTiming();
    }
    const Memory& memory = first[key];
    const double input = static_cast<double>(m.size()) * sizeof(double);
    state.SetLabel(kKinds[kind].name);
    state.counters["terms"] = static_cast<double>(terms);
    state.counters["input_MB"] = input / 1e6;
    state.counters["answer_MB"] = memory.answer / 1e6;
    state.counters["peak_MB"] = memory.peak / 1e6;
    state.counters["goal_peak_MB"] = (3.0 * input + memory.answer) / 1e6;
    state.counters["goal_s_at_10_qubits"] = 1.0;
}

void register_benchmarks()
{
    for (size_t kind = 0; kind < std::size(kKinds); ++kind) {
        const std::string name = std::string("BM_OperatorFromMatrix/") + kKinds[kind].name;
        auto* b = benchmark::RegisterBenchmark(name.c_str(), [kind](benchmark::State& state) {
            run(state, kind, [](const Eigen::MatrixXd& m) { return PauliOperator(m); });
        });
        b->DenseRange(6, 10)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_OperatorFromMatrixRefused/random",
                                 [](benchmark::State& state) {
                                     const Eigen::MatrixXd m = make_matrix(0, static_cast<size_t>(state.range(0)));
                                     bool refused = false;
                                     for (auto _ : state) {
                                         try {
                                             const PauliOperator op(m);
                                             benchmark::DoNotOptimize(op);
                                         } catch (const std::length_error&) {
                                             refused = true;
                                         }
                                     }
                                     state.SetLabel(refused ? "refused" : "built (this machine holds it)");
                                 })
        ->Arg(13)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_OperatorFromMatrixByLists/random",
                                 [](benchmark::State& state) { run(state, 0, by_lists); })
        ->DenseRange(6, 7)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

[[maybe_unused]] const bool kRegistered = (register_benchmarks(), true);

} // namespace
