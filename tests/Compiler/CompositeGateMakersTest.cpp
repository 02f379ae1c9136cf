/*
 * Checks the composite gate makers of the gate-making table against reference matrices built here.
 * Tests compare the table's combined unitary with a textbook matrix on two qubit layouts. They
 * also pin how many gates each name and alias appends, and they check that short qubit or
 * parameter lists are refused before any gate is added. Other tests fix the order and arguments of
 * chosen steps, check that a failing step leaves earlier gates in place, check that gates go to
 * the innermost open list, and check that steps look makers up in the table when they run.
 */
#include "Compiler/GateMakingTable.h"
#include "GateMakingFixture.h"
#include "DenseMatrices.h"
#include "TestHelpers.h"

#include <Eigen/Dense>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace Korvex3::KorvexCompiler {
namespace composite_gate_test {

using Qubits = std::vector<size_t>;
using Params = std::vector<double>;
using Matrix = Eigen::MatrixXcd;
using Cplx = std::complex<double>;

constexpr double pi = std::numbers::pi;
const Cplx i1(0.0, 1.0);

using Table = gate_making_testing::GateMakingFixture;

// Qubit 0 is the least significant bit of a basis index, so bit(5, 2) is 1 and bit(5, 1) is 0.
bool bit(size_t index, size_t qubit)
{
    return (index >> qubit) & 1u;
}

/// `u` on `target` wherever every qubit of `controls` is 1, over `n` qubits.
Matrix controlled(size_t n, const Qubits& controls, size_t target, const Eigen::Matrix2cd& u)
{
    const size_t dim = size_t{1} << n;
    Matrix m = Matrix::Zero(dim, dim);
    for (size_t col = 0; col < dim; ++col) {
        bool on = true;
        for (size_t c : controls)
            on = on && bit(col, c);
        if (!on) {
            m(col, col) = 1.0;
            continue;
        }
        const size_t cleared = col & ~(size_t{1} << target);
        for (size_t out = 0; out < 2; ++out)
            m(cleared | (out << target), col) = u(out, bit(col, target));
    }
    return m;
}

// With no controls, every column takes the `u` branch, which gives `u` on one qubit and identity
// on the others.
Matrix on(size_t n, size_t qubit, const Eigen::Matrix2cd& u)
{
    return controlled(n, {}, qubit, u);
}

/// The permutation |j> -> |map(j)> over `n` qubits.
Matrix permutation(size_t n, const std::function<size_t(size_t)>& map)
{
    const size_t dim = size_t{1} << n;
    Matrix m = Matrix::Zero(dim, dim);
    for (size_t j = 0; j < dim; ++j)
        m(map(j), j) = 1.0;
    return m;
}

// The comma initializer fills the matrix row by row: a b on the top row, c d on the bottom.
Eigen::Matrix2cd two_by_two(Cplx a, Cplx b, Cplx c, Cplx d)
{
    Eigen::Matrix2cd m;
    m << a, b, c, d;
    return m;
}

const Eigen::Matrix2cd pauli_x = testing::pauli_matrix('X');
const Eigen::Matrix2cd pauli_y = testing::pauli_matrix('Y');
const Eigen::Matrix2cd pauli_z = testing::pauli_matrix('Z');
const Eigen::Matrix2cd hadamard = two_by_two(1.0, 1.0, 1.0, -1.0) / std::sqrt(2.0);
/// The square root of X whose eigenvalues are 1 and i.
const Eigen::Matrix2cd sqrt_x = two_by_two(1.0 + i1, 1.0 - i1, 1.0 - i1, 1.0 + i1) / 2.0;

// This is diag(1, e^{i·angle}), so angle π/2 gives S and −π/4 gives the TDG expectation.
Eigen::Matrix2cd phase(double angle)
{
    return two_by_two(1.0, 0.0, 0.0, std::exp(i1 * angle));
}

/// The standard U3(θ, φ, λ).
Eigen::Matrix2cd u3(double theta, double phi, double lambda)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    return two_by_two(c, -std::exp(i1 * lambda) * s, std::exp(i1 * phi) * s, std::exp(i1 * (phi + lambda)) * c);
}

/// A 4 × 4 matrix over (q0, q1) with q0 the low bit, written out row by row.
Matrix four_by_four(std::initializer_list<Cplx> entries)
{
    Matrix m(4, 4);
    auto it = entries.begin();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m(r, c) = *it++;
    return m;
}


/// Whether `actual` equals `expected`, or e^{iα}·`expected` when `up_to_phase`.
::testing::AssertionResult same_unitary(const Matrix& actual, const Matrix& expected, bool up_to_phase)
{
    if (actual.rows() != expected.rows() || actual.cols() != expected.cols())
        return ::testing::AssertionFailure() << "dimension " << actual.rows() << " vs " << expected.rows();
    Cplx factor = 1.0;
    if (up_to_phase) {
        Eigen::Index r = 0, c = 0;
        expected.cwiseAbs().maxCoeff(&r, &c);
        factor = actual(r, c) / expected(r, c);
        if (std::abs(std::abs(factor) - 1.0) > 1e-12)
            return ::testing::AssertionFailure() << "no unit global phase: " << factor;
    }
    const double error = (actual - factor * expected).cwiseAbs().maxCoeff();
    if (error > 1e-12)
        return ::testing::AssertionFailure() << "off by " << error << "\nactual:\n"
                                             << actual << "\nexpected:\n"
                                             << factor * expected;
    return ::testing::AssertionSuccess();
}

/// `entries` (row, column, value) on the identity of `n` qubits, after
/// clearing the rows and columns they name.
Matrix patched_identity(size_t n, std::initializer_list<std::tuple<int, int, Cplx>> entries)
{
    Matrix m = Matrix::Identity(1 << n, 1 << n);
    for (const auto& [row, col, value] : entries) {
        m.row(row).setZero();
        m.col(col).setZero();
    }
    for (const auto& [row, col, value] : entries)
        m(row, col) = value;
    return m;
}

/// The Margolus gate: q2 flips when q0 and q1 are 1, with the relative phases
/// −i, i on that pair and −1 on |q0 q1 q2> = |1 0 1>.
Matrix relative_phase_toffoli()
{
    return patched_identity(3, {{7, 3, i1}, {3, 7, -i1}, {5, 5, -1.0}});
}

/// The relative-phase three-controlled X: q3 flips when q0, q1, q2 are 1
/// (phases 1 and −1), with i on |q0 q1 q2 q3> = |1 1 0 0> and −i on |1 1 0 1>.
Matrix relative_phase_c3x()
{
    return patched_identity(4, {{15, 7, -1.0}, {7, 15, 1.0}, {3, 3, i1}, {11, 11, -i1}});
}

// `qubits` is the number of roles the gate takes, `params` is passed to make unchanged, and
// `up_to_phase` accepts a global phase difference.
struct PhysicsCase {
    std::string name;
    size_t qubits;
    Params params;
    /// The textbook unitary over the roles in statement order (first listed qubit = bit 0).
    Matrix textbook;
    bool up_to_phase;
};

std::vector<PhysicsCase> physics_cases()
{
    // Fixed, unremarkable angles are used so that φ and λ enter with different values; c and s are
    // the half-angle cosine and sine shared by R and the XX±YY blocks.
    const double theta = 0.7, phi = -1.3, lambda = 2.1;
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    const Cplx z = 0.0;
    const Cplx off_low = -i1 * s * std::exp(-i1 * phi);  // upper-right entry of the XX±YY block
    const Cplx off_high = -i1 * s * std::exp(i1 * phi);  // lower-left entry
    // In the DCX map, j = 1 (q0 = 1, q1 = 0) goes to 2 (q0 = 0, q1 = 1). The CSWAP map exchanges
    // bits 1 and 2 only when bit 0, the control, is 1, so 3 goes to 5 and 2 stays 2.
    return {
        // Up to e^{−iπ/4}: RX(π/2).
        {"SX", 1, {}, sqrt_x, true},
        {"SXDG", 1, {}, sqrt_x.adjoint(), true},
        // |a b> -> |b, a xor b>: CNOT q0 -> q1, then q1 -> q0.
        {"DCX", 2, {}, permutation(2, [](size_t j) { return (j >> 1) | (((j & 1) ^ (j >> 1)) << 1); }), false},
        {"CS", 2, {}, controlled(2, {0}, 1, phase(pi / 2)), false},
        {"CSDG", 2, {}, controlled(2, {0}, 1, phase(-pi / 2)), false},
        {"CSX", 2, {}, controlled(2, {0}, 1, sqrt_x), false},
        {"CCZ", 3, {}, controlled(3, {0, 1}, 2, pauli_z), false},
        // Echoed cross-resonance: (X on q0 − Y on q0 · X on q1) / √2.
        {"ECR", 2, {}, (on(2, 0, pauli_x) - on(2, 0, pauli_y) * on(2, 1, pauli_x)) / std::sqrt(2.0), false},
        // Rotation by θ about the axis cos φ X + sin φ Y.
        {"R", 1, {theta, phi},
         c * Matrix::Identity(2, 2) - i1 * s * (std::cos(phi) * pauli_x + std::sin(phi) * pauli_y), false},
        // exp(−iθ/4 (XX ∓ YY)) with the phase β = φ on the exchanged pair.
        {"XXMinusYY", 2, {theta, phi},
         four_by_four({c, z, z, off_low, z, 1.0, z, z, z, z, 1.0, z, off_high, z, z, c}), false},
        {"XXPlusYY", 2, {theta, phi},
         four_by_four({1.0, z, z, z, z, c, off_low, z, z, off_high, c, z, z, z, z, 1.0}), false},
        // The order-three Clifford V and its inverse W.
        {"V", 1, {}, two_by_two(1.0, -i1, 1.0, i1) / std::sqrt(2.0), false},
        {"W", 1, {}, two_by_two(1.0, 1.0, i1, -i1) / std::sqrt(2.0), false},
        // Up to e^{iπ/4}.
        {"CH", 2, {}, controlled(2, {0}, 1, hadamard), true},
        {"CY", 2, {}, controlled(2, {0}, 1, pauli_y), false},
        {"CSWAP", 3, {},
         permutation(3, [](size_t j) { return (j & 1) ? (j & 1) | (bit(j, 1) << 2) | (bit(j, 2) << 1) : j; }), false},
        {"CU3", 2, {theta, phi, lambda}, controlled(2, {0}, 1, u3(theta, phi, lambda)), false},
        {"RCCX", 3, {}, relative_phase_toffoli(), false},
        {"RC3X", 4, {}, relative_phase_c3x(), false},
        {"C3SQRTX", 4, {}, controlled(4, {0, 1, 2}, 3, sqrt_x), false},
        {"C3X", 4, {}, controlled(4, {0, 1, 2}, 3, pauli_x), false},
        {"C4X", 5, {}, controlled(5, {0, 1, 2, 3}, 4, pauli_x), false},
        {"TDG", 1, {}, phase(-pi / 4), false},
    };
}

TEST(CompositeGateMakers, EveryCompositeIsTheGateItNames)
{
    for (const PhysicsCase& c : physics_cases()) {
        SCOPED_TRACE(c.name);
        // In statement order, then reversed onto higher qubits with qubit 0 left idle.
        Qubits in_order, scattered;
        // For three roles, in_order is {0, 1, 2} and scattered is {3, 2, 1}, which takes four
        // qubits with qubit 0 unused; n_total is set to match.
        for (size_t i = 0; i < c.qubits; ++i) {
            in_order.push_back(i);
            scattered.push_back(c.qubits - i);
        }
        for (const Qubits& layout : {in_order, scattered}) {
            // A fresh table for each layout keeps the gates of one run out of the next.
            Table table;
            table.make(c.name, layout, c.params);
            const size_t n_total = layout == in_order ? c.qubits : c.qubits + 1;
            EXPECT_TRUE(same_unitary(table.unitary(), testing::embed_in_order(c.textbook, layout, n_total), c.up_to_phase));
        }
    }
}

// The counts are the minimum qubit and parameter list lengths the maker accepts and the number of
// gates one call appends.
struct NameCase {
    std::string name;
    /// Further names of the same gate.
    std::vector<std::string> aliases;
    size_t qubits_needed;
    size_t params_needed;
    size_t gates_appended;
};

const std::vector<NameCase> name_cases = {
    {"SX", {"sx"}, 1, 0, 3},
    {"SXDG", {"SXdg", "sxdg"}, 1, 0, 3},
    {"DCX", {"dcx"}, 2, 0, 2},
    {"CS", {"cs"}, 2, 0, 1},
    {"CSDG", {"CSdg", "csdg"}, 2, 0, 1},
    {"CSX", {"csx"}, 2, 0, 3},
    {"CCZ", {"ccz"}, 3, 0, 3},
    {"ECR", {"ecr"}, 2, 0, 3},
    {"R", {"r"}, 1, 2, 1},
    {"XXMinusYY", {"xx_minus_yy"}, 2, 2, 18},
    {"XXPlusYY", {"xx_plus_yy"}, 2, 2, 18},
    {"V", {"v"}, 1, 0, 2},
    {"W", {"w"}, 1, 0, 2},
    {"CH", {"ch"}, 2, 0, 11},
    {"CY", {"cy"}, 2, 0, 3},
    {"CSWAP", {"cswap"}, 3, 0, 3},
    {"CU3", {"cu3"}, 2, 3, 6},
    {"RCCX", {"rccx"}, 3, 0, 9},
    {"RC3X", {"rc3x"}, 4, 0, 18},
    {"C3SQRTX", {"c3sqrtx"}, 4, 0, 27},
    {"C3X", {"c3x"}, 4, 0, 31},
    {"C4X", {"c4x"}, 5, 0, 95},
    {"TDG", {"tdg", "Tdg"}, 1, 0, 1},
};

// Three values meet the largest params_needed in the name table, which is CU3's 3.
const Params some_params = {0.3, -0.4, 1.1};

/// Kind, controls, targets and parameters of each gate, for comparing runs.
std::string describe(const std::vector<QGate>& gates)
{
    std::ostringstream out;
    // Seventeen significant digits make two different doubles print differently, so alias runs
    // compare exactly.
    out.precision(17);
    for (const QGate& g : gates) {
        out << g.gate_type() << " c";
        for (size_t q : g.control_qubits())
            out << ' ' << q;
        out << " t";
        for (size_t q : g.target_qubits())
            out << ' ' << q;
        out << " p";
        for (double v : g.parameters())
            out << ' ' << v;
        out << '\n';
    }
    return out.str();
}

void expect_gate(const QGate& gate, GateType kind, const Qubits& targets, const Params& params,
                 const Qubits& controls = {})
{
    EXPECT_EQ(gate.gate_type(), kind);
    EXPECT_EQ(gate.target_qubits(), targets);
    EXPECT_EQ(gate.control_qubits(), controls);
    EXPECT_EQ(gate.parameters(), params);
}

// The canonical name fixes the gate count, and each alias must produce a gate list with the same
// description.
TEST(CompositeGateMakers, EveryNameAppendsItsRunOfGates)
{
    const Qubits qubits = {0, 1, 2, 3, 4};
    for (const NameCase& c : name_cases) {
        SCOPED_TRACE(c.name);
        Table canonical;
        canonical.make(c.name, qubits, some_params);
        EXPECT_EQ(canonical.gates().size(), c.gates_appended);
        for (const std::string& alias : c.aliases) {
            Table table;
            table.make(alias, qubits, some_params);
            EXPECT_EQ(describe(table.gates()), describe(canonical.gates())) << alias;
        }
    }
}

TEST(CompositeGateMakers, ShortListsAreRefusedBeforeTheFirstStep)
{
    const Qubits qubits = {0, 1, 2, 3, 4};
    for (const NameCase& c : name_cases) {
        std::vector<std::string> names = c.aliases;
        names.push_back(c.name);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            Table table;
            // The parameter list is cut to exactly params_needed and the qubit list to exactly
            // qubits_needed.
            const Params params(some_params.begin(), some_params.begin() + c.params_needed);
            const Qubits enough(qubits.begin(), qubits.begin() + c.qubits_needed);
            table.make(name, enough, params);
            EXPECT_EQ(table.gates().size(), c.gates_appended);
            // Emptying the list makes the final check show that each refused call appended nothing
            // at all.
            table.stack.back().clear();

            // One qubit fewer, or one parameter fewer, must throw std::out_of_range with the
            // message "vector".
            const Qubits short_qubits(enough.begin(), enough.end() - 1);
            testing::expect_throw_message<std::out_of_range>([&] { table.make(name, short_qubits, params); }, "vector");
            if (c.params_needed > 0) {
                const Params short_params(params.begin(), params.end() - 1);
                testing::expect_throw_message<std::out_of_range>([&] { table.make(name, enough, short_params); },
                                                                 "vector");
            }
            EXPECT_TRUE(table.stack.back().empty());
        }
    }
}

TEST(CompositeGateMakers, StepsInOrder)
{
    // These literals are compared with exact double equality, so they must be the double values of
    // π/2 and π/4.
    constexpr double half_pi = 1.5707963267948966, quarter_pi = 0.7853981633974483;
    {
        SCOPED_TRACE("SX uses the first qubit only");
        Table table;
        // The second qubit and the parameter 0.3 are ignored; SX becomes P(−π/2), H, P(−π/2) on
        // qubit 4.
        table.make("SX", {4, 7}, {0.3});
        const auto gates = table.gates();
        ASSERT_EQ(gates.size(), 3u);
        expect_gate(gates[0], P, {4}, {-half_pi});
        expect_gate(gates[1], H, {4}, {});
        expect_gate(gates[2], P, {4}, {-half_pi});
    }
    {
        SCOPED_TRACE("SXDG, V, W");
        Table table;
        table.make("SXDG", {0}, {0.3});
        table.make("V", {0}, {});
        table.make("W", {0}, {});
        // SXDG contributes S, H, S, V contributes P, H, and W contributes H, S, so gates[3] is V's
        // P.
        const std::vector<GateType> kinds = {S, H, S, P, H, H, S};
        const auto gates = table.gates();
        ASSERT_EQ(gates.size(), kinds.size());
        for (size_t i = 0; i < kinds.size(); ++i)
            EXPECT_EQ(gates[i].gate_type(), kinds[i]) << i;
        EXPECT_EQ(gates[3].parameters(), Params{-half_pi});
    }
    {
        SCOPED_TRACE("DCX");
        Table table;
        table.make("DCX", {2, 5}, {});
        const auto gates = table.gates();
        ASSERT_EQ(gates.size(), 2u);
        // target_qubits lists both qubits of a CNOT, so the second gate swaps their order.
        expect_gate(gates[0], CNOT, {2, 5}, {});
        expect_gate(gates[1], CNOT, {5, 2}, {});
    }
    {
        SCOPED_TRACE("CS and CSDG are one controlled phase");
        Table table;
        // CS uses only the first two of three qubits, and the alias csdg on {2, 0} gives the
        // negative angle.
        table.make("CS", {0, 1, 2}, {});
        table.make("csdg", {2, 0}, {});
        const auto gates = table.gates();
        ASSERT_EQ(gates.size(), 2u);
        expect_gate(gates[0], CP, {0, 1}, {half_pi});
        expect_gate(gates[1], CP, {2, 0}, {-half_pi});
    }
    {
        SCOPED_TRACE("ECR");
        Table table;
        table.make("ECR", {0, 1}, {});
        const auto gates = table.gates();
        ASSERT_EQ(gates.size(), 3u);
        expect_gate(gates[0], RZX, {0, 1}, {quarter_pi});
        expect_gate(gates[1], X, {0}, {});
        expect_gate(gates[2], RZX, {0, 1}, {-quarter_pi});
    }
    {
        SCOPED_TRACE("R");
        Table table;
        table.make("R", {3}, {0.5, 0.25, 9.0});
        const auto gates = table.gates();
        ASSERT_EQ(gates.size(), 1u);
        // With θ = 0.5 and φ = 0.25, the step is U3(θ, φ − π/2, π/2 − φ); the third parameter,
        // 9.0, is ignored.
        expect_gate(gates[0], U3, {3}, {0.5, 0.25 - half_pi, half_pi - 0.25});
    }
    {
        SCOPED_TRACE("XXMinusYY and XXPlusYY: RZ(-b) first and RZ(b) last on the second qubit");
        for (const char* name : {"XXMinusYY", "XXPlusYY"}) {
            Table table;
            table.make(name, {0, 1}, {0.5, 0.25});
            const auto gates = table.gates();
            ASSERT_EQ(gates.size(), 18u);
            expect_gate(gates.front(), RZ, {1}, {-0.25});
            expect_gate(gates.back(), RZ, {1}, {0.25});
        }
    }
    {
        SCOPED_TRACE("CU3");
        Table table;
        table.make("CU3", {0, 1}, {0.5, 0.25, 0.125});
        const auto gates = table.gates();
        ASSERT_EQ(gates.size(), 6u);
        // The first step is P((λ + φ)/2) = P(0.1875) on the control, and the last is U3(θ/2, φ, 0)
        // = U3(0.25, 0.25, 0) on the target.
        expect_gate(gates.front(), P, {0}, {(0.125 + 0.25) * 0.5});
        expect_gate(gates.back(), U3, {1}, {0.25, 0.25, 0.0});
    }
    {
        SCOPED_TRACE("C3X begins and ends with H on the target; parameters play no part");
        Table table;
        table.make("C3X", {0, 1, 2, 3}, {0.7});
        const auto gates = table.gates();
        ASSERT_EQ(gates.size(), 31u);
        expect_gate(gates.front(), H, {3}, {});
        expect_gate(gates.back(), H, {3}, {});
    }
    {
        SCOPED_TRACE("TDG");
        for (const char* name : {"TDG", "tdg", "Tdg"}) {
            Table table;
            // Every spelling gives P(−π/4), and the parameter 2.0 is ignored.
            table.make(name, {1}, {2.0});
            ASSERT_EQ(table.gates().size(), 1u);
            expect_gate(table.gates()[0], P, {1}, {-quarter_pi});
        }
    }
}

TEST(CompositeGateMakers, AStepsRefusalPassesThroughAndEarlierGatesStay)
{
    Table table;
    // CCZ with its target equal to a control: the H step is made, then the TOFFOLI step fails.
    testing::expect_reported_throw<std::runtime_error>([&] { table.make("CCZ", {0, 1, 1}, {}); }, "implement",
                                                       "You have set same control and target qubit 1");
    // The exception from the TOFFOLI step passes through make, and the H step made before it stays
    // in the list.
    ASSERT_EQ(table.gates().size(), 1u);
    expect_gate(table.gates()[0], H, {1}, {});
}

TEST(CompositeGateMakers, GatesGoToTheInnermostOpenList)
{
    Table table;
    // With a second list open, CY's three gates go into it and the outer list stays empty.
    table.stack.emplace_back();
    table.make("CY", {0, 1}, {});
    EXPECT_TRUE(table.stack.front().empty());
    EXPECT_EQ(table.gates().size(), 3u);
}

TEST(CompositeGateMakers, StepsUseTheMakersTheTableHoldsWhenTheyRun)
{
    Table table;
    std::vector<std::string> calls;
    // The replacement H maker records its calls and appends nothing. CSX's two H steps call it, so
    // the only gate left is the CP made by the unchanged maker between them.
    table.makers["H"] = [&](const Qubits& qubits, const Params&) { calls.push_back("H " + std::to_string(qubits.at(0))); };
    table.make("CSX", {0, 1}, {});
    EXPECT_EQ(calls, (std::vector<std::string>{"H 1", "H 1"}));
    ASSERT_EQ(table.gates().size(), 1u);
    EXPECT_EQ(table.gates()[0].gate_type(), CP);
}

} // namespace composite_gate_test
} // namespace Korvex3::KorvexCompiler
