/*
 * Tests the two-qubit synthesis into single-qubit U4 gates and CZ, almost always through the
 * shared instance returned by getInstance. Targets come from known gate matrices, random
 * unitaries, and dressed_canonical matrices built from three given coordinates, placed either
 * exactly on a class or offset from it by 1e-10. Each target is paired with the CZ count it should
 * need. The tests check the CZ count, the gate types, the rebuilt matrix up to phase, and the
 * choice of CZ count weighted by basis fidelity. They also check argument and unitarity errors,
 * and that the shared instance matches a local one and stays consistent under concurrent calls.
 */
#include "Transpiler/Decomposition/TwoQubitBasisDecomposer.h"

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"

#include "SynthesisTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <thread>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace basis_decomposer_test {

// Returns the shared instance by reference; SharedInstanceIsBuiltOnceFromCz checks that every call
// gives the same address.
const TwoQubitBasisDecomposer& decomposer()
{
    return TwoQubitBasisDecomposer::getInstance();
}

/// Every gate is a U4 on one qubit or a CZ on the pair.
void expect_only_u4_and_cz(const QCircuit& circuit)
{
    for (const QGate& g : circuit.gate_operations(false)) {
        // Only U4 and CZ gates may appear, and neither may list control qubits, so a CZ names both
        // of its qubits as targets.
        EXPECT_TRUE(g.gate_type() == GateType::U4 || g.gate_type() == GateType::CZ) << g.name();
        EXPECT_TRUE(g.control_qubits().empty());
    }
}

// One synthesis case: a label for traces, a 4×4 target, and the minimal number of CZ gates that
// target needs.
struct ClassCase {
    const char* name;
    Eigen::MatrixXcd target;
    size_t cz_count;
};

/// Targets whose minimal CZ count is known, exactly on their class and within 1e-9 of it.
std::vector<ClassCase> class_cases()
{
    // Targets offset by eps from the identity, CZ or c = 0 classes expect that class's lower
    // count. Those offset from the other faces expect three, because they stay off every lower
    // class.
    const double eps = 1e-10;
    return {
        {"identity", Eigen::MatrixXcd::Identity(4, 4), 0},
        {"product", kron(random_unitary(2, 1), random_unitary(2, 2)), 0},
        {"product near the identity face", dressed_canonical(eps, eps, 0, 3), 0},
        {"CZ", GateUnitaryMatrix::CZ(), 1},
        {"CNOT", GateUnitaryMatrix::CNOT(), 1},
        {"CZ dressed", dressed_canonical(kPi / 4, 0, 0, 4), 1},
        {"CZ dressed within 1e-9", dressed_canonical(kPi / 4 - eps, eps, -eps, 5), 1},
        {"c = 0", dressed_canonical(0.5, 0.2, 0.0, 6), 2},
        {"iSWAP", GateUnitaryMatrix::ISWAP(), 2},
        {"c = 0 on the a = b face", dressed_canonical(0.4, 0.4, 0.0, 7), 2},
        {"c within 1e-9 of 0", dressed_canonical(0.5, 0.2, eps, 8), 2},
        {"c within 1e-9 of 0, negative", dressed_canonical(0.5, 0.2, -eps, 9), 2},
        {"SWAP", GateUnitaryMatrix::SWAP(), 3},
        {"random 1", random_unitary(4, 11), 3},
        {"random 2", random_unitary(4, 12), 3},
        {"random 3", random_unitary(4, 13), 3},
        {"random 4", random_unitary(4, 14), 3},
        {"near the a = b face", dressed_canonical(0.6, 0.6 - eps, 0.1, 15), 3},
        {"near the b = c face", dressed_canonical(0.6, 0.3, 0.3 - eps, 16), 3},
        {"near the b = -c face", dressed_canonical(0.6, 0.3, -0.3 + eps, 17), 3},
        {"near the a = pi/4 face", dressed_canonical(kPi / 4 - eps, 0.3, 0.1, 18), 3},
        {"near the mirror face", dressed_canonical(kPi / 4 - eps, kPi / 4 - eps, 0.1, 19), 3},
    };
}

} // namespace basis_decomposer_test

using basis_decomposer_test::ClassCase;
using basis_decomposer_test::decomposer;

TEST(TwoQubitBasisDecomposer, UsesTheMinimalNumberOfCzAndReproducesTheTarget)
{
    // The pairs include an ordered pair, a reversed pair and a distant one, so the count and the
    // matrix cannot depend on qubit order or spacing.
    const std::vector<std::vector<size_t>> pairs = {{0, 1}, {3, 1}, {2, 7}};
    for (const ClassCase& c : basis_decomposer_test::class_cases()) {
        for (const auto& qubits : pairs) {
            SCOPED_TRACE(std::string(c.name) + " on (" + std::to_string(qubits[0]) + ", " +
                         std::to_string(qubits[1]) + ")");
            const QCircuit circuit = decomposer().decompose(c.target, qubits);
            EXPECT_EQ(count_gates(circuit, GateType::CZ), c.cz_count);
            basis_decomposer_test::expect_only_u4_and_cz(circuit);
            EXPECT_LT(distance_up_to_phase(circuit_unitary_on(circuit, qubits), c.target), 1e-8);
        }
        // num_basis_gates depends only on the target and must agree with the count found in every
        // circuit above.
        EXPECT_EQ(decomposer().num_basis_gates(c.target), c.cz_count) << c.name;
    }
}

TEST(TwoQubitBasisDecomposer, CircuitUnitaryAgreesWithTheSimulatedUnitary)
{
    const Eigen::MatrixXcd target = random_unitary(4, 31);
    const QCircuit circuit = decomposer().decompose(target, {0, 1});
    EXPECT_LT(distance_up_to_phase(circuit.matrix(), target), 1e-9);
}

TEST(TwoQubitBasisDecomposer, IdentityAndCzNeedNoOneQubitGates)
{
    // The identity needs neither a CZ nor any single-qubit gate.
    EXPECT_TRUE(decomposer().decompose(Eigen::MatrixXcd::Identity(4, 4), {0, 1}).gate_operations(false).empty());
    // CZ gives exactly one CZ on {4, 2}, in the order given, with no single-qubit gates around it.
    const auto gates = decomposer().decompose(GateUnitaryMatrix::CZ(), {4, 2}).gate_operations(false);
    ASSERT_EQ(gates.size(), 1U);
    EXPECT_EQ(gates[0].gate_type(), GateType::CZ);
    EXPECT_EQ(gates[0].target_qubits(), (std::vector<size_t>{4, 2}));
}

TEST(TwoQubitBasisDecomposer, ResultRegistersOnlyTheGivenPair)
{
    // Only the two given qubits are registered, even though they are not adjacent.
    const QCircuit circuit = decomposer().decompose(random_unitary(4, 32), {5, 3});
    std::vector<size_t> used = circuit.qubits();
    std::sort(used.begin(), used.end());
    EXPECT_EQ(used, (std::vector<size_t>{3, 5}));
}

TEST(TwoQubitBasisDecomposer, LargerBasisCountsStayExact)
{
    // One CZ reaches only its own class; two reach every c = 0 target, three all.
    struct Case {
        Eigen::MatrixXcd target;
        uint64_t needed;
    };
    const Case cases[] = {{kron(random_unitary(2, 40), random_unitary(2, 41)), 0},
                          {dressed_canonical(kPi / 4, 0, 0, 42), 1},
                          {dressed_canonical(0.3, 0.1, 0, 43), 2},
                          {random_unitary(4, 44), 3}};
    for (const Case& c : cases)
        for (uint64_t k = c.needed; k <= 3; ++k) {
            // A product target cannot be built exactly with one CZ, so for needed 0 the loop tries
            // only 0, 2 and 3.
            if (k == 1 && c.needed == 0)
                continue;
            // Forces k CZ gates even where fewer would do, and the circuit must still rebuild the
            // target.
            const QCircuit circuit = decomposer().decompose_with_basis_count(c.target, {0, 1}, k);
            EXPECT_EQ(count_gates(circuit, GateType::CZ), k);
            EXPECT_LT(distance_up_to_phase(circuit_unitary_on(circuit, {0, 1}), c.target), 1e-9)
                << "needed " << c.needed << ", used " << k;
        }
}

TEST(TwoQubitBasisDecomposer, FewerCzThanNeededGiveTheBestApproximation)
{
    // SWAP with no CZ: the best product has trace fidelity 0.4 = (4 + |t|²)/20, |t| = 2.
    const Eigen::MatrixXcd swap = GateUnitaryMatrix::SWAP();
    // With a count of 0 no product reaches SWAP, so the call returns its closest product instead
    // of failing.
    const QCircuit circuit = decomposer().decompose_with_basis_count(swap, {0, 1}, 0);
    EXPECT_EQ(count_gates(circuit, GateType::CZ), 0U);
    // The product's fidelity is (4 + |t|²)/20 with t = tr(U†·SWAP); an exact match, |t| = 4, gives
    // (4 + 16)/20 = 1.
    const double t = std::abs((circuit_unitary_on(circuit, {0, 1}).adjoint() * swap).trace());
    EXPECT_NEAR((4 + t * t) / 20, 0.4, 1e-12);
}

TEST(TwoQubitBasisDecomposer, TraceFidelitiesOfKnownGates)
{
    // Entries are indexed by CZ count: CZ gets 0.6 from the best product and 1 from a single CZ.
    const auto cz = decomposer().basis_count_trace_fidelities(GateUnitaryMatrix::CZ());
    EXPECT_NEAR(cz[0], 0.6, 1e-12);
    EXPECT_NEAR(cz[1], 1.0, 1e-12);
    // Three CZ reach every target, so entry 3 must be exactly 1.0, not merely close.
    EXPECT_EQ(cz[3], 1.0);
    const auto swap = decomposer().basis_count_trace_fidelities(GateUnitaryMatrix::SWAP());
    // SWAP gains nothing from one CZ (0.4 twice), reaches 0.6 with two, and needs all three.
    EXPECT_NEAR(swap[0], 0.4, 1e-12);
    EXPECT_NEAR(swap[1], 0.4, 1e-12);
    EXPECT_NEAR(swap[2], 0.6, 1e-12);
    EXPECT_EQ(swap[3], 1.0);
    const TwoQubitWeylDecomposition d(GateUnitaryMatrix::SWAP(), 1e-15);
    const auto t = decomposer().traces(d);
    ASSERT_EQ(t.size(), 4U);
    // The trace for three CZ is exactly 4, which the fidelity formula turns into (4 + 16)/20 = 1.
    EXPECT_EQ(t[3], Complex(4.0, 0.0));
}

TEST(TwoQubitBasisDecomposer, BasisFidelityWeighsTheCzCount)
{
    const Eigen::Matrix4cd swap = GateUnitaryMatrix::SWAP();
    // The score for k CZ is fidelity·f^k; for SWAP at f = 0.9 it is 1·0.9³ = 0.729 at k = 3.
    const TwoQubitSynthesisResult weighted = decomposer().synthesize_with_basis_fidelity(swap, {0, 1}, 0.9);
    EXPECT_EQ(weighted.basis_count, 3U);
    EXPECT_NEAR(weighted.score, 0.729, 1e-12);
    EXPECT_NEAR(weighted.expected_trace_fidelity, 1.0, 1e-12);
    EXPECT_EQ(count_gates(weighted.circuit, GateType::CZ), 3U);
    const auto scores = decomposer().basis_count_scores(swap, 0.9);
    // 0.4·1 = 0.4, 0.4·0.9 = 0.36, 0.6·0.81 = 0.486 and 1·0.729 = 0.729, so k = 3 scores highest.
    EXPECT_NEAR(scores[0], 0.4, 1e-12);
    EXPECT_NEAR(scores[1], 0.36, 1e-12);
    EXPECT_NEAR(scores[2], 0.486, 1e-12);
    EXPECT_NEAR(scores[3], 0.729, 1e-12);

    // f = 0 (also −0.0): only the CZ-free form scores.
    for (double f : {0.0, -0.0}) {
        // At f = 0 every k ≥ 1 scores zero, so the CZ-free form wins. −0.0 passes the range check
        // like 0.
        const auto r = decomposer().synthesize_with_basis_fidelity(random_unitary(4, 50), {0, 1}, f);
        EXPECT_EQ(r.basis_count, 0U);
        EXPECT_EQ(count_gates(r.circuit, GateType::CZ), 0U);
    }
    // f = 1 chooses what decompose chooses.
    for (const ClassCase& c : basis_decomposer_test::class_cases()) {
        // At f = 1 scores equal fidelities, and the count chosen is the minimal exact one, as
        // decompose chooses.
        const auto r = decomposer().synthesize_with_basis_fidelity(c.target, {0, 1}, 1.0);
        EXPECT_EQ(r.basis_count, c.cz_count) << c.name;
        EXPECT_LT(distance_up_to_phase(circuit_unitary_on(r.circuit, {0, 1}), c.target), 1e-8) << c.name;
    }
}

TEST(TwoQubitBasisDecomposer, ArgumentErrors)
{
    const std::string fidelity_synth =
        "TwoQubitBasisDecomposer::synthesize_with_basis_fidelity: basis_fidelity must be finite and in [0, 1].";
    const std::string fidelity_scores =
        "TwoQubitBasisDecomposer::basis_count_scores: basis_fidelity must be finite and in [0, 1].";
    const Eigen::Matrix4cd u = random_unitary(4, 60);
    // Values above 1, below 0, NaN and infinity all give the same message from both entry points.
    for (double f : {1.5, -0.1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        expect_throw_message<std::invalid_argument>(
            [&] { decomposer().synthesize_with_basis_fidelity(u, {0, 1}, f); }, fidelity_synth);
        expect_throw_message<std::invalid_argument>([&] { decomposer().basis_count_scores(u, f); },
                                                    fidelity_scores);
    }
    // A single qubit is refused with this entry point's own message.
    expect_throw_message<std::invalid_argument>(
        [&] { decomposer().synthesize_with_basis_fidelity(u, {0}, 0.5); },
        "TwoQubitBasisDecomposer::synthesize_with_basis_fidelity: expected exactly two qubits.");

    // The shape is checked before the qubit count.
    expect_throw_message<std::invalid_argument>(
        [] { decomposer().decompose(Eigen::MatrixXcd::Identity(3, 3), {0}); }, "Expected a 4x4 matrix for target.");
    // A 3×3 target with count 7 reports the shape first, before the qubit count and before the
    // basis count bound.
    expect_throw_message<std::invalid_argument>(
        [] { decomposer().decompose_with_basis_count(Eigen::MatrixXcd::Identity(3, 3), {0}, 7); },
        "Expected a 4x4 matrix for target.");
    // Both three qubits and a repeated qubit get the two-qubit message.
    for (const std::vector<size_t>& qubits : {std::vector<size_t>{0, 1, 2}, {4, 4}}) {
        expect_throw_message<std::invalid_argument>([&] { decomposer().decompose(u, qubits); },
                                                    "Expected exactly two qubits for decomposition.");
        expect_throw_message<std::invalid_argument>([&] { decomposer().decompose_with_basis_count(u, qubits, 3); },
                                                    "Expected exactly two qubits for decomposition.");
    }
    expect_throw_message<std::invalid_argument>(
        [&] { decomposer().synthesize_with_basis_fidelity(u, {2, 2}, 0.5); },
        "TwoQubitBasisDecomposer::synthesize_with_basis_fidelity: expected exactly two qubits.");
    // A count of 4 exceeds the three CZ that already reach every target.
    expect_throw_message<std::invalid_argument>([&] { decomposer().decompose_with_basis_count(u, {0, 1}, 4); },
                                                "basis_count must be <= 3.");
}

TEST(TwoQubitBasisDecomposer, RefusesNonUnitaryTargets)
{
    Eigen::Matrix4cd scaled = Eigen::Matrix4cd::Identity();
    scaled(0, 0) = 1.001;
    Eigen::Matrix4cd with_nan = random_unitary(4, 61);
    with_nan(2, 1) = std::numeric_limits<double>::quiet_NaN();
    // An entry scaled to 1.001, a NaN entry and the zero matrix are refused alike by all three
    // entry points.
    for (const Eigen::Matrix4cd& bad : {scaled, with_nan, Eigen::Matrix4cd(Eigen::Matrix4cd::Zero())}) {
        const std::string message = "Expected a unitary matrix for target.";
        expect_throw_message<std::invalid_argument>([&] { decomposer().decompose(bad, {0, 1}); }, message);
        expect_throw_message<std::invalid_argument>([&] { decomposer().decompose_with_basis_count(bad, {0, 1}, 3); },
                                                    message);
        expect_throw_message<std::invalid_argument>(
            [&] { decomposer().synthesize_with_basis_fidelity(bad, {0, 1}, 0.9); }, message);
    }
    // Within the 1e-6 test a target is still synthesised.
    Eigen::Matrix4cd nearly = random_unitary(4, 62);
    // Scaling by 1 + 1e-8 keeps the target within tolerance, so it is synthesised instead of
    // refused.
    nearly *= 1.0 + 1e-8;
    EXPECT_NO_THROW(decomposer().decompose(nearly, {0, 1}));
}

TEST(TwoQubitBasisDecomposer, TargetsOffUnitaryByRoundingGiveTheirNearestUnitary)
{
    struct Case {
        const char* what;
        Eigen::MatrixXcd target;
        size_t cz_count;
    };
    const Case cases[] = {
        {"random, entries rounded to 8 decimals", rounded(random_unitary(4, 90), 8), 3},
        {"random, one entry moved by 1e-9", moved(random_unitary(4, 91), 1, 2, 1e-9), 3},
        {"random, one entry moved by 4e-7 i", moved(random_unitary(4, 92), 3, 0, Complex(0.0, 4e-7)), 3},
        {"CZ dressed, entries rounded to 8 decimals", rounded(dressed_canonical(kPi / 4, 0, 0, 93), 8), 1},
        {"c = 0, entries rounded to 8 decimals", rounded(dressed_canonical(0.5, 0.2, 0.0, 94), 8), 2},
    };
    const std::vector<size_t> qubits = {3, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The polar factor is the nearest unitary, and every circuit is measured against it.
        const Eigen::MatrixXcd nearest = polar_factor(c.target);
        // All three entry points are run on the same target, with the count and the fidelity of 1
        // chosen to give the minimal CZ count.
        const QCircuit circuits[] = {decomposer().decompose(c.target, qubits),
                                     decomposer().decompose_with_basis_count(c.target, qubits, c.cz_count),
                                     decomposer().synthesize_with_basis_fidelity(c.target, qubits, 1.0).circuit};
        for (const QCircuit& circuit : circuits) {
            EXPECT_EQ(count_gates(circuit, GateType::CZ), c.cz_count);
            const Eigen::MatrixXcd u = circuit_unitary_on(circuit, qubits);
            // Snapping onto a class moves a target off it by rounding back onto it.
            EXPECT_LT(distance_up_to_phase(u, nearest), c.cz_count == 3 ? 1e-12 : 1e-7);
            EXPECT_LT(distance_up_to_phase(u, c.target), 1e-6);
        }
        EXPECT_EQ(decomposer().num_basis_gates(c.target), c.cz_count);
        if (c.cz_count == 3) {
            // Off the classes nothing snaps: the coordinates are those of the nearest unitary.
            const std::array<double, 3> w = TwoQubitBasisDecomposer::weyl_coordinates(c.target);
            // The decomposition of the nearest unitary is the reference for the coordinates
            // computed from the perturbed target.
            const TwoQubitWeylDecomposition d(nearest, 1e-15);
            EXPECT_NEAR(w[0], d.a, 1e-12);
            EXPECT_NEAR(w[1], d.b, 1e-12);
            EXPECT_NEAR(w[2], d.c, 1e-12);
        }
    }
    // The rounded entries came from a unitary, which the synthesis stays within rounding of.
    const Eigen::MatrixXcd exact = random_unitary(4, 90);
    // Rounding to 8 decimals moves each entry by at most 5e-9, and the circuit stays within 2e-8
    // of the unrounded unitary.
    const QCircuit circuit = decomposer().decompose(rounded(exact, 8), qubits);
    EXPECT_LT(distance_up_to_phase(circuit_unitary_on(circuit, qubits), exact), 2e-8);

    // Just beyond the tolerance the target is refused as before.
    const Eigen::MatrixXcd far = moved(random_unitary(4, 95), 1, 2, 1e-5);
    const std::string message = "Expected a unitary matrix for target.";
    expect_throw_message<std::invalid_argument>([&] { decomposer().decompose(far, qubits); }, message);
    expect_throw_message<std::invalid_argument>([&] { decomposer().decompose_with_basis_count(far, qubits, 3); },
                                                message);
    expect_throw_message<std::invalid_argument>([&] { decomposer().synthesize_with_basis_fidelity(far, qubits, 0.9); },
                                                message);
}

TEST(TwoQubitBasisDecomposer, WeylCoordinatesMatchTheDecomposition)
{
    for (uint32_t seed = 70; seed < 76; ++seed) {
        const Eigen::Matrix4cd u = random_unitary(4, seed);
        // The static weyl_coordinates must agree, for six random targets, with the a, b and c
        // fields of a full Weyl decomposition.
        const auto w = TwoQubitBasisDecomposer::weyl_coordinates(u);
        const TwoQubitWeylDecomposition d(u, 1e-15);
        EXPECT_NEAR(w[0], d.a, 1e-9);
        EXPECT_NEAR(w[1], d.b, 1e-9);
        EXPECT_NEAR(w[2], d.c, 1e-9);
    }
    // CZ sits at coordinates (π/4, 0, 0), which is also the basis the shared instance is built
    // from.
    const auto cz = TwoQubitBasisDecomposer::weyl_coordinates(GateUnitaryMatrix::CZ());
    EXPECT_NEAR(cz[0], kPi / 4, 1e-12);
    EXPECT_NEAR(cz[1], 0, 1e-12);
    EXPECT_NEAR(cz[2], 0, 1e-12);
}

TEST(TwoQubitBasisDecomposer, SharedInstanceIsBuiltOnceFromCz)
{
    const TwoQubitBasisDecomposer& a = TwoQubitBasisDecomposer::getInstance();
    // Two calls return the same address, so the instance is built only once.
    EXPECT_EQ(&a, &TwoQubitBasisDecomposer::getInstance());
    EXPECT_TRUE(a.basis_is_supercontrolled);
    EXPECT_NEAR(a.basis_decomposition.a, kPi / 4, 1e-12);
    // A locally built decomposer gives the same circuits.
    const TwoQubitBasisDecomposer local;
    const Eigen::MatrixXcd u = random_unitary(4, 80);
    const auto x = a.decompose(u, {0, 1}).gate_operations(false);
    const auto y = local.decompose(u, {0, 1}).gate_operations(false);
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(x[i].parameters(), y[i].parameters());
}

TEST(TwoQubitBasisDecomposer, ConcurrentCallsOnTheSharedInstanceAgree)
{
    const Eigen::MatrixXcd u = random_unitary(4, 81);
    const auto expected = decomposer().decompose(u, {0, 1}).gate_operations(false);
    // Each of the four threads owns its slot in results, so no two threads write the same element.
    std::vector<std::vector<QGate>> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int rep = 0; rep < 20; ++rep)
                results[t] = decomposer().decompose(u, {0, 1}).gate_operations(false);
        });
    for (auto& th : threads)
        th.join();
    // After twenty repetitions per thread, every result must equal the single-threaded output
    // parameter for parameter.
    for (const auto& r : results) {
        ASSERT_EQ(r.size(), expected.size());
        for (size_t i = 0; i < r.size(); ++i)
            EXPECT_EQ(r[i].parameters(), expected[i].parameters());
    }
}
