// The growth sweep (GrowthSweep.h) of the circuit and program operations whose
// work grows with the gates: fusion, block collection, layers, depth and counts,
// gate listing, the VelmirIR writer and reader, and remapping, on random H, CNOT
// and RZ circuits of 3 and 10 qubits. Goal: about 10x per 10x of gates, never
// past 15x.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "GrowthSweep.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Korvex3;
using Korvex3::bench::growth_sweep;
using Korvex3::bench::random_hcx_circuit;
using Korvex3::bench::random_hcx_program;

namespace {

// Reads the qubit count from the benchmark's first argument; the gate count reaches each operation
// only through the factory that growth_sweep calls.
size_t qubits_of(const benchmark::State& state)
{
    return static_cast<size_t>(state.range(0));
}

/// Sweeps `op` on a random circuit (handed over by reference, a fresh one per run).
template <class Op>
void circuit_sweep(benchmark::State& state, Op op)
{
    const size_t n = qubits_of(state);
    // The factory builds the circuit before returning the closure, so building it stays outside
    // `op`. `gates` is passed both as the count and as the third argument, so each size gets its
    // own fixed circuit.
    growth_sweep(state, [n, op](size_t gates) {
        // Holding the circuit by shared_ptr makes the closure copyable, and every copy refers to
        // the same circuit. An `op` that changes it, such as fusion or remap, therefore acts on
        // the result of the previous call.
        auto c = std::make_shared<QCircuit>(random_hcx_circuit(gates, n, gates));
        return [c, op] { op(*c); };
    });
}

// The program counterpart of circuit_sweep, with the same build-once, shared-pointer closure.
template <class Op>
void program_sweep(benchmark::State& state, Op op)
{
    const size_t n = qubits_of(state);
    growth_sweep(state, [n, op](size_t gates) {
        auto p = std::make_shared<QProg>(random_hcx_program(gates, n, gates));
        return [p, op] { op(*p); };
    });
}

/// The yardstick: a copy of the program, made and dropped, is linear work on
/// the heap, so its growth is what a linear operation can reach on the machine.
void BM_CopyProgram(benchmark::State& state)
{
    // The copy lives only inside the lambda, so each call pays for both making it and freeing it.
    program_sweep(state, [](QProg& p) {
        const QProg copy(p);
        benchmark::DoNotOptimize(copy.ops.data());
    });
}
AK_GROWTH_SWEEP(BM_CopyProgram);

void BM_QCircuitFusion(benchmark::State& state)
{
    circuit_sweep(state, [](QCircuit& c) { c.fusion(); });
}
AK_GROWTH_SWEEP(BM_QCircuitFusion);

void BM_QProgFusion(benchmark::State& state)
{
    program_sweep(state, [](QProg& p) { p.fusion(); });
}
AK_GROWTH_SWEEP(BM_QProgFusion);

void BM_CollectBlocks(benchmark::State& state)
{
    // Blocks of up to 3 qubits; reading the size of the returned program keeps the call from being
    // dropped.
    program_sweep(state, [](QProg& p) { benchmark::DoNotOptimize(p.collect_nq_blocks(3).ops.size()); });
}
AK_GROWTH_SWEEP(BM_CollectBlocks);

void BM_LayersOfGate(benchmark::State& state)
{
    // Reading the size of each result gives DoNotOptimize a value, so the listing itself is not
    // optimised away.
    circuit_sweep(state, [](QCircuit& c) { benchmark::DoNotOptimize(c.layers_of_gate().size()); });
}
AK_GROWTH_SWEEP(BM_LayersOfGate);

void BM_LayersOneAndTwoQubit(benchmark::State& state)
{
    circuit_sweep(state, [](QCircuit& c) {
        benchmark::DoNotOptimize(c.layer_of_gate_with_single_double_gates_seperated().size());
    });
}
AK_GROWTH_SWEEP(BM_LayersOneAndTwoQubit);

void BM_CircuitLayersOfOperation(benchmark::State& state)
{
    circuit_sweep(state, [](QCircuit& c) { benchmark::DoNotOptimize(c.layers_of_operation({}).size()); });
}
AK_GROWTH_SWEEP(BM_CircuitLayersOfOperation);

void BM_ProgramLayersOfOperation(benchmark::State& state)
{
    program_sweep(state, [](QProg& p) { benchmark::DoNotOptimize(p.layers_of_operation({}).size()); });
}
AK_GROWTH_SWEEP(BM_ProgramLayersOfOperation);

void BM_CircuitDepth(benchmark::State& state)
{
    // Both flag values run on each call and are summed, so one timing covers both depth variants.
    circuit_sweep(state, [](QCircuit& c) { benchmark::DoNotOptimize(c.depth(false) + c.depth(true)); });
}
AK_GROWTH_SWEEP(BM_CircuitDepth);

void BM_ProgramDepth(benchmark::State& state)
{
    program_sweep(state, [](QProg& p) { benchmark::DoNotOptimize(p.depth(false) + p.depth(true)); });
}
AK_GROWTH_SWEEP(BM_ProgramDepth);

void BM_CircuitCounts(benchmark::State& state)
{
    circuit_sweep(state, [](QCircuit& c) {
        // Each count_ops variant and num_2q_gate are all taken from the same unchanged circuit on
        // each call.
        benchmark::DoNotOptimize(c.count_ops(false).size() + c.count_ops(true).size());
        benchmark::DoNotOptimize(c.num_2q_gate());
    });
}
AK_GROWTH_SWEEP(BM_CircuitCounts);

void BM_ProgramCounts(benchmark::State& state)
{
    program_sweep(state,
                  [](QProg& p) { benchmark::DoNotOptimize(p.count_ops(false).size() + p.count_ops(true).size()); });
}
AK_GROWTH_SWEEP(BM_ProgramCounts);

void BM_CircuitGateListing(benchmark::State& state)
{
    circuit_sweep(state, [](QCircuit& c) {
        benchmark::DoNotOptimize(c.gate_operations(false).size());
        benchmark::DoNotOptimize(c.effective_operations().size());
        benchmark::DoNotOptimize(c.get_qubits_of_gates().size());
        benchmark::DoNotOptimize(c.qubits().size());
    });
}
AK_GROWTH_SWEEP(BM_CircuitGateListing);

void BM_ProgramGateListing(benchmark::State& state)
{
    program_sweep(state, [](QProg& p) {
        benchmark::DoNotOptimize(p.gate_operations(false).size());
        benchmark::DoNotOptimize(p.operations().size());
        // flatten and to_circuit each build a new object from the same program, on top of the two
        // listings before them.
        benchmark::DoNotOptimize(p.flatten().ops.size());
        benchmark::DoNotOptimize(p.to_circuit().ops.size());
        benchmark::DoNotOptimize(p.qubits().size());
    });
}
AK_GROWTH_SWEEP(BM_ProgramGateListing);

void BM_WriteVelmirIR(benchmark::State& state)
{
    program_sweep(state, [](QProg& p) { benchmark::DoNotOptimize(p.velmirir(8).size()); });
}
AK_GROWTH_SWEEP(BM_WriteVelmirIR);

void BM_ReadVelmirIR(benchmark::State& state)
{
    const size_t n = qubits_of(state);
    growth_sweep(state, [n](size_t gates) {
        // The text is written once per size, outside the timed closure, so only the parse into a
        // new QProg is measured.
        auto text = std::make_shared<std::string>(random_hcx_program(gates, n, gates).velmirir(8));
        return [text] { benchmark::DoNotOptimize(QProg(*text, false).ops.size()); };
    });
}
AK_GROWTH_SWEEP(BM_ReadVelmirIR);

void BM_CircuitRemap(benchmark::State& state)
{
    const auto n = static_cast<int>(qubits_of(state));
    circuit_sweep(state, [n](QCircuit& c) {
        std::vector<int> reversed;
        // Counting down with `q-- > 0` yields n−1 to 0, so for n = 3 the vector is {2, 1, 0}.
        // Qubit q then maps to n−1−q, which also stops the loop cleanly at zero without an
        // unsigned wrap.
        for (int q = n; q-- > 0;)
            reversed.push_back(q);
        c.remap(reversed);
        // A second remap, with the map overload, swaps qubits 0 and 1. This means both remap forms
        // run on every call, each on the already remapped circuit.
        c.remap(std::map<size_t, size_t>{{0, 1}, {1, 0}});
    });
}
AK_GROWTH_SWEEP(BM_CircuitRemap);

void BM_ProgramRemap(benchmark::State& state)
{
    const auto n = static_cast<int>(qubits_of(state));
    // Same two remaps as the circuit version, passing `{}` as the second argument of QProg's
    // remap.
    program_sweep(state, [n](QProg& p) {
        std::vector<int> reversed;
        for (int q = n; q-- > 0;)
            reversed.push_back(q);
        p.remap(reversed, {});
        p.remap(std::map<size_t, size_t>{{0, 1}, {1, 0}}, {});
    });
}
AK_GROWTH_SWEEP(BM_ProgramRemap);

void BM_CircuitMatrix(benchmark::State& state)
{
    // Only the size of the circuit's matrix is read, which is enough to keep the full computation
    // in the timing.
    circuit_sweep(state, [](QCircuit& c) { benchmark::DoNotOptimize(c.matrix().size()); });
}
AK_GROWTH_SWEEP(BM_CircuitMatrix);

} // namespace
