// Chains of expression operations: `e = e + 1.0` and `e = x * c + e` repeated
// n times, then one evaluation. Goal: time linear in n (each step shares its
// operands instead of copying them); 30,000 steps used to take 22 s.

#include "Hamiltonian/PauliOperator.h"
#include "Variational/ParamExpression.h"
#include "Variational/VariationalGateBuilders.h"
#include "Variational/VariationalQuantumCircuit.h"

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

// Shared subexpressions: `e = e * e` (one node used twice by the next) and
// `e = e * e * 0.5 + e * 0.25 + 0.25` (one node used by two different nodes),
// `depth` times over one element, then one evaluation and one gradient push.
// The tree written out has 2^depth leaves; the distinct nodes are 1 + depth
// and 1 + 5·depth. Goal: time linear in the distinct nodes (flat time per node),
// so depth 64 (the gradient of RX(e) that never returned) takes microseconds.
template <bool kMixed>
void shared_chain(benchmark::State& state)
{
    ChainTensor tensor;
    const auto depth = static_cast<int>(state.range(0));
    ParamExpression e(ParamPlaceholder{tensor.parameter, 0});
    for (int k = 0; k < depth; ++k)
        e = kMixed ? e * e * 0.5 + e * 0.25 + 0.25 : e * e;
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.calculate_expression_val());
        e.calculate_gradient_val(1.0);
    }
    const double nodes = 1.0 + (kMixed ? 5.0 : 1.0) * depth;
    // Seconds per distinct node: flat in depth when the cost is linear in them.
    state.counters["s_per_node"] = benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
    state.SetLabel("goal: flat s_per_node, depth 64 in microseconds (was 2^depth)");
}

void BM_SquaringChainGradient(benchmark::State& state)
{
    shared_chain<false>(state);
}
BENCHMARK(BM_SquaringChainGradient)->Arg(8)->Arg(16)->Arg(20)->Arg(64)->Arg(1024)->Arg(16384);

void BM_SharedMixChainGradient(benchmark::State& state)
{
    shared_chain<true>(state);
}
BENCHMARK(BM_SharedMixChainGradient)->Arg(8)->Arg(16)->Arg(20)->Arg(64)->Arg(1024)->Arg(16384);

// The same through the engine: the gradient of <Z0> after RX(0, e) with e
// squared `depth` times (depth 64 never returned).
void BM_SquaredAngleGetGradients(benchmark::State& state)
{
    const auto depth = static_cast<int>(state.range(0));
    VariationalQuantumCircuit vqc;
    vqc.set_Param({1});
    ParamExpression e = vqc.Param(std::vector<size_t>{0});
    for (int k = 0; k < depth; ++k)
        e = e * e;
    vqc << vgates::RX(0, e);
    const PauliOperator z0("Z");
    const std::vector<double> values{-1.0};
    for (auto _ : state)
        benchmark::DoNotOptimize(vqc.get_gradients(values.data(), z0, ADJOINT_DIFF).m_gradient_vals.data());
    state.SetLabel("goal: depth 64 in microseconds (was 2^depth)");
}
BENCHMARK(BM_SquaredAngleGetGradients)->Arg(16)->Arg(20)->Arg(64)->Arg(1024);
