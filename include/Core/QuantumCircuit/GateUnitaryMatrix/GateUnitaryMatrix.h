#pragma once
/// The library's one source of gate matrices: the constant matrices of the
/// fixed kinds, the matrix builders of the parameterised kinds, and the
/// matrix of a kind in the gate's own qubit order.

#include "Core/EigenLayout.h"
#include "Core/QuantumCircuit/QuantumGate/GateType.h"

#include <Eigen/Core>

#include <array>
#include <vector>

namespace Korvex3 {

/// Every constant gate matrix, built once and then only read.
/// Two-qubit constants have the first listed qubit as the most significant
/// bit of an index (CNOT: that bit controls).
struct ConstUnitaryData {
    Eigen::Matrix2cd P0, P1;
    Eigen::Matrix4cd P00, P11;
    Eigen::Matrix2cd I, X, Y, Z, X1, Y1, Z1, H, T, T_DAGGER, S, S_DAGGER;
    Eigen::Matrix4cd CZ, CNOT, MS, SWAP, ISWAP, SQISWAP;
    /// 8×8: bit 0 flips when bits 2 and 1 are both 1.
    Eigen::MatrixXcd TOFFOLI;
};

/// The constant table, filled on first use (thread-safe).
const ConstUnitaryData& get_const_unitary_data();

/// Fills `data` with the constant matrices.
void init_const_unitary_data(ConstUnitaryData& data);

/// Gate matrices by kind. Constant getters return references into the
/// constant table; builders return fixed-size matrices, so they never touch
/// the heap. Angles are in radians.
class GateUnitaryMatrix {
public:
    static const Eigen::Matrix2cd& P0();
    static const Eigen::Matrix2cd& P1();
    static const Eigen::Matrix2cd& I();
    static const Eigen::Matrix2cd& X();
    static const Eigen::Matrix2cd& Y();
    static const Eigen::Matrix2cd& Z();
    static const Eigen::Matrix2cd& X1();
    static const Eigen::Matrix2cd& Y1();
    static const Eigen::Matrix2cd& Z1();
    static const Eigen::Matrix2cd& H();
    static const Eigen::Matrix2cd& S();
    static const Eigen::Matrix2cd& S_DAGGER();
    static const Eigen::Matrix2cd& T();
    static const Eigen::Matrix2cd& T_DAGGER();
    static const Eigen::Matrix4cd& P00();
    static const Eigen::Matrix4cd& P11();
    static const Eigen::Matrix4cd& CZ();
    static const Eigen::Matrix4cd& CNOT();
    static const Eigen::Matrix4cd& SWAP();
    static const Eigen::Matrix4cd& MS();
    static const Eigen::Matrix4cd& ISWAP();
    static const Eigen::Matrix4cd& SQISWAP();
    static const Eigen::MatrixXcd& TOFFOLI();

    /// diag(1, e^{iθ}).
    static Eigen::Matrix2cd P(double theta);
    /// diag(1, e^{iθ}).
    static Eigen::Matrix2cd U1(double theta);
    static Eigen::Matrix2cd RX(double theta);
    static Eigen::Matrix2cd RY(double theta);
    static Eigen::Matrix2cd RZ(double theta);
    static Eigen::Matrix2cd RPHI(double theta, double phi);
    static Eigen::Matrix2cd U2(double phi, double lambda);
    static Eigen::Matrix2cd U3(double theta, double phi, double lambda);
    /// e^{iα}·RZ(β)·RY(γ)·RZ(δ).
    static Eigen::Matrix2cd U4(double alpha, double beta, double gamma, double delta);
    /// diag(1, 1, 1, e^{iθ}).
    static Eigen::Matrix4cd CP(double theta);
    /// Identity on indices 0, 1 and U4 of the same angles on 2, 3.
    static Eigen::Matrix4cd CU(double alpha, double beta, double gamma, double delta);
    static Eigen::Matrix4cd RXX(double theta);
    static Eigen::Matrix4cd RYY(double theta);
    static Eigen::Matrix4cd RZZ(double theta);
    /// exp(−iθ/2 · X⊗Z): the Z side is the least significant bit.
    static Eigen::Matrix4cd RZX(double theta);
};

/// The matrix of `type` in the gate's own qubit order from `params` (extra
/// parameters ignored). Kinds without a matrix here (14, ORACLE, below 2,
/// above 39) and too few parameters are reported and thrown as `std::runtime_error`.
Eigen::MatrixXcd get_unitary_matrix(GateType type, std::vector<double> params);

/// Angles {α, β, γ, δ} for which the U4 matrix gives back the 2×2 unitary `u`.
std::array<double, 4> u4_angles(const Eigen::Matrix2cd& u);

} // namespace Korvex3
