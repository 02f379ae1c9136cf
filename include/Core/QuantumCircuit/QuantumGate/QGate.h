#pragma once
/// The gate record of the library: a copyable value holding a gate kind, its
/// qubits, its parameters, a dagger flag and, for ORACLE gates, its unitary.

#include "Core/EigenLayout.h"
#include "Core/QuantumCircuit/QuantumGate/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/Operation.h"

#include <Eigen/Core>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Korvex3 {

/// One gate. A two-qubit kind keeps both of its qubits in the target list
/// (CNOT, CU, CP: control first); the control list holds only controls added
/// on top. Name and kind never change through dagger or control operations.
class QGate : public Operation {
public:
    /// An undefined gate (kind GATE_UNDEFINED, name "unknown"), for holding gates by value.
    QGate();

    /// A gate of `type` on `qubits` (targets); throws `std::out_of_range` for a kind without a name.
    QGate(GateType type, std::vector<size_t> qubits, std::vector<double> params);

    /// As above, with `controls` as the control list.
    QGate(GateType type, std::vector<size_t> qubits, std::vector<size_t> controls, std::vector<double> params);

    /// The ORACLE gate of `matrix` on `qubits`; the matrix must be square with
    /// 2^(number of qubits) rows, else the report "Oracle gate arg error." and
    /// `std::runtime_error`. On two qubits the first listed is the least
    /// significant bit; on three or more the matrix is read in ascending qubit
    /// order whatever the listing (see `QOracle`).
    QGate(const Eigen::MatrixXcd& matrix, std::vector<size_t> qubits);

    QGate(const QGate&) = default;
    QGate& operator=(const QGate&) = default;
    /// Copies the qubit lists, name, dagger flag and kind; moves parameters and matrix.
    /// noexcept so that containers of gates move them when they grow: when there is no
    /// memory to copy the lists and the name, they are taken over instead.
    QGate(QGate&& other) noexcept;
    QGate& operator=(QGate&& other) noexcept;
    ~QGate() override = default;

    GateType gate_type() const { return m_gate_type; }
    std::string name() const { return m_name; }
    bool is_dagger() const { return m_dagger; }

    /// Copy with the dagger flag inverted.
    QGate dagger() const;
    /// Inverts the dagger flag.
    QGate& dagger_in_place();
    /// Sets the dagger flag.
    QGate& set_dagger(bool dagger);

    std::vector<size_t> target_qubits() const { return m_target_qubits; }
    std::vector<size_t> control_qubits() const { return m_control_qubits; }
    /// Controls in stored order, then targets in stored order.
    std::vector<size_t> qubits() const;
    /// Number of targets plus number of controls.
    size_t qubits_num() const { return m_target_qubits.size() + m_control_qubits.size(); }
    std::vector<double> parameters() const { return m_parameters; }
    /// Replaces the parameter list as given, unchecked; kind, name, qubits,
    /// dagger flag and oracle matrix stay.
    void set_parameters(std::vector<double> params) { m_parameters = std::move(params); }

    /// Replaces both qubit lists as given, unchecked; everything else stays.
    void set_qubits(std::vector<size_t> targets, std::vector<size_t> controls);

    /// Copy whose control list is replaced by `controls`; kinds from BARRIER
    /// on throw "Gate <name> not support control.".
    QGate control(const std::vector<size_t>& controls) const;
    /// Replaces the control list; same kind check as `control`.
    QGate& control_in_place(const std::vector<size_t>& controls);
    /// Copy whose control list is the single `qubit`; "Control error!!!!" when
    /// `qubit` is the first target.
    QGate control(size_t qubit) const;

    /// Copy with `qubit` appended to the controls unless already there.
    QGate add_control(size_t qubit);
    /// Copy with each of `controls` appended in order unless already there.
    QGate add_control(const std::vector<size_t>& controls);
    QGate& add_control_in_place(size_t qubit);
    QGate& add_control_in_place(const std::vector<size_t>& controls);
    /// Empties the control list.
    QGate& clear_control();

    /// Overwrites the kind and keeps everything else (name included); used
    /// to retag controlled one-qubit gates with the kinds 40 to 54.
    void set_gate_type(GateType type) { m_gate_type = type; }

    /// With `expanded` false: the kind's matrix over the targets in the gate's
    /// own order, without controls or dagger. With true: the matrix over all
    /// qubits in ascending order (smallest qubit = bit 0), identity wherever
    /// a control is 0, conjugate-transposed when the dagger flag is set.
    Eigen::MatrixXcd matrix(bool expanded) const;
    /// The own form (see `matrix`).
    Eigen::MatrixXcd matrix_not_expanded() const;
    /// The matrix of the targets alone in ascending qubit order, without
    /// controls or dagger.
    Eigen::MatrixXcd matrix_expanded() const;

    /// A one-target gate raised to the real power `exponent` (principal
    /// branch), starting from its matrix with the dagger applied, as a U4 gate
    /// that keeps the controls. Gates with other target counts come back unchanged.
    QGate power(double exponent) const;

    /// The gate's VelmirIR statement lines (CONTROL/DAGGER wrappers included); raises `max_qubit`.
    /// A BARRIER without target qubits writes nothing.
    std::string ir_str(size_t& max_qubit, unsigned precision) const;

private:
    /// The qubit lists and name of `other`: copied, or taken over when there is no memory to copy them.
    void take_record(QGate& other) noexcept;

    bool m_dagger = false;
    GateType m_gate_type = GATE_UNDEFINED;
    std::vector<double> m_parameters;
    /// The unitary of an ORACLE gate; 0 by 0 for every other kind.
    Eigen::MatrixXcd m_matrix;
};

/// Every qubit of `gates`, controls and targets, once each, ascending.
std::vector<size_t> gate_list_qubits(const std::vector<QGate>& gates);

/// The place of `qubit` among `sorted_qubits` (ascending, each once, as
/// `gate_list_qubits` gives them): the number of entries below it, so tables indexed
/// by it follow the qubits used rather than the largest qubit number.
size_t qubit_position(const std::vector<size_t>& sorted_qubits, size_t qubit);

/// Replaces every qubit q of `gate`, controls and targets, by `map(q)`; the
/// kind, name, parameters, dagger flag and oracle matrix stay.
template <class Map>
void map_gate_qubits(QGate& gate, Map&& map)
{
    std::vector<size_t> controls = gate.control_qubits();
    std::vector<size_t> targets = gate.target_qubits();
    for (size_t& c : controls)
        c = map(c);
    for (size_t& t : targets)
        t = map(t);
    gate.set_qubits(std::move(targets), std::move(controls));
}

} // namespace Korvex3
