#pragma once
// Pieces of the two-qubit Weyl decomposition that only the synthesis units use.

#include <Eigen/Core>

#include <tuple>

namespace Korvex3 {

/// Splits the 4×4 product k into e^{i·phase}·(L ⊗ R) with det L = det R = 1;
/// returns (L, R, phase) or throws for a matrix that is not a product.
std::tuple<Eigen::Matrix2cd, Eigen::Matrix2cd, double> decompose_two_qubit_product_gate(const Eigen::Matrix4cd& k);

/// Angles (θ, φ, λ, phase) with u = e^{i·phase}·RX(φ)·RY(θ)·RX(λ).
std::tuple<double, double, double, double> euler_angles_xyx(const Eigen::Matrix2cd& u);

/// iX, iY, iZ: i times the Pauli matrices.
const Eigen::Matrix2cd& weyl_iX();
const Eigen::Matrix2cd& weyl_iY();
const Eigen::Matrix2cd& weyl_iZ();

} // namespace Korvex3
