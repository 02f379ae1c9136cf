#pragma once
/// Rewrite rules toward the chip instruction gates (RPHI, MS, CZ), the oracle
/// rules, and the per-gate step that lowers X / X1 / RX / RZ / CZ gates to RPHI
/// and CZ while carrying each qubit's pending Z rotation as a frame phase.
/// Rule conventions as the one-qubit rules (time order, global phase dropped).

#include "Core/EigenLayout.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/BasisTranslator.h"
#include "Transpiler/FidelityProfile.h"

#include <Eigen/Core>

#include <cstddef>
#include <optional>
#include <vector>

namespace Korvex3 {

/// X1 on its first target → RPHI(π/2, 0).
std::vector<QGate> translate_x1_to_rphi(const QGate& gate);
/// U3(θ, φ, λ) → RZ(λ′), RPHI(π/2, 0), RZ(θ′ + π), RPHI(π/2, 0), RZ(φ′ + π), with
/// shorter forms for θ′ near 0, π/2, π and 3π/2 (primes: normalised angles).
std::vector<QGate> translate_u3_to_rphi_rz(const QGate& gate);
/// U3 → RPHI(a + b, 0), RPHI(β, π/2), RPHI(a − b, 0): X-Y-X Euler angles.
std::vector<QGate> translate_u3_to_rphi(const QGate& gate);
/// RPHI(θ, φ) → the U3 of its matrix (`u3_gate_from_matrix`).
std::vector<QGate> translate_rphi_to_u3(const QGate& gate);
/// A two-qubit ORACLE → CZ and U4 gates by exact synthesis of its stored matrix.
/// Other qubit counts: `std::runtime_error` "translate_oracle_to_cz_u4 only supports a two-qubit oracle".
std::vector<QGate> translate_oracle_to_cz_u4(const QGate& gate);
/// As above, synthesised for the basis fidelity `resolve_basis_fidelity` gives for
/// the pair; below 1 the result may use fewer CZ and only approximate the oracle.
std::vector<QGate> translate_oracle_to_cz_u4(const QGate& gate, const BackendFidelityProfile& profile,
                                             const std::optional<double>& approximation_degree);
/// CRPHI(θ, φ) (control q0, target q1) → one ORACLE on the ascending pair.
std::vector<QGate> translate_crphi_to_oracle(const QGate& gate);
/// MS(q0, q1) → U3, U3, CZ(q0, q1), U3, U3.
std::vector<QGate> translate_ms_to_cz_u3(const QGate& gate);
/// CZ(q0, q1) → RY(π/2) on both, MS, RX(−π/2) on both, RY(−π/2) on both, as RPHI gates.
std::vector<QGate> translate_cz_to_ms_rphi(const QGate& gate);
/// CZ(q0, q1) → U3(q0), U3(q1), MS(q0, q1), U3(q0), U3(q1).
std::vector<QGate> translate_cz_to_ms_u3(const QGate& gate);

/// The U3 gate on `qubit` whose matrix equals the 2×2 unitary `m` up to a global
/// phase (angles from m scaled to determinant 1).
QGate u3_gate_from_matrix(size_t qubit, const Eigen::Matrix2cd& m);

/// Lowers one gate with the frame phases `phases` (indexed by qubit): X, X1 and
/// RX(θ) on q become RPHI of angle π, π/2 or θ and azimuth phases[q]; RZ(θ) subtracts θ from
/// phases[q] and returns an I placeholder on qubit 0 that callers drop; CZ comes
/// back as a copy and, when `compensate`, subtracts the pair's entry of
/// `compensation` (keyed by the ascending pair) from both frames. Errors:
/// "invaild compensate qubit pair <q0>, <q1>" for a missing entry, "decompose_to_RPhi:
/// Not case <name>" for another kind, `std::out_of_range` for a qubit outside
/// `phases`; `phases` is unchanged when it throws.
QGate decompose_to_RPhi(const QGate& gate, std::vector<double>& phases, const PhaseCompensation& compensation,
                        const bool& compensate);

} // namespace Korvex3
