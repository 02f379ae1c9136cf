// Quantum Shannon decomposition of a random 6-qubit unitary (64×64), the size
// at which the recursion, the demultiplexing eigen-solves and the circuit
// building all show; and of a 10-qubit one (1024×1024, one run of about a
// minute and a half), where the large products run on the library's team.

#include "Transpiler/Decomposition/QSDecomposition.h"

#include <Eigen/QR>

#include <benchmark/benchmark.h>

#include <random>

using namespace Korvex3;

namespace {

Eigen::MatrixXcd random_unitary(Eigen::Index dim, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    Eigen::MatrixXcd z(dim, dim);
    for (Eigen::Index i = 0; i < dim; ++i)
        for (Eigen::Index j = 0; j < dim; ++j)
            z(i, j) = {normal(gen), normal(gen)};
    Eigen::HouseholderQR<Eigen::MatrixXcd> qr(z);
    return qr.householderQ() * Eigen::MatrixXcd::Identity(dim, dim);
}

void BM_QSDRandomUnitary(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const Eigen::MatrixXcd target = random_unitary(Eigen::Index{1} << n, 11);
    std::vector<size_t> qubits(n);
    for (size_t q = 0; q < n; ++q)
        qubits[q] = q;
    size_t gates = 0;
    for (auto _ : state) {
        QSDecomposition qsd;
        QCircuit circuit = qsd.synthesize_qcircuit(target, qubits, DecompositionMode::QSD, true);
        gates = circuit.gate_operations(false).size();
        benchmark::DoNotOptimize(circuit.ops.data());
    }
    state.counters["gates"] = static_cast<double>(gates);
}
BENCHMARK(BM_QSDRandomUnitary)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QSDRandomUnitary)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
