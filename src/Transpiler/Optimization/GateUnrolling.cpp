#include "Transpiler/Optimization/GateUnrolling.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "SynthesisPhase.h"
#include "Transpiler/Decomposition/LinearDepthDecomposition.h"
#include "Transpiler/Decomposition/QSDecomposition.h"
#include "Transpiler/Decomposition/TwoQubitBasisDecomposer.h"
#include "Transpiler/Optimization/MultiControlledDecomposition.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace Korvex3 {

namespace {

using Gates = std::vector<QGate>;
using Qubits = std::vector<size_t>;

constexpr double kPi = 3.14159265358979323846;
/// A synthesis phase offset below this is left uncompensated.
constexpr double kPhaseCut = 1e-12;

void flip(Gates& gates)
{
    std::reverse(gates.begin(), gates.end());
    for (QGate& g : gates)
        g.dagger_in_place();
}

void append(Gates& out, const Gates& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

Qubits plus(Qubits controls, size_t q)
{
    controls.push_back(q);
    return controls;
}

Qubits sorted(Qubits q)
{
    std::sort(q.begin(), q.end());
    return q;
}

bool is_projector(GateType kind)
{
    return kind == GateType::P0 || kind == GateType::P1 || kind == GateType::P00 || kind == GateType::P11;
}

/// Gates on three or more qubits (BARRIER aside), and an ORACLE with controls
/// on fewer: the translation after the unrolling reads an ORACLE's stored
/// matrix, which leaves its controls out.
bool unrolls(const QGate& gate)
{
    if (gate.gate_type() == GateType::BARRIER)
        return false;
    return gate.qubits_num() >= 3 || (gate.gate_type() == GateType::ORACLE && !gate.control_qubits().empty());
}

void refuse_projector(const QGate& gate)
{
    // A controlled projector is not unitary, so no gate sequence equals it.
    if (is_projector(gate.gate_type()))
        throw std::runtime_error(fmt::format(
            "unroll_quantum_circuit: a controlled projector {} is not unitary and cannot be unrolled.", gate.name()));
}

Gates mcx(const Qubits& controls, size_t target)
{
    return unroll_controlled_x(gates::X(target).control(controls), controls, target);
}

Gates mcp(double lambda, const Qubits& controls, size_t target)
{
    return decompose_multi_controlled_phase(gates::P(target, lambda).control(controls), controls, target);
}

Gates mcr(const QGate& rotation, const Qubits& controls, size_t target)
{
    return decompose_multi_controlled_su2(rotation.control(controls), static_cast<int>(controls.size()), controls,
                                          target);
}

Gates mcu(const QGate& gate, const Qubits& controls, size_t target)
{
    return decompose_multi_controlled_u(gate.control(controls), controls, target);
}

/// The circuit of `matrix` on the ascending `qubits` by the quantum Shannon decomposition.
Gates shannon(const Eigen::MatrixXcd& matrix, const Qubits& qubits)
{
    QSDecomposition synthesis(DecompositionMode::QSD, false, TwoQubitBasisDecomposer::getInstance());
    return synthesis.synthesize_qcircuit(matrix, qubits, DecompositionMode::QSD, true).gate_operations(false);
}

/// Appends e^{−iα} on the states where every control is 1: a phase on the last
/// control controlled by the others. A synthesis exact only up to e^{iα} turns
/// into a wrong relative phase once controlled; this undoes it.
void compensate_phase(Gates& out, double alpha, const Qubits& controls)
{
    if (std::abs(alpha) <= kPhaseCut || controls.empty())
        return;
    const Qubits rest(controls.begin(), controls.end() - 1);
    append(out, mcp(-alpha, rest, controls.back()));
}

Gates unroll_with_controls(const QGate& gate);

/// Every gate of an uncontrolled synthesis `s` with `controls` put on it.
Gates controlled_sequence(const Gates& s, const Qubits& controls)
{
    Gates out;
    for (const QGate& g : s) {
        const GateType kind = g.gate_type();
        if (g.qubits_num() == 1) {
            const size_t q = g.target_qubits().at(0);
            if (kind == GateType::RX || kind == GateType::RY || kind == GateType::RZ) {
                // The rotation construction ignores the dagger flag, so it is applied here.
                Gates part = mcr(g.is_dagger() ? g.dagger() : g, controls, q);
                if (g.is_dagger())
                    flip(part);
                append(out, part);
            } else {
                append(out, mcu(g, controls, q));
            }
        } else if ((kind == GateType::CZ || kind == GateType::CNOT) && g.control_qubits().empty()) {
            const Qubits t = g.target_qubits();
            append(out, kind == GateType::CZ ? mcp(kPi, plus(controls, t.at(0)), t.at(1))
                                             : mcx(plus(controls, t.at(0)), t.at(1)));
        } else {
            // Anything else the synthesis may emit keeps its own controls after the new ones.
            Qubits all = controls;
            const Qubits own = g.control_qubits();
            all.insert(all.end(), own.begin(), own.end());
            append(out, unroll_with_controls(g.control(all)));
        }
    }
    return out;
}

/// The synthesis of `matrix` on the ascending `targets` (4×4: the two-qubit
/// synthesiser, else Shannon), controlled by `controls`, phase made exact.
Gates controlled_synthesis(const Eigen::MatrixXcd& matrix, const Qubits& targets, const Qubits& controls)
{
    const Gates s = matrix.rows() == 4
                        ? TwoQubitBasisDecomposer::getInstance().decompose(matrix, targets).gate_operations(false)
                        : shannon(matrix, targets);
    Gates out = controlled_sequence(s, controls);
    compensate_phase(out, synthesis_phase(s, targets, matrix, 0), controls);
    return out;
}

Gates unroll_oracle(const QGate& g)
{
    const Qubits ctl = g.control_qubits();
    const Qubits tgt = g.target_qubits();
    if (ctl.empty())
        return shannon(g.matrix(true), sorted(g.qubits()));
    if (tgt.size() == 1)
        return decompose_multi_controlled_u(g, ctl, tgt[0]);
    Gates out = controlled_synthesis(g.matrix_expanded(), sorted(tgt), ctl);
    if (g.is_dagger())
        flip(out);
    return out;
}

/// A two-qubit rotation A·W·A with A = X on t1 controlled by ctl and t0, W = RZ(θ) on t1 controlled by ctl.
Gates zz_core(const Qubits& ctl, size_t t0, size_t t1, double theta)
{
    const Gates a = mcx(plus(ctl, t0), t1);
    Gates out = a;
    append(out, mcr(gates::RZ(t1, theta), ctl, t1));
    append(out, a);
    return out;
}

Gates unroll_with_controls(const QGate& g)
{
    if (!unrolls(g))
        return {g};
    refuse_projector(g);
    const Qubits ctl = g.control_qubits();
    const Qubits tgt = g.target_qubits();
    const bool dagger = g.is_dagger();
    auto theta = [&g] { return g.parameters().at(0); };
    Gates out;
    switch (g.gate_type()) {
    case GateType::X:
        return unroll_controlled_x(g, ctl, tgt.at(0));
    case GateType::Z:
        return mcp(kPi, ctl, tgt.at(0));
    case GateType::P:
        return decompose_multi_controlled_phase(g, ctl, tgt.at(0));
    case GateType::RX:
    case GateType::RY:
    case GateType::RZ:
        out = decompose_multi_controlled_su2(g, static_cast<int>(ctl.size()), ctl, tgt.at(0));
        break;
    case GateType::CNOT:
        return mcx(plus(ctl, tgt.at(0)), tgt.at(1));
    case GateType::CZ:
        return mcp(kPi, plus(ctl, tgt.at(0)), tgt.at(1));
    case GateType::CP:
        out = mcp(theta(), plus(ctl, tgt.at(0)), tgt.at(1));
        break;
    case GateType::CU: {
        const std::vector<double> p = g.parameters();
        if (p.size() < 4)
            throw std::out_of_range("unroll_quantum_circuit: CU needs four parameters");
        const QGate u = QGateImplementation::getInstance().implement(GateType::U4, {tgt.at(1)}, {},
                                                                     {p[0], p[1], p[2], p[3]});
        out = mcu(u, plus(ctl, tgt.at(0)), tgt.at(1));
        break;
    }
    case GateType::SWAP: {
        const Gates a = mcx(plus(ctl, tgt.at(0)), tgt.at(1));
        out = a;
        append(out, mcx(plus(ctl, tgt.at(1)), tgt.at(0)));
        append(out, a);
        break;
    }
    case GateType::RZZ:
        out = zz_core(ctl, tgt.at(0), tgt.at(1), theta());
        break;
    case GateType::RXX: {
        const Gates h0 = mcu(gates::H(tgt.at(0)), ctl, tgt.at(0));
        const Gates h1 = mcu(gates::H(tgt.at(1)), ctl, tgt.at(1));
        out = h0;
        append(out, h1);
        append(out, zz_core(ctl, tgt.at(0), tgt.at(1), theta()));
        append(out, h0);
        append(out, h1);
        break;
    }
    case GateType::RYY: {
        const double half = kPi / 2;
        out = mcr(gates::RX(tgt.at(0), half), ctl, tgt.at(0));
        append(out, mcr(gates::RX(tgt.at(1), half), ctl, tgt.at(1)));
        append(out, zz_core(ctl, tgt.at(0), tgt.at(1), theta()));
        append(out, mcr(gates::RX(tgt.at(0), -half), ctl, tgt.at(0)));
        append(out, mcr(gates::RX(tgt.at(1), -half), ctl, tgt.at(1)));
        break;
    }
    case GateType::RZX: {
        const Gates h1 = mcu(gates::H(tgt.at(1)), ctl, tgt.at(1));
        out = h1;
        append(out, zz_core(ctl, tgt.at(0), tgt.at(1), theta()));
        append(out, h1);
        break;
    }
    case GateType::ORACLE:
        return unroll_oracle(g);
    case GateType::TOFFOLI:
        if (ctl.empty())
            return toffoli_network(tgt.at(0), tgt.at(1), tgt.at(2));
        // X on the third target under every control and the first two targets; a
        // general synthesis of the whole matrix would only match it up to a phase.
        return mcx(plus(plus(ctl, tgt.at(0)), tgt.at(1)), tgt.at(2));
    default:
        if (tgt.size() == 1)
            return decompose_multi_controlled_u(g, ctl, tgt[0]);
        if (tgt.size() != 2)
            throw std::runtime_error(
                fmt::format("unroll_quantum_circuit: cannot unroll {} on {} targets.", g.name(), tgt.size()));
        out = controlled_synthesis(g.matrix_expanded(), sorted(tgt), ctl);
        break;
    }
    if (dagger)
        flip(out);
    return out;
}

} // namespace

std::vector<QGate> unroll_gate(const QGate& gate)
{
    return unroll_with_controls(gate);
}

void unroll_quantum_circuit(DAGQCircuit& dag)
{
    std::map<size_t, std::vector<QGate>> replacements;
    std::vector<size_t> removed;
    for (const DAGNode& node : dag.node_list) {
        if (!unrolls(node.gate))
            continue;
        replacements[node.id] = unroll_gate(node.gate);
        removed.push_back(node.id);
    }
    dag.batch_insert(replacements);
    dag.remove_vertexs_need_build(removed);
    dag.reallocate_index();
    dag.build();
}

QCircuit unroll_quantum_circuit(const QCircuit& circuit)
{
    QCircuit result(circuit);
    result.clear();
    for (const QGate& g : circuit.gate_operations(false)) {
        if (!unrolls(g)) {
            result << g;
            continue;
        }
        refuse_projector(g);
        Gates replacement;
        if (g.gate_type() == GateType::TOFFOLI && g.control_qubits().empty()) {
            const Qubits q = g.qubits();
            replacement = toffoli_network(q.at(0), q.at(1), q.at(2));
        } else if (g.gate_type() == GateType::ORACLE) {
            replacement = shannon(g.matrix(true), sorted(g.qubits()));
        } else {
            replacement = LinearDepthDecomposition{}.decompose(g);
        }
        for (const QGate& r : replacement)
            result << r;
    }
    return result;
}

} // namespace Korvex3
