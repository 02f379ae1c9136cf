/*
 * Collects quantum program nodes into a stack of node lists. Each add call checks qubit or cbit
 * indices against totals set beforehand and appends a node to the innermost list. The constructor
 * pushes the top-level list, start_add_block_qprog_nodes opens a nested one, and
 * end_add_block_qprog_nodes folds it into one QCircuit, optionally controlled and daggered, in the
 * enclosing list. Gates are made by name through a table that receives block_stack when it is
 * prepared. set_qbit_total and set_cbit_total must run before any add that checks indices.
 */
#include "Compiler/BuildQProg.h"
#include "Core/QuantumCircuit/Overloaded.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <functional>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Korvex3::KorvexCompiler {

namespace {

constexpr const char* kTooLittleQubits = "too little qubits is allocated";
constexpr const char* kBlockHoldsNonGate =
    "Error: \n\t<Code Pos> QProgNodeCollector\n\t<Note>Now shouldn't add QMeasure to QCircuit.\n";
constexpr const char* kResetWarning = "Compiler | BuildQProg | QProgNodeCollector | add_reset_literal | Warrnig: The "
                                      "Reset operation will be ok in future.Now, it doesn't work.Exit.\n";

} // namespace

// Delegates with no debug tree.
QProgNodeCollector::QProgNodeCollector() : QProgNodeCollector(nullptr) {}

QProgNodeCollector::QProgNodeCollector(std::shared_ptr<DebugCallTree> tree) : debug_tree(std::move(tree))
{
    // The top-level list exists before the table is prepared with block_stack. The supported names
    // are derived after it, so they match the table.
    block_stack.emplace_back();
    prepare_create_gate_fun();
    supported_gate_names = supported_gate_names_of(create_gate_funs);
}

void QProgNodeCollector::set_qbit_total(size_t n)
{
    qbit_total = n;
}

void QProgNodeCollector::set_cbit_total(size_t n)
{
    cbit_total = n;
}

size_t QProgNodeCollector::get_qubits_size() const
{
    return qbit_total;
}

size_t QProgNodeCollector::get_cbits_size() const
{
    return cbit_total;
}

// The name is checked first, and the index errors are thrown before the try, so neither gets the
// wrapped message. With qbit_total 3, {0, max, 2} becomes {0, 2}, while {0, 3} throws.
void QProgNodeCollector::add_qgate(std::string name, std::vector<size_t> qubits, std::vector<double> params)
{
    if (!is_supported(name))
        throw std::runtime_error("BuildQProg | QProgNodeCollector | add_qgate |" + name +
                                 " is not supported by QGate. exit.\n");
    // The effective list is built in place: the all-ones index stands for
    // "no explicit qubit" and is dropped.
    size_t kept = 0;
    for (size_t q : qubits) {
        if (q == std::numeric_limits<size_t>::max())
            continue;
        if (q >= qbit_total)
            throw std::runtime_error(kTooLittleQubits);
        qubits[kept++] = q;
    }
    qubits.resize(kept);
    // The maker sees only the compacted indices; add_qgate itself appends no node.
    const std::vector<size_t>& effective = qubits;
    try {
        const GateMaker& maker = checked_unordered_at(create_gate_funs, name);
        // An entry holding no function becomes bad_function_call, so it gets the same wrapped
        // message as other failures, which is the prefix joined directly to e.what().
        if (!maker)
            throw std::bad_function_call();
        maker(effective, params);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("BuildQProg | QProgNodeCollector | add_qgate | failed to create qgate") +
                                 e.what());
    }
}

void QProgNodeCollector::add_measure_literal(size_t qubit, size_t cbit)
{
    // cbit must be below cbit_total.
    if (cbit >= cbit_total)
        throw std::runtime_error("add_measure_literal too little cbits is allocated");
    get_nodes().emplace_back(QMeasure(qubit, CBit(cbit, cbit)));
}

void QProgNodeCollector::add_barrier_literal(const std::vector<size_t>& qubits)
{
    for (size_t q : qubits) {
        if (q >= qbit_total)
            throw std::runtime_error(kTooLittleQubits);
    }
    get_nodes().emplace_back(gates::BARRIER(qubits));
}

void QProgNodeCollector::add_barrier_all_qbit()
{
    // With qbit_total 3 the barrier covers {0, 1, 2}.
    std::vector<size_t> qubits(qbit_total);
    for (size_t q = 0; q < qbit_total; ++q)
        qubits[q] = q;
    get_nodes().emplace_back(gates::BARRIER(qubits));
}

void QProgNodeCollector::add_qif_literal(const QIFNode& node)
{
    // The node is copied into a new shared_ptr, so later changes to the caller's node do not reach
    // the program.
    get_nodes().emplace_back(std::make_shared<QIFNode>(node));
}

void QProgNodeCollector::add_qwhile_literal(const QWhileNode& node)
{
    get_nodes().emplace_back(std::make_shared<QWhileNode>(node));
}

void QProgNodeCollector::start_add_block_qprog_nodes()
{
    block_stack.emplace_back();
}

void QProgNodeCollector::end_add_block_qprog_nodes(const std::vector<size_t>& controls, bool dagger)
{
    // A size below 2 means only the top-level list remains, which must never be folded or popped.
    if (block_stack.size() < 2)
        throw std::runtime_error("BuildQProg | QProgNodeCollector | end_add_block_qprog_nodes | no block is open");
    std::vector<QProgNode>& block = block_stack.back();
    // Refuse before taking anything out of the block.
    for (const QProgNode& node : block) {
        // Any other node, such as a measurement, fails the call and leaves the block open and
        // intact.
        if (!std::holds_alternative<QGate>(node) && !std::holds_alternative<QCircuit>(node))
            throw std::runtime_error(kBlockHoldsNonGate);
    }
    QCircuit circuit;
    // Nodes are moved into the circuit in their order. The generic lambda is there because
    // std::visit needs a callable for every alternative.
    for (QProgNode& node : block) {
        std::visit(overloaded{[&](QGate& gate) { circuit << std::move(gate); },
                              [&](QCircuit& nested) { circuit << std::move(nested); }, [](auto&) {}},
                   node);
    }
    // The controls are applied before the dagger, to the whole folded circuit.
    circuit.control_in_place(controls);
    if (dagger)
        circuit.dagger_in_place();
    // The block is popped only after its nodes were moved out; back() then names the enclosing
    // list.
    block_stack.pop_back();
    block_stack.back().emplace_back(std::move(circuit));
}

std::vector<QProgNode>& QProgNodeCollector::get_nodes()
{
    return block_stack.back();
}

void QProgNodeCollector::pop_nodes()
{
    // Only the innermost open block is touched; an empty one throws.
    std::vector<QProgNode>& nodes = get_nodes();
    if (nodes.empty())
        throw std::runtime_error("BuildQProg | QProgNodeCollector | pop_nodes | the node list is empty");
    nodes.pop_back();
}

void QProgNodeCollector::add_reset_literal(size_t /*qubit*/)
{
    // The thrown object is the const char* itself, not a std::exception, so only catch (const
    // char*) or catch (...) receives it.
    std::cerr << kResetWarning;
    throw kResetWarning;
}

bool QProgNodeCollector::is_supported(std::string name) const
{
    // The lookup uses the set derived at construction, so it agrees with the gate table.
    return supported_gate_names.count(name) != 0;
}

GateType QProgNodeCollector::get_gate_type_by_name(std::string name)
{
    return gate_type_by_name(name);
}

void QProgNodeCollector::prepare_create_gate_fun()
{
    prepare_gate_making_table(create_gate_funs, block_stack);
}

} // namespace Korvex3::KorvexCompiler
