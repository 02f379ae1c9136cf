/*
 * Raises a one-target gate to a real power. The 2x2 matrix the gate applies, with its adjoint
 * taken when daggered, is eigendecomposed, and each eigenvalue is raised by its principal power.
 * The rebuilt matrix becomes U4 angles that implement builds on the same targets and controls.
 * Gates with any other target count come back unchanged.
 */
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <Eigen/Eigenvalues>

#include <cmath>
#include <complex>

namespace Korvex3 {

namespace {

/// Principal power: exp(a·(ln|λ| + i·arg λ)), arg in (−π, π].
std::complex<double> principal_power(std::complex<double> lambda, double a)
{
    // For λ = −1 and a = 0.5: magnitude 1, angle π, so the result is exp(iπ/2) = i.
    const double magnitude = std::hypot(lambda.real(), lambda.imag());
    const double angle = std::atan2(lambda.imag(), lambda.real());
    return std::exp(std::complex<double>(a * std::log(magnitude), a * angle));
}

} // namespace

QGate QGate::power(double exponent) const
{
    // A gate made by gates::CNOT or gates::SWAP holds two targets, so it is returned as is.
    if (m_target_qubits.size() != 1)
        return *this;

    // The gate as it acts: its own matrix with the dagger applied.
    Eigen::MatrixXcd own = matrix_not_expanded();
    if (own.rows() != 2 || own.cols() != 2)
        KORVEX_REPORT_THROW("QGate::power() needs a 2x2 gate matrix");
    Eigen::Matrix2cd m = own;
    if (m_dagger)
        m = m.adjoint().eval();

    // The second argument asks the solver to compute eigenvectors too, which the rebuild below
    // needs.
    const Eigen::ComplexEigenSolver<Eigen::Matrix2cd> solver(m, true);
    const Eigen::Matrix2cd& v = solver.eigenvectors();
    const Eigen::Vector2cd powered(principal_power(solver.eigenvalues()(0), exponent),
                                   principal_power(solver.eigenvalues()(1), exponent));
    const Eigen::Matrix2cd result = v * powered.asDiagonal() * v.adjoint();

    const std::array<double, 4> a = u4_angles(result);
    return QGateImplementation::getInstance().implement(GateType::U4, m_target_qubits, m_control_qubits,
                                                        {a[0], a[1], a[2], a[3]});
}

} // namespace Korvex3
