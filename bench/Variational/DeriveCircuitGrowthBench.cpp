// The growth sweep (GrowthSweep.h) of `derive_circuit` on a template of random
// H, CNOT and RZ gates on 3 and 10 qubits with one parameterised RX in the
// middle: one term holding every gate, so the goal is about 10x per 10x of
// gates, never past 15x.

#include "GrowthSweep.h"
#include "Variational/AnsatzKitTemplate.h"
#include "Variational/GradientRules.h"
#include "Variational/Parameter.h"
#include "Variational/VariationalGateBuilders.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Korvex3;
using Korvex3::bench::growth_sweep;
using Korvex3::bench::random_hcx_gates;

namespace {

void BM_DeriveCircuitGrowth(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    auto values = std::make_shared<std::vector<double>>(std::vector<double>{0.3});
    auto parameter = std::make_shared<Parameter>();
    parameter->set_dims_info({1});
    parameter->bind_data(values->data());
    growth_sweep(state, [n, values, parameter](size_t gates) {
        auto ansatz = std::make_shared<AnsatzKitTemplate>();
        const std::vector<QGate> list = random_hcx_gates(gates, n, gates);
        for (size_t i = 0; i < list.size(); ++i) {
            if (i == list.size() / 2)
                ansatz->append(
                    vgates::RX(0, VQCParamSystem::ParamExpression(VQCParamSystem::ParamPlaceholder{parameter, 0})));
            ansatz->append(list[i]);
        }
        return [ansatz, values, parameter] {
            GradientTerms terms;
            derive_circuit(*ansatz, terms);
            benchmark::DoNotOptimize(terms.size());
        };
    });
}
AK_GROWTH_SWEEP(BM_DeriveCircuitGrowth);

} // namespace
