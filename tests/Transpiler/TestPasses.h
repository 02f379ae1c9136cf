/*
 * RecordingPass logs a PassRun into a process-wide vector each time its graph overload runs, and
 * only then applies its Edit, so each log entry shows the graph as the pass received it.
 * EchoTranslator logs one TranslatorCall for each `merage_and_translation` overload and streams
 * the gates it is given into the output program. ScopedMakers swaps these makers into the registry
 * and puts the previous makers back when it is destroyed. Both logs are function-local statics
 * shared by every test in the process, so `clear_logs` must run before each scenario whose log a
 * test inspects.
 */
#pragma once
// Test-local passes and a test translator for the pass list, the driver and the
// piecewise path: they record what they were given and make small, visible edits.

#include "Transpiler/BasisTranslator.h"
#include "Transpiler/PassRegistry.h"
#include "Transpiler/TranspilationPass.h"
#include "Transpiler/TranspilerTestSupport.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Korvex3::transpiler_testing {

/// What a pass saw when it ran.
struct PassRun {
    std::string pass;
    std::string layout_method;
    std::string routing_method;
    std::string optimization_method;
    // Copied from the parameter's optimization_level.
    int level = 0;
    uint64_t seed = 0;
    size_t threads = 0;
    std::vector<GateType> basis;
    std::vector<std::vector<int>> edges;
    // The mapping before this pass's edit is applied.
    QubitMapping mapping;
    // Text of each gate in `gate_list()` order, taken before the edit.
    std::vector<std::string> gates;
};

inline std::vector<PassRun>& pass_runs()
{
    // Created on first use and kept until `clear_logs`, across passes and tests alike.
    static std::vector<PassRun> runs;
    return runs;
}

// Names in the order the passes ran, repeats included.
inline std::vector<std::string> pass_names_run()
{
    std::vector<std::string> out;
    for (const PassRun& r : pass_runs())
        out.push_back(r.pass);
    return out;
}

/// Records every run; `edit` then changes the graph.
class RecordingPass : public TranspilationPass {
public:
    enum class Edit {
        NONE,
        /// Appends an H on qubit 0, so the order of passes shows in the gates.
        APPEND_H,
        /// Places logical qubits on the chip's component in first-use order when no mapping is set.
        LAYOUT,
        /// Rewrites every gate's qubits through the mapping (a routing that needs no SWAP).
        REMAP,
        /// Exchanges the physical qubits of logical 0 and 1 after remapping (one SWAP).
        SWAP_01,
        /// Erases logical qubit 0 from the mapping.
        DROP_0,
        // Throws runtime_error "pass <name> failed" after the run has already been logged.
        THROW,
    };

    RecordingPass(const std::string& name, int level, Edit edit = Edit::NONE)
        : TranspilationPass(name, level), m_edit(edit)
    {
    }

    void operate(DAGQCircuit& dag, const TranspilationParameter& p) const override
    {
        PassRun run;
        run.pass = name;
        run.layout_method = p.layout_method;
        run.routing_method = p.routing_method;
        run.optimization_method = p.optimization_method;
        run.level = p.optimization_level;
        run.seed = p.execution_policy.seed;
        run.threads = p.execution_policy.threads;
        run.basis = p.basis;
        run.edges = p.topology.edges;
        run.mapping = dag.mapping;
        for (const QGate& g : dag.gate_list())
            run.gates.push_back(gate_text(g));
        pass_runs().push_back(run);
        switch (m_edit) {
        case Edit::NONE:
            break;
        case Edit::APPEND_H:
            dag.add_vertex(gate(H, {0}));
            break;
        case Edit::LAYOUT:
            // Runs only on an empty mapping. Qubits take positions along `topology_path()` in
            // first-use order, and qubits left over once the path runs out stay unmapped. For
            // example, with path {2,3,4} and gates CNOT(1,0) then H(5), the result is 1→2, 0→3,
            // 5→4.
            if (dag.mapping.empty()) {
                const std::vector<size_t> path = p.topology.topology_path();
                size_t next = 0;
                for (const QGate& g : dag.gate_list())
                    for (size_t q : g.qubits())
                        if (dag.mapping.count(static_cast<int>(q)) == 0 && next < path.size())
                            dag.mapping[static_cast<int>(q)] = static_cast<int>(path[next++]);
            }
            break;
        case Edit::REMAP:
        case Edit::SWAP_01: {
            // A snapshot of the mapping feeds the lambda, and qubits not found in it are left
            // unchanged.
            const QubitMapping m = dag.mapping;
            for (DAGNode& n : dag.node_list)
                map_gate_qubits(n.gate, [&m](size_t q) {
                    auto it = m.find(static_cast<int>(q));
                    return it == m.end() ? q : static_cast<size_t>(it->second);
                });
            dag.circuit_stale = true;
            // The exchange happens after the gates are rewritten through the old mapping, and only
            // when both 0 and 1 are mapped.
            if (m_edit == Edit::SWAP_01 && dag.mapping.count(0) && dag.mapping.count(1))
                std::swap(dag.mapping[0], dag.mapping[1]);
            break;
        }
        case Edit::DROP_0:
            dag.mapping.erase(0);
            break;
        case Edit::THROW:
            throw std::runtime_error("pass " + name + " failed");
        }
    }

    // The circuit overload only wraps the circuit and logs nothing.
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter&) const override
    {
        return DAGQCircuit(circuit);
    }

private:
    Edit m_edit;
};

/// One call of the test translator.
struct TranslatorCall {
    // "profile", "compensation" or "plain", naming which overload ran.
    std::string form;
    std::vector<std::string> gates;
    std::unordered_set<GateType> kinds;
    size_t max_qubit = 0;
    size_t count = 0;
    int level = 0;
    std::vector<GateType> basis;
    // The caller's pointer, stored without ownership.
    const ParallelExecutionPolicy* policy = nullptr;
    // The plain overload records 1.0.
    std::optional<double> degree;
    // Only the compensation overload fills this and `compensate`.
    size_t compensation_entries = 0;
    bool compensate = false;
};

inline std::vector<TranslatorCall>& translator_calls()
{
    static std::vector<TranslatorCall> calls;
    return calls;
}

/// Rewrites a singly controlled X into CNOT and passes every gate through
/// unchanged (measurement pseudo-gates become measurements), recording each call.
class EchoTranslator : public BasisTranslator {
public:
    using BasisTranslator::BasisTranslator;

    // The graph overload does nothing and logs nothing.
    void operate(DAGQCircuit&, const TranspilationParameter&) const override {}
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter&) const override
    {
        return DAGQCircuit(circuit);
    }
    void handle_control(QGate& g) const override
    {
        // Only an X with exactly one control is rewritten, into a CNOT on `qubits()` with no
        // parameters.
        if (g.gate_type() == X && g.control_qubits().size() == 1)
            g = QGate(CNOT, g.qubits(), {});
    }
    void merage_and_translation(std::vector<QGate>& gates, QProg& out, std::unordered_set<GateType>& kinds,
                                size_t max_qubit, size_t count, const int& level, const std::vector<GateType>& basis,
                                const ParallelExecutionPolicy* policy, const BackendFidelityProfile&,
                                const std::optional<double>& degree) const override
    {
        // The fidelity profile is ignored.
        record("profile", gates, out, kinds, max_qubit, count, level, basis, policy, degree, 0, false);
    }
    void merage_and_translation(std::vector<QGate>& gates, QProg& out, std::unordered_set<GateType>& kinds,
                                size_t max_qubit, size_t count, int level, const std::vector<GateType>& basis,
                                const PhaseCompensation& compensation, const bool& compensate,
                                const ParallelExecutionPolicy* policy, const BackendFidelityProfile&,
                                const std::optional<double>& degree) const override
    {
        record("compensation", gates, out, kinds, max_qubit, count, level, basis, policy, degree,
               compensation.size(), compensate);
    }
    void merage_and_translation(std::vector<QGate>& gates, QProg& out, std::unordered_set<GateType>& kinds,
                                size_t max_qubit, size_t count, const int& level, const std::vector<GateType>& basis,
                                const ParallelExecutionPolicy* policy) const override
    {
        record("plain", gates, out, kinds, max_qubit, count, level, basis, policy, 1.0, 0, false);
    }

private:
    // `kinds` and `basis` are copied into the log.
    static void record(const char* form, const std::vector<QGate>& gates, QProg& out,
                       const std::unordered_set<GateType>& kinds, size_t max_qubit, size_t count, int level,
                       const std::vector<GateType>& basis, const ParallelExecutionPolicy* policy,
                       const std::optional<double>& degree, size_t compensation_entries, bool compensate)
    {
        TranslatorCall call{form, {}, kinds, max_qubit, count, level, basis, policy, degree, compensation_entries,
                            compensate};
        for (const QGate& g : gates) {
            call.gates.push_back(gate_text(g));
            // A Measure gate becomes a QMeasure on its first target qubit, with the classical bit
            // taken from its first parameter.
            if (g.gate_type() == Measure)
                out << QMeasure(g.target_qubits()[0], CBit(static_cast<size_t>(g.parameters()[0])));
            else
                out << g;
        }
        // The call is logged only after every gate has been streamed.
        translator_calls().push_back(call);
    }
};

inline std::unique_ptr<BasisTranslator> make_echo_translator(const std::string& name, int level)
{
    return std::make_unique<EchoTranslator>(name, level);
}

// Gives each Edit its own maker function with the (name, level) form of the other makers.
template <RecordingPass::Edit E>
std::unique_ptr<TranspilationPass> make_recording_pass(const std::string& name, int level)
{
    return std::make_unique<RecordingPass>(name, level, E);
}

/// Installs test makers for the duration of a scope and restores the previous ones.
class ScopedMakers {
public:
    /// Installs `translator` (the echo translator unless told otherwise; null removes any).
    explicit ScopedMakers(TranslatorMaker translator = &make_echo_translator)
    {
        // The registry returns the maker it replaced, which is kept so the destructor can restore
        // it.
        m_translator = register_translator_maker(translator);
    }
    ScopedMakers& pass(PassRole role, PassMaker maker)
    {
        // Saves the role's previous maker. Repeated registrations of one role are undone in
        // reverse order, so the earliest saved maker is restored last.
        m_saved.emplace_back(role, register_pass_maker(role, maker));
        return *this;
    }
    ~ScopedMakers()
    {
        // Reverse order leaves each role with the maker it had before this scope.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            register_pass_maker(it->first, it->second);
        register_translator_maker(m_translator);
    }
    // A copy would restore the same makers a second time.
    ScopedMakers(const ScopedMakers&) = delete;
    ScopedMakers& operator=(const ScopedMakers&) = delete;

private:
    TranslatorMaker m_translator = nullptr;
    std::vector<std::pair<PassRole, PassMaker>> m_saved;
};

// Empties both shared logs.
inline void clear_logs()
{
    pass_runs().clear();
    translator_calls().clear();
}

} // namespace Korvex3::transpiler_testing
