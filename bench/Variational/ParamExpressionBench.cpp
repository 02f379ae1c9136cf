// Chains of expression operations: `e = e + 1.0` and `e = x * c + e` repeated
// n times, then one evaluation. Goal: time linear in n (each step shares its
// operands instead of copying them); 30,000 steps used to take 22 s.

#include "Variational/ParamExpression.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Korvex3;
using namespace Korvex3::VQCParamSystem;

namespace {

struct ChainTensor {
    std::shared_ptr<Parameter> parameter = std::make_shared<Parameter>();
    std::vector<double> values{0.5, 2.0};
    ChainTensor()
    {
        parameter->set_dims_info({values.size()});
        parameter->bind_data(values.data());
    }
};

void BM_OffsetChain(benchmark::State& state)
{
    ChainTensor tensor;
    const auto n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ParamExpression e(ParamPlaceholder{tensor.parameter, 0});
        for (int k = 0; k < n; ++k)
            e = e + 1.0;
        benchmark::DoNotOptimize(e.calculate_expression_val());
    }
    state.SetComplexityN(n);
    // Seconds per step: flat in n when the chain costs linear time.
    state.counters["s_per_step"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel("goal: linear in n (was quadratic, 22 s at n = 30000)");
}
BENCHMARK(BM_OffsetChain)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

void BM_SumChain(benchmark::State& state)
{
    ChainTensor tensor;
    const ParamExpression x(ParamPlaceholder{tensor.parameter, 1});
    const auto n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ParamExpression e(ParamPlaceholder{tensor.parameter, 0});
        for (int k = 0; k < n; ++k)
            e = x * 1e-4 + e;
        benchmark::DoNotOptimize(e.calculate_expression_val());
    }
    state.SetComplexityN(n);
    state.SetLabel("goal: linear in n");
}
BENCHMARK(BM_SumChain)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

} // namespace
