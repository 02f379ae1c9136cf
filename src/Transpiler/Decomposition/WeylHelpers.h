#pragma once
// Pieces of the two-qubit Weyl decomposition that only the synthesis units use.

#include <Eigen/Core>

#include <array>
#include <complex>
#include <tuple>

namespace Korvex3 {

namespace weyl_detail {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kHalfPi = kPi / 2;
inline constexpr double kQuarterPi = kPi / 4;
inline constexpr std::complex<double> kI(0.0, 1.0);

/// The 2×2 matrix of the given entries, row by row.
inline Eigen::Matrix2cd make_matrix(std::complex<double> m00, std::complex<double> m01, std::complex<double> m10,
                                    std::complex<double> m11)
{
    Eigen::Matrix2cd m;
    m << m00, m01, m10, m11;
    return m;
}

} // namespace weyl_detail

/// Splits the 4×4 product k into e^{i·phase}·(L ⊗ R) with det L = det R = 1;
/// returns (L, R, phase) or throws for a matrix that is not a product.
std::tuple<Eigen::Matrix2cd, Eigen::Matrix2cd, double> decompose_two_qubit_product_gate(const Eigen::Matrix4cd& k);

/// Angles (θ, φ, λ, phase) with u = e^{i·phase}·RX(φ)·RY(θ)·RX(λ).
std::tuple<double, double, double, double> euler_angles_xyx(const Eigen::Matrix2cd& u);

/// The magic basis B, unnormalised: rows (1, i, 0, 0), (0, 0, i, 1), (0, 0, i, −1), (1, −i, 0, 0).
Eigen::Matrix4cd weyl_magic_basis();

/// u·det(u)^(−1/4) with the principal fourth root, and arg(det u)/4.
std::pair<Eigen::Matrix4cd, double> special_unitary_part(const Eigen::Matrix4cd& u);

/// The spectral step shared by the full decomposition and the coordinates alone:
/// from the eigenvalues D of M2 the phases ω (ω3 = −ω0 − ω1 − ω2) and the
/// unfolded coordinates σ, both reordered by `order`, the (j1, j2, j0) order of
/// the distances to the chamber walls.
struct WeylSpectrum {
    std::array<double, 3> sigma;
    std::array<double, 4> omega;
    std::array<int, 3> order;
};
WeylSpectrum weyl_spectrum(const Eigen::Vector4cd& d);

/// iX, iY, iZ: i times the Pauli matrices.
const Eigen::Matrix2cd& weyl_iX();
const Eigen::Matrix2cd& weyl_iY();
const Eigen::Matrix2cd& weyl_iZ();

} // namespace Korvex3
