/*
 * Rewrites a program, a circuit or a unitary matrix into gates of a basis given by name, by
 * loading it into a DAGQCircuit, running transpiler passes in a fixed order and reading the result
 * back. Each entry resolves the basis names first and builds its TranspilationParameter through
 * decomposition_parameter, with level 1 for the program and matrix paths and level 2 for the
 * circuit path. The program path refuses control flow and Kraus nodes before any pass runs. The
 * circuit path adds the pre optimization pass and translates the gate list by hand. The matrix
 * path synthesises with QSD and runs only the translator.
 */
#include "Transpiler/Decompose.h"

#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/Decomposition/QSDecomposition.h"
#include "Transpiler/Decomposition/TwoQubitBasisDecomposer.h"
#include "Transpiler/PassRegistry.h"
#include "Transpiler/TranspilationParameter.h"
#include "TranspilerMessages.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>
#include <variant>

namespace Korvex3 {

namespace {

/// The parameter of a decomposition: no chip, default methods, 4 threads.
TranspilationParameter decomposition_parameter(int level, const std::vector<GateType>& basis)
{
    const TranspilationExecutionConfig config{4, 0, std::nullopt, 0};
    return TranspilationParameter({}, "default", "default", "decay", "default", "default", "default", level, basis,
                                  BackendFidelityProfile{}, 1.0, config, nullptr);
}

/// Dropping these would change what the program does, so they are refused.
void refuse_control_flow_and_kraus(const QProg& program)
{
    // Refusal starts true for an if or while program itself. The loop then stops at the first
    // flattened operation that is a Kraus node or a nested QProg, and the rest are not looked at.
    bool refused = program.kind == QIF_PROG || program.kind == QWHILE_PROG;
    for (const QProgOperation& operation : program.flatten_operations()) {
        if (refused)
            break;
        refused = std::holds_alternative<Karus>(operation) || std::holds_alternative<QProg>(operation);
    }
    if (refused)
        throw std::runtime_error("decompose: control-flow and Kraus nodes are not supported");
}

} // namespace

QProg decompose(const QProg& program, std::vector<std::string> basis_names)
{
    const std::vector<GateType> basis = basis_from_names(basis_names);
    refuse_control_flow_and_kraus(program);
    const TranspilationParameter parameter = decomposition_parameter(1, basis);
    const auto init = make_pass(PassRole::INIT, "default", 1);
    const auto translation = make_translator("default", 1);
    DAGQCircuit dag;
    dag.from_qprog(program, false, false);
    init->operate(dag, parameter);
    translation->operate(dag, parameter);
    return dag.to_qprog();
}

QCircuit decompose(const QCircuit& circuit, std::vector<std::string> basis_names)
{
    const std::vector<GateType> basis = basis_from_names(basis_names);
    const TranspilationParameter parameter = decomposition_parameter(2, basis);
    const auto init = make_pass(PassRole::INIT, "default", 1);
    const auto translation = make_translator("default", 1);
    const auto optimization = make_pass(PassRole::OPTIMIZATION, "pre", 2);
    DAGQCircuit dag;
    dag.from_circuit(circuit, false);
    init->operate(dag, parameter);
    optimization->operate(dag, parameter);

    // Translation is done here on a plain gate list instead of through operate. Each gate first
    // goes through handle_control, and the loop gathers the inputs merage_and_translation takes:
    // the gate kinds, the highest qubit index, and the count of gates whose type lies past CZ in
    // the enum. An empty list leaves both max_qubit and count at 0.
    std::vector<QGate> gates = dag.gate_list();
    std::unordered_set<GateType> kinds;
    size_t max_qubit = 0;
    size_t count = 0;
    for (QGate& gate : gates) {
        translation->handle_control(gate);
        kinds.insert(gate.gate_type());
        for (size_t q : gate.qubits())
            max_qubit = std::max(max_qubit, q);
        if (gate.gate_type() > CZ)
            ++count;
    }
    QProg translated;
    const int level = 2;
    translation->merage_and_translation(gates, translated, kinds, max_qubit, count, level, basis,
                                        &parameter.execution_policy);
    return translated.to_circuit();
}

QCircuit decompose(const Eigen::MatrixXcd& matrix, std::vector<size_t> qubits,
                   const std::vector<std::string>& basis_names)
{
    const std::vector<GateType> basis = basis_from_names(basis_names);
    const Eigen::Index rows = matrix.rows();
    const Eigen::Index cols = matrix.cols();
    if (rows != cols)
        throw std::runtime_error(fmt::format("decompose: matrix must be square. rows={}, cols={}.", rows, cols));
    // A power of two has one bit set, so rows & (rows − 1) is 0. For example, rows = 8 gives 8 & 7
    // = 0 and passes, while rows = 6 gives 6 & 5 = 4 and is refused.
    if (rows < 1 || (rows & (rows - 1)) != 0)
        throw std::runtime_error(
            fmt::format("decompose: matrix dimension must be a positive power of 2. rows={}, cols={}.", rows, cols));
    // n is the qubit count log2(rows), found by doubling until it reaches rows: rows = 8 stops at
    // n = 3, and rows = 1 stops at n = 0.
    size_t n = 0;
    while ((Eigen::Index{1} << n) < rows)
        ++n;
    // An empty list means qubits 0 to n − 1 in order; any other list must name exactly n qubits.
    if (qubits.empty()) {
        for (size_t q = 0; q < n; ++q)
            qubits.push_back(q);
    } else if (qubits.size() != n) {
        throw std::runtime_error(
            fmt::format("decompose: qubit count mismatch. qubits_size={}, matrix_qubits={}.", qubits.size(), n));
    }
    // The list is used as given for every size: entry k is bit k of the matrix index.
    const TranspilationParameter parameter = decomposition_parameter(1, basis);
    QSDecomposition synthesis(DecompositionMode::QSD, false, TwoQubitBasisDecomposer::getInstance());
    const QCircuit synthesised = synthesis.synthesize_qcircuit(matrix, qubits, DecompositionMode::QSD, true);
    // No init pass runs on this path; the synthesised circuit goes straight to the translator.
    const auto translation = make_translator("default", 1);
    DAGQCircuit dag;
    dag.from_circuit(synthesised, false);
    translation->operate(dag, parameter);
    return dag.circuit();
}

} // namespace Korvex3
