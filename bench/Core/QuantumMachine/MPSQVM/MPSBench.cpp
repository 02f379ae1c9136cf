// The matrix-product-state machine on a register far beyond a state vector:
// a one-dimensional nearest-neighbour circuit of depth 20 on 40 qubits whose
// gates entangle weakly (small-angle ZZ couplings between neighbours after
// single-qubit rotations), run through the program processor. The counter
// "max_bond" is the largest bond dimension the chain reached.

#include "Core/QuantumCircuit/QuantumGate/CreateGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/MPSQVM/MPSQuantumState.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace Korvex3;

namespace {

QProg nearest_neighbour_program(size_t n, size_t depth, double coupling)
{
    QProg prog(n);
    for (size_t layer = 0; layer < depth; ++layer) {
        for (size_t q = 0; q < n; ++q)
            prog << gates::RY(q, 0.05 * static_cast<double>((layer + q) % 7));
        // Brickwork: even pairs on even layers, odd pairs on odd layers.
        for (size_t q = layer % 2; q + 1 < n; q += 2)
            prog << create_gate("RZZ", {q, q + 1}, {coupling});
    }
    return prog;
}

size_t max_bond(const QStateMPS& s)
{
    size_t m = 1;
    for (const auto& b : s.lambdas)
        m = std::max(m, static_cast<size_t>(b.size()));
    return m;
}

void BM_NearestNeighbourDepth20(benchmark::State& state)
{
    const size_t n = 40;
    const double coupling = static_cast<double>(state.range(0)) / 1000.0;
    const QProg prog = nearest_neighbour_program(n, 20, coupling);
    const auto ops = prog.operations();
    QuantumState<QStateMPS> machine;
    size_t bond = 0;
    for (auto _ : state) {
        machine.qstate.init_state(0, 0, n);
        machine.process_operations(ops, false);
        bond = max_bond(machine.qstate);
        benchmark::DoNotOptimize(bond);
    }
    state.counters["max_bond"] = static_cast<double>(bond);
    state.counters["qubits"] = static_cast<double>(n);
}

} // namespace

// Coupling angle in thousandths of a radian.
BENCHMARK(BM_NearestNeighbourDepth20)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
