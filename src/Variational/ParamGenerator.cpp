/*
 * Builds the generator's nested lists of rules: circuits hold layers and layers hold rules, and
 * each new entry goes into the last circuit and its last layer.
 */
#include "Variational/ParamGenerator.h"

namespace Korvex3 {

void add_CircuitParamGenerator(ParamGenerator& generator)
{
    generator.m_circuit_param_generators.emplace_back();
}

void add_LayerCircuitParamGenerator(ParamGenerator& generator)
{
    if (generator.m_circuit_param_generators.empty())
        generator.m_circuit_param_generators.emplace_back();
    generator.m_circuit_param_generators.back().emplace_back();
}

void add_ParamGenerateRule(ParamGenerator& generator, const ParamGenerator::Rule& rule)
{
    // Missing levels are created first, so a rule can be added to an empty generator.
    if (generator.m_circuit_param_generators.empty())
        generator.m_circuit_param_generators.emplace_back();
    auto& circuit = generator.m_circuit_param_generators.back();
    if (circuit.empty())
        circuit.emplace_back();
    circuit.back().push_back(rule);
}

} // namespace Korvex3
