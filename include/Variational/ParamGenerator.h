#pragma once
/// A registry of number-to-number rules grouped by circuit and, within a
/// circuit, by layer. It stores rules only; nothing applies them.

#include <functional>
#include <vector>

namespace Korvex3 {

struct ParamGenerator {
    using Rule = std::function<double(double)>;
    using Layer = std::vector<Rule>;
    using CircuitParamGenerator = std::vector<Layer>;

    /// Circuit generators in order of addition; layers and rules likewise.
    std::vector<CircuitParamGenerator> m_circuit_param_generators;
};

/// Appends an empty circuit generator.
void add_CircuitParamGenerator(ParamGenerator& generator);
/// Appends an empty layer to the last circuit generator (making one first
/// when there is none).
void add_LayerCircuitParamGenerator(ParamGenerator& generator);
/// Appends a copy of `rule` to the last layer of the last circuit generator
/// (making either first when missing).
void add_ParamGenerateRule(ParamGenerator& generator, const ParamGenerator::Rule& rule);

} // namespace Korvex3
