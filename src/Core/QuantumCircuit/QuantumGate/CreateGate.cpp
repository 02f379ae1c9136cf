/*
 * Builds gates from a textual name, a qubit list and a parameter list. A static table maps each
 * name to a GateMaker that records how many qubits and parameters it reads and a function that
 * forwards to the QGateImplementation singleton, with targets, controls and parameters sliced out
 * of the lists. create_gate looks the name up, uses an identity maker for unknown names, checks
 * the list lengths against the maker's counts and only then calls make. Qubits or parameters
 * beyond what a maker reads are ignored.
 */
#include "Core/QuantumCircuit/QuantumGate/CreateGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/ForkSafety.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace Korvex3 {

namespace {

using Qubits = std::vector<size_t>;
using Params = std::vector<double>;

/// How a name turns into a gate: what it reads and how it is made.
struct GateMaker {
    // Fewest qubits the caller must supply; create_gate throws out_of_range below it, so make may
    // index q[0] up to q[qubits_read - 1] unchecked.
    size_t qubits_read;
    // Fewest parameters required; ECHO lists 0 here and reads p[0] only when one is present,
    // otherwise 0.0.
    size_t params_read;
    // A plain function pointer: the lambdas capture nothing, so they convert to it and the table
    // holds no state.
    QGate (*make)(const Qubits& q, const Params& p);
};

// Every maker goes through here; the argument order is targets, then controls, then parameters.
QGate implement(GateType type, const Qubits& targets, const Qubits& controls, const Params& params)
{
    return QGateImplementation::getInstance().implement(type, targets, controls, params);
}

template <GateType Type>
GateMaker plain_one_qubit()
{
    // The gate type is a template argument, so the lambda needs no capture to know it.
    return {1, 0, [](const Qubits& q, const Params&) { return implement(Type, {q[0]}, {}, {}); }};
}

template <GateType Type, size_t ParamCount>
GateMaker rotation()
{
    // Only the first ParamCount parameters are forwarded; U3 given five values passes p[0], p[1],
    // p[2].
    return {1, ParamCount, [](const Qubits& q, const Params& p) {
                return implement(Type, {q[0]}, {}, Params(p.begin(), p.begin() + ParamCount));
            }};
}

template <GateType Type, size_t ParamCount>
GateMaker two_qubit()
{
    // Both qubits become targets in order q[0], q[1]; none is passed as a control, even for CNOT
    // or CZ.
    return {2, ParamCount, [](const Qubits& q, const Params& p) {
                return implement(Type, {q[0], q[1]}, {}, Params(p.begin(), p.begin() + ParamCount));
            }};
}

/// The rotation on q1, then q0 added as its control (so the overlap test of
/// the maker does not see q0).
template <GateType Type>
GateMaker controlled_rotation()
{
    // CRX with q = {3, 5} and p = {0.5} gives RX(0.5) on qubit 5 with qubit 3 added as its
    // control.
    return {2, 1, [](const Qubits& q, const Params& p) { return implement(Type, {q[1]}, {}, {p[0]}).add_control(q[0]); }};
}

/// The whole part of a non-negative value as an unsigned number; negative
/// and NaN give 0.
double whole_cycles(double value)
{
    // Written as !(value > 0.0) so that NaN, for which every comparison is false, also yields 0
    // together with zero and negatives.
    if (!(value > 0.0))
        return 0.0;
    // Values at or above the limit are clamped before the cast, since converting a double out of
    // uint64_t range is undefined; 3.7 gives 3.0, -2 gives 0, 1e30 gives the limit.
    constexpr double limit = static_cast<double>(std::numeric_limits<uint64_t>::max());
    if (value >= limit)
        return limit;
    return static_cast<double>(static_cast<uint64_t>(value));
}

const std::unordered_map<std::string_view, GateMaker>& makers()
{
    // A function-local static, built once on the first call; keys are string_views of string
    // literals, which live for the whole program. TOFFOLI becomes an X on q[2] controlled by q[0]
    // and q[1].
    static const std::unordered_map<std::string_view, GateMaker> table = {
        {"ECHO",
         {1, 0,
          [](const Qubits& q, const Params& p) { return implement(GateType::ECHO, {q[0]}, {}, {p.empty() ? 0.0 : p[0]}); }}},
        {"IDLE",
         {1, 1, [](const Qubits& q, const Params& p) { return implement(GateType::IDLE, {q[0]}, {}, {whole_cycles(p[0])}); }}},
        {"H", plain_one_qubit<GateType::H>()},
        {"T", plain_one_qubit<GateType::T>()},
        {"S", plain_one_qubit<GateType::S>()},
        {"X", plain_one_qubit<GateType::X>()},
        {"Y", plain_one_qubit<GateType::Y>()},
        {"Z", plain_one_qubit<GateType::Z>()},
        {"I", plain_one_qubit<GateType::I>()},
        {"X1", plain_one_qubit<GateType::X1>()},
        {"Y1", plain_one_qubit<GateType::Y1>()},
        {"Z1", plain_one_qubit<GateType::Z1>()},
        {"P", rotation<GateType::P, 1>()},
        {"RX", rotation<GateType::RX, 1>()},
        {"RY", rotation<GateType::RY, 1>()},
        {"RZ", rotation<GateType::RZ, 1>()},
        {"CRX", controlled_rotation<GateType::RX>()},
        {"CRY", controlled_rotation<GateType::RY>()},
        {"CRZ", controlled_rotation<GateType::RZ>()},
        {"U1", rotation<GateType::U1, 1>()},
        {"U2", rotation<GateType::U2, 2>()},
        {"RPHI", rotation<GateType::RPHI, 2>()},
        {"U3", rotation<GateType::U3, 3>()},
        {"U4", rotation<GateType::U4, 4>()},
        {"CZ", two_qubit<GateType::CZ, 0>()},
        {"MS", two_qubit<GateType::MS, 0>()},
        {"CNOT", two_qubit<GateType::CNOT, 0>()},
        {"SWAP", two_qubit<GateType::SWAP, 0>()},
        {"ISWAP", two_qubit<GateType::ISWAP, 0>()},
        {"SQISWAP", two_qubit<GateType::SQISWAP, 0>()},
        {"CP", two_qubit<GateType::CP, 1>()},
        {"CU", two_qubit<GateType::CU, 4>()},
        {"RXX", two_qubit<GateType::RXX, 1>()},
        {"RYY", two_qubit<GateType::RYY, 1>()},
        {"RZZ", two_qubit<GateType::RZZ, 1>()},
        {"RZX", two_qubit<GateType::RZX, 1>()},
        {"TOFFOLI",
         {3, 0, [](const Qubits& q, const Params&) { return implement(GateType::X, {q[2]}, {q[0], q[1]}, {}); }}},
    };
    return table;
}

// Made before every fork, so that no child finds it half made.
[[maybe_unused]] const bool g_gate_makers_made_before_fork = make_before_fork([] { makers(); });

/// Unknown names make the identity on the first qubit.
const GateMaker fallback = plain_one_qubit<GateType::I>();

} // namespace

QGate create_gate(const std::string& name, const std::vector<size_t>& qubits, std::vector<double> params)
{
    const auto& table = makers();
    const auto found = table.find(name);
    // An unknown name takes the fallback, which reads one qubit: create_gate("FOO", {}, {})
    // therefore throws "needs 1 qubit(s), 0 given".
    const GateMaker& maker = found == table.end() ? fallback : found->second;
    if (qubits.size() < maker.qubits_read)
        throw std::out_of_range(fmt::format("create_gate: gate \"{}\" needs {} qubit(s), {} given", name,
                                            maker.qubits_read, qubits.size()));
    if (params.size() < maker.params_read)
        throw std::out_of_range(fmt::format("create_gate: gate \"{}\" needs {} parameter(s), {} given", name,
                                            maker.params_read, params.size()));
    return maker.make(qubits, params);
}

} // namespace Korvex3
