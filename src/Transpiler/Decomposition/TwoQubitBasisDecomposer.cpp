/*
 * Splits a 4×4 unitary into single-qubit gates around zero to three CZ gates, using the Weyl
 * decomposition of CZ as its basis. The constructor decomposes CZ once and computeMatrices folds
 * that basis's local factors into fixed 2×2 matrices, so each target needs only its own Weyl
 * decomposition, a few products and RZ matrices of its coordinates. The CZ count k is chosen by
 * scoring the trace fidelity each count could reach, optionally weighted by a per-CZ fidelity g^k.
 * emit then interleaves the chosen 2k + 2 local parts with k CZ gates. A process-wide instance is
 * built before any fork and shared read-only.
 */
#include "Transpiler/Decomposition/TwoQubitBasisDecomposer.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/Decomposition/NearUnitary.h"
#include "Transpiler/Decomposition/U4FromMatrix.h"
#include "Transpiler/Decomposition/WeylHelpers.h"
#include "Core/QuantumMachine/ForkSafety.h"

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Korvex3 {

namespace {

using Complex = std::complex<double>;

using namespace weyl_detail;

// diag(e^{−iθ/2}, e^{iθ/2}); the only target-dependent middle factor of the two- and three-CZ
// forms, fed with ±2a, 2b or −2c.
Eigen::Matrix2cd rz_matrix(double theta)
{
    return make_matrix(std::exp(-kI * theta / 2.0), 0.0, 0.0, std::exp(kI * theta / 2.0));
}

// Average gate fidelity (d + |t|²)/(d(d+1)) for d = 4: t = 4 gives 1, t = 0 gives 0.2.
double fidelity_of_trace(Complex t)
{
    return (4.0 + std::norm(t)) / 20.0;
}

/// Index of the largest value; a later index wins only when strictly larger.
uint64_t best_index(const std::array<double, 4>& values)
{
    // Ties keep the earlier index, and the index is the CZ count, so an equal score never adds a
    // CZ: {0.5, 1, 1, 1} gives 1.
    uint64_t best = 0;
    for (uint64_t k = 1; k < 4; ++k)
        if (values[k] > values[best])
            best = k;
    return best;
}

// Reads four traces, one per CZ count 0 to 3.
std::array<double, 4> fidelities_of(const std::vector<Complex>& t)
{
    return {fidelity_of_trace(t[0]), fidelity_of_trace(t[1]), fidelity_of_trace(t[2]), fidelity_of_trace(t[3])};
}

// Entry k is the best trace reachable with k CZ gates; three always reach 4, so that fidelity is
// 1. With a = π/4, b = c = 0 and basis_b = 0, entry 0 is 2√2 (fidelity 0.6) and entry 1 is 4
// (fidelity 1), so one CZ is chosen.
std::vector<Complex> traces_of(double a, double b, double c, double basis_b)
{
    return {4.0 * Complex(std::cos(a) * std::cos(b) * std::cos(c), std::sin(a) * std::sin(b) * std::sin(c)),
            4.0 * Complex(std::cos(kQuarterPi - a) * std::cos(basis_b - b) * std::cos(c),
                          std::sin(kQuarterPi - a) * std::sin(basis_b - b) * std::sin(c)),
            Complex(4.0 * std::cos(c), 0.0), Complex(4.0, 0.0)};
}

void check_shape(const Eigen::MatrixXcd& target, const std::vector<size_t>& qubits)
{
    if (target.rows() != 4 || target.cols() != 4)
        throw std::invalid_argument("Expected a 4x4 matrix for target.");
    // Two equal qubits are one qubit: a CZ on them would be meaningless.
    if (qubits.size() != 2 || qubits[0] == qubits[1])
        throw std::invalid_argument("Expected exactly two qubits for decomposition.");
}

// The same 1e-6 as the near-unitary projection, so a target accepted here is one the projection
// would have corrected.
void check_unitary(const Eigen::MatrixXcd& target)
{
    // No circuit of gates equals a non-unitary target; synthesising one would
    // silently give another operator.
    if (!target.isUnitary(1e-6))
        throw std::invalid_argument("Expected a unitary matrix for target.");
}

// isfinite first, so NaN and infinities are refused before the range test.
bool valid_fidelity(double f)
{
    return std::isfinite(f) && f >= 0.0 && f <= 1.0;
}

Eigen::Matrix4cd cz_matrix()
{
    return gates::CZ(0, 1).matrix(true);
}

} // namespace

// A function-local static: built once, on first call, with thread-safe initialisation.
const TwoQubitBasisDecomposer& TwoQubitBasisDecomposer::getInstance()
{
    static const TwoQubitBasisDecomposer instance;
    return instance;
}

// Made before every fork, so that no child finds it half made.
[[maybe_unused]] const bool g_decomposer_made_before_fork = make_before_fork(
    [] { TwoQubitBasisDecomposer::getInstance(); });

// basis_decomposition is initialised before the body, which computeMatrices needs since it reads
// its b and its k factors.
TwoQubitBasisDecomposer::TwoQubitBasisDecomposer() : basis_decomposition(cz_matrix(), 1e-15)
{
    // True when the basis sits at a = π/4 and c = 0 within 1e-9.
    basis_is_supercontrolled =
        std::abs(basis_decomposition.a - kQuarterPi) < 1e-9 && std::abs(basis_decomposition.c) < 1e-9;
    computeMatrices();
}

// c1 to c11 depend only on the basis's b; each stored factor bakes in the adjoint of a basis k1 or
// k2, which cancels the local parts each CZ brings when the pieces are multiplied out.
void TwoQubitBasisDecomposer::computeMatrices()
{
    const double b = basis_decomposition.b;
    const double s = 0.7071067811865475;
    // alpha = (1 − i)/2 and beta = (1 + i)/2, both of modulus 1/√2.
    const Complex alpha = 1.0 / Complex(1.0, 1.0);
    const Complex beta = 1.0 / Complex(1.0, -1.0);
    const Complex em = std::exp(-kI * b);
    const Complex ep = std::exp(kI * b);
    const Complex em2 = std::exp(-2.0 * kI * b);
    const Complex ep2 = std::exp(2.0 * kI * b);

    const Eigen::Matrix2cd c1 = alpha * make_matrix(-kI * em, em, -kI * ep, -ep);
    const Eigen::Matrix2cd c2 = s * make_matrix(kI * em, -em, ep, -kI * ep);
    const Eigen::Matrix2cd c3 = alpha * make_matrix(kI, kI, -1.0, 1.0);
    const Eigen::Matrix2cd c4 = s * make_matrix(kI, 1.0, -1.0, -kI);
    const Eigen::Matrix2cd c5 = s * make_matrix(1.0 + kI * std::cos(2 * b), kI * std::sin(2 * b),
                                                kI * std::sin(2 * b), 1.0 - kI * std::cos(2 * b));
    const Eigen::Matrix2cd c6 = beta * make_matrix(-kI * em2, em2, kI * ep2, ep2);
    const Eigen::Matrix2cd c7 = s * make_matrix(1.0, -1.0, 1.0, 1.0);
    const Eigen::Matrix2cd c8 = make_matrix(0.0, 1.0, -1.0, 0.0);
    const Eigen::Matrix2cd c9 = s * make_matrix(em, em, -ep, ep);
    const Eigen::Matrix2cd c10 = kI * make_matrix(ep, 0.0, 0.0, -em);
    const Eigen::Matrix2cd c11 = beta * make_matrix(ep, -em, -kI * ep, -kI * em);

    const Eigen::Matrix2cd k1l_dag = basis_decomposition.k1_left.adjoint();
    const Eigen::Matrix2cd k1r_dag = basis_decomposition.k1_right.adjoint();
    const Eigen::Matrix2cd k2l_dag = basis_decomposition.k2_left.adjoint();
    const Eigen::Matrix2cd k2r_dag = basis_decomposition.k2_right.adjoint();
    const Eigen::Matrix2cd& iz = weyl_iZ();

    // Three-CZ factors by layer 0 to 3; the a/b pairs sit on either side of an RZ that
    // decomp3_supercontrolled fills in per target.
    three_cz_l0 = c9 * k1l_dag;
    three_cz_r0 = c10 * k1r_dag;
    three_cz_l1 = k2l_dag * c5 * k1l_dag;
    three_cz_r1a = k2r_dag * c11;
    three_cz_r1b = c6 * k1r_dag;
    three_cz_l2a = k2l_dag * c7;
    three_cz_l2b = c1 * k1l_dag;
    three_cz_r2a = k2r_dag * c8;
    three_cz_r2b = c2 * k1r_dag;
    three_cz_l3 = k2l_dag * c3;
    three_cz_r3 = k2r_dag * c4;

    // Two-CZ factors; the iZ matrix goes only into the right-hand pieces.
    two_cz_l0 = c3.adjoint() * k1l_dag;
    two_cz_r0 = c4.adjoint() * iz * k1r_dag;
    two_cz_l1a = k2l_dag * c1.adjoint();
    two_cz_l1b = c1 * k1l_dag;
    two_cz_r1a = k2r_dag * iz * c2.adjoint();
    two_cz_r1b = c2 * k1r_dag;
    two_cz_l2 = k2l_dag * c3;
    two_cz_r2 = k2r_dag * c4;
}

std::vector<Complex> TwoQubitBasisDecomposer::traces(const TwoQubitWeylDecomposition& target) const
{
    return traces_of(target.a, target.b, target.c, basis_decomposition.b);
}

// Builds a fresh Weyl decomposition at tolerance 1e-15 on every call.
std::array<double, 4> TwoQubitBasisDecomposer::basis_count_trace_fidelities(const Eigen::Matrix4cd& target) const
{
    const TwoQubitWeylDecomposition decomposition(target, 1e-15);
    return fidelities_of(traces(decomposition));
}

// Weights count k by g^k: with fidelities {0.6, 1, 1, 1} and g = 0.99 the scores are {0.6, 0.99,
// 0.98, 0.97}.
std::array<double, 4> TwoQubitBasisDecomposer::basis_count_scores(const Eigen::Matrix4cd& target,
                                                                  double basis_fidelity) const
{
    if (!valid_fidelity(basis_fidelity))
        throw std::invalid_argument(
            "TwoQubitBasisDecomposer::basis_count_scores: basis_fidelity must be finite and in [0, 1].");
    const std::array<double, 4> f = basis_count_trace_fidelities(target);
    const double g = basis_fidelity;
    return {f[0], g * f[1], (g * g) * f[2], std::pow(g, 3) * f[3]};
}

// Without a CZ the interaction term is dropped: only the k1·k2 products per qubit remain.
std::vector<Eigen::Matrix2cd> TwoQubitBasisDecomposer::decomp0(const TwoQubitWeylDecomposition& t, double) const
{
    return {t.k1_right * t.k2_right, t.k1_left * t.k2_left};
}

// The basis's own k factors are undone on each side of the single CZ.
std::vector<Eigen::Matrix2cd> TwoQubitBasisDecomposer::decomp1(const TwoQubitWeylDecomposition& t) const
{
    const TwoQubitWeylDecomposition& basis = basis_decomposition;
    return {basis.k2_right.adjoint() * t.k2_right, basis.k2_left.adjoint() * t.k2_left,
            t.k1_right * basis.k1_right.adjoint(), t.k1_left * basis.k1_left.adjoint()};
}

// Parts come in pairs in time order, even index for qubits[0] and odd for qubits[1]; the target's
// k2 factors act first and its k1 factors last.
std::vector<Eigen::Matrix2cd> TwoQubitBasisDecomposer::decomp2_supercontrolled(const TwoQubitWeylDecomposition& t) const
{
    return {two_cz_r2 * t.k2_right,
            two_cz_l2 * t.k2_left,
            two_cz_r1a * rz_matrix(2 * t.b) * two_cz_r1b,
            two_cz_l1a * rz_matrix(-2 * t.a) * two_cz_l1b,
            t.k1_right * two_cz_r0,
            t.k1_left * two_cz_l0};
}

std::vector<Eigen::Matrix2cd> TwoQubitBasisDecomposer::decomp3_supercontrolled(const TwoQubitWeylDecomposition& t) const
{
    return {three_cz_r3 * t.k2_right,
            three_cz_l3 * t.k2_left,
            three_cz_r2a * rz_matrix(2 * t.b) * three_cz_r2b,
            three_cz_l2a * rz_matrix(-2 * t.a) * three_cz_l2b,
            three_cz_r1a * rz_matrix(-2 * t.c) * three_cz_r1b,
            three_cz_l1,
            t.k1_right * three_cz_r0,
            t.k1_left * three_cz_l0};
}

// Any k above 2 takes the three-CZ form; the parts vector then holds 2k + 2 matrices.
QCircuit TwoQubitBasisDecomposer::emit(const TwoQubitWeylDecomposition& target, const std::vector<size_t>& qubits,
                                       uint64_t k) const
{
    std::vector<Eigen::Matrix2cd> parts;
    switch (k) {
    case 0: parts = decomp0(target); break;
    case 1: parts = decomp1(target); break;
    case 2: parts = decomp2_supercontrolled(target); break;
    default: parts = decomp3_supercontrolled(target); break;
    }
    // Each CZ carries the basis's global phase, so k of them are subtracted; the added π turns the
    // two-CZ product's sign of −1 back into the target.
    double phase = target.global_phase - static_cast<double>(k) * basis_decomposition.global_phase;
    if (k == 2)
        phase += kPi;
    // The global phase rides on the last part; a part that is a multiple of the
    // identity is dropped together with its phase.
    parts[2 * k + 1] *= std::exp(kI * phase);

    QCircuit circuit;
    auto emit_part = [&circuit](const Eigen::Matrix2cd& m, size_t q) {
        // A 2×2 unitary has |trace| = 2 only when both eigenvalues are equal, that is e^{iφ}·I: no
        // gate is needed. Z has trace 0 and is emitted.
        if (std::abs(1.0 - std::abs(m.trace()) / 2.0) < 1e-12)
            return;
        circuit << U4_from_matrix(q, m);
    };
    // Layer i applies its two local parts and then a CZ; the final pair follows the last CZ.
    for (uint64_t i = 0; i < k; ++i) {
        emit_part(parts[2 * i], qubits[0]);
        emit_part(parts[2 * i + 1], qubits[1]);
        circuit << gates::CZ(qubits[0], qubits[1]);
    }
    emit_part(parts[2 * k], qubits[0]);
    emit_part(parts[2 * k + 1], qubits[1]);
    return circuit;
}

QCircuit TwoQubitBasisDecomposer::decompose(const Eigen::MatrixXcd& target, const std::vector<size_t>& qubits) const
{
    // Shape comes before unitarity, so the Weyl decomposition only ever sees a 4×4 matrix.
    check_shape(target, qubits);
    check_unitary(target);
    const TwoQubitWeylDecomposition decomposition(target, 1e-15);
    const uint64_t k = best_index(fidelities_of(traces(decomposition)));
    return emit(decomposition, qubits, k);
}

QCircuit TwoQubitBasisDecomposer::decompose_with_basis_count(const Eigen::MatrixXcd& target,
                                                             const std::vector<size_t>& qubits,
                                                             uint64_t basis_count) const
{
    check_shape(target, qubits);
    // A count below what the coordinates need gives a different operator, for example count 0
    // keeps only the local products.
    if (basis_count > 3)
        throw std::invalid_argument("basis_count must be <= 3.");
    check_unitary(target);
    const TwoQubitWeylDecomposition decomposition(target, 1e-15);
    return emit(decomposition, qubits, basis_count);
}

TwoQubitSynthesisResult TwoQubitBasisDecomposer::synthesize_with_basis_fidelity(const Eigen::Matrix4cd& target,
                                                                                const std::vector<size_t>& qubits,
                                                                                double basis_fidelity) const
{
    // No shape check: the Matrix4cd parameter is already 4×4.
    if (qubits.size() != 2 || qubits[0] == qubits[1])
        throw std::invalid_argument(
            "TwoQubitBasisDecomposer::synthesize_with_basis_fidelity: expected exactly two qubits.");
    if (!valid_fidelity(basis_fidelity))
        throw std::invalid_argument(
            "TwoQubitBasisDecomposer::synthesize_with_basis_fidelity: basis_fidelity must be finite and in [0, 1].");
    check_unitary(target);
    const TwoQubitWeylDecomposition decomposition(target, 1e-15);
    const std::array<double, 4> f = fidelities_of(traces(decomposition));
    const double g = basis_fidelity;
    const std::array<double, 4> scores{f[0], g * f[1], (g * g) * f[2], std::pow(g, 3) * f[3]};
    const uint64_t k = best_index(scores);

    TwoQubitSynthesisResult result;
    result.basis_count = k;
    // The unweighted fidelity of the chosen count, beside its g-weighted score.
    result.expected_trace_fidelity = f[k];
    result.score = scores[k];
    result.circuit = emit(decomposition, qubits, k);
    return result;
}

// Needs only eigenvalues, not a full decomposition: m is projected to the nearest unitary and made
// special unitary, then the spectrum of Uᵀ·U in the magic basis gives the raw coordinates.
std::array<double, 3> TwoQubitBasisDecomposer::weyl_coordinates(const Eigen::Matrix4cd& m)
{
    const Eigen::Matrix4cd magic = weyl_magic_basis();
    const Eigen::Matrix4cd u = special_unitary_part(project_near_unitary(m)).first;
    const Eigen::Matrix4cd up = 0.5 * magic.adjoint() * u * magic;
    const Eigen::Matrix4cd m2 = up.transpose() * up;
    Eigen::ComplexEigenSolver<Eigen::Matrix4cd> solver(m2, false);
    std::array<double, 3> sigma = weyl_spectrum(solver.eigenvalues()).sigma;

    // The folding of the full decomposition, on the numbers only.
    int reflections = 0;
    // Raw values above π/2 are shifted down by 3π/2; values above π/4 are reflected to π/2 − σ and
    // counted, so 1.0 becomes about 0.571.
    if (sigma[0] > kHalfPi)
        sigma[0] -= 3 * kHalfPi;
    if (sigma[1] > kHalfPi)
        sigma[1] -= 3 * kHalfPi;
    if (sigma[0] > kQuarterPi) {
        sigma[0] = kHalfPi - sigma[0];
        ++reflections;
    }
    if (sigma[1] > kQuarterPi) {
        sigma[1] = kHalfPi - sigma[1];
        ++reflections;
    }
    if (sigma[2] > kHalfPi)
        sigma[2] -= 3 * kHalfPi;
    // A single reflection flips the third coordinate as well; two cancel.
    if (reflections == 1)
        sigma[2] = kHalfPi - sigma[2];
    if (sigma[2] > kQuarterPi)
        sigma[2] -= kHalfPi;
    // The first two are swapped, so the first is used as a in traces_of.
    return {sigma[1], sigma[0], sigma[2]};
}

// Makes the same choice as decompose without building circuit parts, scored against the basis's b.
uint64_t TwoQubitBasisDecomposer::num_basis_gates(const Eigen::Matrix4cd& m) const
{
    const std::array<double, 3> w = weyl_coordinates(m);
    return best_index(fidelities_of(traces_of(w[0], w[1], w[2], basis_decomposition.b)));
}

} // namespace Korvex3
