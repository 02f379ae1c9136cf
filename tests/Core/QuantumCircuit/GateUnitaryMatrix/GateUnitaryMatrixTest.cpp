/*
 * Checks the gate matrix table and its builders, both bit for bit and against textbook
 * definitions. It then checks how get_unitary_matrix picks a matrix by gate kind, its error
 * messages, and the u4_angles round trip. Constants are compared exactly with is_bit_equal.
 * Builders are compared with is_near against matrices made from the testing helpers' Pauli
 * rotations, projectors and Kronecker products. The two doubles r and rl mark where a stored
 * constant and a sin/cos-built matrix differ by one unit in the last place.
 */
#include "Core/QuantumCircuit/GateMatrixTestHelpers.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrixUtils.h"
#include "TestHelpers.h"

#include <cmath>
#include <functional>
#include <string>

namespace Korvex3 {
namespace {

using testing::cd;
using testing::is_bit_equal;
using testing::is_near;
using testing::is_unitary;
using GUM = GateUnitaryMatrix;

// The correctly rounded 1/√2, equal to sqrt(0.5) and to cos(π/4); the table stores this value
// wherever it needs 1/√2.
constexpr double r = 0.7071067811865476;
// The next double below r, equal to sin(π/4) in double precision; a matrix built from sin(θ/2) at
// θ = π/2 carries this value, not r.
constexpr double rl = 0.7071067811865475;

// Builds an n×n matrix from entries read row by row, so rows(2, {a, b, c, d}) gives [[a, b], [c,
// d]]; the list must hold at least n·n entries.
Eigen::MatrixXcd rows(int n, std::initializer_list<cd> entries)
{
    Eigen::MatrixXcd m(n, n);
    auto it = entries.begin();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            m(i, j) = *it++;
    return m;
}

// Exact comparisons pin r and rl each to one double, so the bit-for-bit checks below cannot pass
// by tolerance.
TEST(GateConstants, RAndRPrimeAreTheTwoDoublesAroundOneOverRootTwo)
{
    EXPECT_EQ(r, std::sqrt(0.5)); // correctly rounded 1/√2
    EXPECT_EQ(rl, std::nextafter(r, 0.0));
    EXPECT_EQ(r, std::cos(M_PI / 4));
    EXPECT_EQ(rl, std::sin(M_PI / 4));
}

// One table row: get runs only inside the loop, so each getter is called under its own failure
// message, and name tags that message.
struct ConstantCase {
    const char* name;
    std::function<Eigen::MatrixXcd()> get;
    Eigen::MatrixXcd expected;
};

TEST(GateConstants, EveryConstantMatchesItsTableBitForBit)
{
    // Short names for 0, 1, -1, i and ±i·r let the rows below read as matrices.
    const cd i(0, 1), o(0, 0), l(1, 0), m(-1, 0);
    const cd ir(0, r), mir(0, -r);
    // Toffoli is the identity with rows 6 (110) and 7 (111) exchanged, so the low bit flips only
    // when both high bits are 1.
    Eigen::MatrixXcd toffoli = Eigen::MatrixXcd::Identity(8, 8);
    toffoli.row(6).swap(toffoli.row(7));
    const std::vector<ConstantCase> cases = {
        {"P0", [] { return GUM::P0(); }, rows(2, {l, o, o, o})},
        {"P1", [] { return GUM::P1(); }, rows(2, {o, o, o, l})},
        {"P00 keeps three ones", [] { return GUM::P00(); }, Eigen::Vector4cd(l, l, l, o).asDiagonal().toDenseMatrix()},
        {"P11", [] { return GUM::P11(); }, Eigen::Vector4cd(o, o, o, l).asDiagonal().toDenseMatrix()},
        {"I", [] { return GUM::I(); }, rows(2, {l, o, o, l})},
        {"X", [] { return GUM::X(); }, rows(2, {o, l, l, o})},
        {"Y", [] { return GUM::Y(); }, rows(2, {o, -i, i, o})},
        {"Z", [] { return GUM::Z(); }, rows(2, {l, o, o, m})},
        {"X1 uses r everywhere", [] { return GUM::X1(); }, rows(2, {r, mir, mir, r})},
        {"Y1", [] { return GUM::Y1(); }, rows(2, {r, -r, r, r})},
        {"Z1", [] { return GUM::Z1(); }, rows(2, {cd(r, -r), o, o, cd(r, r)})},
        {"H", [] { return GUM::H(); }, rows(2, {r, r, r, -r})},
        {"T has r + i r'", [] { return GUM::T(); }, rows(2, {l, o, o, cd(r, rl)})},
        {"T_DAGGER", [] { return GUM::T_DAGGER(); }, rows(2, {l, o, o, cd(r, -rl)})},
        {"S is exactly i", [] { return GUM::S(); }, rows(2, {l, o, o, i})},
        {"S_DAGGER", [] { return GUM::S_DAGGER(); }, rows(2, {l, o, o, -i})},
        {"CZ", [] { return GUM::CZ(); }, Eigen::Vector4cd(l, l, l, m).asDiagonal().toDenseMatrix()},
        {"CNOT: high bit controls", [] { return GUM::CNOT(); },
         rows(4, {l, o, o, o, o, l, o, o, o, o, o, l, o, o, l, o})},
        {"MS", [] { return GUM::MS(); }, rows(4, {r, o, o, mir, o, r, mir, o, o, mir, r, o, mir, o, o, r})},
        {"SWAP", [] { return GUM::SWAP(); }, rows(4, {l, o, o, o, o, o, l, o, o, l, o, o, o, o, o, l})},
        {"ISWAP", [] { return GUM::ISWAP(); }, rows(4, {l, o, o, o, o, o, i, o, o, i, o, o, o, o, o, l})},
        {"SQISWAP", [] { return GUM::SQISWAP(); }, rows(4, {l, o, o, o, o, r, ir, o, o, ir, r, o, o, o, o, l})},
        {"TOFFOLI: rows 6 and 7 exchanged", [] { return GUM::TOFFOLI(); }, toffoli},
    };
    // Each mismatch is reported with its row's name, and the loop goes on, so every failing
    // constant shows.
    for (const auto& c : cases)
        EXPECT_TRUE(is_bit_equal(c.get(), c.expected)) << c.name;
}

// Comparing addresses shows that the getters return references into the one table held by
// get_const_unitary_data.
TEST(GateConstants, GettersHandOutTheSharedTable)
{
    EXPECT_EQ(&GUM::H(), &get_const_unitary_data().H);
    EXPECT_EQ(&GUM::TOFFOLI(), &get_const_unitary_data().TOFFOLI);
}

TEST(GateBuilders, AngleEntriesComeFromSinAndCosWithoutRounding)
{
    // cos(π/2) is not exactly 0 in double precision, and RX(π/2) uses sin(π/4) off the diagonal.
    const Eigen::Matrix2cd rx_pi = GUM::RX(M_PI);
    // RX(θ)(0,0) is cos(θ/2); at θ = π that is 6.123233995736766e-17 in double, and the builder
    // keeps it rather than snapping it to 0.
    EXPECT_EQ(rx_pi(0, 0), cd(6.123233995736766e-17, 0));
    EXPECT_EQ(rx_pi(0, 1), cd(0, -1));
    const Eigen::Matrix2cd rx_half = GUM::RX(M_PI / 2);
    // At θ = π/2 the off-diagonal is -i·sin(π/4) = -i·rl, one ulp away from the -i·r stored in X1,
    // so the two agree only within tolerance.
    EXPECT_EQ(rx_half(0, 1), cd(0, -rl));
    EXPECT_EQ(GUM::X1()(0, 1), cd(0, -r));

    // U2(0, 0) takes r on the diagonal and rl off it, following the cos/sin split rather than the
    // table constant.
    const Eigen::Matrix2cd u2 = GUM::U2(0, 0);
    EXPECT_EQ(u2(0, 0), cd(r, 0));
    EXPECT_EQ(u2(0, 1), cd(-rl, -0.0));
    EXPECT_EQ(u2(1, 0), cd(rl, 0));
    EXPECT_EQ(u2(1, 1), cd(r, 0));
}

TEST(GateBuilders, MatchTheirPhysicalDefinitions)
{
    using namespace testing;
    const cd i(0, 1);
    // The angles include 0, a negative value and π, so sign handling and the cos(π/2) entry are
    // both covered.
    for (double th : {0.0, 0.37, -1.3, M_PI, 2.9}) {
        SCOPED_TRACE(th);
        // The phase gate diag(1, e^{iθ}) serves as the reference for both P and U1.
        const Eigen::Matrix2cd phase = Eigen::Vector2cd(1, std::exp(i * th)).asDiagonal();
        EXPECT_TRUE(is_near(GUM::P(th), phase));
        EXPECT_TRUE(is_near(GUM::U1(th), phase));
        EXPECT_TRUE(is_near(GUM::RX(th), pauli_rotation(pauli_x(), th)));
        EXPECT_TRUE(is_near(GUM::RY(th), pauli_rotation(pauli_y(), th)));
        EXPECT_TRUE(is_near(GUM::RZ(th), pauli_rotation(pauli_z(), th)));
        EXPECT_TRUE(is_near(GUM::RXX(th), pauli_rotation(kron(pauli_x(), pauli_x()), th)));
        EXPECT_TRUE(is_near(GUM::RYY(th), pauli_rotation(kron(pauli_y(), pauli_y()), th)));
        EXPECT_TRUE(is_near(GUM::RZZ(th), pauli_rotation(kron(pauli_z(), pauli_z()), th)));
        // Z on the least significant bit, X on the most significant.
        EXPECT_TRUE(is_near(GUM::RZX(th), pauli_rotation(kron(pauli_x(), pauli_z()), th)));
        // CP applies the phase only when the high bit is 1: |1⟩⟨1|⊗phase plus (I − |1⟩⟨1|)⊗I.
        EXPECT_TRUE(is_near(GUM::CP(th), kron(projector_one(), phase) + kron(pauli_i() - projector_one(), pauli_i())));
        for (double phi : {0.0, 0.8, -2.2}) {
            // RPHI rotates about the axis cos φ·X + sin φ·Y; φ = 0 reduces it to RX.
            const Eigen::MatrixXcd axis = std::cos(phi) * pauli_x() + std::sin(phi) * pauli_y();
            EXPECT_TRUE(is_near(GUM::RPHI(th, phi), pauli_rotation(axis, th)));
            for (double lam : {0.0, 1.1}) {
                // U3 = e^{i(φ+λ)/2}·RZ(φ)·RY(θ)·RZ(λ)
                const Eigen::MatrixXcd u3 = std::exp(i * ((phi + lam) / 2)) * pauli_rotation(pauli_z(), phi) *
                                            pauli_rotation(pauli_y(), th) * pauli_rotation(pauli_z(), lam);
                EXPECT_TRUE(is_near(GUM::U3(th, phi, lam), u3));
                // U2(φ, λ) is U3 with θ fixed at π/2.
                EXPECT_TRUE(is_near(GUM::U2(phi, lam), GUM::U3(M_PI / 2, phi, lam)));
                for (double alpha : {0.0, 0.6}) {
                    // U4 has U3's rotation product but a free global phase e^{iα} in place of
                    // e^{i(φ+λ)/2}; its arguments go in the order α, φ, θ, λ.
                    const Eigen::MatrixXcd u4 = std::exp(i * alpha) * pauli_rotation(pauli_z(), phi) *
                                                pauli_rotation(pauli_y(), th) * pauli_rotation(pauli_z(), lam);
                    EXPECT_TRUE(is_near(GUM::U4(alpha, phi, th, lam), u4));
                    // CU is U4 controlled by the high bit, built the same way as CP.
                    EXPECT_TRUE(is_near(GUM::CU(alpha, phi, th, lam),
                                        kron(projector_one(), u4) + kron(pauli_i() - projector_one(), pauli_i())));
                }
            }
        }
    }
}

TEST(GateBuilders, KnownProducts)
{
    using namespace testing;
    const Eigen::Matrix2cd id = Eigen::Matrix2cd::Identity();
    EXPECT_TRUE(is_near(GUM::H() * GUM::H(), id));
    EXPECT_TRUE(is_near(GUM::S() * GUM::S(), GUM::Z()));
    EXPECT_TRUE(is_near(GUM::T() * GUM::T(), GUM::S()));
    EXPECT_TRUE(is_near(GUM::T() * GUM::T_DAGGER(), id));
    EXPECT_TRUE(is_near(GUM::S() * GUM::S_DAGGER(), id));
    EXPECT_TRUE(is_near(GUM::X() * GUM::Y(), cd(0, 1) * GUM::Z()));
    // X1, Y1, Z1 and MS equal the rotation builders at π/2, up to the one-ulp gap between r and
    // rl.
    EXPECT_TRUE(is_near(GUM::X1(), GUM::RX(M_PI / 2)));
    EXPECT_TRUE(is_near(GUM::Y1(), GUM::RY(M_PI / 2)));
    EXPECT_TRUE(is_near(GUM::Z1(), GUM::RZ(M_PI / 2)));
    EXPECT_TRUE(is_near(GUM::MS(), GUM::RXX(M_PI / 2)));
    EXPECT_TRUE(is_near(Eigen::Matrix4cd(GUM::SQISWAP() * GUM::SQISWAP()), GUM::ISWAP()));
    EXPECT_TRUE(is_near(Eigen::Matrix4cd(GUM::CNOT() * GUM::CNOT()), Eigen::Matrix4cd::Identity()));
    EXPECT_TRUE(is_near(GUM::CNOT(), kron(projector_one(), pauli_x()) + kron(pauli_i() - projector_one(), pauli_i())));
    for (double th : {0.3, -2.0, 3.1})
        EXPECT_TRUE(is_near(GUM::RX(th) * GUM::RX(-th), id)) << th;
    // The dedicated CP builder agrees with the generic controlled-unitary construction applied to
    // P.
    EXPECT_TRUE(is_near(GUM::CP(0.4), GateUnitaryMatrixUtils::get_controlled_unitary(GUM::P(0.4))));
}

/// A fixed parameter list long enough for every kind.
const std::vector<double> some_params = {0.3, -1.1, 2.4, 0.7};

TEST(GetUnitaryMatrix, EveryKindWithAMatrixIsUnitaryOrAProjector)
{
    // Walks kind codes 2 to 39 and skips GATE_KIND_14 and ORACLE; some_params supplies four
    // angles, and kinds that need fewer ignore the rest.
    for (int k = 2; k <= 39; ++k) {
        const auto type = static_cast<GateType>(k);
        if (type == GATE_KIND_14 || type == ORACLE)
            continue;
        SCOPED_TRACE(gate_type_name(type));
        const Eigen::MatrixXcd m = get_unitary_matrix(type, some_params);
        // Projectors P0, P1, P00 and P11 are not unitary, so they are checked for idempotence (m·m
        // = m) instead.
        if (type == P0 || type == P1 || type == P00 || type == P11)
            EXPECT_TRUE(is_near(m * m, m));
        else
            EXPECT_TRUE(is_unitary(m));
    }
}

TEST(GetUnitaryMatrix, ReturnsTheConstantsAndBuildersByKind)
{
    // Bit-equal results show that get_unitary_matrix returns exactly what the getters and builders
    // give. Extra parameters are ignored, as with CNOT given two angles and U3 given four.
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix(CNOT, {}), GUM::CNOT()));
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix(CNOT, {1.0, 2.0}), GUM::CNOT()));
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix(TOFFOLI, {}), GUM::TOFFOLI()));
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix(U3, {0.1, 0.2, 0.3, 0.4}), GUM::U3(0.1, 0.2, 0.3)));
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix(U4, {0.1, 0.2, 0.3, 0.4}), GUM::U4(0.1, 0.2, 0.3, 0.4)));
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix(CU, {0.1, 0.2, 0.3, 0.4}), GUM::CU(0.1, 0.2, 0.3, 0.4)));
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix(RPHI, {0.1, 0.2}), GUM::RPHI(0.1, 0.2)));
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix(U2, {0.1, 0.2}), GUM::U2(0.1, 0.2)));
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix(RZX, {0.5}), GUM::RZX(0.5)));
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix(RYY, {0.5}), GUM::RYY(0.5)));
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix(P, {0.5}), GUM::P(0.5)));
    // Tolerance 0: all-zero angles must give the identity exactly, with no rounding left in U4 or
    // U3.
    EXPECT_TRUE(is_near(get_unitary_matrix(U4, {0, 0, 0, 0}), Eigen::Matrix2cd::Identity(), 0));
    EXPECT_TRUE(is_near(get_unitary_matrix(U3, {0, 0, 0}), Eigen::Matrix2cd::Identity(), 0));
    const Eigen::MatrixXcd cu = get_unitary_matrix(CU, {0.9, 0, 0, 0});
    EXPECT_EQ(cu(2, 2), std::exp(cd(0, 0.9)));
    EXPECT_EQ(cu(3, 3), std::exp(cd(0, 0.9)));
}

TEST(GetUnitaryMatrix, KindsWithoutAMatrixAreReported)
{
    // Codes below, inside and above the valid range, plus a negative code, must all throw; the
    // message carries the code as an integer.
    for (int k : {0, 1, 14, 38, 40, 47, 54, 55, 56, 57, 58, 59, -3}) {
        SCOPED_TRACE(k);
        testing::expect_reported_throw<std::runtime_error>(
            [k] { get_unitary_matrix(static_cast<GateType>(k), {1, 2, 3, 4}); }, "get_unitary_matrix",
            "invalid gate type : " + std::to_string(k));
    }
}

TEST(GetUnitaryMatrix, TooFewParametersAreReportedNotRead)
{
    struct Case {
        GateType type;
        std::vector<double> params;
        std::string message;
    };
    // Each message gives the kind code, the count needed and the count given, so short lists throw
    // instead of being read past their end.
    const std::vector<Case> cases = {
        {RX, {}, "too few parameters for gate type : 16 (1 needed, 0 given)"},
        {RPHI, {0.1}, "too few parameters for gate type : 19 (2 needed, 1 given)"},
        {U3, {0.1, 0.2}, "too few parameters for gate type : 22 (3 needed, 2 given)"},
        {CU, {0.1, 0.2, 0.3}, "too few parameters for gate type : 28 (4 needed, 3 given)"},
        {RZX, {}, "too few parameters for gate type : 34 (1 needed, 0 given)"},
    };
    for (const auto& c : cases)
        testing::expect_reported_throw<std::runtime_error>([&] { get_unitary_matrix(c.type, c.params); },
                                                           "get_unitary_matrix", c.message);
}

TEST(U4Angles, GiveBackTheMatrixTheyCameFrom)
{
    // The fixed seed keeps the 20 random unitaries the same from run to run.
    std::mt19937_64 engine(20261212);
    std::vector<Eigen::Matrix2cd> cases = {GUM::T(), GUM::S(), GUM::Z(), GUM::X(), GUM::H(), GUM::Y(),
                                           Eigen::Matrix2cd::Identity()};
    for (int n = 0; n < 20; ++n)
        cases.push_back(testing::random_unitary2(engine));
    for (const auto& u : cases) {
        // u4_angles returns angles in U4's argument order α, φ, θ, λ; rebuilding U4 from them must
        // give u back within tolerance, global phase included.
        const auto a = u4_angles(u);
        EXPECT_TRUE(is_near(GUM::U4(a[0], a[1], a[2], a[3]), u)) << u;
    }
}

} // namespace
} // namespace Korvex3
