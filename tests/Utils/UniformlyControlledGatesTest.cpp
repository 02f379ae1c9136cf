/*
 * Tests the uniformly controlled gate builders: uc_decomposition for multiplexed single-qubit
 * blocks, the RZ and RY rotation multiplexors, the Gray-code angle transform behind them, and
 * diagonal_decomposition. Most tests build a circuit, take its unitary with circuit_unitary_on
 * over the target followed by the controls, and compare it with the block-diagonal reference from
 * multiplexor(). Random blocks and angles come from fixed seeds, so every run checks the same
 * inputs. Shape tests also check gate kinds, counts and CNOT control order, and the error tests
 * check the exact exception texts.
 */
#include "Utils/UniformlyControlledGates.h"

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"

#include "SynthesisTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <random>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace uc_test {

/// Block-diagonal matrix over [target, controls...]: block x acts on bit 0 when the controls hold x.
Eigen::MatrixXcd multiplexor(const std::vector<Eigen::MatrixXcd>& blocks)
{
    // n blocks give a 2n by 2n matrix. With the target as bit 0, rows 2x and 2x+1 are the target's
    // two states under control value x, so block x sits on the diagonal at offset 2x.
    const auto n = static_cast<Eigen::Index>(blocks.size());
    Eigen::MatrixXcd m = Eigen::MatrixXcd::Zero(2 * n, 2 * n);
    for (Eigen::Index x = 0; x < n; ++x)
        m.block(2 * x, 2 * x, 2, 2) = blocks[static_cast<size_t>(x)];
    return m;
}

std::vector<double> random_angles(size_t count, uint32_t seed)
{
    // A fixed seed makes the angles repeat from run to run, and the range [-3, 3) stays inside
    // (-π, π).
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<double> out(count);
    for (double& a : out)
        a = angle(gen);
    return out;
}

std::vector<Eigen::MatrixXcd> random_blocks(size_t count, uint32_t seed)
{
    std::vector<Eigen::MatrixXcd> out;
    // Each block gets its own seed, seed + i, so the blocks differ from each other while the whole
    // set stays reproducible.
    for (size_t i = 0; i < count; ++i)
        out.push_back(random_unitary(2, seed + static_cast<uint32_t>(i)));
    return out;
}

/// Control layouts with 0 to 3 controls, on scattered qubits.
struct Layout {
    std::vector<size_t> controls;
    size_t target;
};

// The layouts are: no control with target 2; one control; two unsorted controls on either side of
// the target; three unsorted controls. None of them uses contiguous qubit numbers.
const Layout kLayouts[] = {{{}, 2}, {{0}, 1}, {{4, 1}, 2}, {{2, 0, 5}, 3}};

std::vector<size_t> target_then_controls(const Layout& layout)
{
    // The target comes first so that it maps to bit 0 of the unitary, matching the layout
    // multiplexor() uses.
    std::vector<size_t> qubits{layout.target};
    qubits.insert(qubits.end(), layout.controls.begin(), layout.controls.end());
    return qubits;
}

/// Gates of the expanded circuit whose kind is `type`, in order.
std::vector<QGate> gates_of(const QCircuit& circuit, GateType type)
{
    std::vector<QGate> out;
    for (const QGate& g : circuit.gate_operations(false))
        if (g.gate_type() == type)
            out.push_back(g);
    return out;
}

} // namespace uc_test

TEST(UniformlyControlledGates, MultiplexorAppliesBlockXForControlStateX)
{
    uint32_t seed = 1;
    for (const uc_test::Layout& layout : uc_test::kLayouts) {
        // k controls need 2^k blocks, and seed += 10 gives each layout a fresh set of blocks.
        const auto blocks = uc_test::random_blocks(size_t{1} << layout.controls.size(), seed += 10);
        const QCircuit circuit = uc_decomposition(layout.controls, layout.target, blocks, false);
        const auto qubits = uc_test::target_then_controls(layout);
        // The comparison ignores global phase, so only the phase-free action has to match the
        // multiplexor.
        EXPECT_LT(distance_up_to_phase(circuit_unitary_on(circuit, qubits), uc_test::multiplexor(blocks)), 1e-10)
            << layout.controls.size() << " controls";
    }
}

TEST(UniformlyControlledGates, UpToDiagonalLeavesOutTheDemultiplexingDiagonal)
{
    for (const uc_test::Layout& layout : uc_test::kLayouts) {
        // With no controls there is no demultiplexing diagonal to leave out, so that layout is
        // skipped.
        if (layout.controls.empty())
            continue;
        const auto blocks = uc_test::random_blocks(size_t{1} << layout.controls.size(), 40);
        const QCircuit circuit = uc_decomposition(layout.controls, layout.target, blocks, true);
        std::vector<Eigen::MatrixXcd> singles;
        Eigen::VectorXcd diagonal;
        // _dec_uc_sqg gives the single-qubit pieces and the diagonal. The diagonal has 2^(k+1)
        // entries, one for each basis state of the target and the k controls.
        _dec_uc_sqg(blocks, singles, diagonal);
        ASSERT_EQ(diagonal.size(), Eigen::Index{2} << layout.controls.size());
        // Applying the diagonal after the up-to-diagonal circuit must restore the full
        // multiplexor. For one control that is a 4-entry diagonal times a 4 by 4 unitary.
        const Eigen::MatrixXcd u = diagonal.asDiagonal() * circuit_unitary_on(circuit, uc_test::target_then_controls(layout));
        EXPECT_LT(distance_up_to_phase(u, uc_test::multiplexor(blocks)), 1e-10);
        // Leaving the diagonal out also means the circuit holds no RZ gates at all.
        EXPECT_EQ(count_gates(circuit, GateType::RZ), 0U);
    }
}

TEST(UniformlyControlledGates, DemultiplexingMayWriteOverItsInput)
{
    const auto blocks = uc_test::random_blocks(4, 50);
    std::vector<Eigen::MatrixXcd> separate;
    Eigen::VectorXcd d1;
    _dec_uc_sqg(blocks, separate, d1);
    // The same vector is passed as both input and output. The results must match the run with
    // separate storage to 1e-14, for the pieces and the diagonal alike.
    std::vector<Eigen::MatrixXcd> in_place = blocks;
    Eigen::VectorXcd d2;
    _dec_uc_sqg(in_place, in_place, d2);
    ASSERT_EQ(in_place.size(), separate.size());
    for (size_t i = 0; i < separate.size(); ++i)
        EXPECT_TRUE(in_place[i].isApprox(separate[i], 1e-14));
    EXPECT_TRUE(d1.isApprox(d2, 1e-14));
}

TEST(UniformlyControlledGates, MultiplexorShape)
{
    const auto one = uc_test::random_blocks(1, 60);
    const QCircuit single = uc_decomposition({}, 3, one, false);
    // With no controls the circuit is one U4 gate that carries the block itself.
    ASSERT_EQ(single.ops.size(), 1U);
    EXPECT_EQ(std::get<QGate>(single.ops[0]).gate_type(), GateType::U4);
    EXPECT_LT(distance_up_to_phase(circuit_unitary_on(single, {3}), one[0]), 1e-12);

    const auto two = uc_test::random_blocks(2, 61);
    const QCircuit with_diagonal = uc_decomposition({0}, 1, two, false);
    // With one control the ops are U4, CNOT, U4 and then a nested circuit. The up-to-diagonal call
    // at the end drops that nested circuit, which leaves 3 ops.
    ASSERT_EQ(with_diagonal.ops.size(), 4U);
    EXPECT_EQ(std::get<QGate>(with_diagonal.ops[0]).gate_type(), GateType::U4);
    EXPECT_EQ(std::get<QGate>(with_diagonal.ops[1]).gate_type(), GateType::CNOT);
    EXPECT_EQ(std::get<QGate>(with_diagonal.ops[2]).gate_type(), GateType::U4);
    EXPECT_TRUE(std::holds_alternative<QCircuit>(with_diagonal.ops[3]));
    EXPECT_EQ(uc_decomposition({0}, 1, two, true).ops.size(), 3U);

    // CNOT controls follow the trailing zeros of i + 1.
    const QCircuit eight = uc_decomposition({10, 11, 12}, 0, uc_test::random_blocks(8, 62), true);
    std::vector<size_t> controls;
    // A CNOT's control is read from target_qubits()[0], because these gates list the control
    // before the target, as the ladder test below also shows.
    for (const QGate& g : uc_test::gates_of(eight, GateType::CNOT))
        controls.push_back(g.target_qubits()[0]);
    // Eight blocks give seven CNOTs. For i = 0..6, i + 1 runs 1..7 with 0,1,0,2,0,1,0 trailing
    // zeros, which picks controls 10,11,10,12,10,11,10.
    EXPECT_EQ(controls, (std::vector<size_t>{10, 11, 10, 12, 10, 11, 10}));
}

TEST(UniformlyControlledGates, MultiplexorErrors)
{
    const auto blocks = uc_test::random_blocks(4, 70);
    expect_throw_message<std::runtime_error>(
        [] { uc_decomposition({0, 1}, 2, uc_test::random_blocks(3, 71), false); }, "need power of 2");
    // One control needs 2 blocks but 4 are given.
    expect_throw_message<std::runtime_error>([&] { uc_decomposition({0}, 2, blocks, false); },
                                             "not correspond  ctrl qubits size");
    // No controls needs 1 block but the list is empty, so the same mismatch message applies.
    expect_throw_message<std::runtime_error>([] { uc_decomposition({}, 2, {}, false); },
                                             "not correspond  ctrl qubits size");

    Eigen::MatrixXcd scaled = random_unitary(2, 72);
    // Scaling one column by 1.001 makes the matrix non-unitary. The test expects the same report
    // as for the 3 by 3 identity below, which has the wrong size.
    scaled.col(1) *= 1.001;
    expect_reported_throw<std::runtime_error>([&] { uc_decomposition({}, 0, {scaled}, false); }, "uc_decomposition",
                                              "uc_circuit not valid matrix!");
    expect_reported_throw<std::runtime_error>(
        [] { uc_decomposition({}, 0, {Eigen::MatrixXcd::Identity(3, 3)}, false); }, "uc_decomposition",
        "uc_circuit not valid matrix!");
}

TEST(UniformlyControlledGates, RotationMultiplexorsApplyAngleXForControlStateX)
{
    using Builder = QCircuit (*)(std::vector<size_t>, size_t, std::vector<double>);
    // Pairs each builder with the 2x2 rotation it should apply for each control state, so one loop
    // checks all three.
    struct Kind {
        const char* name;
        Builder build;
        Eigen::Matrix2cd (*rotation)(double);
    };
    const Kind kinds[] = {{"RZ", ucrz_decomposition, GateUnitaryMatrix::RZ},
                          {"RY", ucry_decomposition, GateUnitaryMatrix::RY},
                          {"RY by layers", ucry_circuit, GateUnitaryMatrix::RY}};
    for (const Kind& kind : kinds) {
        for (const uc_test::Layout& layout : uc_test::kLayouts) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(layout.controls.size()) + " controls");
            // Every kind uses seed 80, so for a given number of controls all three builders see
            // the same angles.
            const auto angles = uc_test::random_angles(size_t{1} << layout.controls.size(), 80);
            // ucry_circuit reads its sorted controls most significant first.
            std::vector<size_t> order = layout.controls;
            // Only ucry_circuit reorders its controls: {2, 0, 5} becomes {5, 2, 0}, which then
            // follows the target in the qubit list.
            if (kind.build == ucry_circuit) {
                std::sort(order.begin(), order.end());
                std::reverse(order.begin(), order.end());
            }
            std::vector<Eigen::MatrixXcd> blocks;
            for (double a : angles)
                blocks.push_back(kind.rotation(a));
            const QCircuit circuit = kind.build(layout.controls, layout.target, angles);
            std::vector<size_t> qubits{layout.target};
            qubits.insert(qubits.end(), order.begin(), order.end());
            // The unitary is taken over the target followed by the ordered controls, which is the
            // layout multiplexor() expects.
            const Eigen::MatrixXcd u = circuit_unitary_on(circuit, qubits);
            // The CNOT ladders carry no global phase.
            const double exact = kind.build == ucry_circuit ? distance_up_to_phase(u, uc_test::multiplexor(blocks))
                                                             : (u - uc_test::multiplexor(blocks)).cwiseAbs().maxCoeff();
            // The layered builder is compared only up to phase, while the two ladder builders must
            // match entry by entry within 1e-12.
            EXPECT_LT(exact, 1e-12);
        }
    }
}

TEST(UniformlyControlledGates, RotationLadderShape)
{
    for (size_t k = 0; k <= 3; ++k) {
        std::vector<size_t> controls;
        for (size_t j = 0; j < k; ++j)
            controls.push_back(j + 1);
        // All-zero angles emit no RZ, but a ladder of 2^k CNOTs still appears for k ≥ 1, and there
        // is none for k = 0.
        const QCircuit zero = ucrz_decomposition(controls, 0, std::vector<double>(size_t{1} << k, 0.0));
        EXPECT_EQ(count_gates(zero, GateType::CNOT), k == 0 ? 0U : size_t{1} << k);
        EXPECT_EQ(count_gates(zero, GateType::RZ), 0U);
    }
    // With no controls, an angle of 1e-11 gives an empty circuit, so a negligible rotation is
    // dropped.
    EXPECT_TRUE(ucrz_decomposition({}, 0, {1e-11}).ops.empty());

    const std::vector<double> angles{0.3, -0.7, 1.1, 0.2};
    // theta holds the ladder angles derived from angles, and RZ number j in the output must carry
    // theta[j] exactly.
    const std::vector<double> theta = _compute_theta(angles);
    const auto gates = ucrz_decomposition({5, 6}, 0, angles).gate_operations(false);
    // Two controls give four RZ and four CNOT gates, alternating, with an RZ first.
    ASSERT_EQ(gates.size(), 8U);
    // The CNOT controls for j = 0..3 are 5, 6, 5, 6, and each CNOT targets qubit 0.
    const size_t ladder[] = {5, 6, 5, 6};
    for (size_t j = 0; j < 4; ++j) {
        EXPECT_EQ(gates[2 * j].gate_type(), GateType::RZ);
        EXPECT_DOUBLE_EQ(gates[2 * j].parameters()[0], theta[j]);
        EXPECT_EQ(gates[2 * j + 1].gate_type(), GateType::CNOT);
        EXPECT_EQ(gates[2 * j + 1].target_qubits(), (std::vector<size_t>{ladder[j], 0}));
    }

    const QCircuit layered = ucry_circuit({3, 1}, 0, {0.1, 0.2, 0.3, 0.4});
    // Two controls in the layered builder give 12 top-level ops.
    EXPECT_EQ(layered.ops.size(), 12U);
    const QCircuit bare = ucry_circuit({}, 0, {0.5});
    // Even with no controls the layered builder gives three ops: an empty nested circuit, one
    // uncontrolled RY, and a third op.
    ASSERT_EQ(bare.ops.size(), 3U);
    EXPECT_TRUE(std::get<QCircuit>(bare.ops[0]).ops.empty());
    EXPECT_EQ(std::get<QGate>(bare.ops[1]).gate_type(), GateType::RY);
    EXPECT_TRUE(std::get<QGate>(bare.ops[1]).control_qubits().empty());
}

TEST(UniformlyControlledGates, RotationMultiplexorsCheckTheAngleCount)
{
    expect_throw_message<std::invalid_argument>([] { ucrz_decomposition({0, 1}, 2, {0.1, 0.2, 0.3}); },
                                                "ucrz_decomposition: 2 controls need 2^2 angles, got 3");
    expect_throw_message<std::invalid_argument>([] { ucrz_decomposition({}, 2, {0.1, 0.2}); },
                                                "ucrz_decomposition: 0 controls need 2^0 angles, got 2");
    expect_throw_message<std::invalid_argument>([] { ucry_decomposition({1}, 2, {}); },
                                                "ucry_decomposition: 1 controls need 2^1 angles, got 0");
    expect_throw_message<std::invalid_argument>([] { ucry_circuit({1, 3}, 2, {0.1}); },
                                                "ucry_circuit: 2 controls need 2^2 angles, got 1");
}

TEST(UniformlyControlledGates, AngleTransformPieces)
{
    // The 3-bit Gray code changes one bit at each step, for example 3 (011) to 2 (010) to 6 (110).
    EXPECT_EQ(_gray_code(3), (std::vector<int>{0, 1, 3, 2, 6, 7, 5, 4}));
    EXPECT_EQ(_gray_code(0), (std::vector<int>{0}));
    // An order of 31 is refused with std::length_error.
    EXPECT_THROW(_gray_code(31), std::length_error);
    EXPECT_EQ(_matrix_M_entry(3, 2), 1);
    EXPECT_EQ(_matrix_M_entry(1, 1), -1);
    EXPECT_EQ(_matrix_M_entry(0, 5), 1);
    // Negative arguments are accepted and give 1.
    EXPECT_EQ(_matrix_M_entry(-1, -1), 1);

    // The ladder applies Σ_j θ_j·M(x, j) for control state x.
    const std::vector<double> alpha = uc_test::random_angles(8, 90);
    // Summing theta against row x of M gives back alpha[x] to 1e-14 for all eight x, so
    // _compute_theta inverts the M transform.
    const std::vector<double> theta = _compute_theta(alpha);
    for (int x = 0; x < 8; ++x) {
        double total = 0;
        for (int j = 0; j < 8; ++j)
            total += theta[static_cast<size_t>(j)] * _matrix_M_entry(x, j);
        EXPECT_NEAR(total, alpha[static_cast<size_t>(x)], 1e-14);
    }
    // No angles give no thetas.
    EXPECT_TRUE(_compute_theta({}).empty());
}

TEST(UniformlyControlledGates, DiagonalUnitary)
{
    // The qubit lists have one, two and three qubits, and the larger ones are unsorted.
    const std::vector<std::vector<size_t>> lists = {{7}, {4, 1}, {4, 1, 6}};
    for (const auto& qubits : lists) {
        const auto phases = uc_test::random_angles(size_t{1} << qubits.size(), 100);
        std::vector<Complex> diag;
        for (double p : phases)
            diag.push_back(std::polar(1.0, p));
        const QCircuit circuit = diagonal_decomposition(qubits, diag);
        const Eigen::VectorXcd expected = Eigen::Map<const Eigen::VectorXcd>(diag.data(), static_cast<Eigen::Index>(diag.size()));
        EXPECT_LT(distance_up_to_phase(circuit_unitary_on(circuit, qubits), expected.asDiagonal().toDenseMatrix()), 1e-12);
        // 2^k entries use 2^k - 2 CNOTs: 0 for one qubit, 2 for two and 6 for three.
        EXPECT_EQ(count_gates(circuit, GateType::CNOT), diag.size() - 2);
    }
    // Extra qubits beyond log2(size) are not touched.
    const QCircuit spare = diagonal_decomposition({3, 9, 8}, {std::polar(1.0, 0.2), std::polar(1.0, 0.9)});
    // Two entries fit on one qubit, so every gate lands on qubit 3, the first in the list.
    for (const QGate& g : spare.gate_operations(false))
        EXPECT_EQ(g.qubits(), (std::vector<size_t>{3}));

    // An empty diagonal and a single-entry diagonal both give no ops; the single entry is only a
    // global phase.
    EXPECT_TRUE(diagonal_decomposition({0}, {}).ops.empty());
    EXPECT_TRUE(diagonal_decomposition({0}, {std::polar(1.0, 0.7)}).ops.empty());

    // The phases 0.3 and 1.0 differ by 0.7. The one RZ, inside one nested circuit, takes that
    // difference as its angle.
    const QCircuit pair = diagonal_decomposition({5}, {std::polar(1.0, 0.3), std::polar(1.0, 1.0)});
    ASSERT_EQ(pair.ops.size(), 1U);
    const auto inner = std::get<QCircuit>(pair.ops[0]).gate_operations(false);
    ASSERT_EQ(inner.size(), 1U);
    EXPECT_EQ(inner[0].gate_type(), GateType::RZ);
    EXPECT_NEAR(inner[0].parameters()[0], 0.7, 1e-15);
    // Equal phases leave only a global phase, so the nested circuit stays empty.
    const QCircuit flat = diagonal_decomposition({5}, {std::polar(1.0, 0.3), std::polar(1.0, 0.3)});
    ASSERT_EQ(flat.ops.size(), 1U);
    EXPECT_TRUE(std::get<QCircuit>(flat.ops[0]).ops.empty());
}

TEST(UniformlyControlledGates, DiagonalErrors)
{
    // The entry 0.5 has modulus below 1, so the diagonal is not unitary and is reported as an
    // error.
    expect_reported_throw<std::runtime_error>([] { diagonal_decomposition({0}, {Complex(1.0, 0.0), Complex(0.5, 0.0)}); },
                                              "diagonal_decomposition", "val error");
    // Three entries are not a power of two.
    expect_throw_message<std::runtime_error>([] { diagonal_decomposition({0, 1}, {1.0, 1.0, 1.0}); },
                                             "diag size must be 2^k");
    // Four entries need two qubits, but only one is given.
    expect_throw_message<std::invalid_argument>([] { diagonal_decomposition({0}, {1.0, 1.0, 1.0, 1.0}); },
                                                "diagonal_decomposition: 4 entries need 2 qubits, got 1");
}
