#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"

#include "Core/Noise/NoiseCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/CPUQVM/GateFusion.h"
#include "Core/QuantumMachine/CPUQVM/VectorKernels.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Transpiler/Transpiler.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace Korvex3 {

namespace {

/// Registers from this width on are prepared before a run.
constexpr size_t kPrepareRunQubits = 11;
/// Circuits of at least this many qubits and more than `kPrepareEvolveGates`
/// gates are prepared before an evolution.
constexpr size_t kPrepareEvolveQubits = 18;
constexpr size_t kPrepareEvolveGates = 1000;
/// Double registers from this width on apply their gates as fused blocks:
/// below it, building the blocks costs more than the passes they save.
constexpr size_t kFuseQubits = 10;

/// The level-2 transpilation without chip constraints that large programs go
/// through before their gates are grouped into blocks: gates on three to five
/// qubits are unrolled and blocks of two-qubit gates fused into one matrix each;
/// qubits keep their numbers and no basis translation takes place.
QProg transpile_before_simulation(QProg program)
{
    return Transpiler().transpile(program, CouplingEdges{}, {}, 2, {});
}

/// Gates the preparation can take: none on more than five qubits and no projector.
bool gates_fit_preparation(const std::vector<QGate>& gates)
{
    return std::all_of(gates.begin(), gates.end(), [](const QGate& gate) {
        const GateType t = gate.gate_type();
        return gate.qubits_num() <= 5 && t != GateType::P0 && t != GateType::P1 && t != GateType::P00 &&
               t != GateType::P11;
    });
}

/// Block grouping takes gates on one or two qubits only, barriers and the
/// ECHO and IDLE kinds aside; a transpiled program has no others, an
/// untranspiled one may.
bool gates_fit_blocks(const std::vector<QGate>& gates)
{
    return std::all_of(gates.begin(), gates.end(), [](const QGate& gate) {
        const GateType t = gate.gate_type();
        return gate.qubits_num() <= 2 || t == GateType::BARRIER || t == GateType::ECHO || t == GateType::IDLE;
    });
}

/// Whether the program was rewritten: large plain programs are transpiled and
/// their gates grouped into blocks of at most four qubits once, before the
/// first shot. Gates the run will fuse are not grouped: fusing costs less.
bool prepare_large_program(QProg& program, bool fuses)
{
    if (!gates_fit_preparation(program.gate_operations(false)))
        return false;
    program = transpile_before_simulation(std::move(program));
    if (fuses && FusedCircuit::fusable(program.gate_operations(false)))
        return true;
    if (!gates_fit_blocks(program.gate_operations(false)))
        return false;
    program = program.collect_nq_blocks(4);
    return true;
}

bool is_power_of_two_length(size_t length, size_t n)
{
    return n < 64 && length == (size_t{1} << n);
}

/// Applies `gates` as fused blocks when the amplitudes are double, the register
/// is wide enough and every gate fuses; false, changing nothing, otherwise.
template <class T>
bool apply_fused(std::vector<std::complex<T>>& state, size_t n, const std::vector<QGate>& gates)
{
    if constexpr (std::is_same_v<T, double>) {
        if (n < kFuseQubits || !FusedCircuit::fusable(gates))
            return false;
        FusedCircuit(gates, false, FusedCircuit::kDefaultMaxQubits, vector_kernels::kMaxQubits).apply(state);
        return true;
    } else {
        return false;
    }
}

/// The gates of a list of gates, circuits and measurements, in order; false
/// when the list holds anything else.
bool plain_gates(const std::vector<QProgOperation>& ops, std::vector<QGate>& gates)
{
    for (const auto& op : ops) {
        if (const auto* gate = std::get_if<QGate>(&op)) {
            gates.push_back(*gate);
        } else if (const auto* circuit = std::get_if<QCircuit>(&op)) {
            const std::vector<QGate> inner = circuit->gate_operations(false);
            gates.insert(gates.end(), inner.begin(), inner.end());
        } else if (!std::holds_alternative<QMeasure>(op)) {
            return false;
        }
    }
    return true;
}

/// Copies of a state in the store's precision that a run holds at its peak:
/// the amplitudes it works on, a held initial state, and for a float store the
/// final state widened to double (two float copies' worth).
template <class T>
size_t run_state_copies(const QStateCPU<T>& store)
{
    size_t copies = store.is_init_state() ? 2 : 1;
    if constexpr (!std::is_same_v<T, double>)
        copies += sizeof(std::complex<double>) / sizeof(std::complex<T>);
    return copies;
}

/// Whether the store takes over the storage of the result's final state for a
/// register of n qubits: a double store, and a final state of the same length.
template <class T>
bool takes_final_state(const QResult& result, size_t n)
{
    return std::is_same_v<T, double> && is_power_of_two_length(result.final_state.size(), n);
}

/// Called just before the store initialises a register of n qubits: gives it
/// the storage of the result's final state when that has the same length, so
/// the store fills it instead of allocating a second state beside it, and
/// frees the final state otherwise (a float store cannot take double storage).
template <class T>
void recycle_final_state(QStateCPU<T>& store, QResult& result, size_t n)
{
    if constexpr (std::is_same_v<T, double>) {
        if (takes_final_state<T>(result, n))
            store.current_state() = std::move(result.final_state);
    }
    std::vector<std::complex<double>>().swap(result.final_state);
}

/// Copies of the state counted by `run_state_copies` that a run of n qubits
/// allocates anew: the working amplitudes are already there when the store
/// holds room for them or takes over the last final state, and are not counted
/// again (the limit already leaves out what is mapped).
template <class T>
size_t new_run_state_copies(const QStateCPU<T>& store, const QResult& result, size_t n)
{
    const bool working_held = n < 64 &&
                              (store.current_state().capacity() >= (size_t{1} << n) || takes_final_state<T>(result, n));
    return run_state_copies(store) - (working_held ? 1 : 0);
}

/// The deferred road of a run holds the draws of its shots beside the copies of the
/// state counted by `run_state_copies`: refused together when together they cannot fit
/// (each alone has had its own check).
void require_sampled_run_memory(size_t n, size_t amplitude_bytes, size_t copies, size_t shots)
{
    require_tables_memory("run", {{wide_power_of_two(n), copies, amplitude_bytes}, {shots, 1, sizeof(double)}}, [&] {
        const std::string states = copies == 1 ? fmt::format("2^{} amplitudes of {} bytes", n, amplitude_bytes)
                                               : fmt::format("{} copies of 2^{} amplitudes of {} bytes", copies, n,
                                                             amplitude_bytes);
        return std::pair<std::string, std::string>{
            fmt::format("a state of {} qubits and {} shots", n, shots),
            fmt::format("{} and {} draws of {} bytes", states, shots, sizeof(double))};
    });
}

} // namespace

template <class T>
void CPUQVM<T>::run(QProg program, size_t shots, NoiseModel model)
{
    // The same shot limit whether the shots are sampled or run one by one.
    require_shot_draws("run", shots);

    auto& store = this->qstate;
    auto& result = this->qresult;
    this->dagger = false;
    this->control_stack.clear();
    this->set_optimize_status(true);
    this->clear_deferred_measurements();

    const size_t n = program.qubits_num();
    // Before any bookkeeping, so a register that cannot fit fails at once: first
    // one state, then every copy the run makes at once.
    const size_t copies = new_run_state_copies(store, result, n);
    if (copies > 0) {
        require_state_vector_memory("run", n, sizeof(std::complex<T>));
        require_state_vector_memory("run", n, sizeof(std::complex<T>), copies);
    }
    if (store.is_init_state() && store.init_state_qubits_num() != n)
        KORVEX_REPORT_THROW("run: initial state has " + std::to_string(store.init_state_qubits_num()) +
                            " qubits but program has " + std::to_string(n) + " qubits");

    std::vector<QProgOperation> ops;
    if (program.kind == PLAIN_PROG) {
        ops = program.operations();
    } else {
        // A branch or loop handed over whole is walked as one element, so its
        // conditions are evaluated instead of every body being run.
        ops.emplace_back(program);
    }
    if (program.has_control_flow || program.kind != PLAIN_PROG)
        this->set_optimize_status(false);
    // A Kraus node draws per shot, so the pre-pass stops deferring at the first one.
    this->pre_process_operations(ops);
    const bool noisy = model.is_enabled();
    // Sampled shots hold their draws beside every copy of the state.
    if (this->is_optimize_measure() && !noisy && !this->measured_qubits.empty() && copies > 0)
        require_sampled_run_memory(n, sizeof(std::complex<T>), copies, shots);

    // Only plain programs whose measurements all defer and that run without
    // noise are rewritten: branches, collapse and noise need the program as written.
    if (n >= kPrepareRunQubits && !noisy && this->is_optimize_measure() &&
        prepare_large_program(program, std::is_same_v<T, double> && n >= kFuseQubits)) {
        ops = program.operations();
        this->clear_deferred_measurements();
        this->pre_process_operations(ops);
    }

    result.qubit_list.resize(n);
    for (size_t q = 0; q < n; ++q)
        result.qubit_list[q] = q;
    result.shots = 0;
    result.cbit_values.clear();
    result.counts.clear();

    if (this->is_optimize_measure() && !noisy) {
        recycle_final_state(store, result, n);
        store.set_qubits_num(n);
        store.init_state();
        // The measurements are already recorded for sampling.
        std::vector<QGate> gates;
        if (!plain_gates(ops, gates) || !apply_fused(store.current_state(), n, gates))
            this->process_operations(ops, false);
        result.final_state = store.get_state_vector();
        // The shot count was checked on entry, and with the state when there is one.
        this->sample_measurements(shots, true);
        return;
    }

    for (size_t shot = 0; shot < shots; ++shot) {
        recycle_final_state(store, result, n);
        store.set_qubits_num(n);
        store.init_state();
        if (noisy) {
            this->set_optimize_status(false);
            const QProg& noisy_program = NoiseCircuit::get_instance().apply_noise_model(program, model);
            this->process_operations(noisy_program.operations(), false);
        } else {
            this->process_operations(ops, false);
        }
        result.final_state = store.get_state_vector();
        result.store_measure_result();
    }
}

template <class T>
typename CPUQVM<T>::Amplitudes& CPUQVM<T>::evolve(const QCircuit& circuit)
{
    auto& store = this->qstate;
    if (store.is_init_state()) {
        const std::vector<size_t> qubits = circuit.qubits();
        const size_t m = qubits.empty() ? 0 : *std::max_element(qubits.begin(), qubits.end()) + 1;
        const size_t k = store.init_state_qubits_num();
        if (m > k)
            KORVEX_REPORT_THROW("evolve: initial state has " + std::to_string(k) +
                                " qubits but circuit uses qubit index up to " + std::to_string(m - 1));
        store.init_state();
    }
    return _evolve_impl(circuit);
}

template <class T>
typename CPUQVM<T>::Amplitudes& CPUQVM<T>::evolve(const QCircuit& circuit, const Amplitudes& state)
{
    auto& store = this->qstate;
    const size_t n = store.qubits_num();
    // Loading a state of another length would write past the amplitudes or
    // leave a register the circuit's qubit checks no longer describe.
    if (!is_power_of_two_length(state.size(), n))
        KORVEX_REPORT_THROW("evolve: state has " + std::to_string(state.size()) + " amplitudes but the machine has " +
                            std::to_string(n) + " qubits");
    Amplitudes& amplitudes = store.current_state();
    // A state from outside gets the check of init_state; the machine's own has had it.
    if (&state != &amplitudes) {
        require_finite_state(state, __func__);
        amplitudes.assign(state.begin(), state.end());
    }
    return _evolve_impl(circuit);
}

template <class T>
typename CPUQVM<T>::Amplitudes& CPUQVM<T>::_evolve_impl(const QCircuit& circuit)
{
    auto& store = this->qstate;
    const size_t n = store.qubits_num();
    if (!is_power_of_two_length(store.current_state().size(), n))
        KORVEX_REPORT_THROW("_evolve_impl: the machine holds " + std::to_string(store.current_state().size()) +
                            " amplitudes for " + std::to_string(n) + " qubits");
    const std::vector<size_t> qubits = circuit.qubits();
    for (size_t q : qubits)
        if (q >= n)
            KORVEX_REPORT_THROW("_evolve_impl: circuit uses qubit " + std::to_string(q) + " but the machine has " +
                                std::to_string(n) + " qubits");

    if (n >= kFuseQubits && !this->dagger && this->control_stack.empty() &&
        apply_fused(store.current_state(), n, circuit.gate_operations(false)))
        return store.current_state();
    // Large circuits would be transpiled and grouped into blocks first; the
    // qubit count is tested before any gate list is copied.
    if (qubits.size() >= kPrepareEvolveQubits) {
        const std::vector<QGate> gates = circuit.gate_operations(false);
        if (gates.size() > kPrepareEvolveGates) {
            QProg program = transpile_before_simulation(QProg(circuit));
            if (gates_fit_blocks(program.gate_operations(false))) {
                this->process_circuit(program.collect_nq_blocks(4).to_circuit());
                return store.current_state();
            }
        }
    }
    this->process_circuit(circuit);
    return store.current_state();
}

template class CPUQVM<double>;
template class CPUQVM<float>;

} // namespace Korvex3
