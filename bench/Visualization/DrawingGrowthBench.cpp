// The growth sweep (GrowthSweep.h) of drawing: the text picture of a random H,
// CNOT and RZ circuit and of the same program, on 3 and 10 qubits, written into
// a sink that only counts. Goal: about 10x per 10x of gates, never past 15x.

#include "Core/QuantumCircuit/Printing.h"
#include "BenchHelpers.h"
#include "GrowthSweep.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <ostream>

using namespace Korvex3;
using Korvex3::bench::CountingBuffer;
using Korvex3::bench::growth_sweep;
using Korvex3::bench::random_hcx_circuit;
using Korvex3::bench::random_hcx_program;

namespace {

template <class T>
void print_into_sink(const T& value)
{
    CountingBuffer sink;
    std::ostream out(&sink);
    out << value;
    benchmark::DoNotOptimize(sink.count);
}

void BM_DrawCircuit(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    growth_sweep(state, [n](size_t gates) {
        auto c = std::make_shared<QCircuit>(random_hcx_circuit(gates, n, gates));
        return [c] { print_into_sink(*c); };
    });
}
AK_GROWTH_SWEEP(BM_DrawCircuit);

void BM_DrawProgram(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    growth_sweep(state, [n](size_t gates) {
        auto p = std::make_shared<QProg>(random_hcx_program(gates, n, gates));
        return [p] { print_into_sink(*p); };
    });
}
AK_GROWTH_SWEEP(BM_DrawProgram);

} // namespace
