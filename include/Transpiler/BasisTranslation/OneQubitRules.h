#pragma once
/// Rewrite rules of the equivalence library whose source is a one-qubit gate.
/// Every rule takes the source gate and returns fresh, undaggered gates in time
/// order (first acts first) whose product equals the source's matrix up to a
/// global phase. Rules ignore the source's dagger flag (callers invert the
/// list) and act on the first entry of its `qubits()`, except where noted.

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <vector>

/// fmod(x, 2π), plus 2π when negative: a value in [0, 2π].
double normalize_angle(double x);

namespace Korvex3 {

/// U3(θ, φ, λ) on its first target: RZ(φ′+λ′) for θ′ ≈ 0; RZ, RX, RZ for θ′ ≈ π/2,
/// π, 3π/2; else RZ, X1, RZ, X1, RZ (primes: normalised). Empty for another kind.
std::vector<QGate> translate_u3_to_x1_rz(const QGate& gate);
/// As `translate_u3_to_x1_rz` with RZ and X1 only (θ′ ≈ 3π/2 takes the general
/// form). Empty for another kind.
std::vector<QGate> translate_u3_to_rz_x1_strict(const QGate& gate);
/// U3(θ, φ, λ) → RZ(λ′ − π/2), RX(θ′), RZ(φ′ + π/2).
std::vector<QGate> translate_u3_to_rx_rz(const QGate& gate);
/// U3(θ, φ, λ) → U4(0, φ, θ, λ).
std::vector<QGate> translate_u3_to_u4(const QGate& gate);
/// U4(α, β, γ, δ) → U3(γ, β, δ).
std::vector<QGate> translate_u4_to_u3(const QGate& gate);
/// U4(α, β, γ, δ) → `translate_u3_to_x1_rz` of U3(γ, β, δ).
std::vector<QGate> translate_u4_to_x1_rz(const QGate& gate);
/// U2(φ, λ) → U3(π/2, φ, λ).
std::vector<QGate> translate_u2_to_u3(const QGate& gate);
/// U1(λ) → U3(0, 0, λ).
std::vector<QGate> translate_u1_to_u3(const QGate& gate);
/// H → RZ(π/2), X1, RZ(π/2).
std::vector<QGate> translate_h_to_RZ_X1(const QGate& gate);
/// H → U2(0, π).
std::vector<QGate> translate_h_to_u2(const QGate& gate);
/// H → RY(π/2), RX(π).
std::vector<QGate> translate_h_to_rx_ry(const QGate& gate);
/// X → X1, X1.
std::vector<QGate> translate_x_to_x1(const QGate& gate);
/// X → U3(π, 0, π).
std::vector<QGate> translate_x_to_u3(const QGate& gate);
/// X → RX(π).
std::vector<QGate> translate_x_to_rx(const QGate& gate);
/// X1 → RX(π/2).
std::vector<QGate> translate_x1_to_rx(const QGate& gate);
/// Y → RZ(−π), X1, X1.
std::vector<QGate> translate_y_to_x1_rz(const QGate& gate);
/// Y → U3(π, π/2, π/2).
std::vector<QGate> translate_y_to_u3(const QGate& gate);
/// Y → RY(π).
std::vector<QGate> translate_y_to_ry(const QGate& gate);
/// Y1 → RZ(−π/2), X1, RZ(π/2).
std::vector<QGate> translate_y1_to_rz_x1(const QGate& gate);
/// Z → RZ(−π).
std::vector<QGate> translate_z_to_rz(const QGate& gate);
/// Z → U1(π).
std::vector<QGate> translate_z_to_u1(const QGate& gate);
/// Z1 → RZ(π/2).
std::vector<QGate> translate_z1_to_rz(const QGate& gate);
/// S → RZ(π/2).
std::vector<QGate> translate_s_to_RZ(const QGate& gate);
/// S → U1(π/2).
std::vector<QGate> translate_s_to_u1(const QGate& gate);
/// T → RZ(π/4).
std::vector<QGate> translate_t_to_RZ(const QGate& gate);
/// T → U1(π/4).
std::vector<QGate> translate_t_to_u1(const QGate& gate);
/// P(λ) → RZ(λ).
std::vector<QGate> translate_p_to_RZ(const QGate& gate);
/// P(λ) → U1(λ).
std::vector<QGate> translate_p_to_u1(const QGate& gate);
/// I → U1(0).
std::vector<QGate> translate_i_to_u1(const QGate& gate);
/// RX(θ): nothing for θ′ ≈ 0; X1; X1, X1; RZ(−π), X1, RZ(−π); else
/// RZ(π/2), X1, RZ(θ′ + π), X1, RZ(5π/2).
std::vector<QGate> translate_rx_to_rz_x1(const QGate& gate);
/// RX(θ) → U3(θ, −π/2, π/2).
std::vector<QGate> translate_rx_to_u3(const QGate& gate);
/// RY(θ): nothing for θ′ ≈ 0; three gates for π/2, π, 3π/2; else
/// RZ(−π), X1, RZ(π − θ′), X1.
std::vector<QGate> translate_ry_to_rz_x1(const QGate& gate);
/// RY(θ) → U3(θ, 0, 0).
std::vector<QGate> translate_ry_to_u3(const QGate& gate);
/// RZ(θ) → U1(θ).
std::vector<QGate> translate_rz_to_u1(const QGate& gate);

} // namespace Korvex3
