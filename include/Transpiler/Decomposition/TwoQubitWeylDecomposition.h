#pragma once
/// Canonical (Weyl) form of a two-qubit unitary:
/// U = e^{i·global_phase}·(k1_left ⊗ k1_right)·exp(i(a·XX + b·YY + c·ZZ))·(k2_left ⊗ k2_right),
/// with (a, b, c) folded into the Weyl chamber and snapped onto a known gate class
/// when the trace fidelity to it is at least 1 − 1e-9.

#include "Core/EigenLayout.h"

#include <Eigen/Core>

namespace Korvex3 {

/// Index of a 4×4 matrix: 2·h + l, l the state of the first qubit of the pair,
/// h that of the second; in A ⊗ B the factor B acts on the first qubit, so the
/// `_left` factors act on the second qubit and the `_right` ones on the first.
class TwoQubitWeylDecomposition {
public:
    /// Decomposes the 4×4 unitary (not checked here; one within 1e-6 of unitary
    /// is replaced by its nearest unitary first). The tolerance is not read: the
    /// specialisation threshold is always 1 − 1e-9.
    TwoQubitWeylDecomposition(const Eigen::MatrixXcd& unitary, double tolerance);

    /// Computes every field from a 4×4 unitary; run once, on a fresh object.
    void build(const Eigen::MatrixXcd& unitary, double tolerance);

    /// Real orthogonal P (and its complex copy Pc) with Pᵀ·M2·P = diag(D) for the
    /// complex symmetric M2; throws "Eigen decomposition reconstruction failed!".
    static bool decompose_matrix(const Eigen::Matrix4cd& M2, Eigen::Matrix4d& P, Eigen::Matrix4cd& Pc,
                                 Eigen::Vector4cd& D);
    /// One attempt of `decompose_matrix` with the real combination c1·Re M2 + c2·Im M2;
    /// the outputs are written only when the attempt is accepted.
    static bool decompose_matrix_attempt(Eigen::Matrix4d& P, Eigen::Matrix4cd& Pc, Eigen::Vector4cd& D,
                                         const Eigen::Matrix4cd& M2, double c1, double c2);

    /// 1.0 when (x, y, z) is within the snap fidelity of (a, b, c), else 0.0.
    double _is_close(double x, double y, double z) const;
    /// Approximation of the x for which (x, x, x) is closest to (a, b, c).
    static double _closest_partial_swap(double a, double b, double c);

    /// The specialisations, called once by `build`.
    void IdEquivSpecialize();
    void SWAPEquivSpecialize();
    void PartialSWAPEquivSpecialize();
    void PartialSWAPFlipEquivSpecialize();
    void ControlledEquivSpecialize();
    void MirrorControlledEquivSpecialize();
    void fSimaabEquivSpecialize();
    void fSimabbEquivSpecialize();
    void fSimabmbEquivSpecialize();
    void GeneralSpecialize();

    /// Replaces each coordinate x with fmod(x, π/2) > π/4 by π/2 − x; the other
    /// arguments are not read.
    static void reorder_to_weyl_chamber(Eigen::Vector3d& coordinates, const Eigen::Vector4d& d,
                                        const Eigen::Matrix4cd& P);

    double a = 0;
    double b = 0;
    double c = 0;
    double global_phase = 0;
    Eigen::Matrix2cd k1_left = Eigen::Matrix2cd::Identity();
    Eigen::Matrix2cd k1_right = Eigen::Matrix2cd::Identity();
    Eigen::Matrix2cd k2_left = Eigen::Matrix2cd::Identity();
    Eigen::Matrix2cd k2_right = Eigen::Matrix2cd::Identity();
    /// Set when the SWAP class was reached with c < 0 (the mirrored form).
    bool is_flipped = false;
    /// The magic basis B (unnormalised) and ½·B†.
    Eigen::Matrix4cd magic_basis;
    Eigen::Matrix4cd magic_basis_dagger;
};

/// fmod(x, m), plus m when negative.
double mod(double x, double m);
/// Element-wise v − m·floor(v/m).
Eigen::ArrayXd modArray(const Eigen::ArrayXd& v, double m);

} // namespace Korvex3
