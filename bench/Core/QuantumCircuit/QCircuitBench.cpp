// Building a circuit with << and expanding it into gates must stay linear in its size,
// and walking a nested circuit linear in its depth; the complexity fit printed by each
// benchmark shows it.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Korvex3;

namespace {

QGate gate_for(size_t i)
{
    switch (i % 3) {
    case 0:
        return QGate(H, {i % 16}, {});
    case 1:
        return QGate(CNOT, {i % 16, (i + 1) % 16}, {});
    default:
        return QGate(RZ, {(i + 5) % 16}, {0.1 * static_cast<double>(i)});
    }
}

void BM_BuildCircuit(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        QCircuit c;
        for (size_t i = 0; i < n; ++i)
            c << gate_for(i);
        benchmark::DoNotOptimize(c.ops.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BuildCircuit)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

void BM_GateOperations(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    // Half the gates sit in a nested, daggered circuit, and the whole is controlled and
    // daggered, so every expansion path is taken.
    QCircuit inner;
    QCircuit c;
    for (size_t i = 0; i < n / 2; ++i)
        inner << gate_for(i);
    inner.dagger_in_place();
    c << inner;
    for (size_t i = n / 2; i < n; ++i)
        c << gate_for(i);
    c.control_in_place({20});
    c.dagger_in_place();
    for (auto _ : state) {
        auto gates = c.gate_operations(false);
        benchmark::DoNotOptimize(gates.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GateOperations)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

void BM_Depth(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    QCircuit c;
    for (size_t i = 0; i < n; ++i)
        c << gate_for(i);
    for (auto _ : state)
        benchmark::DoNotOptimize(c.depth(false));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Depth)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

// A circuit wrapped in circuits n times (each wrapper daggered), expanded and copied:
// the walks keep their place on the heap, so the cost stays linear in the depth.
void BM_NestedCircuitWalks(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    QCircuit c;
    c << gate_for(0) << gate_for(1);
    for (size_t i = 0; i < n; ++i) {
        QCircuit d;
        d << std::move(c);
        d.dagger_in_place();
        c = std::move(d);
    }
    for (auto _ : state) {
        auto gates = c.gate_operations(false);
        QCircuit copy(c);
        benchmark::DoNotOptimize(gates.data());
        benchmark::DoNotOptimize(copy.ops.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NestedCircuitWalks)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

// One circuit or program whose caches (and those of the circuits and programs nested in
// it) are stale, shared by every thread: each iteration copies it and queries the copy,
// whose caches are stale too, so every copy and every refresh meets the refresh lock.
// 10^5 iterations on each thread.
QCircuit stale_nested_circuit()
{
    QCircuit inner;
    for (size_t g = 0; g < 8; ++g)
        inner << gate_for(g);
    QCircuit middle;
    middle << gate_for(9) << inner << gate_for(10);
    QCircuit outer;
    outer << middle << gate_for(11);
    return outer;
}

QProg stale_nested_program()
{
    QProg nested;
    for (size_t m = 0; m < 4; ++m)
        nested << QMeasure(m, CBit(m + 1));
    QProg prog;
    prog << gate_for(0) << stale_nested_circuit() << nested << QMeasure(5, CBit(9));
    return prog;
}

void BM_StaleNestedCircuitCopiesAndQueries(benchmark::State& state)
{
    static const QCircuit shared = stale_nested_circuit();
    for (auto _ : state) {
        const QCircuit copy(shared);
        benchmark::DoNotOptimize(copy.qubits().size());
    }
}
BENCHMARK(BM_StaleNestedCircuitCopiesAndQueries)->Iterations(100000)->Threads(1)->Threads(8)->UseRealTime();

void BM_StaleNestedProgramCopiesAndQueries(benchmark::State& state)
{
    static const QProg shared = stale_nested_program();
    for (auto _ : state) {
        const QProg copy(shared);
        benchmark::DoNotOptimize(copy.qubits().size() + copy.cbits().size());
    }
}
BENCHMARK(BM_StaleNestedProgramCopiesAndQueries)->Iterations(100000)->Threads(1)->Threads(8)->UseRealTime();

// A register of n qubits and its first listing after a gate: the peak it holds beside
// what the constructor's memory check counts for it (the list, a copy of it, and the
// membership table of the rescan). The peak should stay within the count.
void BM_FirstListingOfARegister(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const auto listing = [n] {
        QCircuit c(n);
        c << QGate(H, {0}, {});
        const std::vector<size_t> listed = c.qubits();
        benchmark::DoNotOptimize(listed.data());
    };
    // The highest over the iterations: a later one may reuse heap a former one freed.
    long peak = 0;
    for (auto _ : state)
        peak = std::max(peak, bench::peak_growth_bytes(listing));
    const double counted = 2.0 * 8.0 * static_cast<double>(n) + static_cast<double>((n + 63) / 64 * 8);
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["counted_MB"] = counted / 1e6;
}
BENCHMARK(BM_FirstListingOfARegister)->Arg(1 << 20)->Arg(1 << 24)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DefaultProgram(benchmark::State& state)
{
    for (auto _ : state) {
        QProg p;
        benchmark::DoNotOptimize(p.ops.data());
    }
}
BENCHMARK(BM_DefaultProgram);

} // namespace
