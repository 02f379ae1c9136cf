#pragma once
/// The parameterised circuit itself: an ordered list of variational gates
/// bound to one shared parameter tensor, with the elements and qubits they
/// use. Converted into concrete circuits, forwards or inverted, at the
/// tensor's current values.

#include "Variational/VariationalQuantumGate.h"

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Korvex3 {

class QCircuit;

class AnsatzKitTemplate {
public:
    /// No gates, no tensor, unlocked.
    AnsatzKitTemplate();
    /// Bound to `parameter` and locked to it.
    explicit AnsatzKitTemplate(const std::shared_ptr<const Parameter>& parameter);

    std::shared_ptr<const Parameter> parameter() const { return m_parameter; }
    /// Binds the tensor and locks it; refused while locked.
    void set_parameter(std::shared_ptr<const Parameter> parameter);
    /// Element count of the tensor; 0 without one.
    size_t parameter_count() const;

    /// Appends a fixed gate.
    void append(const QGate& gate);
    /// Appends the circuit's gates, flattened with their control segments
    /// and dagger runs applied.
    void append(const QCircuit& circuit);
    /// Appends a gate; one with angles must share the template's tensor (or
    /// gives the template its tensor when it has none). A refused gate leaves
    /// the template as it was.
    void append(VariationalQuantumGate gate);
    /// Appends a copy of each of `other`'s gates; appending a template to
    /// itself doubles its gate sequence.
    void append(const AnsatzKitTemplate& other);
    void collect_variables(const VariationalQuantumGate& gate);
    /// Adds qubits that no gate need use.
    void update_qubits(const std::vector<size_t>& qubits);

    /// Clears `circuit`, then as `to_qcircuit_by_append`.
    void to_qcircuit_by_reset(QCircuit& circuit, bool dagger);
    /// Appends the gates as concrete gates at the tensor's current values;
    /// with `dagger` the inverse: reversed order, each gate daggered.
    void to_qcircuit_by_append(QCircuit& circuit, bool dagger);
    /// As above for the gates [begin, end) only, so a sweep over pieces of
    /// the template needs no copies of it.
    void to_qcircuit_by_append(QCircuit& circuit, bool dagger, size_t begin, size_t end);
    /// Every gate's text at precision 8, concatenated. The nodes its expressions write,
    /// summed over all gates, are checked first with `check_written_nodes`.
    std::string to_string() const;

    size_t size() const { return m_gates.size(); }
    /// Releases the tensor, unlocks, drops every gate. The finished flag and
    /// the element and qubit sets are kept.
    void reset();
    /// True once a gate with angles was appended.
    bool has_mutable_param() const { return m_has_mutable_param; }
    std::vector<VariationalQuantumGate>& vqgates() { return m_gates; }
    const std::vector<VariationalQuantumGate>& vqgates() const { return m_gates; }
    /// Reverses the order and flips every gate's dagger flag.
    AnsatzKitTemplate& dagger_in_place();
    std::set<size_t>& variables() { return m_variables; }
    const std::set<size_t>& variables() const { return m_variables; }
    /// The same template over `parameter`, element indices mapped by `old_to_new`.
    AnsatzKitTemplate another_object(const std::shared_ptr<Parameter>& parameter,
                                     const std::unordered_map<size_t, size_t>& old_to_new) const;
    /// Every qubit used, ascending.
    std::vector<size_t> qubits() const;

private:
    void check_not_finished() const;

    std::vector<VariationalQuantumGate> m_gates;
    std::shared_ptr<const Parameter> m_parameter;
    bool m_locked = false;
    bool m_has_mutable_param = false;
    /// No operation sets it yet; every append honours it.
    bool m_finished = false;
    std::set<size_t> m_variables;
    std::unordered_set<size_t> m_qubits;
};

} // namespace Korvex3
