/*
 * Checks the two-qubit Weyl decomposition and the helpers it relies on. A target is split into a
 * global phase, local factors k1 and k2, and canonical coordinates a, b, c, and rebuild()
 * multiplies these back so each test can compare against the target. class_cases() supplies
 * targets from the special gate classes and four random unitaries, reused across chamber and
 * reconstruction checks. Other tests probe coordinate snapping, chamber reordering, product
 * splitting, simultaneous diagonalisation and XYX Euler angles one helper at a time.
 */
#include "Transpiler/Decomposition/TwoQubitWeylDecomposition.h"

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Transpiler/Decomposition/WeylHelpers.h"

#include "SynthesisTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace weyl_test {

/// e^{i·phase}·(k1l ⊗ k1r)·Can(a, b, c)·(k2l ⊗ k2r) as stored in the decomposition.
Eigen::MatrixXcd rebuild(const TwoQubitWeylDecomposition& d)
{
    // The product is applied right to left, so k2 acts first, then Can, then k1.
    return std::exp(Complex(0.0, d.global_phase)) * kron(d.k1_left, d.k1_right) * canonical_gate(d.a, d.b, d.c) *
           kron(d.k2_left, d.k2_right);
}

// The name feeds SCOPED_TRACE, so a failure inside a loop reports which target failed.
struct Case {
    const char* name;
    Eigen::MatrixXcd target;
};

// Covers the product class (identity, X, random product), the controlled class (CZ, CNOT), iSWAP,
// SWAP, the a a b, a b b and a b −b families, c = 0, and four random 4×4 unitaries.
std::vector<Case> class_cases()
{
    const Eigen::MatrixXcd cnot = GateUnitaryMatrix::CNOT();
    const Eigen::MatrixXcd swap = GateUnitaryMatrix::SWAP();
    const Eigen::MatrixXcd iswap = GateUnitaryMatrix::ISWAP();
    return {
        {"identity", Eigen::MatrixXcd::Identity(4, 4)},
        {"X on the second qubit", kron(pauli_matrix('X'), pauli_matrix('I'))},
        {"random product", kron(random_unitary(2, 1), random_unitary(2, 2))},
        {"CZ", GateUnitaryMatrix::CZ()},
        {"CNOT", cnot},
        {"SWAP", swap},
        {"iSWAP", iswap},
        {"SWAP with a phase and locals", dressed_canonical(kPi / 4, kPi / 4, -kPi / 4, 5)},
        {"partial SWAP", dressed_canonical(0.3, 0.3, 0.3, 6)},
        {"flipped partial SWAP", dressed_canonical(0.3, 0.3, -0.3, 7)},
        {"controlled", dressed_canonical(0.37, 0.0, 0.0, 8)},
        {"mirror controlled", dressed_canonical(kPi / 4, kPi / 4, 0.2, 9)},
        {"fSim a a b", dressed_canonical(0.6, 0.6, 0.1, 10)},
        {"fSim a b b", dressed_canonical(0.6, 0.3, 0.3, 11)},
        {"fSim a b -b", dressed_canonical(0.6, 0.3, -0.3, 12)},
        {"c = 0", dressed_canonical(0.5, 0.2, 0.0, 13)},
        {"random 1", random_unitary(4, 21)},
        {"random 2", random_unitary(4, 22)},
        {"random 3", random_unitary(4, 23)},
        {"random 4", random_unitary(4, 24)},
    };
}

} // namespace weyl_test

TEST(TwoQubitWeylDecomposition, StoredPartsRebuildTheTargetInsideTheChamber)
{
    for (const weyl_test::Case& c : weyl_test::class_cases()) {
        SCOPED_TRACE(c.name);
        const TwoQubitWeylDecomposition d(c.target, 1e-15);
        // The comparison is entrywise and includes the phase, so global_phase must carry the whole
        // phase and not just the class up to phase.
        EXPECT_LT((weyl_test::rebuild(d) - c.target).cwiseAbs().maxCoeff(), 1e-9);
        // Weyl chamber: π/4 ≥ a ≥ b ≥ |c|.
        EXPECT_LE(d.a, kPi / 4 + 1e-12);
        // The 1e-12 slack absorbs rounding on chamber faces such as a = b for iSWAP or b = |c| for
        // SWAP.
        EXPECT_GE(d.a + 1e-12, d.b);
        // The absolute value is taken because c may be negative, as in the flipped partial SWAP.
        EXPECT_GE(d.b + 1e-12, std::abs(d.c));
        // Addresses are used, so the initializer list holds pointers rather than copies of the
        // four 2×2 factors.
        for (const auto* k : {&d.k1_left, &d.k1_right, &d.k2_left, &d.k2_right})
            EXPECT_TRUE(k->isUnitary(1e-10));
    }
}

TEST(TwoQubitWeylDecomposition, TargetsOffUnitaryByRoundingDecomposeTheirNearestUnitary)
{
    // Each target is a random unitary nudged slightly off the unitary group, by rounding every
    // entry or by shifting one entry by 1e-9 or 4e-7i.
    const weyl_test::Case cases[] = {
        {"entries rounded to 8 decimals", rounded(random_unitary(4, 30), 8)},
        {"one entry moved by 1e-9", moved(random_unitary(4, 31), 1, 2, 1e-9)},
        {"one entry moved by 4e-7 i", moved(random_unitary(4, 32), 0, 3, Complex(0.0, 4e-7))},
    };
    for (const weyl_test::Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TwoQubitWeylDecomposition d(c.target, 1e-15);
        // Compared with polar_factor, the nearest unitary, rather than with the raw target, so the
        // decomposition must project before factoring; 1e-12 is tighter than the perturbations
        // themselves.
        EXPECT_LT((weyl_test::rebuild(d) - polar_factor(c.target)).cwiseAbs().maxCoeff(), 1e-12);
    }
    // Farther from unitary the target is decomposed as given, which has no such form.
    expect_throw_message<std::runtime_error>(
        [] { TwoQubitWeylDecomposition(moved(random_unitary(4, 33), 1, 2, 1e-5), 1e-15); },
        "Eigen decomposition reconstruction failed!");
}

TEST(TwoQubitWeylDecomposition, KnownGatesHaveTheirCoordinates)
{
    struct Expected {
        const char* name;
        Eigen::MatrixXcd target;
        double a, b, c;
    };
    // CZ and CNOT differ only by local Hadamards, so both land on (π/4, 0, 0).
    const Expected cases[] = {
        {"identity", Eigen::MatrixXcd::Identity(4, 4), 0, 0, 0},
        {"CZ", GateUnitaryMatrix::CZ(), kPi / 4, 0, 0},
        {"CNOT", GateUnitaryMatrix::CNOT(), kPi / 4, 0, 0},
        {"iSWAP", GateUnitaryMatrix::ISWAP(), kPi / 4, kPi / 4, 0},
        {"SWAP", GateUnitaryMatrix::SWAP(), kPi / 4, kPi / 4, kPi / 4},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.name);
        const TwoQubitWeylDecomposition d(e.target, 1e-15);
        EXPECT_NEAR(d.a, e.a, 1e-12);
        EXPECT_NEAR(d.b, e.b, 1e-12);
        EXPECT_NEAR(d.c, e.c, 1e-12);
    }
}

TEST(TwoQubitWeylDecomposition, IdentityAndSwapClassesEmptyTheRightFactors)
{
    // The dressed entry with c = −π/4 counts as the SWAP class here alongside SWAP itself.
    const std::vector<Eigen::MatrixXcd> targets = {kron(random_unitary(2, 3), random_unitary(2, 4)),
                                                   GateUnitaryMatrix::SWAP(),
                                                   dressed_canonical(kPi / 4, kPi / 4, -kPi / 4, 30)};
    for (const Eigen::MatrixXcd& target : targets) {
        const TwoQubitWeylDecomposition d(target, 1e-15);
        // Both k2 factors must equal the identity, so all local content of these classes is folded
        // into k1.
        EXPECT_TRUE(d.k2_left.isApprox(Eigen::Matrix2cd::Identity(), 1e-14));
        EXPECT_TRUE(d.k2_right.isApprox(Eigen::Matrix2cd::Identity(), 1e-14));
    }
}

TEST(TwoQubitWeylDecomposition, SnapsKeepOrAverageTheCoordinatesAsTheClassDemands)
{
    // a and b 1e-6 apart: within the snap of the a = b class, whose form keeps both values.
    const TwoQubitWeylDecomposition aab(dressed_canonical(0.6, 0.6 - 1e-6, 0.1, 40), 1e-15);
    // The 1e-6 gap survives, so a and b were kept rather than averaged.
    EXPECT_NEAR(aab.a - aab.b, 1e-6, 1e-9);
    // b and c 1e-6 apart: the a b b class replaces both by their mean.
    const TwoQubitWeylDecomposition abb(dressed_canonical(0.6, 0.3, 0.3 - 1e-6, 41), 1e-15);
    // Exact equality holds because the snap assigns one value to both.
    EXPECT_EQ(abb.b, abb.c);
    // The mean of 0.3 and 0.3 − 1e-6 is 0.3 − 0.5e-6.
    EXPECT_NEAR(abb.b, 0.3 - 0.5e-6, 1e-9);
    // Either way the stored form stays within the snap of the target.
    EXPECT_LT(distance_up_to_phase(weyl_test::rebuild(aab), dressed_canonical(0.6, 0.6 - 1e-6, 0.1, 40)), 1e-5);
    EXPECT_LT(distance_up_to_phase(weyl_test::rebuild(abb), dressed_canonical(0.6, 0.3, 0.3 - 1e-6, 41)), 1e-5);
}

TEST(TwoQubitWeylDecomposition, ToleranceArgumentIsNotRead)
{
    const Eigen::MatrixXcd u = random_unitary(4, 50);
    const TwoQubitWeylDecomposition x(u, 1e-15);
    // The same unitary is decomposed with tolerances 1e-15 and 0.5, and every compared output must
    // match bit for bit.
    const TwoQubitWeylDecomposition y(u, 0.5);
    EXPECT_EQ(x.a, y.a);
    EXPECT_EQ(x.b, y.b);
    EXPECT_EQ(x.c, y.c);
    EXPECT_EQ(x.global_phase, y.global_phase);
    // Of the four local factors, only k1_left and k2_right are compared.
    EXPECT_EQ(x.k1_left, y.k1_left);
    EXPECT_EQ(x.k2_right, y.k2_right);
}

TEST(TwoQubitWeylDecomposition, IsCloseUsesTheTraceFidelity)
{
    const TwoQubitWeylDecomposition d(dressed_canonical(0.5, 0.2, 0.1, 60), 1e-15);
    // The result is 1.0 or 0.0, read as a flag, and the exact coordinates give full fidelity.
    EXPECT_EQ(d._is_close(d.a, d.b, d.c), 1.0);
    // A shift of 1e-5 in one coordinate costs 0.8·(1e-5)² = 8e-11 of fidelity; 1e-4 costs 8e-9.
    EXPECT_EQ(d._is_close(d.a + 1e-5, d.b, d.c), 1.0);
    // Together with the previous line, this places the cutoff between fidelity losses of 8e-11 and
    // 8e-9.
    EXPECT_EQ(d._is_close(d.a + 1e-4, d.b, d.c), 0.0);
}

TEST(TwoQubitWeylDecomposition, ClosestPartialSwapMultipliesTheLastSquares)
{
    // m = 0.2; (a−m)(b−m)(c−m) = 0.1·0·(−0.1) = 0, so the mean itself.
    EXPECT_DOUBLE_EQ(TwoQubitWeylDecomposition::_closest_partial_swap(0.3, 0.2, 0.1), 0.2);
    // a = 0.4, b = 0.1, c = 0.1: m = 0.2, product 0.2·(−0.1)·(−0.1) = 0.002,
    // factor 6 + 0.09 + 0·0.09 = 6.09, so 0.2 + 0.002·6.09/18.
    EXPECT_NEAR(TwoQubitWeylDecomposition::_closest_partial_swap(0.4, 0.1, 0.1), 0.2 + 0.002 * 6.09 / 18, 1e-15);
    // a = 0.5, b = 0.2, c = 0.2: (b−c)² = 0 kills the product term whatever (c−a)² is.
    EXPECT_NEAR(TwoQubitWeylDecomposition::_closest_partial_swap(0.5, 0.2, 0.2), 0.3 + 0.2 * 0.1 * 0.1 * 6.09 / 18,
                1e-15);
    // A nonzero product and a nonzero (b − c)²·(c − a)².
    const double a = 0.7, b = 0.1, c = 0.4;
    const double m = (a + b + c) / 3;
    const double expected =
        m + (a - m) * (b - m) * (c - m) * (6 + (a - b) * (a - b) + (b - c) * (b - c) * (c - a) * (c - a)) / 18;
    EXPECT_NEAR(TwoQubitWeylDecomposition::_closest_partial_swap(a, b, c), expected, 1e-15);
}

TEST(TwoQubitWeylDecomposition, ModuloHelpers)
{
    // The result lies in [0, 3) even for negative input, where std::fmod would return −1.
    EXPECT_DOUBLE_EQ(mod(-1.0, 3.0), 2.0);
    EXPECT_DOUBLE_EQ(mod(4.0, 3.0), 1.0);
    Eigen::ArrayXd v(3);
    v << -1.0, 4.0, 0.5;
    // modArray applies the same rule elementwise, and 0.5, already in range, is unchanged.
    const Eigen::ArrayXd r = modArray(v, 3.0);
    EXPECT_DOUBLE_EQ(r(0), 2.0);
    EXPECT_DOUBLE_EQ(r(1), 1.0);
    EXPECT_DOUBLE_EQ(r(2), 0.5);

    Eigen::Vector3d coords(0.1, 1.0, kPi / 2 + 0.9);
    // Zero eigenvalues and a zero basis are passed because only the coordinates are inspected.
    TwoQubitWeylDecomposition::reorder_to_weyl_chamber(coords, Eigen::Vector4d::Zero(), Eigen::Matrix4cd::Zero());
    // 0.1 mod π/2 is below π/4, so it stays.
    EXPECT_DOUBLE_EQ(coords(0), 0.1);
    // The remainder 1.0 exceeds π/4 (about 0.785), so the value becomes π/2 − 1.0.
    EXPECT_DOUBLE_EQ(coords(1), kPi / 2 - 1.0);
    // The remainder decides, the coordinate itself is reflected.
    EXPECT_DOUBLE_EQ(coords(2), kPi / 2 - (kPi / 2 + 0.9));
}

TEST(TwoQubitWeylDecomposition, ProductSplittingRebuildsProducts)
{
    // X on the second qubit leaves the upper-left block zero: R comes from rows 2-3.
    const Eigen::Matrix4cd products[] = {kron(pauli_matrix('X'), pauli_matrix('I')),
                                         kron(random_unitary(2, 70), random_unitary(2, 71)),
                                         kron(pauli_matrix('Y'), random_unitary(2, 72))};
    for (const Eigen::Matrix4cd& k : products) {
        // Returns left and right 2×2 factors with determinant 1, plus the phase left over.
        const auto [l, r, phase] = decompose_two_qubit_product_gate(k);
        EXPECT_NEAR(std::abs(l.determinant() - 1.0), 0.0, 1e-12);
        EXPECT_NEAR(std::abs(r.determinant() - 1.0), 0.0, 1e-12);
        // The rebuild includes the phase, so its value is checked along with the two factors.
        EXPECT_LT((std::exp(Complex(0, phase)) * kron(l, r) - k).cwiseAbs().maxCoeff(), 1e-12);
    }
}

TEST(TwoQubitWeylDecomposition, ProductSplittingRefusesOtherMatrices)
{
    // The three messages show the checks run in order: R's determinant, then L's, then the rebuild
    // deviation. CZ passes both determinant checks and is rejected only because it entangles.
    expect_throw_message<std::runtime_error>([] { decompose_two_qubit_product_gate(Eigen::Matrix4cd::Zero()); },
                                             "decompose_two_qubit_product_gate: unable to decompose: detR < 0.1");
    expect_throw_message<std::runtime_error>(
        [] { decompose_two_qubit_product_gate(0.5 * Eigen::Matrix4cd::Identity()); },
        "decompose_two_qubit_product_gate: unable to decompose: detL < 0.9");
    expect_throw_message<std::runtime_error>([] { decompose_two_qubit_product_gate(GateUnitaryMatrix::CZ()); },
                                             "decompose_two_qubit_product_gate: decomposition failed: deviation too "
                                             "large");
}

TEST(TwoQubitWeylDecomposition, SimultaneousDiagonalisation)
{
    // M2 of a random unitary in the magic basis is complex symmetric and unitary.
    const Eigen::Matrix4cd u = random_unitary(4, 80);
    const Eigen::Matrix4cd m2 = u.transpose() * u;
    Eigen::Matrix4d p;
    Eigen::Matrix4cd pc;
    Eigen::Vector4cd d;
    // p must come back orthogonal, and pc and d must rebuild m2 as pc·diag(d)·pcᵀ.
    ASSERT_TRUE(TwoQubitWeylDecomposition::decompose_matrix(m2, p, pc, d));
    EXPECT_TRUE(p.isUnitary(1e-12));
    EXPECT_LT((pc * d.asDiagonal() * pc.transpose() - m2).norm(), 1e-10);

    // A nilpotent matrix has no such form; every attempt fails.
    Eigen::Matrix4cd nilpotent = Eigen::Matrix4cd::Zero();
    nilpotent(0, 1) = 1.0;
    expect_throw_message<std::runtime_error>(
        [&] { TwoQubitWeylDecomposition::decompose_matrix(nilpotent, p, pc, d); },
        "Eigen decomposition reconstruction failed!");
    // A failed attempt leaves the outputs as they were.
    const Eigen::Matrix4d before = p;
    // A single attempt reports failure by returning false, unlike decompose_matrix, which throws.
    EXPECT_FALSE(TwoQubitWeylDecomposition::decompose_matrix_attempt(p, pc, d, nilpotent, 1.0, 0.0));
    // Exact equality shows the failed attempt wrote nothing into p.
    EXPECT_EQ(p, before);
}

TEST(TwoQubitWeylDecomposition, XyxAnglesRebuildTheMatrix)
{
    for (uint32_t seed = 90; seed < 96; ++seed) {
        const Eigen::Matrix2cd u = random_unitary(2, seed);
        // The tuple order theta, phi, lambda differs from the factor order
        // RX(phi)·RY(theta)·RX(lambda) used to rebuild the matrix.
        const auto [theta, phi, lambda, phase] = euler_angles_xyx(u);
        const Eigen::Matrix2cd rebuilt = std::exp(Complex(0, phase)) * GateUnitaryMatrix::RX(phi) *
                                         GateUnitaryMatrix::RY(theta) * GateUnitaryMatrix::RX(lambda);
        EXPECT_LT((rebuilt - u).cwiseAbs().maxCoeff(), 1e-12) << "seed " << seed;
    }
}
