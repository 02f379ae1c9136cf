#pragma once
/// The basis translation pass: rewrites every gate of a circuit graph, a gate
/// list or a program into the gate kinds of a target basis through the standard
/// equivalence library, with optional merging of one-qubit runs, and the RPHI /
/// CZ / MS lowering with virtual Z that chip instruction programs need.

#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/BasisTranslation/EquivalenceLibrary.h"
#include "Transpiler/BasisTranslator.h"
#include "Transpiler/ExecutionPolicy.h"
#include "Transpiler/FidelityProfile.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Korvex3 {

/// H, X, Y, Z, RX, RY, RZ, P, U1: published for callers; the library reads it nowhere.
extern const std::set<GateType> support_set;
/// X1, Y1, Z1, RX, RY, RZ, P, U1: published for callers; the library reads it nowhere.
extern const std::set<GateType> merge_set;

/// Group numbers of qubit pairs, as the chip instruction writer reads them.
using PairGroups = std::map<std::pair<size_t, size_t>, int>;

/// An ORACLE synthesised into CZ and U4 when `basis` holds CZ (degree 1.0 below
/// level 1, else `approximation_degree`); any other gate as a one-element list.
std::vector<QGate> expand_oracle_with_fidelity(const QGate& gate, const std::vector<GateType>& basis,
                                               const BackendFidelityProfile& profile,
                                               const std::optional<double>& approximation_degree,
                                               int optimization_level);

/// All operations are const and keep no state: one pass serves any number of
/// calls, and its parallel regions take workers from `TranspilerThreadBudget`.
/// Every translating operation checks and translates into local lists first, so
/// a failure leaves the graph or program as it was. Gates with one control
/// must have been through `handle_control` before the merge-and-translate forms.
class BasicTranslationPass : public BasisTranslator {
public:
    /// Takes the standard equivalence library.
    BasicTranslationPass(const std::string& name, int level);

    /// X, Z, P and U4 with one control become CNOT, CZ, CP and CU on
    /// (control, target); the other one-qubit kinds are retagged with their
    /// controlled kinds 40 to 54 (controls kept); the dagger flag stays. A
    /// controlled gate on more than two qubits throws "BasicTranslationPass:
    /// controlled gate has unsupported arity. supported arity is 1 or 2.".
    void handle_control(QGate& gate) const override;

    /// Replaces the graph's gates by their translation into the parameter's basis
    /// (measurements and barriers pass): nodes 0 .. m-1 in source order, no
    /// links. An empty basis leaves the graph as it is.
    void operate(DAGQCircuit& dag, const TranspilationParameter& parameter) const override;
    /// Retired: throws "DAGQCircuit BasicTranslationPass::operate() has been deprecated".
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& parameter) const override;
    /// Appends the graph's gates to `prog` with every gate on two or more qubits
    /// translated into `basis`; measurement pseudo-gates become measurements and
    /// one-qubit gates pass. Appends Measure and BARRIER to `basis` (unless it is
    /// empty, when nothing happens). The graph is only read.
    void operate(DAGQCircuit& dag, QProg& prog, std::vector<GateType>& basis) const;

    /// Rebuilds `prog` so that each run of one-qubit gates on a qubit becomes one
    /// U4 translated into `basis`, or nothing when it is the identity up to phase;
    /// other gates and measurements stay in place. Circuits, Kraus nodes and
    /// nested programs are refused first ("BasicTranslationPass: unsupported
    /// operation node. supported nodes=[QGate,QMeasure]."). Name, kind and
    /// branch data of `prog` stay.
    void optimization_q1_gate(QProg& prog, const std::vector<GateType>& basis) const;

    /// Appends `gates` (measurements as pseudo-gates of kind Measure) translated
    /// into `basis` to `out`; with `level` not 0 one-qubit runs are merged into U4
    /// gates first and U4 joins `kinds`. `max_qubit` bounds every qubit (else
    /// `std::out_of_range`); above 2000 two-qubit gates (`count`) or 20000 gates
    /// the list is translated in up to 20 chunks on the policy's threads (4
    /// without a policy). An empty basis copies the gates.
    void merage_and_translation(std::vector<QGate>& gates, QProg& out, std::unordered_set<GateType>& kinds,
                                size_t max_qubit, size_t count, const int& level, const std::vector<GateType>& basis,
                                const ParallelExecutionPolicy* policy, const BackendFidelityProfile& profile,
                                const std::optional<double>& approximation_degree) const override;
    /// As above with an empty fidelity profile and approximation degree 1.0.
    void merage_and_translation(std::vector<QGate>& gates, QProg& out, std::unordered_set<GateType>& kinds,
                                size_t max_qubit, size_t count, const int& level, const std::vector<GateType>& basis,
                                const ParallelExecutionPolicy* policy) const override;

    /// The RPHI form: translates through {CZ, U3} (U3 joins `kinds`), merging
    /// one-qubit runs into U3 when `level` is not 0, then lowers to RPHI and CZ
    /// with virtual Z and, when `compensate` and `basis` lacks MS, the pair
    /// corrections of `compensation`; with MS in `basis` every CZ becomes MS
    /// with RPHI gates, earlier elements of `out` included (there, gates other
    /// than RPHI, CZ, MS, BARRIER, ECHO and IDLE are refused by name before
    /// anything changes). An empty basis or gate list does nothing. Chunks: at most 10.
    void merage_and_translation(std::vector<QGate>& gates, QProg& out, std::unordered_set<GateType>& kinds,
                                size_t max_qubit, size_t count, int level, const std::vector<GateType>& basis,
                                const PhaseCompensation& compensation, const bool& compensate,
                                const ParallelExecutionPolicy* policy, const BackendFidelityProfile& profile,
                                const std::optional<double>& approximation_degree) const override;
    /// As above with an empty fidelity profile and approximation degree 1.0.
    void merage_and_translation(std::vector<QGate>& gates, QProg& out, std::unordered_set<GateType>& kinds,
                                size_t max_qubit, size_t count, int level, const std::vector<GateType>& basis,
                                const PhaseCompensation& compensation, const bool& compensate,
                                const ParallelExecutionPolicy* policy) const;

    /// The RPHI form followed by the chip instruction JSON of the result.
    /// `chip_kind` "ion" turns compensation off and writes the MS form (a new
    /// program; `out` keeps its RPHI / CZ form); "superconducting" lowers
    /// one-qubit gates through X1 and RZ, any other kind through RX and RZ.
    /// The three durations go into the chip description the program is written
    /// for (its other fields stay empty, its compensation map is `compensation`);
    /// `qubit_offset` is added to every written qubit; `pair_groups` turns
    /// grouped scheduling on when not empty. `written`, when not null, receives
    /// the written program. Returns "" for an empty basis or gate list. `out`
    /// and `written` change only once the text is written.
    std::string merage_and_translation_to_json(std::vector<QGate>& gates, QProg& out,
                                               std::unordered_set<GateType>& kinds, size_t max_qubit, size_t count,
                                               int level, const std::vector<GateType>& basis,
                                               const PhaseCompensation& compensation, const bool& compensate,
                                               int single_gate_duration, int double_gate_duration, int echo_duration,
                                               int qubit_offset, const PairGroups& pair_groups,
                                               const std::string& chip_kind, QProg* written,
                                               const ParallelExecutionPolicy* policy,
                                               const BackendFidelityProfile& profile,
                                               const std::optional<double>& approximation_degree) const;
    /// As above with an empty fidelity profile and approximation degree 1.0.
    std::string merage_and_translation_to_json(std::vector<QGate>& gates, QProg& out,
                                               std::unordered_set<GateType>& kinds, size_t max_qubit, size_t count,
                                               int level, const std::vector<GateType>& basis,
                                               const PhaseCompensation& compensation, const bool& compensate,
                                               int single_gate_duration, int double_gate_duration, int echo_duration,
                                               int qubit_offset, const PairGroups& pair_groups,
                                               const std::string& chip_kind, QProg* written,
                                               const ParallelExecutionPolicy* policy) const;

private:
    /// The standard library; shared by every pass and thread, never written.
    const EquivalenceLibrary* library;
};

} // namespace Korvex3
