/*
 * Breaks a gate of two or more qubits into singly-controlled gates, where the last listed qubit is
 * the target and the others are controls. CnU joins two kinds of staircase: Qn, which applies CnRx
 * to each growing prefix of the qubits, and PnU, which applies controlled roots of U from each
 * middle qubit. CnRx has the same shape as CnU but uses fixed RX angles, and its inner Qn calls
 * CnRx again on shorter prefixes. The recursion ends at two qubits, where Qn is empty. decompose
 * maps each listed gate type onto one or more CnU calls, and falls back to QSD for the rest.
 */
#include "Transpiler/Decomposition/LinearDepthDecomposition.h"

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/Decomposition/QSDecomposition.h"
#include "Transpiler/Decomposition/U4FromMatrix.h"

#include <Eigen/Eigenvalues>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

namespace Korvex3 {

namespace {

using Complex = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;

void require_two_qubits(const char* function, const std::vector<size_t>& qubits)
{
    if (qubits.size() < 2)
        throw std::invalid_argument(
            fmt::format("LinearDepthDecomposition::{}: needs at least two qubits, got {}", function, qubits.size()));
}

/// 2^e as the root index of `root_matrix`; a root past 2^30 would need a circuit
/// of more than 3^30 gates, so such lists are refused rather than overflowed.
int root_index(size_t e)
{
    // Both callers pass n − 2 at most, so this refuses any gate of more than 32 qubits.
    if (e > 30)
        throw std::invalid_argument(fmt::format("LinearDepthDecomposition: root index 2^{} is too large", e));
    return 1 << e;
}

std::vector<size_t> prefix(const std::vector<size_t>& qubits, size_t k)
{
    // The first k qubits; the last of them becomes the target of the CnRx built on them.
    return {qubits.begin(), qubits.begin() + static_cast<std::ptrdiff_t>(k)};
}

QGate controlled_rx(size_t target, size_t control, double angle)
{
    return gates::RX(target, angle).control(control);
}

/// The matrix of U4(α, β, γ, δ)†.
Eigen::Matrix2cd u4_dagger(double alpha, double beta, double gamma, double delta)
{
    return GateUnitaryMatrix::U4(alpha, beta, gamma, delta).adjoint();
}

} // namespace

QGate root_matrix(size_t target, size_t control, const Eigen::Matrix2cd& U, int k)
{
    // The complex Schur form of a unitary is diagonal with a unitary factor, so the
    // eigenbasis stays orthonormal even where the eigenvalues (nearly) coincide, as
    // for ±I or RX(2π); a general eigensolver returns skewed eigenvectors there.
    const Eigen::ComplexSchur<Eigen::Matrix2cd> schur(U, true);
    // U = V·T·V†, with T diagonal for a unitary. Each eigenvalue λ is raised to 1/k through its
    // principal logarithm, so root^k = U. For U = Z and k = 2, eigenvalue 1 keeps root 1, and −1,
    // with argument π, gets root i.
    const Eigen::Matrix2cd& v = schur.matrixU();
    Eigen::Vector2cd mu;
    for (int j = 0; j < 2; ++j) {
        const Complex lambda = schur.matrixT()(j, j);
        const Complex log_lambda(std::log(std::abs(lambda)), std::arg(lambda));
        mu(j) = std::exp(log_lambda / static_cast<double>(k));
    }
    const Eigen::Matrix2cd root = v * mu.asDiagonal() * v.adjoint();
    // The root is rebuilt as a U4 gate on the target and then given the single control.
    return U4_from_matrix(target, root).control(control);
}

QCircuit LinearDepthDecomposition::PnRx(const std::vector<size_t>& qubits, const Eigen::Matrix2cd&, bool dagger)
{
    QCircuit circuit;
    const size_t n = qubits.size();
    // The angles double toward the target. For n = 4, qubits[1] controls RX(π/4) and qubits[2]
    // controls RX(π/2), while qubits[0] takes no part. Fewer than three qubits give an empty
    // circuit.
    if (n >= 3)
        for (size_t i = 1; i + 2 <= n; ++i)
            circuit << controlled_rx(qubits[n - 1], qubits[i], kPi / std::ldexp(1.0, static_cast<int>(n - 1 - i)));
    if (dagger)
        circuit.dagger_in_place();
    return circuit;
}

QCircuit LinearDepthDecomposition::PnU(const std::vector<size_t>& qubits, const Eigen::Matrix2cd& U, bool dagger)
{
    require_two_qubits("PnU", qubits);
    QCircuit circuit;
    const size_t n = qubits.size();
    // This is the same staircase with roots in place of angles. For n = 4, qubits[1] controls the
    // fourth root of U and qubits[2] the square root; n = 2 leaves the loop empty.
    for (size_t i = 1; i + 2 <= n; ++i)
        circuit << root_matrix(qubits[n - 1], qubits[i], U, root_index(n - 1 - i));
    if (dagger)
        circuit.dagger_in_place();
    return circuit;
}

QCircuit LinearDepthDecomposition::CnRx(const std::vector<size_t>& qubits, const Eigen::Matrix2cd& U)
{
    require_two_qubits("CnRx", qubits);
    const size_t n = qubits.size();
    QCircuit circuit;
    circuit << Qn(qubits, U, true);
    circuit << PnRx(qubits, U, true);
    circuit << Qn(qubits, U, false);
    // The qubits[0] angle has the same exponent as the root CnU uses: n = 3 gives RX(π/2), and n =
    // 2 gives RX(π).
    circuit << controlled_rx(qubits[n - 1], qubits[0], kPi / std::ldexp(1.0, static_cast<int>(n - 2)));
    circuit << PnRx(qubits, U, false);
    return circuit;
}

QCircuit LinearDepthDecomposition::Qn(const std::vector<size_t>& qubits, const Eigen::Matrix2cd& U, bool dagger)
{
    require_two_qubits("Qn", qubits);
    QCircuit circuit;
    // Prefixes run from two qubits up to all but the last, so Qn is empty for two qubits. For four
    // qubits it builds CnRx on qubits[0..1] and on qubits[0..2].
    for (size_t k = 2; k < qubits.size(); ++k)
        circuit << CnRx(prefix(qubits, k), U);
    if (dagger)
        circuit.dagger_in_place();
    return circuit;
}

QCircuit LinearDepthDecomposition::CnU(const std::vector<size_t>& qubits, const Eigen::Matrix2cd& U, bool dagger)
{
    require_two_qubits("CnU", qubits);
    const size_t n = qubits.size();
    // n = 2 gives root 1, where Qn and PnU are empty and the circuit is U itself controlled by
    // qubits[0]. n = 3 needs square roots.
    const int root = root_index(n - 2);
    // The staircases flip the controls' parity into the prefix targets and back;
    // the roots on the target add up to U only when every control is 1.
    QCircuit circuit;
    circuit << Qn(qubits, U, true);
    circuit << PnU(qubits, U, true);
    circuit << Qn(qubits, U, false);
    circuit << root_matrix(qubits[n - 1], qubits[0], U, root);
    circuit << PnU(qubits, U, false);
    if (dagger)
        circuit.dagger_in_place();
    return circuit;
}

std::vector<QGate> LinearDepthDecomposition::decompose(const QGate& gate)
{
    // Gates of one qubit are returned unchanged.
    if (gate.qubits_num() < 2)
        return {gate};
    const std::vector<size_t> qubits = gate.qubits();
    // swapped keeps the controls and reverses the targets, so with two targets the first one
    // becomes the last entry and thus the CnU target.
    std::vector<size_t> swapped = gate.control_qubits();
    const std::vector<size_t> targets = gate.target_qubits();
    swapped.insert(swapped.end(), targets.rbegin(), targets.rend());

    const GateType type = gate.gate_type();
    QCircuit circuit;
    bool invert = false;
    switch (type) {
    case GateType::I:
    case GateType::BARRIER:
        break;
    case GateType::X:
    case GateType::Y:
    case GateType::Z:
    case GateType::X1:
    case GateType::Y1:
    case GateType::Z1:
    case GateType::H:
    case GateType::T:
    case GateType::S:
    case GateType::RX:
    case GateType::RY:
    case GateType::RZ:
    case GateType::RPHI:
    case GateType::U1:
    case GateType::U2:
    case GateType::U3:
    case GateType::U4: {
        // For these types the dagger is folded into the matrix before CnU, so invert stays false.
        Eigen::Matrix2cd u = gate.matrix(false);
        if (gate.is_dagger())
            u.adjointInPlace();
        circuit << CnU(qubits, u, false);
        break;
    }
    // X and Z are their own inverses, so CNOT and CZ need no dagger handling.
    case GateType::CNOT:
        circuit = CnU(qubits, GateUnitaryMatrix::X(), false);
        break;
    case GateType::CZ:
        circuit = CnU(qubits, GateUnitaryMatrix::Z(), false);
        break;
    case GateType::CU: {
        const std::vector<double> p = gate.parameters();
        circuit = CnU(qubits, GateUnitaryMatrix::U4(p[0], p[1], p[2], p[3]), false);
        invert = true;
        break;
    }
    case GateType::CP:
        circuit = CnU(qubits, GateUnitaryMatrix::P(gate.parameters()[0]), false);
        invert = true;
        break;
    // There are three controlled-X calls, and the middle one runs over swapped, so its target is
    // the first entry of target_qubits instead of the last.
    case GateType::SWAP:
        circuit << CnU(qubits, GateUnitaryMatrix::X(), false);
        circuit << CnU(swapped, GateUnitaryMatrix::X(), false);
        circuit << CnU(qubits, GateUnitaryMatrix::X(), false);
        invert = true;
        break;
    case GateType::ISWAP:
    case GateType::SQISWAP: {
        // There are four CnU calls with fixed U4 matrices, and the third runs over swapped. The
        // third matrix is the only one that differs between ISWAP and SQISWAP.
        const Eigen::Matrix2cd z = u4_dagger(kPi / 2, kPi, 0, 0);
        const Eigen::Matrix2cd y = u4_dagger(-kPi / 2, 2 * kPi, kPi, 0);
        const Eigen::Matrix2cd minus_y = u4_dagger(kPi / 2, 2 * kPi, kPi, 0);
        const Eigen::Matrix2cd middle =
            type == GateType::ISWAP ? u4_dagger(-kPi / 2, kPi, kPi, 0) : u4_dagger(kPi / 2, 0, kPi / 2, kPi);
        circuit << CnU(qubits, z, false);
        circuit << CnU(qubits, y, false);
        circuit << CnU(swapped, middle, false);
        circuit << CnU(qubits, minus_y, false);
        invert = true;
        break;
    }
    default: {
        // Other types are synthesised by QSD from the gate's full matrix over the sorted qubits;
        // invert stays false here.
        std::vector<size_t> sorted = qubits;
        std::sort(sorted.begin(), sorted.end());
        QSDecomposition qsd(DecompositionMode::QSD, false, TwoQubitBasisDecomposer::getInstance());
        circuit = qsd.synthesize_qcircuit(gate.matrix(true), sorted, DecompositionMode::QSD, true);
        break;
    }
    }
    // For CU, CP, SWAP and the ISWAP pair, the dagger is applied to the whole built circuit
    // instead of the matrix.
    if (invert && gate.is_dagger())
        circuit.dagger_in_place();
    return circuit.gate_operations(false);
}

} // namespace Korvex3
