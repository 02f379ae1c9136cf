/*
 * Builds gate sequences out of one-qubit gates and CNOTs for multi-controlled X, phase, RX/RY/RZ
 * and general one-target gates. Two and three controls get fixed networks, and four or more use
 * two sweeps of a ladder that borrows spare qubits. The rotation construction splits the controls
 * into two halves, each serving as spares for the other, and interleaves their multi-controlled X
 * circuits with quarter-angle rotations. The phase and general-unitary constructions are built on
 * that rotation path. Dagger inputs are handled by reversing the output and toggling each gate's
 * dagger flag.
 */
#include "Transpiler/Optimization/MultiControlledDecomposition.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

namespace Korvex3 {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPiOver8 = 0.39269908169872414;
/// Rotation steps of the general construction at or below this angle are left out.
constexpr double kAngleCut = 1e-8;

/// Reverses `gates` and toggles every dagger flag when `dagger` is set: the inverse sequence.
void flip_if(bool dagger, std::vector<QGate>& gates)
{
    if (!dagger)
        return;
    std::reverse(gates.begin(), gates.end());
    for (QGate& g : gates)
        g.dagger_in_place();
}

void append(std::vector<QGate>& out, const std::vector<QGate>& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

QCircuit circuit_of(const std::vector<QGate>& gates)
{
    QCircuit c;
    for (const QGate& g : gates)
        c << g;
    return c;
}

// Same value as std::arg, in [−π, π]; a zero entry gives 0.
double arg_of(std::complex<double> z)
{
    return std::atan2(z.imag(), z.real());
}

/// One sweep of the borrowed-spare ladder for X on t controlled by c (k ≥ 4), spares h.
void multi_controlled_x_sweep(const std::vector<size_t>& c, const std::vector<size_t>& h, size_t t,
                              std::vector<QGate>& out)
{
    // Precondition: k ≥ 4 and h holds at least k−2 qubits, since the indices run up to h[k−3]. The
    // Toffoli aims the last control and the last spare at the target.
    const size_t k = c.size();
    append(out, toffoli_network(c.at(k - 1), h.at(k - 3), t));
    // Runs m = k−3 down to 1 and stops before 0, so the size_t never wraps; for k = 4 it runs
    // once.
    for (size_t m = k - 3; m >= 1; --m) {
        out.push_back(gates::H(h.at(m)));
        out.push_back(gates::T(h.at(m)));
        out.push_back(gates::CNOT(c.at(m + 1), h.at(m)));
        out.push_back(gates::T(h.at(m)).dagger());
        out.push_back(gates::CNOT(h.at(m - 1), h.at(m)));
    }
    // The innermost rung is the only one that reads c[0] and c[1], and it runs once per sweep. The
    // rungs around it appear in mirrored order before and after it.
    const size_t h0 = h.at(0);
    out.push_back(gates::H(h0));
    out.push_back(gates::T(h0));
    out.push_back(gates::CNOT(c.at(0), h0));
    out.push_back(gates::T(h0).dagger());
    out.push_back(gates::CNOT(c.at(1), h0));
    out.push_back(gates::T(h0));
    out.push_back(gates::CNOT(c.at(0), h0));
    out.push_back(gates::T(h0).dagger());
    out.push_back(gates::H(h0));
    for (size_t m = 1; m <= k - 3; ++m) {
        out.push_back(gates::CNOT(h.at(m - 1), h.at(m)));
        out.push_back(gates::T(h.at(m)));
        out.push_back(gates::CNOT(c.at(m + 1), h.at(m)));
        out.push_back(gates::T(h.at(m)).dagger());
        out.push_back(gates::H(h.at(m)));
    }
}

// Half-open range [from, to) of v.
std::vector<size_t> slice(const std::vector<size_t>& v, size_t from, size_t to)
{
    return std::vector<size_t>(v.begin() + static_cast<std::ptrdiff_t>(from),
                               v.begin() + static_cast<std::ptrdiff_t>(to));
}

} // namespace

// An exact Toffoli on target t with controls a and b, using 6 CNOTs, 7 T or T† gates and 2 H
// gates.
std::vector<QGate> toffoli_network(size_t a, size_t b, size_t t)
{
    return {gates::H(t),       gates::CNOT(b, t),    gates::T(t).dagger(), gates::CNOT(a, t),    gates::T(t),
            gates::CNOT(b, t), gates::T(t).dagger(), gates::CNOT(a, t),    gates::T(b),          gates::T(t),
            gates::H(t),       gates::CNOT(a, b),    gates::T(a),          gates::T(b).dagger(), gates::CNOT(a, b)};
}

// Reads qubits[0..3]: the first three are controls and qubits[3] is the target. Phases of ±π/8 on
// parities of the four qubits, conjugated by H on the target, give X under all three controls.
QCircuit decompose_multi_controlled_u1(const std::vector<size_t>& qubits)
{
    const size_t q0 = qubits.at(0);
    const size_t q1 = qubits.at(1);
    const size_t q2 = qubits.at(2);
    const size_t q3 = qubits.at(3);
    const double e = kPiOver8;
    QCircuit c;
    c << gates::H(q3) << gates::U1(q0, e) << gates::U1(q1, e) << gates::U1(q2, e) << gates::U1(q3, e);
    c << gates::CNOT(q0, q1) << gates::U1(q1, -e) << gates::CNOT(q0, q1);
    c << gates::CNOT(q1, q2) << gates::U1(q2, -e) << gates::CNOT(q0, q2) << gates::U1(q2, e) << gates::CNOT(q1, q2)
      << gates::U1(q2, -e) << gates::CNOT(q0, q2);
    c << gates::CNOT(q2, q3) << gates::U1(q3, -e) << gates::CNOT(q1, q3) << gates::U1(q3, e) << gates::CNOT(q2, q3)
      << gates::U1(q3, -e) << gates::CNOT(q0, q3) << gates::U1(q3, e) << gates::CNOT(q2, q3) << gates::U1(q3, -e)
      << gates::CNOT(q1, q3) << gates::U1(q3, e) << gates::CNOT(q2, q3) << gates::U1(q3, -e) << gates::CNOT(q0, q3);
    c << gates::H(q3);
    return c;
}

QCircuit decompose_multi_controlled_x(int count, const std::vector<size_t>& controls, const std::vector<size_t>& spares,
                                      size_t target)
{
    // The count must match controls.size(); a negative count is rejected the same way.
    if (count < 0 || static_cast<size_t>(count) != controls.size())
        throw std::runtime_error("Decompose error!!!!!!!!");
    const size_t k = controls.size();
    switch (k) {
    case 0:
        return QCircuit();
    case 1:
        return circuit_of({gates::CNOT(controls[0], target)});
    case 2:
        return circuit_of(toffoli_network(controls[0], controls[1], target));
    case 3:
        return decompose_multi_controlled_u1({controls[0], controls[1], controls[2], target});
    default:
        break;
    }
    // Only the ladder needs k−2 spares; zero to three controls need none.
    if (spares.size() < k - 2)
        throw std::out_of_range("decompose_multi_controlled_x: too few spare qubits");
    std::vector<QGate> out;
    // Each sweep emits 15 + 9 + 10(k−3) = 10k−6 gates, so two sweeps give 20k−12; for k = 4 that
    // is 56.
    out.reserve(20 * k - 12);
    // The ladder toggles the target by the AND of the controls only when run
    // twice; the second run also returns every spare to its starting state.
    multi_controlled_x_sweep(controls, spares, target, out);
    multi_controlled_x_sweep(controls, spares, target, out);
    return circuit_of(out);
}

std::vector<QGate> decompose_multi_controlled_su2(const QGate& gate, int control_count,
                                                  const std::vector<size_t>& controls, size_t target)
{
    // With zero or one control the gate is returned as given, still carrying its controls.
    if (control_count <= 1)
        return {gate};
    const size_t n = static_cast<size_t>(control_count);
    if (controls.size() < n)
        throw std::out_of_range("decompose_multi_controlled_su2: fewer controls than control_count");
    const GateType kind = gate.gate_type();
    const double theta = gate.parameters().at(0);
    // RX also uses an RZ quarter angle, because the H on both sides of the circuit turns RZ into
    // RX.
    const QGate a = kind == GateType::RY ? gates::RY(target, -theta / 4) : gates::RZ(target, -theta / 4);

    // k1 = ⌈n/2⌉ and k2 = ⌊n/2⌋, and each half borrows k−2 spares from the other half. For n = 8,
    // the first half is c0..c3 with spares c4 and c5, and the second half is c4..c7 with spares c2
    // and c3. For n = 5, the first half is c0..c2 with spare c3, and the second half is c3 and c4
    // with no spares.
    const size_t k1 = (n + 1) / 2;
    const size_t k2 = n / 2;
    const std::vector<size_t> first = slice(controls, 0, k1);
    const std::vector<size_t> first_spares = k1 > 2 ? slice(controls, k1, 2 * k1 - 2) : std::vector<size_t>{};
    const std::vector<size_t> second = slice(controls, k1, n);
    const std::vector<size_t> second_spares = k2 > 2 ? slice(controls, k1 - k2 + 2, k1) : std::vector<size_t>{};
    const QCircuit x1 = decompose_multi_controlled_x(static_cast<int>(k1), first, first_spares, target);
    const QCircuit x2 = decompose_multi_controlled_x(static_cast<int>(k2), second, second_spares, target);

    // With x1, x2 the two halves' ANDs, the target sees A†·X^x2·A·X^x1·A†·X^x2·A·X^x1,
    // which is W exactly when both are 1 (X·A·X = A†) and the identity otherwise.
    QCircuit c;
    if (kind == GateType::RX)
        c << gates::H(target);
    c << x1 << a << x2.dagger() << a.dagger() << x1 << a << x2 << a.dagger();
    if (kind == GateType::RX)
        c << gates::H(target);
    return c.gate_operations(false);
}

std::vector<QGate> decompose_multi_controlled_phase(const QGate& gate, const std::vector<size_t>& controls,
                                                    size_t target)
{
    // Each step turns the current target into a controlled RZ and makes the last remaining control
    // the next target, halving the angle. For controls {c0, c1, c2} and target t this gives RZ(t,
    // λ) on c0..c2, RZ(c2, λ/2) on c0 and c1, RZ(c1, λ/4) on c0, and then P(c0, λ/8). With no
    // controls it gives just P(t, λ).
    const double lambda = gate.parameters().at(0);
    std::vector<size_t> rest = controls;
    size_t tau = target;
    std::vector<QGate> out;
    const size_t n = controls.size();
    for (size_t i = 0; i < n; ++i) {
        // λ/2^i in floating point: no integer power of two to overflow for long control lists.
        const double gamma = lambda / std::ldexp(1.0, static_cast<int>(std::min<size_t>(i, 4096)));
        if (rest.size() >= 2) {
            const QGate rz = gates::RZ(tau, gamma).control(rest);
            append(out, decompose_multi_controlled_su2(rz, static_cast<int>(rest.size()), rest, tau));
            tau = rest.back();
            rest.pop_back();
        } else {
            // With one control left, the controlled RZ is emitted as it is, without being
            // decomposed further.
            out.push_back(gates::RZ(tau, gamma).control(rest.front()));
            tau = rest.front();
            rest.clear();
        }
    }
    out.push_back(gates::P(tau, lambda / std::ldexp(1.0, static_cast<int>(std::min<size_t>(n, 4096)))));
    flip_if(gate.is_dagger(), out);
    return out;
}

std::vector<QGate> decompose_multi_controlled_u(const QGate& gate, const std::vector<size_t>& controls, size_t target)
{
    const Eigen::MatrixXcd m = gate.matrix_expanded();
    // The matrix must be 2×2, so the gate must have exactly one target.
    if (m.rows() != 2 || m.cols() != 2)
        throw std::runtime_error("decompose_multi_controlled_u: the gate is not a one-target gate");
    // φ is the phase of the determinant and γ is the RY angle from the magnitudes. For X: φ = π
    // and γ = π, while δ is 0 and is left out, and β = 0 + 0 − π = −π.
    const double phi = arg_of(m(0, 0) * m(1, 1) - m(1, 0) * m(0, 1));
    const double a11 = arg_of(m(1, 1));
    const double a10 = arg_of(m(1, 0));
    const double gamma = 2 * std::atan2(std::abs(m(1, 0)), std::abs(m(0, 0)));
    const int n = static_cast<int>(controls.size());
    auto rotation = [&](const QGate& g) {
        return decompose_multi_controlled_su2(g.control(controls), n, controls, target);
    };

    std::vector<QGate> out;
    const double delta = a11 - a10;
    // Steps below kAngleCut are dropped, so the identity matrix yields an empty sequence.
    if (std::abs(delta) > kAngleCut)
        append(out, rotation(gates::RZ(target, delta)));
    if (std::abs(gamma) > kAngleCut)
        append(out, rotation(gates::RY(target, gamma)));
    const double beta = a10 + a11 - phi;
    if (std::abs(beta) > kAngleCut)
        append(out, rotation(gates::RZ(target, beta)));
    if (std::abs(phi / 2) > kAngleCut) {
        // e^{iφ/2}·I on the target = RZ(−φ) after P(φ); both go first.
        std::vector<QGate> front = decompose_multi_controlled_phase(gates::P(target, phi).control(controls), controls,
                                                                    target);
        append(front, rotation(gates::RZ(target, -phi)));
        append(front, out);
        out = std::move(front);
    }
    flip_if(gate.is_dagger(), out);
    return out;
}

std::vector<QGate> unroll_controlled_x(const QGate& gate, const std::vector<size_t>& controls, size_t target)
{
    std::vector<QGate> out;
    // Two controls use the Toffoli network and three use the U1 network. Any other count,
    // including zero, one, or four and more, uses H·P(π)·H on the target, where P(π) is Z under
    // the controls.
    switch (controls.size()) {
    case 2:
        out = toffoli_network(controls[0], controls[1], target);
        break;
    case 3:
        out = decompose_multi_controlled_u1({controls[0], controls[1], controls[2], target}).gate_operations(false);
        break;
    default:
        out.push_back(gates::H(target));
        append(out, decompose_multi_controlled_phase(gates::P(target, kPi).control(controls), controls, target));
        out.push_back(gates::H(target));
        break;
    }
    flip_if(gate.is_dagger(), out);
    return out;
}

} // namespace Korvex3
