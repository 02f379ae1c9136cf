// The growth sweep (GrowthSweep.h) of both roads to a circuit's unitary, the
// algebraic one over an explicit qubit order and the simulated one, on random H,
// CNOT and RZ circuits of 3 and 10 qubits. Each gate costs the same at a given
// qubit count, so the goal is about 10x per 10x of gates, never past 15x.

#include "GrowthSweep.h"
#include "Hamiltonian/QuantumInformation/Unitary.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace Korvex3;
using Korvex3::bench::growth_sweep;
using Korvex3::bench::random_hcx_circuit;
using Korvex3::QuantumInformation::Unitary;

namespace {

void BM_AlgebraicUnitaryGrowth(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    growth_sweep(state, [n](size_t gates) {
        auto c = std::make_shared<QCircuit>(random_hcx_circuit(gates, n, gates));
        return [c, n] {
            std::vector<uint64_t> order;
            for (size_t q = n; q-- > 0;)
                order.push_back(q);
            benchmark::DoNotOptimize(Unitary(order, *c, Unitary::SYSTEM_TYPE_1).to_eigen().size());
        };
    });
}
AK_GROWTH_SWEEP(BM_AlgebraicUnitaryGrowth);

void BM_SimulatedUnitaryGrowth(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    growth_sweep(state, [n](size_t gates) {
        auto c = std::make_shared<QCircuit>(random_hcx_circuit(gates, n, gates));
        return [c] { benchmark::DoNotOptimize(Unitary(*c, Unitary::SYSTEM_TYPE_1).to_eigen().size()); };
    });
}
AK_GROWTH_SWEEP(BM_SimulatedUnitaryGrowth);

} // namespace
