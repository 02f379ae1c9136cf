// Writing the VelmirIR text of a program whose QIF and QWHILE blocks nest
// 100 to 800 deep. The writer's goal is time linear in the text it writes:
// the counter "s_per_byte" must stay flat as the depth grows (the complexity
// fit printed after the runs shows the same).

#include "Core/QuantumCircuit/QProg.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace Korvex3;

namespace {

/// QIF and QWHILE alternating `depth` deep, each block holding one gate
/// before the block it opens.
std::string nested_text(size_t depth)
{
    std::string text = "QINIT 2\nCREG 2\n";
    for (size_t i = 0; i < depth; ++i)
        text += i % 2 == 0 ? "QIF c[0]\nH q[0]\n" : "QWHILE c[1]\nX q[1]\n";
    for (size_t i = depth; i-- > 0;)
        text += i % 2 == 0 ? "QENDIF\n" : "QENDWHILE\n";
    return text;
}

void BM_WriteNestedControlFlow(benchmark::State& state)
{
    const auto depth = static_cast<size_t>(state.range(0));
    const QProg program(nested_text(depth), false);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = program.velmirir(8);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["s_per_byte"] = benchmark::Counter(
        static_cast<double>(bytes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetComplexityN(static_cast<benchmark::IterationCount>(bytes));
}
BENCHMARK(BM_WriteNestedControlFlow)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Arg(800)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

} // namespace
