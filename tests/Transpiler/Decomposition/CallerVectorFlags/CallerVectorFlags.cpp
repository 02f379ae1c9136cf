// A caller of the library that is built with instruction-set flags of its own
// (-mavx2 -mfma, -march=native, EIGEN_DONT_VECTORIZE) and the library's Eigen
// definitions: it frees matrices the library made, hands the library matrices of its
// own (some for the library to resize, so to free), reads an object the library built
// and keeps library classes with fixed-size Eigen members on its own stack.
// The same program, built with an Eigen setting that changes the layout of Eigen's
// matrices, must stop at the library's check before any other error.
//
// Standard output holds the bits of every value the library computed: a build with
// other flags must print the plain build's output byte for byte. Values this program
// computes itself are checked with tolerances (or exactly where that is exact), since
// with FMA and wider vectors its own sums may round differently. Exit status 0 when
// every check holds; failures go to standard error.

// First the header that declares Eigen's MatrixXd ahead, then Eigen itself, before the
// library's other headers: a build with another storage order must stop at the
// library's check, not at a clash of the two declarations.
#include "Hamiltonian/PauliOperator.h"

#include <Eigen/Core>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Hamiltonian/QuantumInformation/Unitary.h"
#include "Transpiler/Decomposition/QSDecomposition.h"
#include "Transpiler/Decomposition/TwoQubitBasisDecomposer.h"
#include "Transpiler/Decomposition/TwoQubitWeylDecomposition.h"
#include "Transpiler/Optimization/TwoQubitBlock.h"

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

using namespace Korvex3;

namespace {

using Complex = std::complex<double>;
using QuantumInformation::State;
using QuantumInformation::Unitary;

int failures = 0;

/// Records a failed check on standard error, which is not compared.
void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

void print_bits(const char* label, double x)
{
    std::printf("%s %016llx\n", label, static_cast<unsigned long long>(std::bit_cast<uint64_t>(x)));
}

/// The shape, then one line per row with the bits of each entry's real and imaginary part.
template <typename Derived>
void print_bits(const char* label, const Eigen::MatrixBase<Derived>& m)
{
    std::printf("%s %td x %td\n", label, m.rows(), m.cols());
    for (Eigen::Index i = 0; i < m.rows(); ++i) {
        for (Eigen::Index j = 0; j < m.cols(); ++j) {
            const Complex z = m(i, j);
            std::printf(" %016llx %016llx", static_cast<unsigned long long>(std::bit_cast<uint64_t>(z.real())),
                        static_cast<unsigned long long>(std::bit_cast<uint64_t>(z.imag())));
        }
        std::printf("\n");
    }
}

/// Name, kind, qubits, dagger and the bits of every parameter of each expanded gate.
void print_gates(const char* label, const QCircuit& circuit)
{
    std::printf("%s\n", label);
    for (const QGate& gate : circuit.gate_operations(false)) {
        std::printf(" %s %d on", gate.name().c_str(), static_cast<int>(gate.gate_type()));
        for (size_t q : gate.target_qubits())
            std::printf(" %zu", q);
        std::printf(" if");
        for (size_t q : gate.control_qubits())
            std::printf(" %zu", q);
        std::printf("%s", gate.is_dagger() ? " dagger" : "");
        for (double p : gate.parameters())
            std::printf(" %016llx", static_cast<unsigned long long>(std::bit_cast<uint64_t>(p)));
        std::printf("\n");
    }
}

template <typename Derived>
double max_abs(const Eigen::MatrixBase<Derived>& m)
{
    return m.cwiseAbs().maxCoeff();
}

template <typename Derived>
bool is_unitary(const Eigen::MatrixBase<Derived>& m, double tolerance)
{
    return m.rows() == m.cols() &&
           max_abs(m.adjoint() * m - Eigen::MatrixXcd::Identity(m.rows(), m.cols())) < tolerance;
}

/// `got` = e^{iφ}·`want` for one φ, entry by entry within `tolerance`.
bool equal_up_to_phase(const Eigen::MatrixXcd& got, const Eigen::MatrixXcd& want, double tolerance)
{
    if (got.rows() != want.rows() || got.cols() != want.cols())
        return false;
    Eigen::Index row = 0;
    Eigen::Index col = 0;
    want.cwiseAbs().maxCoeff(&row, &col);
    const Complex phase = got(row, col) / want(row, col);
    return std::abs(std::abs(phase) - 1.0) < tolerance && max_abs(got - phase * want) < tolerance;
}

/// exp(i(a·XX + b·YY + c·ZZ)) from its eigenvalues on the Bell states: a − b + c and
/// −a + b + c on (|00⟩ ± |11⟩)/√2, a + b − c and −a − b − c on (|01⟩ ± |10⟩)/√2.
Eigen::Matrix4cd interaction(double a, double b, double c)
{
    const Complex phi_plus = std::polar(1.0, a - b + c);
    const Complex phi_minus = std::polar(1.0, -a + b + c);
    const Complex psi_plus = std::polar(1.0, a + b - c);
    const Complex psi_minus = std::polar(1.0, -a - b - c);
    Eigen::Matrix4cd m = Eigen::Matrix4cd::Zero();
    m(0, 0) = m(3, 3) = (phi_plus + phi_minus) / 2.0;
    m(0, 3) = m(3, 0) = (phi_plus - phi_minus) / 2.0;
    m(1, 1) = m(2, 2) = (psi_plus + psi_minus) / 2.0;
    m(1, 2) = m(2, 1) = (psi_plus - psi_minus) / 2.0;
    return m;
}

/// Weyl coordinates of `target` below: chosen inside the chamber, so the library
/// reports them as they are.
constexpr double kA = 0.55;
constexpr double kB = 0.3;
constexpr double kC = 0.12;

/// e^{0.2i}·(RZ(0.9)RY(0.4) ⊗ RY(1.3)RZ(−0.7))·exp(i(kA·XX + kB·YY + kC·ZZ))·
/// (RY(−0.5)RZ(2.1) ⊗ RZ(0.25)RY(0.8)), written out as exact literals so that every
/// build hands the library the same bits.
Eigen::MatrixXcd target()
{
    static const Complex entries[4][4] = {
        {{0x1.ed623d0587294p-2, -0x1.f53b49856b654p-2},
         {-0x1.40c56b84c4cddp-2, 0x1.124fc066bbe77p-1},
         {0x1.f054276c8b39ap-6, -0x1.1ea097cdcb59ep-2},
         {-0x1.788e51c7d9abdp-3, 0x1.62c8a5cb4ca8ap-3}},
        {{0x1.7bbe5d14363fcp-4, -0x1.4211405486b3bp-1},
         {-0x1.66a4b280c2a8cp-3, -0x1.9a1fad8b2c980p-2},
         {-0x1.1c0dce95acce6p-3, 0x1.1e0355e053286p-1},
         {-0x1.21aa67145da78p-4, -0x1.0bb498da95036p-2}},
        {{-0x1.6acd384d0e0c6p-7, 0x1.39bae40d510ccp-3},
         {0x1.bb26d73301ebep-4, 0x1.0baf206b6a22fp-1},
         {-0x1.34dc24f0bee15p-4, 0x1.6477bd76234f7p-3},
         {-0x1.069e3ef3eee97p-3, -0x1.9942a84d928d3p-1}},
        {{0x1.64de65cda8095p-4, 0x1.37ed26601cfc6p-2},
         {-0x1.c775300342a6ap-4, 0x1.6bf9e95c92d4cp-2},
         {-0x1.20b936df24fe3p-2, 0x1.607c2001c11dcp-1},
         {-0x1.7f725b6811bf9p-6, 0x1.d1c93232fca0ap-2}},
    };
    Eigen::MatrixXcd m(4, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m(i, j) = entries[i][j];
    return m;
}

/// Matrices the library allocates and this program frees; an object the library built.
void returned_matrices()
{
    QCircuit circuit;
    circuit << gates::H(0) << gates::CNOT(0, 1) << gates::RZ(1, 0.3) << gates::RY(0, 0.7) << gates::CNOT(1, 0);
    {
        const Eigen::MatrixXcd simulated = Unitary(circuit, State::SYSTEM_TYPE_1).to_eigen();
        print_bits("unitary of the circuit", simulated);
        check(simulated.rows() == 4 && is_unitary(simulated, 1e-12), "the circuit's matrix is a 4x4 unitary");
        const Eigen::MatrixXcd product = circuit.matrix();
        print_bits("product of the gates", product);
        check(product.rows() == 4 && max_abs(product - simulated) < 1e-12,
              "the product of the gates is the simulated matrix");
    }
    // An object the library built, read through this program's layout of its class.
    const TwoQubitBasisDecomposer& decomposer = TwoQubitBasisDecomposer::getInstance();
    const TwoQubitWeylDecomposition& cz = decomposer.basis_decomposition;
    print_bits("CZ a", cz.a);
    print_bits("CZ b", cz.b);
    print_bits("CZ c", cz.c);
    print_bits("fixed part l0", decomposer.three_cz_l0);
    print_bits("fixed part r2", decomposer.two_cz_r2);
    check(std::abs(cz.a - std::numbers::pi / 4) < 1e-12 && std::abs(cz.b) < 1e-12 && std::abs(cz.c) < 1e-12,
          "CZ lies at (pi/4, 0, 0)");
    check(is_unitary(decomposer.three_cz_l0, 1e-12) && is_unitary(decomposer.two_cz_r2, 1e-12),
          "the decomposer's fixed parts are unitary");
    check(decomposer.basis_is_supercontrolled, "CZ is supercontrolled");
}

/// A matrix of this program's own handed to the library, the library's objects with
/// fixed-size members on this program's stack.
void own_matrices()
{
    const Eigen::MatrixXcd u = target();
    const TwoQubitWeylDecomposition weyl(u, 1e-9);
    print_bits("a", weyl.a);
    print_bits("b", weyl.b);
    print_bits("c", weyl.c);
    print_bits("global phase", weyl.global_phase);
    print_bits("k1 left", weyl.k1_left);
    print_bits("k1 right", weyl.k1_right);
    print_bits("k2 left", weyl.k2_left);
    print_bits("k2 right", weyl.k2_right);
    std::printf("flipped %d\n", weyl.is_flipped ? 1 : 0);
    print_bits("magic basis", weyl.magic_basis);
    print_bits("magic basis dagger", weyl.magic_basis_dagger);
    // Eight entries of modulus 1 and eight of modulus 1/2: exact in any order of sums.
    check(weyl.magic_basis.cwiseAbs().sum() == 8.0, "the magic basis sums to 8 in absolute value");
    check(weyl.magic_basis_dagger.cwiseAbs().sum() == 4.0, "the magic basis dagger sums to 4 in absolute value");
    check(std::abs(weyl.a - kA) < 1e-9 && std::abs(weyl.b - kB) < 1e-9 && std::abs(weyl.c - kC) < 1e-9,
          "the Weyl coordinates are the target's");
    const Eigen::Matrix4cd rebuilt = std::polar(1.0, weyl.global_phase) * tensor(weyl.k1_left, weyl.k1_right) *
                                     interaction(weyl.a, weyl.b, weyl.c) * tensor(weyl.k2_left, weyl.k2_right);
    check(max_abs(rebuilt - u) < 1e-9, "the Weyl factors rebuild the target");

    const TwoQubitBasisDecomposer& decomposer = TwoQubitBasisDecomposer::getInstance();
    const std::vector<Eigen::Matrix2cd> parts = decomposer.decomp3_supercontrolled(weyl);
    check(parts.size() == 8, "three CZ gates take eight one-qubit parts");
    for (const Eigen::Matrix2cd& part : parts) {
        print_bits("part", part);
        check(is_unitary(part, 1e-12), "each one-qubit part is unitary");
    }

    const QCircuit synthesized = decomposer.decompose(u, {0, 1});
    print_gates("synthesized gates", synthesized);
    const Eigen::MatrixXcd back = Unitary(synthesized, State::SYSTEM_TYPE_1).to_eigen();
    print_bits("unitary of the synthesized circuit", back);
    check(equal_up_to_phase(back, u, 1e-9), "the synthesized circuit is the target up to a global phase");

    // Sized otherwise, so the library resizes them: it frees memory this program took.
    Eigen::MatrixXcd l1 = Eigen::MatrixXcd::Identity(3, 3);
    Eigen::MatrixXcd l2 = l1;
    Eigen::MatrixXcd r1 = l1;
    Eigen::MatrixXcd r2 = l1;
    std::vector<double> thetas;
    QSDecomposition::_cosine_sine_decomposition(u, l1, l2, thetas, r1, r2);
    print_bits("l1", l1);
    print_bits("l2", l2);
    print_bits("r1", r1);
    print_bits("r2", r2);
    for (double theta : thetas)
        print_bits("theta", theta);
    check(thetas.size() == 2 && l1.rows() == 2 && l2.rows() == 2 && r1.rows() == 2 && r2.rows() == 2,
          "the cosine-sine split of a 4x4 matrix has 2x2 factors and two angles");
    if (thetas.size() == 2) {
        Eigen::MatrixXcd left = Eigen::MatrixXcd::Zero(4, 4);
        left << l1, Eigen::Matrix2cd::Zero(), Eigen::Matrix2cd::Zero(), l2;
        Eigen::MatrixXcd right(4, 4);
        right << r1, Eigen::Matrix2cd::Zero(), Eigen::Matrix2cd::Zero(), r2;
        const Eigen::Matrix2cd cosines = Eigen::Vector2cd(std::cos(thetas[0]), std::cos(thetas[1])).asDiagonal();
        const Eigen::Matrix2cd sines = Eigen::Vector2cd(std::sin(thetas[0]), std::sin(thetas[1])).asDiagonal();
        Eigen::MatrixXcd middle(4, 4);
        middle << cosines, -sines, sines, cosines;
        check(max_abs(left * middle * right - u) < 1e-9, "the cosine-sine factors rebuild the target");
    }
}

/// A real matrix of this program's own, read by the library's Pauli decomposition:
/// F = Hᵀ, the row-as-image form, for the real H = 0.5·Z0 + 0.25·X1 − 0.375·Z0X1 +
/// 0.125i·Y0Z1 (qubit q is bit q of an index). The Y term makes F not symmetric, so
/// the library reading it transposed would flip that coefficient's sign.
void pauli_decomposition()
{
    static const double entries[4][4] = {
        {0.5, -0.125, -0.125, 0.0},
        {0.125, -0.5, 0.0, 0.625},
        {-0.125, 0.0, 0.5, 0.125},
        {0.0, 0.625, -0.125, -0.5},
    };
    Eigen::MatrixXd matrix(4, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            matrix(i, j) = entries[i][j];
    const PauliOperator op(matrix);

    struct Expected {
        const char* letters;
        std::vector<size_t> qubits;
        Complex coefficient;
    };
    const Expected expected[] = {
        {"Z", {0}, 0.5},
        {"X", {1}, 0.25},
        {"ZX", {0, 1}, -0.375},
        {"YZ", {0, 1}, Complex(0.0, 0.125)},
    };
    const auto terms = op.data_3tuple_list_complex_coeff();
    std::printf("pauli terms\n");
    for (const auto& [letters, qubits, coefficient] : terms) {
        std::printf(" %s on", letters.c_str());
        for (size_t q : qubits)
            std::printf(" %zu", q);
        std::printf(" %016llx %016llx\n", static_cast<unsigned long long>(std::bit_cast<uint64_t>(coefficient.real())),
                    static_cast<unsigned long long>(std::bit_cast<uint64_t>(coefficient.imag())));
    }
    check(terms.size() == std::size(expected), "the decomposition has four terms");
    for (const Expected& want : expected) {
        bool found = false;
        for (const auto& [letters, qubits, coefficient] : terms)
            found = found || (letters == want.letters && qubits == want.qubits &&
                              std::abs(coefficient - want.coefficient) < 1e-12);
        check(found, "each term of H comes back with its coefficient");
    }
}

} // namespace

int main()
{
    returned_matrices();
    own_matrices();
    pauli_decomposition();
    return failures == 0 ? 0 : 1;
}
