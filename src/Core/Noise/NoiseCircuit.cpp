#include "Core/Noise/NoiseCircuit.h"

#include "Core/Noise/NoiseUtils.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace Korvex3 {

NoiseCircuit& NoiseCircuit::get_instance()
{
    thread_local NoiseCircuit m_instance;
    return m_instance;
}

QProg& NoiseCircuit::apply_noise_model(const QProg& program, const NoiseModel& model)
{
    // Expand first: `program` may be this rewriter's own previous output,
    // which is replaced below.
    const std::vector<QProgOperation> operations = program.operations();

    // Every element leaves at least one behind; errors add to that. The rewrite holds
    // that output beside the expanded input.
    const size_t count = operations.size();
    require_tables_memory("apply_noise_model", {{count, 2, sizeof(QProgOperation)}}, [count] {
        return std::pair<std::string, std::string>{
            fmt::format("a noisy program of at least {} elements", count),
            fmt::format("2 lists of {} program elements of {} bytes", count, sizeof(QProgOperation))};
    });
    if (&model != &m_model)
        m_model = model;
    m_output = QProg();
    m_output.reserve(operations.size());

    dagger = false;
    optimize_measure = true;
    control_stack.clear();
    clear_deferred_measurements();

    process_operations(operations, false);
    return m_output;
}

void NoiseCircuit::process_gate(const QGate& gate)
{
    // BARRIER, Measure, ECHO and IDLE carry no noise and are not simulated.
    if (gate.gate_type() > CONTROLLED_U3)
        return;

    const std::vector<size_t> qubits = gate.qubits();
    std::vector<size_t> controls = gate.control_qubits();
    controls.insert(controls.end(), control_stack.begin(), control_stack.end());
    NoiseUtils::unique_vector(controls);
    m_output << (dagger ? gate.dagger().control(controls) : gate.control(controls));

    const GateType kind = gate.gate_type();
    if (!m_model.check(kind, qubits))
        return;
    // Read the registered errors in place: copying them per gate would
    // dominate the rewrite.
    const auto lists = m_model.quantum_error_lists(kind, qubits);
    if (!lists[0] && !lists[1])
        throw std::runtime_error("get_quantum_error");
    for (const auto* list : lists) {
        if (!list)
            continue;
        for (const QuantumError& error : *list) {
            if (error.error_type() == NoiseOpType::PAULI_OPS)
                m_output << error.error_circuit(qubits);
            else
                append_karus(error, qubits);
        }
    }
}

void NoiseCircuit::append_karus(const QuantumError& error, const std::vector<size_t>& qubits)
{
    const size_t covered = error.qubit_num();
    if (qubits.size() < covered)
        throw std::runtime_error("single gate quantum error qubits != 1.");
    if (qubits.size() == covered) {
        m_output << error.error_karus(qubits);
    } else if (covered == 1) {
        // A one-qubit channel on a gate with controls acts on each of its qubits.
        for (size_t qubit : qubits)
            m_output << error.error_karus({qubit});
    } else {
        // A pair channel on a gate with extra controls acts on the pair the
        // model matched: the first two qubits.
        m_output << error.error_karus({qubits.begin(), qubits.begin() + static_cast<std::ptrdiff_t>(covered)});
    }
}

void NoiseCircuit::process_measure(const QMeasure& measure)
{
    QMeasure noisy = measure;
    const auto& tables = m_model.read_out_errors();
    // Tables are keyed by int: a qubit past them has no table of its own,
    // rather than that of the qubit its number would wrap to.
    const size_t qubit = measure.get_qubit();
    const auto own = qubit <= static_cast<size_t>(std::numeric_limits<int>::max())
                         ? tables.find(static_cast<int>(qubit))
                         : tables.end();
    if (own != tables.end()) {
        noisy.set_read_out_error(own->second);
    } else if (const auto all = tables.find(-1); all != tables.end()) {
        noisy.set_read_out_error(all->second);
    }
    m_output << noisy;
}

} // namespace Korvex3
