/*
 * Rewrite rules for one-qubit gates: each takes a source gate and returns its replacement gates,
 * in order, on the source's qubit. Angles are read through Source. U3 angles are θ, φ, λ at
 * indices 0, 1 and 2, while a U4 carries φ, θ, λ at indices 1, 2 and 3 after a leading parameter.
 * The U3, U4, RX and RY rules into RZ and X1 normalise angles into [0, 2π) and pick shorter
 * sequences when θ is near a quarter turn. Otherwise they fall back to a chain of RZ gates around
 * two X1 gates.
 */
#include "Transpiler/BasisTranslation/OneQubitRules.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "RuleSupport.h"

#include <cmath>

double normalize_angle(double x)
{
    constexpr double two_pi = 6.283185307179586;
    // fmod keeps the sign of x, so negative remainders are shifted up: -π/2 becomes 3π/2, and 7.0
    // becomes about 0.7168.
    const double r = std::fmod(x, two_pi);
    return r < 0 ? r + two_pi : r;
}

namespace Korvex3 {

using namespace rules;

namespace {

/// The three U3 angles, normalised.
struct U3Angles {
    double theta;
    double phi;
    double lambda;
};

U3Angles normalised_u3(const Source& s)
{
    return {normalize_angle(s.angle(0)), normalize_angle(s.angle(1)), normalize_angle(s.angle(2))};
}

std::vector<QGate> u3_to_x1_rz_on(size_t q, double theta, double phi, double lambda)
{
    const double t = normalize_angle(theta);
    const double f = normalize_angle(phi);
    const double l = normalize_angle(lambda);
    // θ near 0 collapses to a single RZ of φ+λ; the RZ angles built below are unnormalised sums
    // and can exceed 2π.
    if (std::fabs(t) < 1e-6)
        return {gates::RZ(q, f + l)};
    if (near_angle(t, kPi / 2))
        return {gates::RZ(q, l - kPi / 2), gates::RX(q, kPi / 2), gates::RZ(q, f + kPi / 2)};
    if (near_angle(t, kPi))
        return {gates::RZ(q, l), gates::RX(q, kPi), gates::RZ(q, f + kPi)};
    if (near_angle(t, 3 * kPi / 2))
        return {gates::RZ(q, l + kPi / 2), gates::RX(q, kPi / 2), gates::RZ(q, f - kPi / 2)};
    // The general case: θ=1.0, φ=0.2, λ=0.3 give RZ(0.3), X1, RZ(4.1416), X1, RZ(3.3416).
    return {gates::RZ(q, l), gates::X1(q), gates::RZ(q, t + kPi), gates::X1(q), gates::RZ(q, f + kPi)};
}

/// The one-gate rewrite: `build` with `angle` on the source's first qubit.
std::vector<QGate> single(const QGate& gate, QGate (*build)(size_t, double), double angle)
{
    return {build(Source(gate).qubit(0), angle)};
}

/// The one-gate rewrite keeping the source's angle.
std::vector<QGate> single_same_angle(const QGate& gate, QGate (*build)(size_t, double))
{
    const Source s(gate);
    return {build(s.qubit(0), s.angle(0))};
}

} // namespace

std::vector<QGate> translate_u3_to_x1_rz(const QGate& gate)
{
    // A gate of any other kind yields an empty list rather than an error.
    if (gate.gate_type() != U3)
        return {};
    const Source s(gate);
    // The qubit comes from target_qubits().at(0), which throws std::out_of_range when the gate has
    // no target.
    return u3_to_x1_rz_on(gate.target_qubits().at(0), s.angle(0), s.angle(1), s.angle(2));
}

std::vector<QGate> translate_u3_to_rz_x1_strict(const QGate& gate)
{
    if (gate.gate_type() != U3)
        return {};
    const size_t q = gate.target_qubits().at(0);
    const U3Angles a = normalised_u3(Source(gate));
    if (std::fabs(a.theta) < 1e-6)
        return {gates::RZ(q, a.phi + a.lambda)};
    // Unlike u3_to_x1_rz_on, a quarter turn uses X1 rather than RX(π/2), a half turn uses two X1,
    // and 3π/2 has no short form and takes the five-gate chain.
    if (near_angle(a.theta, kPi / 2))
        return {gates::RZ(q, a.lambda - kPi / 2), gates::X1(q), gates::RZ(q, a.phi + kPi / 2)};
    if (near_angle(a.theta, kPi))
        return {gates::RZ(q, a.lambda), gates::X1(q), gates::X1(q), gates::RZ(q, a.phi + kPi)};
    return {gates::RZ(q, a.lambda), gates::X1(q), gates::RZ(q, a.theta + kPi), gates::X1(q),
            gates::RZ(q, a.phi + kPi)};
}

std::vector<QGate> translate_u3_to_rx_rz(const QGate& gate)
{
    const Source s(gate);
    const size_t q = s.qubit(0);
    const U3Angles a = normalised_u3(s);
    // Always three gates with no special cases and no kind check; for θ=π/2 this gives RZ(λ−π/2),
    // RX(π/2), RZ(φ+π/2).
    return {gates::RZ(q, a.lambda - kPi / 2), gates::RX(q, a.theta), gates::RZ(q, a.phi + kPi / 2)};
}

std::vector<QGate> translate_u3_to_u4(const QGate& gate)
{
    const Source s(gate);
    // The leading U4 parameter is set to 0, and φ, θ, λ follow it.
    return {gates::U4(s.qubit(0), 0.0, s.angle(1), s.angle(0), s.angle(2))};
}

std::vector<QGate> translate_u4_to_u3(const QGate& gate)
{
    const Source s(gate);
    // The inverse mapping drops the leading U4 parameter, so U3 to U4 and back restores the
    // angles.
    return {gates::U3(s.qubit(0), s.angle(2), s.angle(1), s.angle(3))};
}

std::vector<QGate> translate_u4_to_x1_rz(const QGate& gate)
{
    const Source s(gate);
    // Goes straight from the U4 angles to the RZ/X1 chain without building a U3 first.
    return u3_to_x1_rz_on(s.qubit(0), s.angle(2), s.angle(1), s.angle(3));
}

std::vector<QGate> translate_u2_to_u3(const QGate& gate)
{
    const Source s(gate);
    // U2(φ, λ) becomes U3(π/2, φ, λ).
    return {gates::U3(s.qubit(0), kPi / 2, s.angle(0), s.angle(1))};
}

std::vector<QGate> translate_u1_to_u3(const QGate& gate)
{
    const Source s(gate);
    // U1(λ) becomes U3(0, 0, λ).
    return {gates::U3(s.qubit(0), 0.0, 0.0, s.angle(0))};
}

std::vector<QGate> translate_h_to_RZ_X1(const QGate& gate)
{
    const Source s(gate);
    const size_t q = s.qubit(0);
    return {gates::RZ(q, kPi / 2), gates::X1(q), gates::RZ(q, kPi / 2)};
}

std::vector<QGate> translate_h_to_u2(const QGate& gate)
{
    const Source s(gate);
    // The gate is built through make_gate with U2 parameters (0, π) rather than a gates:: factory.
    return {make_gate(U2, {s.qubit(0)}, {0.0, kPi})};
}

std::vector<QGate> translate_h_to_rx_ry(const QGate& gate)
{
    const Source s(gate);
    const size_t q = s.qubit(0);
    // RY(π/2) is emitted first, then RX(π).
    return {gates::RY(q, kPi / 2), gates::RX(q, kPi)};
}

std::vector<QGate> translate_x_to_x1(const QGate& gate)
{
    const Source s(gate);
    const size_t q = s.qubit(0);
    // X is emitted as two consecutive X1 gates.
    return {gates::X1(q), gates::X1(q)};
}

std::vector<QGate> translate_x_to_u3(const QGate& gate)
{
    return {gates::U3(Source(gate).qubit(0), kPi, 0.0, kPi)};
}

std::vector<QGate> translate_x_to_rx(const QGate& gate)
{
    return single(gate, &gates::RX, kPi);
}

std::vector<QGate> translate_x1_to_rx(const QGate& gate)
{
    return single(gate, &gates::RX, kPi / 2);
}

std::vector<QGate> translate_y_to_x1_rz(const QGate& gate)
{
    const Source s(gate);
    const size_t q = s.qubit(0);
    // Y is RZ(−π) followed by two X1 gates.
    return {gates::RZ(q, -kPi), gates::X1(q), gates::X1(q)};
}

std::vector<QGate> translate_y_to_u3(const QGate& gate)
{
    return {gates::U3(Source(gate).qubit(0), kPi, kPi / 2, kPi / 2)};
}

std::vector<QGate> translate_y_to_ry(const QGate& gate)
{
    return single(gate, &gates::RY, kPi);
}

std::vector<QGate> translate_y1_to_rz_x1(const QGate& gate)
{
    const Source s(gate);
    const size_t q = s.qubit(0);
    return {gates::RZ(q, -kPi / 2), gates::X1(q), gates::RZ(q, kPi / 2)};
}

std::vector<QGate> translate_z_to_rz(const QGate& gate)
{
    // Z maps to RZ(−π) here, but to U1(π) in translate_z_to_u1.
    return single(gate, &gates::RZ, -kPi);
}

std::vector<QGate> translate_z_to_u1(const QGate& gate)
{
    return single(gate, &gates::U1, kPi);
}

std::vector<QGate> translate_z1_to_rz(const QGate& gate)
{
    return single(gate, &gates::RZ, kPi / 2);
}

std::vector<QGate> translate_s_to_RZ(const QGate& gate)
{
    return single(gate, &gates::RZ, kPi / 2);
}

std::vector<QGate> translate_s_to_u1(const QGate& gate)
{
    return single(gate, &gates::U1, kPi / 2);
}

std::vector<QGate> translate_t_to_RZ(const QGate& gate)
{
    return single(gate, &gates::RZ, kPi / 4);
}

std::vector<QGate> translate_t_to_u1(const QGate& gate)
{
    return single(gate, &gates::U1, kPi / 4);
}

std::vector<QGate> translate_p_to_RZ(const QGate& gate)
{
    return single_same_angle(gate, &gates::RZ);
}

std::vector<QGate> translate_p_to_u1(const QGate& gate)
{
    return single_same_angle(gate, &gates::U1);
}

std::vector<QGate> translate_i_to_u1(const QGate& gate)
{
    // The identity is kept as U1(0) rather than dropped.
    return single(gate, &gates::U1, 0.0);
}

std::vector<QGate> translate_rx_to_rz_x1(const QGate& gate)
{
    const Source s(gate);
    const size_t q = s.qubit(0);
    const double t = normalize_angle(s.angle(0));
    // A rotation near 0 yields no gates at all, so the gate is dropped.
    if (std::fabs(t) < 1e-6)
        return {};
    if (near_angle(t, kPi / 2))
        return {gates::X1(q)};
    if (near_angle(t, kPi))
        return {gates::X1(q), gates::X1(q)};
    if (near_angle(t, 3 * kPi / 2))
        return {gates::RZ(q, -kPi), gates::X1(q), gates::RZ(q, -kPi)};
    // The general case: t=1.0 gives RZ(π/2), X1, RZ(4.1416), X1, RZ(5π/2).
    return {gates::RZ(q, kPi / 2), gates::X1(q), gates::RZ(q, t + kPi), gates::X1(q), gates::RZ(q, 5 * kPi / 2)};
}

std::vector<QGate> translate_rx_to_u3(const QGate& gate)
{
    const Source s(gate);
    // RX(θ) becomes U3(θ, −π/2, π/2).
    return {gates::U3(s.qubit(0), s.angle(0), -kPi / 2, kPi / 2)};
}

std::vector<QGate> translate_ry_to_rz_x1(const QGate& gate)
{
    const Source s(gate);
    const size_t q = s.qubit(0);
    const double t = normalize_angle(s.angle(0));
    if (std::fabs(t) < 1e-6)
        return {};
    if (near_angle(t, kPi / 2))
        return {gates::RZ(q, -kPi / 2), gates::X1(q), gates::RZ(q, kPi / 2)};
    if (near_angle(t, kPi))
        return {gates::RZ(q, -kPi), gates::X1(q), gates::X1(q)};
    if (near_angle(t, 3 * kPi / 2))
        return {gates::RZ(q, kPi / 2), gates::X1(q), gates::RZ(q, -kPi / 2)};
    // The general case has four gates: t=1.0 gives RZ(−π), X1, RZ(2.1416), X1.
    return {gates::RZ(q, -kPi), gates::X1(q), gates::RZ(q, kPi - t), gates::X1(q)};
}

std::vector<QGate> translate_ry_to_u3(const QGate& gate)
{
    const Source s(gate);
    // RY(θ) becomes U3(θ, 0, 0).
    return {gates::U3(s.qubit(0), s.angle(0), 0.0, 0.0)};
}

std::vector<QGate> translate_rz_to_u1(const QGate& gate)
{
    return single_same_angle(gate, &gates::U1);
}

} // namespace Korvex3
