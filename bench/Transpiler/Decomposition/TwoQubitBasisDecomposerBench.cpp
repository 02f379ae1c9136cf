// Two-qubit synthesis throughput on one core: one Weyl decomposition of the
// target plus the gate list. Goal: at least 50,000 decompositions per second.

#include "Transpiler/Decomposition/TwoQubitBasisDecomposer.h"

#include <Eigen/QR>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace Korvex3;

namespace {

// Draws 4 x 4 matrices of complex Gaussian entries from the fixed seed 7 and keeps the Q factor of
// each QR decomposition, so every run gets the same list of unitary targets.
std::vector<Eigen::MatrixXcd> random_targets(size_t count)
{
    std::mt19937 gen(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<Eigen::MatrixXcd> out;
    for (size_t n = 0; n < count; ++n) {
        Eigen::MatrixXcd z(4, 4);
        for (Eigen::Index i = 0; i < 4; ++i)
            for (Eigen::Index j = 0; j < 4; ++j)
                z(i, j) = {normal(gen), normal(gen)};
        Eigen::HouseholderQR<Eigen::MatrixXcd> qr(z);
        // Multiplying the Householder Q by the identity turns it into a dense matrix that can be
        // stored.
        out.push_back(qr.householderQ() * Eigen::MatrixXcd::Identity(4, 4));
    }
    return out;
}

void BM_TwoQubitDecompose(benchmark::State& state)
{
    const TwoQubitBasisDecomposer& decomposer = TwoQubitBasisDecomposer::getInstance();
    // Built before the timed loop, so only the decompositions are timed.
    const std::vector<Eigen::MatrixXcd> targets = random_targets(64);
    const std::vector<size_t> qubits{0, 1};
    size_t i = 0;
    for (auto _ : state) {
        // Cycles through the 64 targets: iteration 70 uses target 6.
        QCircuit circuit = decomposer.decompose(targets[i++ % targets.size()], qubits);
        benchmark::DoNotOptimize(circuit.ops.data());
    }
    // kIsRate divides the iteration count by the elapsed seconds, giving decompositions per second
    // to set beside the goal.
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["goal_per_second"] = 50000;
}
BENCHMARK(BM_TwoQubitDecompose);

} // namespace
