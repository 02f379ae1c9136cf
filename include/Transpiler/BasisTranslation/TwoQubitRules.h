#pragma once
/// Rewrite rules of the equivalence library whose source acts on two qubits:
/// the controlled one-qubit kinds (40 to 54), the native two-qubit kinds and the
/// rewrites of CNOT into CZ or CP. Conventions as the one-qubit rules: q0, q1
/// are the first two entries of the source's `qubits()` (control, then target
/// for controlled kinds, CNOT, CP and CU), never sorted; angles pass as given.

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <vector>

namespace Korvex3 {

/// CNOT(c, t) → RZ(t, π/2), X1(t), RZ(t, π/2), CZ(c, t), RZ(t, π/2), X1(t), RZ(t, π/2).
std::vector<QGate> translate_cx_to_cz_rz_x1(const QGate& gate);
/// CNOT(c, t) → U3(t, π/2, 0, π), CP(c, t; π), U3(t, π/2, 0, π).
std::vector<QGate> translate_cx_to_cp_u3(const QGate& gate);
/// CNOT(c, t) → H(t), CZ(c, t), H(t).
std::vector<QGate> translate_cx_to_cz_h(const QGate& gate);
/// CZ(q0, q1) → H(q1), CNOT(q0, q1), H(q1).
std::vector<QGate> translate_cz_to_cx_h(const QGate& gate);
/// CP(λ), CT (λ = π/4) or CS (λ = π/2) → P(c, λ/2), CNOT, P(t, −λ/2), CNOT, P(t, λ/2).
std::vector<QGate> translate_cp_to_cx_p(const QGate& gate);
/// CU(α, β, γ, δ) → seven gates of kinds P, CNOT and U3.
std::vector<QGate> translate_cu4_to_cx_p_u3(const QGate& gate);
/// CU1(λ) → U1(c, λ/2), CNOT, U1(t, −λ/2), CNOT, U1(t, λ/2).
std::vector<QGate> translate_cu1_to_cx_u1(const QGate& gate);
/// CU2(φ, λ) → `translate_cu3_to_cx_u1_u3` of CU3(π/2, φ, λ) on the same qubits.
std::vector<QGate> translate_cu2_to_cx_u1_u3(const QGate& gate);
/// CU3(θ, φ, λ) → U1(c, (φ+λ)/2), U1(t, (λ−φ)/2), CNOT, U3(t, −θ/2, 0, −(φ+λ)/2), CNOT, U3(t, θ/2, φ, 0).
std::vector<QGate> translate_cu3_to_cx_u1_u3(const QGate& gate);
/// CH → P(t, π/2), H(t), P(t, π/4), CNOT, P(t, −π/4), H(t), P(t, −π/2).
std::vector<QGate> translate_ch_to_cx_h_p(const QGate& gate);
/// CY → P(t, −π/2), CNOT, P(t, π/2).
std::vector<QGate> translate_cy_to_cx_p(const QGate& gate);
/// CRX(θ) or CX1 (θ = π/2) → U1(t, π/2), CNOT, U3(t, −θ/2, 0, 0), CNOT, U3(t, θ/2, −π/2, 0).
std::vector<QGate> translate_crx_to_cx_u1_u3(const QGate& gate);
/// CRY(θ) or CY1 (θ = π/2) → RY(t, θ/2), CNOT, RY(t, −θ/2), CNOT.
std::vector<QGate> translate_cry_to_cx_ry(const QGate& gate);
/// CRZ(θ) or CZ1 (θ = π/2) → RZ(t, θ/2), CNOT, RZ(t, −θ/2), CNOT.
std::vector<QGate> translate_crz_to_cx_rz(const QGate& gate);
/// RXX(θ) → H(q0), H(q1), CNOT, RZ(q1, θ), CNOT, H(q1), H(q0).
std::vector<QGate> translate_rxx_to_cx_rz_h(const QGate& gate);
/// RYY(θ) → RX(q0, π/2), RX(q1, π/2), CNOT, RZ(q1, θ), CNOT, RX(q0, −π/2), RX(q1, −π/2).
std::vector<QGate> translate_ryy_to_cx_rx_rz(const QGate& gate);
/// RZX(θ) → H(q1), CNOT, RZ(q1, θ), CNOT, H(q1).
std::vector<QGate> translate_rzx_to_cx_rz_h(const QGate& gate);
/// RZZ(θ) → CNOT, RZ(q1, θ), CNOT.
std::vector<QGate> translate_rzz_to_cx_rz(const QGate& gate);
/// ISWAP → S(q0), S(q1), H(q0), CNOT(q0, q1), CNOT(q1, q0), H(q1).
std::vector<QGate> translate_iswap_to_cx_s_h(const QGate& gate);
/// SWAP → CNOT(q0, q1), CNOT(q1, q0), CNOT(q0, q1).
std::vector<QGate> translate_swap_to_cx(const QGate& gate);
/// SQISWAP → twenty gates of kinds RZ, X1 and CZ.
std::vector<QGate> translate_sqiswap_to_cz_rz_x1(const QGate& gate);

} // namespace Korvex3
