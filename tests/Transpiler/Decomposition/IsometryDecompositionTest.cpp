#include "Transpiler/Decomposition/IsometryDecomposition.h"

#include "Transpiler/Decomposition/QSDecomposition.h"

#include "SynthesisTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace isometry_test {

/// The first `cols` columns of a random unitary: a random complex isometry.
Eigen::MatrixXcd random_isometry(Eigen::Index rows, Eigen::Index cols, uint32_t seed)
{
    return random_unitary(rows, seed).leftCols(cols);
}

/// Distance of the circuit's first columns (over `qubits`, entry k bit k) from the isometry, up to one phase.
double isometry_distance(const QCircuit& circuit, const std::vector<size_t>& qubits, const Eigen::MatrixXcd& iso)
{
    return distance_up_to_phase(circuit_unitary_on(circuit, qubits).leftCols(iso.cols()), iso);
}

} // namespace isometry_test

TEST(IsometryDecomposition, BothSchemesReproduceTheColumns)
{
    struct Case {
        std::vector<size_t> qubits;
        Eigen::Index cols;
        bool column_by_column;
    };
    const Case cases[] = {
        {{4}, 1, true},        {{4}, 2, true},          {{0, 1}, 1, true},        {{3, 1}, 2, true},
        {{2, 0}, 4, true},     {{5, 2, 7}, 1, true},    {{0, 1, 2}, 2, true},     {{6, 0, 3, 1}, 2, true},
        {{1, 0, 3, 2}, 1, true}, {{5, 2, 7}, 4, false}, {{2, 1, 0}, 8, false},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        const auto rows = Eigen::Index{1} << c.qubits.size();
        const Eigen::MatrixXcd iso = isometry_test::random_isometry(rows, c.cols, seed++);
        for (IsoScheme scheme : {IsoScheme::CCD, IsoScheme::KNILL}) {
            if (scheme == IsoScheme::CCD && !c.column_by_column)
                continue;
            SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(c.cols) + ", scheme " +
                         std::to_string(static_cast<int>(scheme)));
            const QCircuit circuit = isometry_decomposition(iso, c.qubits, scheme);
            EXPECT_LT(isometry_test::isometry_distance(circuit, c.qubits, iso), 1e-8);
            for (const QGate& g : circuit.gate_operations(false))
                EXPECT_LE(g.qubits_num(), 2U);
        }
    }
}

TEST(IsometryDecomposition, SparseRealIsometries)
{
    // Exact zeros take the identity rotations of the column steps.
    Eigen::MatrixXcd basis_state = Eigen::MatrixXcd::Zero(8, 1);
    basis_state(5, 0) = 1.0;
    const double h = std::sqrt(0.5);
    Eigen::MatrixXcd bell_pair = Eigen::MatrixXcd::Zero(4, 2);
    bell_pair(0, 0) = h;
    bell_pair(3, 0) = h;
    bell_pair(1, 1) = h;
    bell_pair(2, 1) = -h;
    Eigen::MatrixXcd permutation = Eigen::MatrixXcd::Zero(8, 2);
    permutation(6, 0) = 1.0;
    permutation(1, 1) = -1.0;
    const std::pair<Eigen::MatrixXcd, std::vector<size_t>> cases[] = {
        {basis_state, {2, 0, 1}}, {bell_pair, {1, 3}}, {permutation, {0, 2, 1}}};
    for (const auto& [iso, qubits] : cases)
        for (IsoScheme scheme : {IsoScheme::CCD, IsoScheme::KNILL})
            EXPECT_LT(isometry_test::isometry_distance(isometry_decomposition(iso, qubits, scheme), qubits, iso), 1e-9)
                << iso.rows() << "x" << iso.cols() << ", scheme " << static_cast<int>(scheme);
}

TEST(IsometryDecomposition, StatePreparationFromTheZeroState)
{
    const Eigen::MatrixXcd state = isometry_test::random_isometry(8, 1, 30);
    const QCircuit circuit = isometry_decomposition(state, {0, 1, 2}, IsoScheme::CCD);
    // One column: its steps only, no diagonal.
    EXPECT_EQ(circuit.ops.size(), 1U);
    const Eigen::VectorXcd prepared = circuit.matrix().col(0);
    EXPECT_LT(distance_up_to_phase(prepared, state), 1e-9);
    // Two columns: their steps and the diagonal.
    EXPECT_EQ(isometry_decomposition(isometry_test::random_isometry(8, 2, 31), {0, 1, 2}, IsoScheme::CCD).ops.size(),
              3U);
}

TEST(IsometryDecomposition, UnitaryInputIsSynthesisedDirectly)
{
    const Eigen::MatrixXcd u = random_unitary(8, 40);
    EXPECT_EQ(IsometryDecomposition::_extend_to_unitary(u, 8, 8), u);
    const auto knill = isometry_decomposition(u, {0, 1, 2}, IsoScheme::KNILL).gate_operations(false);
    QSDecomposition qsd;
    const auto direct = qsd.synthesize_qcircuit(u, {0, 1, 2}, DecompositionMode::QSD, true).gate_operations(false);
    ASSERT_EQ(knill.size(), direct.size());
    for (size_t i = 0; i < knill.size(); ++i)
        EXPECT_EQ(knill[i].parameters(), direct[i].parameters());
}

TEST(IsometryDecomposition, ExtensionCompletesTheColumns)
{
    const Eigen::MatrixXcd iso = isometry_test::random_isometry(8, 2, 41);
    const Eigen::MatrixXcd u = IsometryDecomposition::_extend_to_unitary(iso, 8, 2);
    ASSERT_EQ(u.rows(), 8);
    ASSERT_EQ(u.cols(), 8);
    EXPECT_TRUE(u.isUnitary(1e-12));
    EXPECT_EQ(u.leftCols(2), iso);
}

TEST(IsometryDecomposition, DisentanglingRotation)
{
    auto column = [](Complex x, Complex y) {
        Eigen::MatrixXcd v(2, 1);
        v << x, y;
        return v;
    };
    EXPECT_EQ(IsometryDecomposition::_unitary(column(0.0, 0.0), 0), Eigen::MatrixXcd::Identity(2, 2));
    EXPECT_EQ(IsometryDecomposition::_unitary(column(5e-7, 5e-7), 1), Eigen::MatrixXcd::Identity(2, 2));
    Eigen::MatrixXcd expected(2, 2);
    expected << 0, 1, -1, 0;
    EXPECT_EQ(IsometryDecomposition::_unitary(column(0.0, 1.0), 0), expected);
    const Eigen::MatrixXcd v = column(Complex(0.3, -0.4), Complex(-0.1, 0.6));
    for (int a : {0, 1}) {
        const Eigen::MatrixXcd u = IsometryDecomposition::_unitary(v, a);
        EXPECT_TRUE(u.isUnitary(1e-14));
        const Eigen::MatrixXcd image = u * v;
        EXPECT_NEAR(std::abs(image(1 - a, 0)), 0.0, 1e-15);
        EXPECT_NEAR(image(a, 0).real(), v.norm(), 1e-15);
        EXPECT_NEAR(image(a, 0).imag(), 0.0, 1e-15);
    }
}

TEST(IsometryDecomposition, ColumnByColumnNeedsSingleControls)
{
    // Column 3 of a four-column isometry on three qubits needs a gate with two controls.
    expect_throw_message<std::runtime_error>(
        [] { isometry_decomposition(isometry_test::random_isometry(8, 4, 50), {0, 1, 2}, IsoScheme::CCD); },
        "not correspond  ctrl qubits size");
}

TEST(IsometryDecomposition, InputErrors)
{
    const Eigen::MatrixXcd iso = isometry_test::random_isometry(8, 2, 60);
    // The report line carries the bare message, the exception the quoted one.
    ::testing::internal::CaptureStderr();
    expect_throw_message<std::runtime_error>(
        [&] { isometry_decomposition(iso, {0, 1, 2}, static_cast<IsoScheme>(2)); }, "\"type error!\"");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(" decompose type error!\n"), std::string::npos);

    Eigen::MatrixXcd skewed = iso;
    skewed(0, 1) += 1e-3;
    struct Case {
        Eigen::MatrixXcd m;
        std::vector<size_t> qubits;
        std::string message;
    };
    const Case cases[] = {
        {Eigen::MatrixXcd::Identity(3, 1), {0, 1},
         "IsometryDecomposition::decompose: 3x1 isometry, rows and columns must be powers of two"},
        {isometry_test::random_isometry(8, 3, 61), {0, 1, 2},
         "IsometryDecomposition::decompose: 8x3 isometry, rows and columns must be powers of two"},
        {Eigen::MatrixXcd(4, 0), {0, 1}, "IsometryDecomposition::decompose: 4x0 isometry, rows and columns must be powers of two"},
        {Eigen::MatrixXcd::Identity(4, 8), {0, 1}, "IsometryDecomposition::decompose: 8 columns exceed 4 rows"},
        {iso, {0, 1}, "IsometryDecomposition::decompose: 8 rows need 3 qubits, got 2"},
        {iso, {0, 4, 0}, "IsometryDecomposition::decompose: repeated qubits"},
        {skewed, {0, 1, 2}, "IsometryDecomposition::decompose: columns are not orthonormal"},
        {2.0 * iso, {0, 1, 2}, "IsometryDecomposition::decompose: columns are not orthonormal"},
    };
    for (const Case& c : cases)
        for (IsoScheme scheme : {IsoScheme::CCD, IsoScheme::KNILL})
            expect_throw_message<std::invalid_argument>([&] { isometry_decomposition(c.m, c.qubits, scheme); },
                                                        c.message);
}
