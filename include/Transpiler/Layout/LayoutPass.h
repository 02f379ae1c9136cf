#pragma once
/// The layout pass: chooses the physical qubit on which each logical qubit starts,
/// by the noise-aware `FidelityLayout` (layout method "fidelity" with error data)
/// or else by an exact subgraph embedding (`SabrePreLayout`). It changes no gate.

#include "Transpiler/TranspilationPass.h"

namespace Korvex3 {

class LayoutPass : public TranspilationPass {
public:
    LayoutPass(const std::string& name, int level);

    /// Leaves a non-empty `mapping` and a chip without coupling edges alone;
    /// otherwise writes the chosen layout into `mapping` (empty when none was
    /// found) and sets `perfect_layout` when an exact embedding places every qubit
    /// the circuit uses. Never clears `perfect_layout`; a failure changes nothing.
    void operate(DAGQCircuit& dag, const TranspilationParameter& parameter) const override;
    /// The graph of `circuit`, without a layout.
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& parameter) const override;
};

} // namespace Korvex3
