// The noise rewrite runs once per shot, so its cost per gate matters: the
// complexity fit shows it stays linear in the program size, for Pauli errors
// (a draw and a small circuit per gate) and Kraus errors (a node per gate).

#include "Core/Noise/NoiseCircuit.h"
#include "Core/Noise/StandardErrors.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <benchmark/benchmark.h>

using namespace Korvex3;

namespace {

QProg layered_program(size_t gate_count)
{
    QProg prog;
    prog.reserve(gate_count);
    for (size_t i = 0; i < gate_count; ++i) {
        if (i % 2 == 0)
            prog << gates::H(i % 16);
        else
            prog << gates::CNOT(i % 16, (i + 1) % 16);
    }
    return prog;
}

void run_rewrite(benchmark::State& state, const NoiseModel& model)
{
    const QProg prog = layered_program(static_cast<size_t>(state.range(0)));
    NoiseCircuit& rewriter = NoiseCircuit::get_instance();
    for (auto _ : state) {
        const QProg& out = rewriter.apply_noise_model(prog, model);
        benchmark::DoNotOptimize(out.ops.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RewritePauli(benchmark::State& state)
{
    NoiseModel model;
    model.add_all_qubit_quantum_error(depolarizing_error(0.05), H);
    model.add_all_qubit_quantum_error(depolarizing_error(0.05), CNOT);
    run_rewrite(state, model);
}
BENCHMARK(BM_RewritePauli)->RangeMultiplier(10)->Range(100, 10000)->Complexity();

void BM_RewriteKarus(benchmark::State& state)
{
    NoiseModel model;
    model.add_all_qubit_quantum_error(amplitude_damping_error(0.05), H);
    model.add_all_qubit_quantum_error(amplitude_damping_error(0.05), CNOT);
    run_rewrite(state, model);
}
BENCHMARK(BM_RewriteKarus)->RangeMultiplier(10)->Range(100, 10000)->Complexity();

/// The baseline: copying the program's expanded operations, which every rewrite does once.
void BM_CopyOperations(benchmark::State& state)
{
    const QProg prog = layered_program(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto ops = prog.operations();
        benchmark::DoNotOptimize(ops.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CopyOperations)->RangeMultiplier(10)->Range(100, 10000)->Complexity();

} // namespace
