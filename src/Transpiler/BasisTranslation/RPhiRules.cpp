/*
 * Rewrite rules among U3, RPHI, RZ, MS, CZ and two-qubit oracles, plus the frame-phase pass
 * decompose_to_RPhi. Each rule takes one source gate and returns its replacement list. Rules read
 * qubits and angles through a checked Source, so a source with too few of either throws.
 * u3_gate_from_matrix turns a 2x2 matrix into U3 angles and is shared by translate_rphi_to_u3 and
 * the merging worker. Oracles go to the shared TwoQubitBasisDecomposer instance. decompose_to_RPhi
 * keeps per-qubit phases in a caller-owned vector, so its calls must follow gate order.
 */
#include "Transpiler/BasisTranslation/RPhiRules.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "RuleSupport.h"
#include "Transpiler/BasisFidelity.h"
#include "Transpiler/BasisTranslation/OneQubitRules.h"
#include "Transpiler/Decomposition/TwoQubitBasisDecomposer.h"

#include <fmt/format.h>

#include <cmath>
#include <complex>
#include <stdexcept>

namespace Korvex3 {

using namespace rules;

namespace {

using Complex = std::complex<double>;

double arg_of(const Complex& z)
{
    return std::atan2(z.imag(), z.real());
}

/// The two qubits of an oracle; anything else is refused.
std::vector<size_t> oracle_pair(const QGate& gate)
{
    std::vector<size_t> qubits = gate.qubits();
    if (qubits.size() != 2)
        throw std::runtime_error("translate_oracle_to_cz_u4 only supports a two-qubit oracle");
    return qubits;
}

QGate ms_gate(size_t q0, size_t q1)
{
    return make_gate(MS, {q0, q1});
}

} // namespace

// Dividing m by the principal square root of its determinant leaves det v = 1, and θ then comes
// from the magnitudes of column 0. For a Hadamard-like m with |m00| = |m10|, θ = 2·atan2(1, 1) =
// π/2. The removed global phase is dropped.
QGate u3_gate_from_matrix(size_t qubit, const Eigen::Matrix2cd& m)
{
    const Complex det = m(0, 0) * m(1, 1) - m(1, 0) * m(0, 1);
    // Principal logarithm spelt out: ln|d| + i·arg d, with |d| by hypot.
    const Complex log_det(std::log(std::hypot(det.real(), det.imag())), arg_of(det));
    const Eigen::Matrix2cd v = std::exp(-0.5 * log_det) * m;
    const double theta = 2 * std::atan2(std::abs(v(1, 0)), std::abs(v(0, 0)));
    // For a unitary v with det 1, arg v10 = (φ − λ)/2 and arg v11 = (φ + λ)/2, so their sum gives
    // φ and their difference λ, modulo 2π.
    const double phi = arg_of(v(1, 0)) + arg_of(v(1, 1));
    const double lambda = arg_of(v(1, 1)) - arg_of(v(1, 0));
    return gates::U3(qubit, theta, phi, lambda);
}

std::vector<QGate> translate_x1_to_rphi(const QGate& gate)
{
    return {gates::RPHI(gate.target_qubits().at(0), kPi / 2, 0.0)};
}

// Special θ values (after normalize_angle, within 1e-6) take shorter lists; otherwise θ sits in
// the middle RZ between two RPHI(π/2, 0). E.g. θ = π/2 gives RZ(λ − π/2), RPHI(π/2, 0), RZ(φ +
// π/2): three gates instead of five.
std::vector<QGate> translate_u3_to_rphi_rz(const QGate& gate)
{
    const Source s(gate);
    const size_t q = s.qubit(0);
    const double t = normalize_angle(s.angle(0));
    const double f = normalize_angle(s.angle(1));
    const double l = normalize_angle(s.angle(2));
    if (std::fabs(t) < 1e-6)
        return {gates::RZ(q, f + l)};
    if (near_angle(t, kPi / 2))
        return {gates::RZ(q, l - kPi / 2), gates::RPHI(q, kPi / 2, 0.0), gates::RZ(q, f + kPi / 2)};
    if (near_angle(t, kPi))
        return {gates::RZ(q, l), gates::RPHI(q, kPi, 0.0), gates::RZ(q, f + kPi)};
    if (near_angle(t, 3 * kPi / 2))
        return {gates::RZ(q, l + kPi / 2), gates::RPHI(q, kPi / 2, 0.0), gates::RZ(q, f - kPi / 2)};
    return {gates::RZ(q, l), gates::RPHI(q, kPi / 2, 0.0), gates::RZ(q, t + kPi), gates::RPHI(q, kPi / 2, 0.0),
            gates::RZ(q, f + kPi)};
}

// Emits RPHI only: the outer rotations at phase 0 and the middle one at phase π/2. a and b come
// from the phases of the half-angle products and β from their magnitudes. E.g. θ = π, φ = λ = 0:
// sin_half = 1 and cos_half ≈ 0, so a = b = 0 and β ≈ π, giving RPHI(0, 0), RPHI(π, π/2), RPHI(0,
// 0).
std::vector<QGate> translate_u3_to_rphi(const QGate& gate)
{
    const Source s(gate);
    const size_t q = s.qubit(0);
    const double theta = s.angle(0);
    const double phi = s.angle(1);
    const double lambda = s.angle(2);
    const double sin_half = std::sin(theta / 2);
    const double cos_half = std::cos(theta / 2);
    const double sum = (phi + lambda) / 2;
    const double diff = (lambda - phi) / 2;
    const double a = std::atan2(sin_half * std::sin(diff), cos_half * std::cos(sum));
    const double b = std::atan2(-cos_half * std::sin(sum), sin_half * std::cos(diff));
    const double beta = 2 * std::atan2(std::hypot(sin_half * std::cos(diff), cos_half * std::sin(sum)),
                                       std::hypot(cos_half * std::cos(sum), sin_half * std::sin(diff)));
    return {gates::RPHI(q, a + b, 0.0), gates::RPHI(q, beta, kPi / 2), gates::RPHI(q, a - b, 0.0)};
}

std::vector<QGate> translate_rphi_to_u3(const QGate& gate)
{
    const Source s(gate);
    // The source's angles are not read; only its matrix goes through u3_gate_from_matrix.
    const Eigen::Matrix2cd m = gate.matrix(false);
    return {u3_gate_from_matrix(s.qubit(0), m)};
}

std::vector<QGate> translate_oracle_to_cz_u4(const QGate& gate)
{
    const std::vector<size_t> qubits = oracle_pair(gate);
    return TwoQubitBasisDecomposer::getInstance().decompose(gate.matrix(false), qubits).gate_operations(false);
}

std::vector<QGate> translate_oracle_to_cz_u4(const QGate& gate, const BackendFidelityProfile& profile,
                                             const std::optional<double>& approximation_degree)
{
    const std::vector<size_t> qubits = oracle_pair(gate);
    const double fidelity = resolve_basis_fidelity(approximation_degree, profile, qubits[0], qubits[1]);
    // Only an exact 1.0 takes the exact path; any other resolved fidelity, however close to 1,
    // goes to approximate synthesis.
    if (fidelity == 1.0)
        return translate_oracle_to_cz_u4(gate);
    const Eigen::MatrixXcd stored = gate.matrix(false);
    if (stored.rows() != 4 || stored.cols() != 4)
        throw std::invalid_argument("translate_oracle_to_cz_u4: the oracle matrix must be 4x4");
    const Eigen::Matrix4cd target = stored;
    return TwoQubitBasisDecomposer::getInstance()
        .synthesize_with_basis_fidelity(target, qubits, fidelity)
        .circuit.gate_operations(false);
}

// The controlled rotation is built as a gate only for its matrix; the oracle's qubit list is
// ascending whichever qubit is the control.
std::vector<QGate> translate_crphi_to_oracle(const QGate& gate)
{
    const Source s(gate);
    const size_t c = s.qubit(0);
    const size_t t = s.qubit(1);
    QGate controlled = gates::RPHI(t, s.angle(0), s.angle(1));
    controlled.control_in_place({c});
    return {QOracle({std::min(c, t), std::max(c, t)}, controlled.matrix(true))};
}

std::vector<QGate> translate_ms_to_cz_u3(const QGate& gate)
{
    const Source s(gate);
    const size_t q0 = s.qubit(0);
    const size_t q1 = s.qubit(1);
    return {gates::U3(q0, kPi / 2, -kPi / 4, -kPi), gates::U3(q1, kPi / 2, -3 * kPi / 4, 0.0), gates::CZ(q0, q1),
            gates::U3(q0, kPi / 2, 0.0, 3 * kPi / 4), gates::U3(q1, kPi / 2, -kPi, -3 * kPi / 4)};
}

std::vector<QGate> translate_cz_to_ms_rphi(const QGate& gate)
{
    const Source s(gate);
    const size_t q0 = s.qubit(0);
    const size_t q1 = s.qubit(1);
    return {gates::RPHI(q0, kPi / 2, kPi / 2),  gates::RPHI(q1, kPi / 2, kPi / 2),  ms_gate(q0, q1),
            gates::RPHI(q0, -kPi / 2, 0.0),     gates::RPHI(q1, -kPi / 2, 0.0),     gates::RPHI(q0, -kPi / 2, kPi / 2),
            gates::RPHI(q1, -kPi / 2, kPi / 2)};
}

std::vector<QGate> translate_cz_to_ms_u3(const QGate& gate)
{
    const Source s(gate);
    const size_t q0 = s.qubit(0);
    const size_t q1 = s.qubit(1);
    // The inverse of the MS rule solved for CZ: the daggered outer U3 pairs around MS.
    return {gates::U3(q0, -kPi / 2, kPi, kPi / 4), gates::U3(q1, -kPi / 2, 0.0, 3 * kPi / 4), ms_gate(q0, q1),
            gates::U3(q0, -kPi / 2, -3 * kPi / 4, 0.0), gates::U3(q1, -kPi / 2, 3 * kPi / 4, kPi)};
}

// X, X1 and RX become RPHI at the qubit's current frame phase, RZ only shifts that phase, and CZ
// passes through. E.g. phases[q] = 0 and RZ(q, 0.3) make it −0.3, so a later X on q becomes
// RPHI(q, π, −0.3). Every qubit is checked before any phase changes.
QGate decompose_to_RPhi(const QGate& gate, std::vector<double>& phases, const PhaseCompensation& compensation,
                        const bool& compensate)
{
    const std::vector<size_t> qubits = gate.qubits();
    for (size_t q : qubits) {
        if (q >= phases.size())
            throw std::out_of_range(
                fmt::format("decompose_to_RPhi: qubit {} has no frame phase (phases cover {} qubits)", q,
                            phases.size()));
    }
    switch (gate.gate_type()) {
    case X:
        return gates::RPHI(qubits.at(0), kPi, phases[qubits.at(0)]);
    case X1:
        return gates::RPHI(qubits.at(0), kPi / 2, phases[qubits.at(0)]);
    case RX:
        return gates::RPHI(qubits.at(0), gate.parameters().at(0), phases[qubits.at(0)]);
    case RZ: {
        const double theta = gate.parameters().at(0);
        phases[qubits.at(0)] -= theta;
        return gates::I(0);
    }
    case CZ: {
        // With compensate, the pair is looked up in ascending order. Its first value is subtracted
        // from the lower qubit's phase and its second from the higher one's; an unknown pair
        // throws.
        if (compensate) {
            const size_t q0 = qubits.at(0);
            const size_t q1 = qubits.at(1);
            const auto it = compensation.find({std::min(q0, q1), std::max(q0, q1)});
            if (it == compensation.end())
                throw std::runtime_error(fmt::format("invaild compensate qubit pair {}, {}", q0, q1));
            phases[std::min(q0, q1)] -= it->second.first;
            phases[std::max(q0, q1)] -= it->second.second;
        }
        return gate;
    }
    default:
        throw std::runtime_error(fmt::format("decompose_to_RPhi: Not case {}", gate_type_name(gate.gate_type())));
    }
}

} // namespace Korvex3
