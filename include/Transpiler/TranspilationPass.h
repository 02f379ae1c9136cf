#pragma once
/// The interface of a transpiler pass: one unit that rewrites a circuit graph in
/// place, reading only the run's parameter.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/TranspilationParameter.h"

#include <string>

namespace Korvex3 {

/// A pass keeps no state between calls: both `operate` forms are const, so one
/// pass object serves any number of runs, one after another.
class TranspilationPass {
public:
    /// `level` is kept for passes that want one; no pass of the framework reads it.
    TranspilationPass(const std::string& name, int level);
    virtual ~TranspilationPass() = default;

    /// Rewrites the graph (nodes, links, `mapping`) using only `parameter`, leaving
    /// a graph the next pass takes without further preparation.
    virtual void operate(DAGQCircuit& dag, const TranspilationParameter& parameter) const = 0;
    /// The graph of `circuit` after this pass, for callers applying one pass to one circuit.
    virtual DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& parameter) const = 0;

    std::string name;
    int level;
};

} // namespace Korvex3
