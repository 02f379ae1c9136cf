/*
 * Splits a two-qubit unitary into a global phase, local 2×2 factors k1_left, k1_right, k2_left and
 * k2_right, and three interaction coordinates a, b, c, then snaps the coordinates to the nearest
 * recognised gate class. The constructor sets the magic basis and its inverse, and build does the
 * rest in order: make the target unitary and strip its determinant, form M2 = Upᵀ·Up in the magic
 * basis, diagonalise M2 with a real orthogonal P, read the coordinates from its eigenvalue phases,
 * split K1 and K2 into tensor products, fold the coordinates into the chamber, and run one
 * Specialize method. All these steps update the same members, and each Specialize method expects
 * the coordinates already folded and the factors already split.
 */
#include "Transpiler/Decomposition/TwoQubitWeylDecomposition.h"

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Transpiler/Decomposition/NearUnitary.h"
#include "Transpiler/Decomposition/WeylHelpers.h"
#include "Core/QuantumMachine/ForkSafety.h"

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numeric>
#include <stdexcept>

namespace Korvex3 {

namespace {

using Complex = std::complex<double>;

using namespace weyl_detail;

/// Trace fidelity from which a target counts as a member of a gate class.
constexpr double kSnapFidelity = 1.0 - 1.0e-9;

/// (θ, φ, λ, phase) with u = e^{i·phase}·RZ(φ)·RY(θ)·RZ(λ): the U4 angles.
std::array<double, 4> euler_angles_zyz(const Eigen::Matrix2cd& u)
{
    // u4_angles returns (phase, φ, θ, λ), the order U4 takes them in; this rearranges them to (θ,
    // φ, λ, phase).
    const std::array<double, 4> a = u4_angles(u);
    return {a[2], a[1], a[3], a[0]};
}

/// Trace of (target)†·(canonical gate of the coordinates) over 4, as a fidelity.
double trace_fidelity(double da, double db, double dc)
{
    // tr is the trace of the canonical gate at coordinates (da, db, dc), which is 4·(cos·cos·cos +
    // i·sin·sin·sin).
    const Complex tr = 4.0 * Complex(std::cos(da) * std::cos(db) * std::cos(dc),
                                     std::sin(da) * std::sin(db) * std::sin(dc));
    // (4 + |tr|²)/20 is the average gate fidelity (d + |tr|²)/(d(d+1)) for d = 4. With zero
    // differences, tr = 4 and the result is (4 + 16)/20 = 1.
    return (4.0 + std::norm(tr)) / 20.0;
}

} // namespace

const Eigen::Matrix2cd& weyl_iX()
{
    // Built on the first call, and the same reference is returned on every later call.
    static const Eigen::Matrix2cd m = make_matrix(0.0, kI, kI, 0.0);
    return m;
}

const Eigen::Matrix2cd& weyl_iY()
{
    static const Eigen::Matrix2cd m = make_matrix(0.0, 1.0, -1.0, 0.0);
    return m;
}

const Eigen::Matrix2cd& weyl_iZ()
{
    static const Eigen::Matrix2cd m = make_matrix(kI, 0.0, 0.0, -kI);
    return m;
}

// Made before every fork, so that no child finds it half made.
[[maybe_unused]] const bool g_weyl_matrices_made_before_fork = make_before_fork([] {
    weyl_iX();
    weyl_iY();
    weyl_iZ();
});

// The columns have squared norm 2, not 1, so the inverse of this matrix is half its adjoint.
Eigen::Matrix4cd weyl_magic_basis()
{
    Eigen::Matrix4cd b;
    b << 1.0, kI, 0.0, 0.0, //
        0.0, 0.0, kI, 1.0,  //
        0.0, 0.0, kI, -1.0, //
        1.0, -kI, 0.0, 0.0;
    return b;
}

std::pair<Eigen::Matrix4cd, double> special_unitary_part(const Eigen::Matrix4cd& u)
{
    // Dividing by a fourth root of det leaves determinant 1, and the returned phase is arg(det)/4,
    // so a unitary u equals e^{i·phase}·su. Example: det = −1 gives arg π and phase π/4, and u is
    // scaled by e^{−iπ/4}.
    const Complex det = u.determinant();
    const Complex log_det(std::log(std::abs(det)), std::arg(det));
    return {u * std::exp(-log_det / 4.0), std::arg(det) / 4};
}

// Turns the eigenvalues d of M2 into half-angle phases omega and candidate coordinates sigma, then
// orders the first three by their distance from a multiple of π/2.
WeylSpectrum weyl_spectrum(const Eigen::Vector4cd& d)
{
    std::array<double, 4> omega{};
    for (int k = 0; k < 3; ++k)
        omega[k] = -std::arg(d(k)) / 2;
    // The fourth phase is set so that all four sum to zero, rather than read from d(3); this keeps
    // it consistent with det M2 = 1.
    omega[3] = -(omega[0] + omega[1] + omega[2]);
    std::array<double, 3> sigma{};
    std::array<double, 3> t{};
    for (int k = 0; k < 3; ++k) {
        sigma[k] = mod((omega[k] + omega[3]) / 2, 2 * kPi);
        // t is the distance from sigma to the nearest multiple of π/2. Example: sigma = 1.2 gives
        // fmod 1.2, then min(1.2, 0.371) = 0.371.
        t[k] = std::fmod(sigma[k], kHalfPi);
        t[k] = std::min(t[k], kHalfPi - t[k]);
    }
    std::array<int, 3> sorted{0, 1, 2};
    // The sort is stable and ascending by t, so equal distances keep their index order.
    std::stable_sort(sorted.begin(), sorted.end(), [&t](int x, int y) { return t[x] < t[y]; });
    // order lists the middle t, then the largest, then the smallest. build later takes a from slot
    // 1 (largest), b from slot 0 and c from slot 2, while omega[3] keeps its place.
    WeylSpectrum out{{}, omega, {sorted[1], sorted[2], sorted[0]}};
    for (int k = 0; k < 3; ++k) {
        out.sigma[k] = sigma[out.order[k]];
        out.omega[k] = omega[out.order[k]];
    }
    return out;
}

double mod(double x, double m)
{
    const double r = std::fmod(x, m);
    // fmod keeps the sign of x, so a negative remainder is moved into [0, m) for positive m.
    // Example: mod(−1, 2π) = 2π − 1.
    return r < 0 ? r + m : r;
}

Eigen::ArrayXd modArray(const Eigen::ArrayXd& v, double m)
{
    // The element-wise floor form of the same wrap into [0, m) for positive m.
    return v - m * (v / m).floor();
}

std::tuple<Eigen::Matrix2cd, Eigen::Matrix2cd, double> decompose_two_qubit_product_gate(const Eigen::Matrix4cd& k)
{
    // For k = L ⊗ R the top-left block is L(0,0)·R. If that entry is near zero, the lower-left
    // block L(1,0)·R is used instead. For a unitary L, one of the two has |L(i,0)|² ≥ 1/2, so its
    // block has determinant magnitude at least 1/2.
    Eigen::Matrix2cd r = k.block<2, 2>(0, 0);
    Complex det_r = r.determinant();
    if (std::abs(det_r) < 0.1) {
        r = k.block<2, 2>(2, 0);
        det_r = r.determinant();
    }
    if (std::abs(det_r) < 0.1)
        throw std::runtime_error("decompose_two_qubit_product_gate: unable to decompose: detR < 0.1");
    // Scales R to determinant 1. The square root's branch only flips the sign of R, and L absorbs
    // that sign.
    r /= std::sqrt(det_r);

    // T = k·(I ⊗ R†): what is left on the second qubit sits at rows/columns 0 and 2.
    const Eigen::Matrix2cd r_dag = r.adjoint();
    Eigen::Matrix4cd block_r = Eigen::Matrix4cd::Zero();
    block_r.block<2, 2>(0, 0) = r_dag;
    block_r.block<2, 2>(2, 2) = r_dag;
    const Eigen::Matrix4cd t = k * block_r;
    Eigen::Matrix2cd l = make_matrix(t(0, 0), t(0, 2), t(2, 0), t(2, 2));
    const Complex det_l = l.determinant();
    // With R of determinant 1, L should also have unit determinant, so |det L| below 0.9 means k
    // is not a product of unitaries.
    if (std::abs(det_l) < 0.9)
        throw std::runtime_error("decompose_two_qubit_product_gate: unable to decompose: detL < 0.9");
    l /= std::sqrt(det_l);
    // The phase is half of det L's argument, which is what scaling L to determinant 1 removed.
    const double phase = std::arg(det_l) / 2;

    Eigen::Matrix4cd product;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            product.block<2, 2>(2 * i, 2 * j) = l(i, j) * r;
    // |tr(product†·k)| equals 4 only when k equals L ⊗ R up to a phase, so the phase does not
    // affect this check.
    const double deviation = std::abs(std::abs((product.adjoint() * k).trace()) - 4.0);
    if (deviation > 1e-8)
        throw std::runtime_error("decompose_two_qubit_product_gate: decomposition failed: deviation too large");
    return {l, r, phase};
}

std::tuple<double, double, double, double> euler_angles_xyx(const Eigen::Matrix2cd& u)
{
    // The XYX angles of u are the ZYZ angles of u in the Hadamard-rotated frame.
    const Complex v00 = (u(0, 0) + u(0, 1) + u(1, 0) + u(1, 1)) / 2.0;
    const Complex v11 = (u(0, 0) - u(0, 1) - u(1, 0) + u(1, 1)) / 2.0;
    const Complex w = (u(0, 0) + u(0, 1) - u(1, 0) - u(1, 1)) / 2.0;
    const Complex z = (u(0, 0) - u(0, 1) + u(1, 0) - u(1, 1)) / 2.0;
    // v00, v11, z and w are the entries (0,0), (1,1), (0,1) and (1,0) of H·u·H for the normalised
    // Hadamard H, and delta is their determinant.
    const Complex delta = v00 * v11 - z * w;
    // θ comes from the moduli of a diagonal and an off-diagonal entry: |w| = 0 gives θ = 0, and
    // |v00| = 0 gives θ = π.
    const double theta = 2 * std::atan2(std::abs(w), std::abs(v00));
    const double phi0 = std::arg(w) + std::arg(v11) - std::arg(delta);
    const double lambda0 = std::arg(v11) - std::arg(w);
    const double phi = std::fmod((phi0 + kPi) + kPi, 2 * kPi) - kPi;
    const double lambda = std::fmod((lambda0 + kPi) + kPi, 2 * kPi) - kPi;
    // φ and λ were shifted and wrapped above; the phase takes half of what that changed in their
    // sum, so the factors still multiply back to u.
    const double phase = std::arg(delta) / 2 + ((lambda + phi) - phi0 - lambda0) / 2;
    return {theta, phi, lambda, phase};
}

TwoQubitWeylDecomposition::TwoQubitWeylDecomposition(const Eigen::MatrixXcd& unitary, double tolerance)
{
    magic_basis = weyl_magic_basis();
    // magic_basis has columns of squared norm 2, so half its adjoint is its inverse.
    magic_basis_dagger = 0.5 * magic_basis.adjoint();
    build(unitary, tolerance);
}

bool TwoQubitWeylDecomposition::decompose_matrix_attempt(Eigen::Matrix4d& P, Eigen::Matrix4cd& Pc,
                                                         Eigen::Vector4cd& D, const Eigen::Matrix4cd& M2, double c1,
                                                         double c2)
{
    // M2 is symmetric and unitary, so its real and imaginary parts are real symmetric and commute.
    // A real combination of them has their common eigenvectors unless it makes an eigenvalue
    // degenerate, and the reconstruction check below catches that case.
    const Eigen::Matrix4d real = c1 * M2.real() + c2 * M2.imag();
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> solver(real, Eigen::ComputeEigenvectors);
    if (solver.info() != Eigen::Success)
        return false;
    const Eigen::Matrix4d p = solver.eigenvectors();
    const Eigen::Matrix4cd pc = p.cast<Complex>();
    // With P real orthogonal, Pᵀ·M2·P should be diagonal, and its diagonal holds the eigenvalues
    // of M2.
    const Eigen::Vector4cd d = (pc.transpose() * M2 * pc).diagonal();
    const double error = (pc * d.asDiagonal() * pc.transpose() - M2).norm();
    // The bound scales with ‖M2‖ but never drops below 1e-10. The negated ≤ also rejects a NaN
    // error. Outputs are written only on success.
    if (!(error <= std::max(M2.norm(), 1.0) * 1e-10))
        return false;
    P = p;
    Pc = pc;
    D = d;
    return true;
}

bool TwoQubitWeylDecomposition::decompose_matrix(const Eigen::Matrix4cd& M2, Eigen::Matrix4d& P, Eigen::Matrix4cd& Pc,
                                                 Eigen::Vector4cd& D)
{
    // A fixed sequence of combinations keeps the result reproducible bit for bit.
    if (decompose_matrix_attempt(P, Pc, D, M2, 1.2602066112249388, 0.22317849046722027))
        return true;
    // After the first pair, 32 more (cos, sin) pairs at multiples of this angle are tried around
    // the unit circle. If all 33 attempts fail, the build throws.
    const double golden_angle = 2.3999632297286535;
    for (int i = 1; i <= 32; ++i)
        if (decompose_matrix_attempt(P, Pc, D, M2, std::cos(i * golden_angle), std::sin(i * golden_angle)))
            return true;
    throw std::runtime_error("Eigen decomposition reconstruction failed!");
}

void TwoQubitWeylDecomposition::build(const Eigen::MatrixXcd& unitary, double)
{
    // The simultaneous diagonalisation accepts only a symmetric M2 exact to
    // about 1e-10, which a target a little off unitary does not give.
    const auto [u, phase] = special_unitary_part(project_near_unitary(Eigen::Matrix4cd(unitary)));
    // global_phase starts at arg(det)/4, and every later step adds to it.
    global_phase = phase;

    // In the magic basis a local gate becomes real orthogonal, so the eigenvalues of M2 = Upᵀ·Up
    // depend only on the interaction part.
    const Eigen::Matrix4cd up = magic_basis_dagger * u * magic_basis;
    const Eigen::Matrix4cd m2 = up.transpose() * up;
    Eigen::Matrix4d p;
    Eigen::Matrix4cd pc;
    Eigen::Vector4cd d;
    decompose_matrix(m2, p, pc, d);

    const WeylSpectrum spectrum = weyl_spectrum(d);
    std::array<double, 3> sigma = spectrum.sigma;
    const std::array<double, 4>& omega = spectrum.omega;
    const Eigen::Matrix4cd pc_in = pc;
    // The first three columns follow the sorted spectrum, and column 3 stays where it is.
    for (int k = 0; k < 3; ++k)
        pc.col(k) = pc_in.col(spectrum.order[k]);
    // Negating one column keeps P diagonalising M2 and makes det P = +1, which K2 =
    // magic·Pᵀ·magic† needs in order to be a tensor product of single-qubit gates.
    if (pc.determinant().real() < 0)
        pc.col(3) *= -1.0;

    Eigen::Vector4cd phases;
    for (int k = 0; k < 4; ++k)
        phases(k) = std::exp(kI * omega[k]);
    // K1 and K2 undo the diagonalisation around the canonical gate. Both are local, so each is
    // split into left and right factors, and the phases of the splits go into global_phase.
    const Eigen::Matrix4cd k1 = magic_basis * (up * pc * phases.asDiagonal()) * magic_basis_dagger;
    const Eigen::Matrix4cd k2 = magic_basis * pc.transpose() * magic_basis_dagger;
    double phase_l = 0;
    double phase_r = 0;
    std::tie(k1_left, k1_right, phase_l) = decompose_two_qubit_product_gate(k1);
    std::tie(k2_left, k2_right, phase_r) = decompose_two_qubit_product_gate(k2);
    global_phase += phase_l + phase_r;

    // Fold the coordinates into the Weyl chamber; every reflection is paid for
    // with Pauli factors on the local parts and a phase.
    const Eigen::Matrix2cd& ix = weyl_iX();
    const Eigen::Matrix2cd& iy = weyl_iY();
    const Eigen::Matrix2cd& iz = weyl_iZ();
    // reflections counts how many of sigma[0] and sigma[1] are reflected as θ → π/2 − θ. When
    // exactly one is, sigma[2] is reflected too, further below.
    int reflections = 0;
    // A value above π/2 is shifted by −3π/2; this costs a Pauli factor on both k1 factors and a
    // phase of π/2.
    if (sigma[0] > kHalfPi) {
        sigma[0] -= 3 * kHalfPi;
        k1_left = k1_left * iy;
        k1_right = k1_right * iy;
        global_phase += kHalfPi;
    }
    if (sigma[1] > kHalfPi) {
        sigma[1] -= 3 * kHalfPi;
        k1_left = k1_left * ix;
        k1_right = k1_right * ix;
        global_phase += kHalfPi;
    }
    // A reflection above π/4 instead puts the Pauli factor on k1_left and in front of k2_right.
    if (sigma[0] > kQuarterPi) {
        sigma[0] = kHalfPi - sigma[0];
        k1_left = k1_left * iy;
        k2_right = iy * k2_right;
        ++reflections;
        global_phase -= kHalfPi;
    }
    if (sigma[1] > kQuarterPi) {
        sigma[1] = kHalfPi - sigma[1];
        k1_left = k1_left * ix;
        k2_right = ix * k2_right;
        ++reflections;
        global_phase += kHalfPi;
        if (reflections == 1)
            global_phase -= kPi;
    }
    if (sigma[2] > kHalfPi) {
        sigma[2] -= 3 * kHalfPi;
        k1_left = k1_left * iz;
        k1_right = k1_right * iz;
        global_phase += kHalfPi;
        if (reflections == 1)
            global_phase -= kPi;
    }
    if (reflections == 1) {
        sigma[2] = kHalfPi - sigma[2];
        k1_left = k1_left * iz;
        k2_right = iz * k2_right;
        global_phase += kHalfPi;
    }
    // A c still above π/4 is shifted down by π/2, with iZ on both k1 factors.
    if (sigma[2] > kQuarterPi) {
        sigma[2] -= kHalfPi;
        k1_left = k1_left * iz;
        k1_right = k1_right * iz;
        global_phase -= kHalfPi;
    }
    // a takes the coordinate with the largest distance t from the spectrum, b the middle one and c
    // the smallest.
    a = sigma[1];
    b = sigma[0];
    c = sigma[2];
    // The folded values are kept so the final phase step can measure how far the snap moved them.
    const double a0 = a;
    const double b0 = b;
    const double c0 = c;

    // The first class whose point lies within kSnapFidelity wins, so the order of the tests
    // matters. _is_close gives 1.0 or 0.0, which is tested against 0.0.
    if (_is_close(0, 0, 0) != 0.0) {
        IdEquivSpecialize();
    } else if (_is_close(kQuarterPi, kQuarterPi, kQuarterPi) != 0.0 ||
               _is_close(kQuarterPi, kQuarterPi, -kQuarterPi) != 0.0) {
        SWAPEquivSpecialize();
    } else if (const double x = _closest_partial_swap(a, b, c); _is_close(x, x, x) != 0.0) {
        PartialSWAPEquivSpecialize();
    } else if (const double y = _closest_partial_swap(a, b, -c); _is_close(y, y, -y) != 0.0) {
        PartialSWAPFlipEquivSpecialize();
    } else if (_is_close(a, 0, 0) != 0.0) {
        ControlledEquivSpecialize();
    } else if (_is_close(kQuarterPi, kQuarterPi, c) != 0.0) {
        MirrorControlledEquivSpecialize();
    } else if (_is_close((a + b) / 2, (a + b) / 2, c) != 0.0) {
        fSimaabEquivSpecialize();
    } else if (_is_close(a, (b + c) / 2, (b + c) / 2) != 0.0) {
        fSimabbEquivSpecialize();
    } else if (_is_close(a, (b - c) / 2, (c - b) / 2) != 0.0) {
        fSimabmbEquivSpecialize();
    } else {
        GeneralSpecialize();
    }

    // The snap moved the coordinates: the trace of the change carries a phase.
    const double da = (is_flipped ? kHalfPi - a0 : a0) - a;
    const double db = b0 - b;
    const double dc = (is_flipped ? -c0 : c0) - c;
    global_phase += std::atan2(4 * std::sin(da) * std::sin(db) * std::sin(dc),
                               4 * std::cos(da) * std::cos(db) * std::cos(dc));
}

double TwoQubitWeylDecomposition::_is_close(double x, double y, double z) const
{
    // Returns 1.0 or 0.0 rather than a bool, so callers compare the result with 0.0.
    return trace_fidelity(a - x, b - y, c - z) >= kSnapFidelity ? 1.0 : 0.0;
}

double TwoQubitWeylDecomposition::_closest_partial_swap(double a, double b, double c)
{
    // m is the mean, and a correction of cubic order in the deviations is added to it. Equal
    // inputs make am·bm·cm zero, so (x, x, x) returns x; (0.5, 0.3, 0.1) has bm = 0 and returns
    // 0.3.
    const double m = (a + b + c) / 3;
    const double am = a - m;
    const double bm = b - m;
    const double cm = c - m;
    const double ab = a - b;
    const double bc = b - c;
    const double ca = c - a;
    return m + am * bm * cm * (6 + ab * ab + bc * bc * ca * ca) / 18;
}

void TwoQubitWeylDecomposition::IdEquivSpecialize()
{
    // The interaction is the identity, so each qubit's k1 and k2 factors merge and k2 becomes the
    // identity.
    a = b = c = 0;
    k1_left = k1_left * k2_left;
    k1_right = k1_right * k2_right;
    k2_left.setIdentity();
    k2_right.setIdentity();
}

void TwoQubitWeylDecomposition::SWAPEquivSpecialize()
{
    // SWAP exchanges the qubits, so k2_right moves onto the left k1 and k2_left onto the right
    // one. For c ≤ 0, the iZ factors and the π/2 phase convert to the positive-c point, and
    // is_flipped makes the final phase step compare against the mirrored coordinates.
    if (c > 0) {
        k1_left = k1_left * k2_right;
        k1_right = k1_right * k2_left;
    } else {
        is_flipped = true;
        k1_left = k1_left * weyl_iZ() * k2_right;
        k1_right = k1_right * weyl_iZ() * k2_left;
        global_phase += kHalfPi;
    }
    a = b = c = kQuarterPi;
    k2_left.setIdentity();
    k2_right.setIdentity();
}

void TwoQubitWeylDecomposition::PartialSWAPEquivSpecialize()
{
    // An a = b = c interaction commutes with V ⊗ V for any single-qubit V. So k2_left is pushed
    // through onto both k1 factors, and k2_right keeps the remainder k2_left†·k2_right.
    a = b = c = _closest_partial_swap(a, b, c);
    k1_left = k1_left * k2_left;
    k1_right = k1_right * k2_left;
    k2_right = k2_left.adjoint() * k2_right;
    k2_left.setIdentity();
}

void TwoQubitWeylDecomposition::PartialSWAPFlipEquivSpecialize()
{
    // The same move for a = b = −c, with the second qubit's factor conjugated by iZ on both sides
    // of the interaction.
    a = b = _closest_partial_swap(a, b, -c);
    c = -a;
    const Eigen::Matrix2cd& iz = weyl_iZ();
    k1_left = k1_left * k2_left;
    k1_right = k1_right * iz * k2_left * iz;
    k2_right = iz * k2_left.adjoint() * iz * k2_right;
    k2_left.setIdentity();
}

void TwoQubitWeylDecomposition::ControlledEquivSpecialize()
{
    // With b = c = 0 only the XX term remains, and it commutes with RX on each qubit. Each k2 is
    // split as RX(φ)·RY(θ)·RX(λ), and its leading RX(φ) moves into k1 on the same qubit.
    b = c = 0;
    const auto [theta_l, phi_l, lambda_l, phase_l] = euler_angles_xyx(k2_left);
    const auto [theta_r, phi_r, lambda_r, phase_r] = euler_angles_xyx(k2_right);
    global_phase += phase_l + phase_r;
    k1_left = k1_left * GateUnitaryMatrix::RX(phi_l);
    k1_right = k1_right * GateUnitaryMatrix::RX(phi_r);
    k2_left = GateUnitaryMatrix::RY(theta_l) * GateUnitaryMatrix::RX(lambda_l);
    k2_right = GateUnitaryMatrix::RY(theta_r) * GateUnitaryMatrix::RX(lambda_r);
}

void TwoQubitWeylDecomposition::MirrorControlledEquivSpecialize()
{
    // Each k2 is split as RZ(φ)·RY(θ)·RZ(λ), and only c keeps its folded value.
    a = b = kQuarterPi;
    const auto [theta_l, phi_l, lambda_l, phase_l] = euler_angles_zyz(k2_left);
    const auto [theta_r, phi_r, lambda_r, phase_r] = euler_angles_zyz(k2_right);
    global_phase += phase_l + phase_r;
    // The gate exchanges the Z rotations of its two sides.
    k1_right = k1_right * GateUnitaryMatrix::RZ(phi_l);
    k1_left = k1_left * GateUnitaryMatrix::RZ(phi_r);
    k2_left = GateUnitaryMatrix::RY(theta_l) * GateUnitaryMatrix::RZ(lambda_l);
    k2_right = GateUnitaryMatrix::RY(theta_r) * GateUnitaryMatrix::RZ(lambda_r);
}

void TwoQubitWeylDecomposition::fSimaabEquivSpecialize()
{
    // The a = b interaction commutes with RZ(φ) ⊗ RZ(φ), so k2_left's leading RZ(φ) moves onto
    // both k1 factors and is undone on k2_right by RZ(−φ).
    const auto [theta, phi, lambda, phase] = euler_angles_zyz(k2_left);
    global_phase += phase;
    k1_right = k1_right * GateUnitaryMatrix::RZ(phi);
    k1_left = k1_left * GateUnitaryMatrix::RZ(phi);
    k2_left = GateUnitaryMatrix::RY(theta) * GateUnitaryMatrix::RZ(lambda);
    k2_right = GateUnitaryMatrix::RZ(-phi) * k2_right;
}

void TwoQubitWeylDecomposition::fSimabbEquivSpecialize()
{
    // b and c are averaged. This is the RX counterpart of the a = b case, since the b = c
    // interaction commutes with RX(φ) ⊗ RX(φ).
    b = c = (b + c) / 2;
    const auto [theta, phi, lambda, phase] = euler_angles_xyx(k2_left);
    global_phase += phase;
    k1_right = k1_right * GateUnitaryMatrix::RX(phi);
    k1_left = k1_left * GateUnitaryMatrix::RX(phi);
    k2_left = GateUnitaryMatrix::RY(theta) * GateUnitaryMatrix::RX(lambda);
    k2_right = GateUnitaryMatrix::RX(-phi) * k2_right;
}

void TwoQubitWeylDecomposition::fSimabmbEquivSpecialize()
{
    // b takes half of b − c and c its negative. On the right qubit the moved RX is conjugated by
    // iZ, matching the flipped sign of c.
    b = (b - c) / 2;
    c = -b;
    const auto [theta, phi, lambda, phase] = euler_angles_xyx(k2_left);
    global_phase += phase;
    const Eigen::Matrix2cd& iz = weyl_iZ();
    k1_right = k1_right * iz * GateUnitaryMatrix::RX(phi) * iz;
    k1_left = k1_left * GateUnitaryMatrix::RX(phi);
    k2_left = GateUnitaryMatrix::RY(theta) * GateUnitaryMatrix::RX(lambda);
    k2_right = iz * GateUnitaryMatrix::RX(-phi) * iz * k2_right;
}

// Leaves the folded coordinates and factors as they are.
void TwoQubitWeylDecomposition::GeneralSpecialize() {}

void TwoQubitWeylDecomposition::reorder_to_weyl_chamber(Eigen::Vector3d& coordinates, const Eigen::Vector4d&,
                                                       const Eigen::Matrix4cd&)
{
    // Each coordinate whose remainder modulo π/2 exceeds π/4 becomes π/2 minus itself: 1.0 has
    // remainder 1.0 > 0.785 and becomes 0.571. A negative value has a negative fmod and is left
    // alone.
    for (int k = 0; k < 3; ++k)
        if (std::fmod(coordinates(k), kHalfPi) > kQuarterPi)
            coordinates(k) = kHalfPi - coordinates(k);
}

} // namespace Korvex3
