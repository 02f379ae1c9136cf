/*
 * Builds circuits for uniformly controlled gates, where the single-qubit operation applied to a
 * target depends on the control bits. RZ and RY multiplexors use a Gray-code CNOT ladder whose
 * per-step angles come from _compute_theta, which mixes the given angles with signs from
 * _matrix_M_entry. ucry_circuit instead spells out each control pattern as an X-flipped
 * multi-controlled RY. A diagonal of unit phases is split level by level into RZ multiplexors.
 * General 2×2 multiplexors are demultiplexed pairwise by _dec_uc_sqg into single-qubit gates
 * joined by CNOTs, with leftover phases collected in a diagonal that uc_decomposition appends
 * unless told to stop up to it.
 */
#include "Utils/UniformlyControlledGates.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/Decomposition/U4FromMatrix.h"
#include "Utils/NumberText.h"

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace Korvex3 {

namespace {

using Complex = std::complex<double>;

/// Rotations at or below this magnitude are not emitted.
constexpr double kAngleTolerance = 1e-10;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
/// cos(π/4) and sin(π/4) as doubles; they differ in the last digit.
const Complex kOmega(0.7071067811865476, 0.7071067811865475);
const Complex kOmegaBar(0.7071067811865476, -0.7071067811865475);

/// ⌊log2(n)⌋ for n ≥ 1.
size_t floor_log2(size_t n)
{
    // bit_width(8) is 4, so 8 gives 3, and 6 gives 2. For 0 the subtraction would wrap around, so
    // every caller rules out zero first.
    return static_cast<size_t>(std::bit_width(n)) - 1;
}

bool is_power_of_two(size_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

/// A multiplexor over k controls needs exactly 2^k angles.
void check_angle_count(const char* function, size_t controls, size_t angles)
{
    // The controls < 63 test keeps the shift defined. For example, 2 controls need exactly 4
    // angles, and 3 angles throw.
    const bool fits = controls < 63 && angles == (size_t{1} << controls);
    if (!fits)
        throw std::invalid_argument(
            fmt::format("{}: {} controls need 2^{} angles, got {}", function, controls, controls, angles));
}

Eigen::Matrix2cd hadamard()
{
    const double h = 0.7071067811865476;
    Eigen::Matrix2cd m;
    m << h, h, h, -h;
    return m;
}

Eigen::Matrix2cd omega_diagonal()
{
    // diag(e^{iπ/4}, e^{−iπ/4}), the phase matrix folded into the ladder gates in
    // uc_decomposition.
    Eigen::Matrix2cd m = Eigen::Matrix2cd::Zero();
    m(0, 0) = kOmega;
    m(1, 1) = kOmegaBar;
    return m;
}

/// The Gray-code ladder shared by the RZ and RY multiplexors.
template <class Rotation>
QCircuit rotation_ladder(const std::vector<size_t>& controls, size_t target, const std::vector<double>& angles,
                         Rotation rotation)
{
    QCircuit circuit;
    // With no controls the multiplexor is one plain rotation by its only angle; check_angle_count
    // has already ensured there is exactly one.
    if (controls.empty()) {
        if (std::abs(angles[0]) > kAngleTolerance)
            circuit << rotation(target, angles[0]);
        return circuit;
    }
    // The ladder applies theta[j] before the CNOT of step j, so the per-pattern angles must first
    // be turned into per-step angles.
    const std::vector<double> theta = _compute_theta(angles);
    const size_t count = size_t{1} << controls.size();
    for (size_t j = 0; j < count; ++j) {
        // The control is the bit in which the Gray code changes to the next step;
        // the last step wraps back to code 0 through the most significant control.
        const size_t here = j ^ (j >> 1);
        const size_t next_index = (j + 1) & (count - 1);
        const size_t next = next_index ^ (next_index >> 1);
        // For count 4 the controls are: j=0, Gray codes 0→1, control 0; j=1, 1→3, control 1; j=2,
        // 3→2, control 0; j=3, 2 wraps to 0, control 1.
        const size_t control = floor_log2(here ^ next);
        // A near-zero angle skips only the rotation. The CNOT is still emitted so that later steps
        // keep their parity.
        if (std::abs(theta[j]) > kAngleTolerance)
            circuit << rotation(target, theta[j]);
        circuit << gates::CNOT(controls[control], target);
    }
    return circuit;
}

/// One pair step of the demultiplexing: a ⊕ b = (I ⊗ V)·(RZ-like D)·(I ⊗ W) up to
/// the phases R that are pushed onward. Returns (V, W, R).
std::tuple<Eigen::Matrix2cd, Eigen::Matrix2cd, Eigen::Matrix2cd> demultiplex_pair(const Eigen::Matrix2cd& a,
                                                                                  const Eigen::Matrix2cd& b)
{
    const Complex i(0.0, 1.0);
    // x = a·b† holds what differs between the two cases. Dividing x(0,0) by √det x gives the
    // matching entry of the determinant-one version of x.
    const Eigen::Matrix2cd x = a * b.adjoint();
    const Complex det_x = x.determinant();
    const Complex x11 = x(0, 0) / std::sqrt(det_x);
    const double phi = std::arg(det_x);
    const double theta1 = (kHalfPi - phi / 2 - std::arg(x11)) / 2;
    const double theta2 = (kHalfPi - phi / 2 + std::arg(x11) + kPi) / 2;
    // r's two phases come from the arguments of det x and x11. r is returned so the caller can
    // push these phases onward.
    Eigen::Matrix2cd r = Eigen::Matrix2cd::Zero();
    r(0, 0) = std::exp(i * theta1);
    r(1, 1) = std::exp(i * theta2);

    Eigen::ComplexEigenSolver<Eigen::Matrix2cd> solver(r * x * r, true);
    Eigen::Vector2cd d = solver.eigenvalues();
    Eigen::Matrix2cd w = solver.eigenvectors();
    // The eigenvalues are ±i; put +i first.
    if (std::hypot(d(0).real(), d(0).imag() + 1.0) < 1e-9) {
        std::swap(d(0), d(1));
        w.col(0).swap(w.col(1));
    }
    Eigen::Matrix2cd s = Eigen::Matrix2cd::Zero();
    // Principal complex square roots of the eigenvalues are used. v folds s, w†, r† and b into the
    // one matrix returned first.
    s(0, 0) = std::sqrt(d(0));
    s(1, 1) = std::sqrt(d(1));
    const Eigen::Matrix2cd v = s * w.adjoint() * r.adjoint() * b;
    return {v, w, r};
}

} // namespace

// Reflected binary Gray code, where entry i is i ^ (i >> 1); n = 2 gives 0, 1, 3, 2. n outside
// 0..30 throws length_error, which keeps every entry within int and the shift defined.
std::vector<int> _gray_code(int n)
{
    if (n < 0 || n > 30)
        throw std::length_error("cannot create std::vector larger than max_size()");
    std::vector<int> code(size_t{1} << n);
    for (size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<int>(i ^ (i >> 1));
    return code;
}

// Sign from the parity of the bits a shares with b's Gray code. For a=3, b=2 the Gray code is 3
// and the mask 3 has two bits, giving +1; for a=1, b=1 the mask is 1, giving −1. A mask of 0 or
// below gives +1.
int _matrix_M_entry(int a, int b)
{
    const int masked = a & (b ^ (b >> 1));
    if (masked <= 0)
        return 1;
    return std::popcount(static_cast<unsigned>(masked)) % 2 == 1 ? -1 : 1;
}

// theta[i] is the sum of alpha[j]·M(j, i), divided by the largest power of two not above the size;
// this is O(m²). For {a0, a1}: theta0 = (a0+a1)/2 and theta1 = (a0−a1)/2.
std::vector<double> _compute_theta(std::vector<double> alpha)
{
    const size_t m = alpha.size();
    std::vector<double> theta(m, 0.0);
    if (m == 0)
        return theta;
    const double scale = static_cast<double>(size_t{1} << floor_log2(m));
    for (size_t i = 0; i < m; ++i) {
        double sum = 0.0;
        for (size_t j = 0; j < m; ++j)
            sum += alpha[j] * _matrix_M_entry(static_cast<int>(j), static_cast<int>(i));
        theta[i] = sum / scale;
    }
    return theta;
}

// Only the angle count is checked here; the Gray-code ladder does the work, with RZ as the
// rotation.
QCircuit ucrz_decomposition(std::vector<size_t> controls, size_t target, std::vector<double> angles)
{
    check_angle_count("ucrz_decomposition", controls.size(), angles.size());
    return rotation_ladder(controls, target, angles, [](size_t q, double t) { return gates::RZ(q, t); });
}

QCircuit ucry_decomposition(std::vector<size_t> controls, size_t target, std::vector<double> angles)
{
    check_angle_count("ucry_decomposition", controls.size(), angles.size());
    return rotation_ladder(controls, target, angles, [](size_t q, double t) { return gates::RY(q, t); });
}

QCircuit ucry_circuit(std::vector<size_t> controls, size_t target, std::vector<double> angles)
{
    check_angle_count("ucry_circuit", controls.size(), angles.size());
    // After sorting, the angle order follows the qubit numbers, not the order in which the caller
    // listed the controls.
    std::sort(controls.begin(), controls.end());
    const size_t n = controls.size();
    QCircuit circuit;
    // Each control pattern gets an RY on the target controlled by all controls, with X before and
    // after on the controls that must read 0. For n=2, i=1 the bits are "01", so only the smallest
    // control is flipped.
    for (size_t i = 0; i < angles.size(); ++i) {
        // Character j is bit n−1−j of i: the smallest control is the most significant.
        const std::string bits = Utils::convert_uinteger_to_binary(i, n);
        QCircuit layer;
        for (size_t j = 0; j < n; ++j)
            if (bits[j] == '0')
                layer << gates::X(controls[j]);
        circuit << layer;
        circuit << gates::RY(target, angles[i]).control(controls);
        circuit << layer;
    }
    return circuit;
}

QCircuit diagonal_decomposition(std::vector<size_t> qubits, std::vector<std::complex<double>> diag)
{
    const size_t m = diag.size();
    if (m != 0 && !is_power_of_two(m))
        throw std::runtime_error("diag size must be 2^k");
    std::vector<double> phases;
    phases.reserve(m);
    for (const Complex& z : diag) {
        // Every entry must have modulus 1 within 1e-10. Its phase is then the atan2 argument.
        if (std::abs(std::hypot(z.real(), z.imag()) - 1.0) > 1e-10)
            KORVEX_REPORT_THROW("val error");
        phases.push_back(std::atan2(z.imag(), z.real()));
    }
    // p is the number of qubits the entries span. Qubits listed beyond the first p are not used,
    // and 0 or 1 entry gives an empty circuit.
    const size_t p = m == 0 ? 0 : floor_log2(m);
    if (qubits.size() < p)
        throw std::invalid_argument(
            fmt::format("diagonal_decomposition: {} entries need {} qubits, got {}", m, p, qubits.size()));

    QCircuit circuit;
    for (size_t c = m; c > 1; c /= 2) {
        // Each pass splits every pair of phases into their mean and an RZ angle
        // on the next qubit, controlled by all the qubits above it.
        std::vector<double> angles;
        angles.reserve(c / 2);
        for (size_t j = 0; j < c / 2; ++j) {
            const double first = phases[2 * j];
            const double second = phases[2 * j + 1];
            // Writing the mean into index j in place does not lose data, because j ≤ 2j and entry
            // j was already read in an earlier step.
            phases[j] = (first + second) * 0.5;
            angles.push_back(second - first);
        }
        // For 8 entries, p=3. c=8 targets qubits[0], controlled by qubits[1..2] with 4 angles; c=4
        // targets qubits[1], controlled by qubits[2]; c=2 targets qubits[2] with no controls.
        const size_t l = p - floor_log2(c);
        const std::vector<size_t> controls(qubits.begin() + static_cast<std::ptrdiff_t>(l + 1),
                                           qubits.begin() + static_cast<std::ptrdiff_t>(p));
        circuit << ucrz_decomposition(controls, qubits[l], std::move(angles));
    }
    // What is left, phases[0], is the global phase.
    return circuit;
}

void _dec_uc_sqg(const std::vector<Eigen::MatrixXcd>& gates, std::vector<Eigen::MatrixXcd>& single_qubit_gates,
                 Eigen::VectorXcd& diagonal)
{
    // The gates are copied into the output unless both references name the same vector, which lets
    // the work be done in place.
    if (&gates != &single_qubit_gates)
        single_qubit_gates = gates;
    std::vector<Eigen::MatrixXcd>& g = single_qubit_gates;
    const size_t k = g.empty() ? 0 : floor_log2(g.size());
    // 2^(k+1) entries, one per basis state of the target and the k controls, all starting at 1.
    diagonal = Eigen::VectorXcd::Ones(static_cast<Eigen::Index>(size_t{2} << k));

    // Level s has 2^s multiplexors of length 2^(k−s), pairing entry i with i + length/2. For k=2:
    // s=0 pairs (0,2) and (1,3); s=1 pairs (0,1) and (2,3).
    for (size_t s = 0; s < k; ++s) {
        const size_t multiplexors = size_t{1} << s;
        const size_t length = size_t{1} << (k - s);
        for (size_t w = 0; w < multiplexors; ++w) {
            const size_t shift = w * length;
            for (size_t i = 0; i < length / 2; ++i) {
                const auto [v, u, r] = demultiplex_pair(g[shift + i], g[shift + length / 2 + i]);
                g[shift + i] = v;
                g[shift + length / 2 + i] = u;
                if (w + 1 < multiplexors) {
                    // The RZ left on the control merges into the next multiplexor.
                    g[shift + length + i] = g[shift + length + i] * r.adjoint() * kOmega;
                    g[shift + 3 * length / 2 + i] = g[shift + 3 * length / 2 + i] * r * kOmegaBar;
                } else {
                    // The last multiplexor of the level sends its RZ into the diagonal.
                    for (size_t w2 = 0; w2 < multiplexors; ++w2) {
                        // For k=1, s=0, i=0 and length 2, entries 0 and 1 take conj(r)·ω and
                        // entries 2 and 3 take r·ω̄.
                        const auto e = static_cast<Eigen::Index>(2 * (i + w2 * length));
                        const auto len = static_cast<Eigen::Index>(length);
                        diagonal(e) *= std::conj(r(0, 0)) * kOmega;
                        diagonal(e + 1) *= std::conj(r(1, 1)) * kOmega;
                        diagonal(e + len) *= r(0, 0) * kOmegaBar;
                        diagonal(e + len + 1) *= r(1, 1) * kOmegaBar;
                    }
                }
            }
        }
    }
}

QCircuit uc_decomposition(std::vector<size_t> controls, size_t target, const std::vector<Eigen::MatrixXcd>& gates,
                          bool up_to_diagonal)
{
    const size_t n = gates.size();
    // Exactly 2^c matrices are needed for c controls; an empty list also throws.
    if (n != 0 && !is_power_of_two(n))
        throw std::runtime_error("need power of 2");
    if (n == 0 || floor_log2(n) != controls.size())
        throw std::runtime_error("not correspond  ctrl qubits size");
    for (const Eigen::MatrixXcd& m : gates)
        if (m.rows() != 2 || m.cols() != 2 || !m.isUnitary(1e-6))
            KORVEX_REPORT_THROW("uc_circuit not valid matrix!");

    QCircuit circuit;
    // With no controls the single matrix becomes one U4 gate, and no diagonal is needed.
    if (controls.empty()) {
        circuit << U4_from_matrix(target, gates[0]);
        return circuit;
    }
    std::vector<Eigen::MatrixXcd> singles;
    Eigen::VectorXcd diagonal;
    _dec_uc_sqg(gates, singles, diagonal);

    const Eigen::Matrix2cd h = hadamard();
    const Eigen::Matrix2cd d = omega_diagonal();
    // n gates are interleaved with n−1 CNOTs. The CNOT after gate i uses the control given by the
    // trailing zero count of i+1, so for 2 controls the order is controls 0, 1, 0.
    for (size_t i = 0; i < n; ++i) {
        // The Hadamards and RZ(π/2) of the CNOT ladder are absorbed into the gates.
        Eigen::Matrix2cd u;
        if (i == 0)
            u = h * singles[0];
        else if (i == n - 1)
            u = singles[i] * d * h;
        else
            u = h * singles[i] * d * h;
        circuit << U4_from_matrix(target, u);
        if (i + 1 < n)
            circuit << gates::CNOT(controls[static_cast<size_t>(std::countr_zero(i + 1))], target);
    }
    if (!up_to_diagonal) {
        // With the target first, the first pass of diagonal_decomposition puts its widest RZ
        // multiplexor on the target, controlled by all the controls.
        std::vector<size_t> qubits{target};
        qubits.insert(qubits.end(), controls.begin(), controls.end());
        circuit << diagonal_decomposition(std::move(qubits),
                                          std::vector<Complex>(diagonal.data(), diagonal.data() + diagonal.size()));
    }
    return circuit;
}

} // namespace Korvex3
