/*
 * Rewrite rules that turn one controlled or two-qubit source gate into a fixed list of CNOT, CZ or
 * CP gates plus one-qubit gates. Each list is built from the source's two qubits and, where it has
 * them, its angles. Source lists qubits controls first, so qubit(0) is the control and qubit(1)
 * the target of each Pair; for symmetric kinds such as SWAP or RZZ, the roles are just the listed
 * order. controlled_phase and controlled_u3 hold the patterns shared by the CP, CU1, CU2 and CU3
 * rules, and the CU2 rule builds a controlled U3 to reuse the CU3 rule.
 */
#include "Transpiler/BasisTranslation/TwoQubitRules.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "RuleSupport.h"

namespace Korvex3 {

using namespace rules;

namespace {

/// The two qubits of the source: control and target for the controlled kinds.
struct Pair {
    size_t c;
    size_t t;
};

Pair pair_of(const Source& s)
{
    return {s.qubit(0), s.qubit(1)};
}

/// P(c, λ/2), CNOT, P(t, −λ/2), CNOT, P(t, λ/2): a controlled phase λ.
std::vector<QGate> controlled_phase(Pair p, double lambda, GateType phase_kind)
{
    // phase_kind picks P or U1 for the three phase gates, so the CP and CU1 rules share this
    // pattern.
    const auto phase = [phase_kind](size_t q, double a) { return make_gate(phase_kind, {q}, {a}); };
    return {phase(p.c, lambda / 2), gates::CNOT(p.c, p.t), phase(p.t, -lambda / 2), gates::CNOT(p.c, p.t),
            phase(p.t, lambda / 2)};
}

/// Controlled U3(θ, φ, λ) on (c, t).
std::vector<QGate> controlled_u3(Pair p, double theta, double phi, double lambda)
{
    // U1 phases go on both qubits, then the target rotation is split into −θ/2 and θ/2 halves
    // around the two CNOTs.
    return {gates::U1(p.c, (phi + lambda) / 2),
            gates::U1(p.t, (lambda - phi) / 2),
            gates::CNOT(p.c, p.t),
            gates::U3(p.t, -theta / 2, 0.0, -(phi + lambda) / 2),
            gates::CNOT(p.c, p.t),
            gates::U3(p.t, theta / 2, phi, 0.0)};
}

/// The angle of a kind-dispatching rule: `fixed` for `fixed_kind`, else the first parameter.
double angle_or_fixed(const QGate& gate, const Source& s, GateType fixed_kind, double fixed)
{
    // For the fixed kind no parameter is read, so e.g. a parameterless CONTROLLED_X1 still
    // translates, with θ = π/2.
    return gate.gate_type() == fixed_kind ? fixed : s.angle(0);
}

} // namespace

// Only the target gets one-qubit gates: RZ(π/2), X1, RZ(π/2) on each side of CZ.
std::vector<QGate> translate_cx_to_cz_rz_x1(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    return {gates::RZ(p.t, kPi / 2), gates::X1(p.t),           gates::RZ(p.t, kPi / 2), gates::CZ(p.c, p.t),
            gates::RZ(p.t, kPi / 2), gates::X1(p.t), gates::RZ(p.t, kPi / 2)};
}

std::vector<QGate> translate_cx_to_cp_u3(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    // make_gate emits CP(π) as a plain gate on (c, t) with no controls, between two U3(π/2, 0, π).
    return {gates::U3(p.t, kPi / 2, 0.0, kPi), make_gate(CP, {p.c, p.t}, {kPi}), gates::U3(p.t, kPi / 2, 0.0, kPi)};
}

std::vector<QGate> translate_cx_to_cz_h(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    return {gates::H(p.t), gates::CZ(p.c, p.t), gates::H(p.t)};
}

std::vector<QGate> translate_cz_to_cx_h(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    return {gates::H(p.t), gates::CNOT(p.c, p.t), gates::H(p.t)};
}

std::vector<QGate> translate_cp_to_cx_p(const QGate& gate)
{
    const Source s(gate);
    double lambda = 0.0;
    // CONTROLLED_T and CONTROLLED_S take the fixed phases π/4 and π/2 without reading a parameter.
    // E.g. CONTROLLED_T gives P(c, π/8), P(t, −π/8), P(t, π/8) around the two CNOTs.
    if (gate.gate_type() == CONTROLLED_T)
        lambda = kPi / 4;
    else if (gate.gate_type() == CONTROLLED_S)
        lambda = kPi / 2;
    else
        lambda = s.angle(0);
    return controlled_phase(pair_of(s), lambda, P);
}

std::vector<QGate> translate_cu4_to_cx_p_u3(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    const double alpha = s.angle(0);
    const double beta = s.angle(1);
    const double gamma = s.angle(2);
    const double delta = s.angle(3);
    // The first two control phases sum to α. The remaining five gates are the controlled_u3
    // pattern with θ = γ, φ = β, λ = δ, written with P instead of U1.
    return {gates::P(p.c, alpha - (beta + delta) / 2),
            gates::P(p.c, (beta + delta) / 2),
            gates::P(p.t, (delta - beta) / 2),
            gates::CNOT(p.c, p.t),
            gates::U3(p.t, -gamma / 2, 0.0, -(beta + delta) / 2),
            gates::CNOT(p.c, p.t),
            gates::U3(p.t, gamma / 2, beta, 0.0)};
}

std::vector<QGate> translate_cu1_to_cx_u1(const QGate& gate)
{
    const Source s(gate);
    return controlled_phase(pair_of(s), s.angle(0), U1);
}

std::vector<QGate> translate_cu2_to_cx_u1_u3(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    // CU2 becomes a controlled U3 with θ = π/2. control_in_place puts c first in qubits(), which
    // is what pair_of reads in the CU3 rule. set_gate_type only labels the gate, since that rule
    // reads just qubits and angles.
    QGate cu3 = gates::U3(p.t, kPi / 2, s.angle(0), s.angle(1));
    cu3.control_in_place({p.c});
    cu3.set_gate_type(CONTROLLED_U3);
    return translate_cu3_to_cx_u1_u3(cu3);
}

std::vector<QGate> translate_cu3_to_cx_u1_u3(const QGate& gate)
{
    const Source s(gate);
    return controlled_u3(pair_of(s), s.angle(0), s.angle(1), s.angle(2));
}

std::vector<QGate> translate_ch_to_cx_h_p(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    return {gates::P(p.t, kPi / 2),  gates::H(p.t), gates::P(p.t, kPi / 4), gates::CNOT(p.c, p.t),
            gates::P(p.t, -kPi / 4), gates::H(p.t), gates::P(p.t, -kPi / 2)};
}

std::vector<QGate> translate_cy_to_cx_p(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    return {gates::P(p.t, -kPi / 2), gates::CNOT(p.c, p.t), gates::P(p.t, kPi / 2)};
}

std::vector<QGate> translate_crx_to_cx_u1_u3(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    const double theta = angle_or_fixed(gate, s, CONTROLLED_X1, kPi / 2);
    return {gates::U1(p.t, kPi / 2), gates::CNOT(p.c, p.t), gates::U3(p.t, -theta / 2, 0.0, 0.0),
            gates::CNOT(p.c, p.t), gates::U3(p.t, theta / 2, -kPi / 2, 0.0)};
}

std::vector<QGate> translate_cry_to_cx_ry(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    const double theta = angle_or_fixed(gate, s, CONTROLLED_Y1, kPi / 2);
    return {gates::RY(p.t, theta / 2), gates::CNOT(p.c, p.t), gates::RY(p.t, -theta / 2), gates::CNOT(p.c, p.t)};
}

std::vector<QGate> translate_crz_to_cx_rz(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    // Same pattern as the CRY rule, with RZ in place of RY; CONTROLLED_Z1 fixes θ = π/2.
    const double theta = angle_or_fixed(gate, s, CONTROLLED_Z1, kPi / 2);
    return {gates::RZ(p.t, theta / 2), gates::CNOT(p.c, p.t), gates::RZ(p.t, -theta / 2), gates::CNOT(p.c, p.t)};
}

std::vector<QGate> translate_rxx_to_cx_rz_h(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    // H on both qubits maps the XX rotation onto the CNOT, RZ(θ), CNOT pattern of the RZZ rule.
    return {gates::H(p.c),           gates::H(p.t), gates::CNOT(p.c, p.t), gates::RZ(p.t, s.angle(0)),
            gates::CNOT(p.c, p.t), gates::H(p.t), gates::H(p.c)};
}

std::vector<QGate> translate_ryy_to_cx_rx_rz(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    // RX(π/2) on both qubits takes the place of H in the RXX rule, and RX(−π/2) undoes it.
    return {gates::RX(p.c, kPi / 2),
            gates::RX(p.t, kPi / 2),
            gates::CNOT(p.c, p.t),
            gates::RZ(p.t, s.angle(0)),
            gates::CNOT(p.c, p.t),
            gates::RX(p.c, -kPi / 2),
            gates::RX(p.t, -kPi / 2)};
}

std::vector<QGate> translate_rzx_to_cx_rz_h(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    // Only the target is conjugated by H, since only its factor of ZX is X.
    return {gates::H(p.t), gates::CNOT(p.c, p.t), gates::RZ(p.t, s.angle(0)), gates::CNOT(p.c, p.t),
            gates::H(p.t)};
}

std::vector<QGate> translate_rzz_to_cx_rz(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    return {gates::CNOT(p.c, p.t), gates::RZ(p.t, s.angle(0)), gates::CNOT(p.c, p.t)};
}

std::vector<QGate> translate_iswap_to_cx_s_h(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    // The two middle CNOTs run in opposite directions, so each qubit is the control once.
    return {gates::S(p.c),         gates::S(p.t), gates::H(p.c), gates::CNOT(p.c, p.t),
            gates::CNOT(p.t, p.c), gates::H(p.t)};
}

std::vector<QGate> translate_swap_to_cx(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    return {gates::CNOT(p.c, p.t), gates::CNOT(p.t, p.c), gates::CNOT(p.c, p.t)};
}

std::vector<QGate> translate_sqiswap_to_cz_rz_x1(const QGate& gate)
{
    const Source s(gate);
    const Pair p = pair_of(s);
    // Two CZ, with only RZ and X1 on either qubit around them.
    const size_t q0 = p.c;
    const size_t q1 = p.t;
    // The two free Z angles that make the twenty gates equal SQISWAP up to a global phase.
    constexpr double a = 7 * kPi / 4;
    constexpr double b = -3 * kPi / 4;
    return {gates::RZ(q0, kPi / 2),  gates::X1(q1),          gates::X1(q0),          gates::RZ(q0, -kPi),
            gates::CZ(q0, q1),       gates::RZ(q0, kPi / 2), gates::RZ(q1, -kPi / 2), gates::X1(q1),
            gates::X1(q0),           gates::RZ(q0, a),       gates::RZ(q1, b),       gates::X1(q1),
            gates::X1(q0),           gates::CZ(q0, q1),      gates::RZ(q0, -kPi / 2), gates::RZ(q1, -kPi / 2),
            gates::X1(q1),           gates::X1(q0),          gates::RZ(q0, -kPi / 2), gates::RZ(q1, -kPi)};
}

} // namespace Korvex3
