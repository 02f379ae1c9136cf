#include "Transpiler/BasisTranslation/OneQubitRules.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "RuleSupport.h"

#include <cmath>

double normalize_angle(double x)
{
    constexpr double two_pi = 6.283185307179586;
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

U3Angles normalised_u3(const QGate& gate)
{
    return {normalize_angle(angle_of(gate, 0)), normalize_angle(angle_of(gate, 1)),
            normalize_angle(angle_of(gate, 2))};
}

std::vector<QGate> u3_to_x1_rz_on(size_t q, double theta, double phi, double lambda)
{
    const double t = normalize_angle(theta);
    const double f = normalize_angle(phi);
    const double l = normalize_angle(lambda);
    if (std::fabs(t) < 1e-6)
        return {gates::RZ(q, f + l)};
    if (near_angle(t, kPi / 2))
        return {gates::RZ(q, l - kPi / 2), gates::RX(q, kPi / 2), gates::RZ(q, f + kPi / 2)};
    if (near_angle(t, kPi))
        return {gates::RZ(q, l), gates::RX(q, kPi), gates::RZ(q, f + kPi)};
    if (near_angle(t, 3 * kPi / 2))
        return {gates::RZ(q, l + kPi / 2), gates::RX(q, kPi / 2), gates::RZ(q, f - kPi / 2)};
    return {gates::RZ(q, l), gates::X1(q), gates::RZ(q, t + kPi), gates::X1(q), gates::RZ(q, f + kPi)};
}

} // namespace

std::vector<QGate> translate_u3_to_x1_rz(const QGate& gate)
{
    if (gate.gate_type() != U3)
        return {};
    return u3_to_x1_rz_on(gate.target_qubits().at(0), angle_of(gate, 0), angle_of(gate, 1), angle_of(gate, 2));
}

std::vector<QGate> translate_u3_to_rz_x1_strict(const QGate& gate)
{
    if (gate.gate_type() != U3)
        return {};
    const size_t q = gate.target_qubits().at(0);
    const U3Angles a = normalised_u3(gate);
    if (std::fabs(a.theta) < 1e-6)
        return {gates::RZ(q, a.phi + a.lambda)};
    if (near_angle(a.theta, kPi / 2))
        return {gates::RZ(q, a.lambda - kPi / 2), gates::X1(q), gates::RZ(q, a.phi + kPi / 2)};
    if (near_angle(a.theta, kPi))
        return {gates::RZ(q, a.lambda), gates::X1(q), gates::X1(q), gates::RZ(q, a.phi + kPi)};
    return {gates::RZ(q, a.lambda), gates::X1(q), gates::RZ(q, a.theta + kPi), gates::X1(q),
            gates::RZ(q, a.phi + kPi)};
}

std::vector<QGate> translate_u3_to_rx_rz(const QGate& gate)
{
    const size_t q = qubit_of(gate, 0);
    const U3Angles a = normalised_u3(gate);
    return {gates::RZ(q, a.lambda - kPi / 2), gates::RX(q, a.theta), gates::RZ(q, a.phi + kPi / 2)};
}

std::vector<QGate> translate_u3_to_u4(const QGate& gate)
{
    return {gates::U4(qubit_of(gate, 0), 0.0, angle_of(gate, 1), angle_of(gate, 0), angle_of(gate, 2))};
}

std::vector<QGate> translate_u4_to_u3(const QGate& gate)
{
    return {gates::U3(qubit_of(gate, 0), angle_of(gate, 2), angle_of(gate, 1), angle_of(gate, 3))};
}

std::vector<QGate> translate_u4_to_x1_rz(const QGate& gate)
{
    return u3_to_x1_rz_on(qubit_of(gate, 0), angle_of(gate, 2), angle_of(gate, 1), angle_of(gate, 3));
}

std::vector<QGate> translate_u2_to_u3(const QGate& gate)
{
    return {gates::U3(qubit_of(gate, 0), kPi / 2, angle_of(gate, 0), angle_of(gate, 1))};
}

std::vector<QGate> translate_u1_to_u3(const QGate& gate)
{
    return {gates::U3(qubit_of(gate, 0), 0.0, 0.0, angle_of(gate, 0))};
}

std::vector<QGate> translate_h_to_RZ_X1(const QGate& gate)
{
    const size_t q = qubit_of(gate, 0);
    return {gates::RZ(q, kPi / 2), gates::X1(q), gates::RZ(q, kPi / 2)};
}

std::vector<QGate> translate_h_to_u2(const QGate& gate)
{
    return {make_gate(U2, {qubit_of(gate, 0)}, {0.0, kPi})};
}

std::vector<QGate> translate_h_to_rx_ry(const QGate& gate)
{
    const size_t q = qubit_of(gate, 0);
    return {gates::RY(q, kPi / 2), gates::RX(q, kPi)};
}

std::vector<QGate> translate_x_to_x1(const QGate& gate)
{
    const size_t q = qubit_of(gate, 0);
    return {gates::X1(q), gates::X1(q)};
}

std::vector<QGate> translate_x_to_u3(const QGate& gate)
{
    return {gates::U3(qubit_of(gate, 0), kPi, 0.0, kPi)};
}

std::vector<QGate> translate_x_to_rx(const QGate& gate)
{
    return {gates::RX(qubit_of(gate, 0), kPi)};
}

std::vector<QGate> translate_x1_to_rx(const QGate& gate)
{
    return {gates::RX(qubit_of(gate, 0), kPi / 2)};
}

std::vector<QGate> translate_y_to_x1_rz(const QGate& gate)
{
    const size_t q = qubit_of(gate, 0);
    return {gates::RZ(q, -kPi), gates::X1(q), gates::X1(q)};
}

std::vector<QGate> translate_y_to_u3(const QGate& gate)
{
    return {gates::U3(qubit_of(gate, 0), kPi, kPi / 2, kPi / 2)};
}

std::vector<QGate> translate_y_to_ry(const QGate& gate)
{
    return {gates::RY(qubit_of(gate, 0), kPi)};
}

std::vector<QGate> translate_y1_to_rz_x1(const QGate& gate)
{
    const size_t q = qubit_of(gate, 0);
    return {gates::RZ(q, -kPi / 2), gates::X1(q), gates::RZ(q, kPi / 2)};
}

std::vector<QGate> translate_z_to_rz(const QGate& gate)
{
    return {gates::RZ(qubit_of(gate, 0), -kPi)};
}

std::vector<QGate> translate_z_to_u1(const QGate& gate)
{
    return {gates::U1(qubit_of(gate, 0), kPi)};
}

std::vector<QGate> translate_z1_to_rz(const QGate& gate)
{
    return {gates::RZ(qubit_of(gate, 0), kPi / 2)};
}

std::vector<QGate> translate_s_to_RZ(const QGate& gate)
{
    return {gates::RZ(qubit_of(gate, 0), kPi / 2)};
}

std::vector<QGate> translate_s_to_u1(const QGate& gate)
{
    return {gates::U1(qubit_of(gate, 0), kPi / 2)};
}

std::vector<QGate> translate_t_to_RZ(const QGate& gate)
{
    return {gates::RZ(qubit_of(gate, 0), kPi / 4)};
}

std::vector<QGate> translate_t_to_u1(const QGate& gate)
{
    return {gates::U1(qubit_of(gate, 0), kPi / 4)};
}

std::vector<QGate> translate_p_to_RZ(const QGate& gate)
{
    return {gates::RZ(qubit_of(gate, 0), angle_of(gate, 0))};
}

std::vector<QGate> translate_p_to_u1(const QGate& gate)
{
    return {gates::U1(qubit_of(gate, 0), angle_of(gate, 0))};
}

std::vector<QGate> translate_i_to_u1(const QGate& gate)
{
    return {gates::U1(qubit_of(gate, 0), 0.0)};
}

std::vector<QGate> translate_rx_to_rz_x1(const QGate& gate)
{
    const size_t q = qubit_of(gate, 0);
    const double t = normalize_angle(angle_of(gate, 0));
    if (std::fabs(t) < 1e-6)
        return {};
    if (near_angle(t, kPi / 2))
        return {gates::X1(q)};
    if (near_angle(t, kPi))
        return {gates::X1(q), gates::X1(q)};
    if (near_angle(t, 3 * kPi / 2))
        return {gates::RZ(q, -kPi), gates::X1(q), gates::RZ(q, -kPi)};
    return {gates::RZ(q, kPi / 2), gates::X1(q), gates::RZ(q, t + kPi), gates::X1(q), gates::RZ(q, 5 * kPi / 2)};
}

std::vector<QGate> translate_rx_to_u3(const QGate& gate)
{
    return {gates::U3(qubit_of(gate, 0), angle_of(gate, 0), -kPi / 2, kPi / 2)};
}

std::vector<QGate> translate_ry_to_rz_x1(const QGate& gate)
{
    const size_t q = qubit_of(gate, 0);
    const double t = normalize_angle(angle_of(gate, 0));
    if (std::fabs(t) < 1e-6)
        return {};
    if (near_angle(t, kPi / 2))
        return {gates::RZ(q, -kPi / 2), gates::X1(q), gates::RZ(q, kPi / 2)};
    if (near_angle(t, kPi))
        return {gates::RZ(q, -kPi), gates::X1(q), gates::X1(q)};
    if (near_angle(t, 3 * kPi / 2))
        return {gates::RZ(q, kPi / 2), gates::X1(q), gates::RZ(q, -kPi / 2)};
    return {gates::RZ(q, -kPi), gates::X1(q), gates::RZ(q, kPi - t), gates::X1(q)};
}

std::vector<QGate> translate_ry_to_u3(const QGate& gate)
{
    return {gates::U3(qubit_of(gate, 0), angle_of(gate, 0), 0.0, 0.0)};
}

std::vector<QGate> translate_rz_to_u1(const QGate& gate)
{
    return {gates::U1(qubit_of(gate, 0), angle_of(gate, 0))};
}

} // namespace Korvex3
