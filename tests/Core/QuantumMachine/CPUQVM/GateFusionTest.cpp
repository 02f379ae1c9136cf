// Fused blocks against the machine's gate-by-gate kernels on random circuits
// of every fusable kind, with controls and daggers, for every block width; the
// inverse undoing the circuit; the blocks' qubit sets; and the refusals.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/CPUQVM/GateFusion.h"
#include "Core/QuantumMachine/CPUQVM/VectorKernels.h"
#include "DenseReference.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace gate_fusion_test {

// Every random gate picks its qubits from 0..5, so all states have 64 amplitudes.
constexpr size_t kQubits = 6;

/// `count` gates of random kinds on random qubits of kQubits, a third of the
/// one-target ones under a control and a third of all daggered.
std::vector<QGate> random_gates(size_t count, unsigned seed)
{
    // One-target kinds. Each gate is given four random angles whatever its kind.
    const GateType one[] = {GateType::X,  GateType::Y,  GateType::Z,  GateType::X1, GateType::Y1, GateType::Z1,
                            GateType::H,  GateType::T,  GateType::S,  GateType::P,  GateType::RX, GateType::RY,
                            GateType::RZ, GateType::RPHI, GateType::U1, GateType::U2, GateType::U3, GateType::U4,
                            GateType::I};
    const GateType two[] = {GateType::CNOT, GateType::CZ,  GateType::CU,    GateType::CP,      GateType::MS,
                            GateType::RYY,  GateType::RXX, GateType::RZZ,   GateType::RZX,     GateType::ISWAP,
                            GateType::SQISWAP, GateType::SWAP};
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    // Reshuffled for every gate, so order[0], order[1] and order[2] are distinct and a control
    // never equals its target.
    std::vector<size_t> order(kQubits);
    std::vector<QGate> out;
    for (size_t i = 0; i < count; ++i) {
        for (size_t q = 0; q < kQubits; ++q)
            order[q] = q;
        std::shuffle(order.begin(), order.end(), rng);
        const std::vector<double> params = {angle(rng), angle(rng), angle(rng), angle(rng)};
        QGate g;
        // Values 0 and 1 give a one-target gate, half the draws; 2 gives a two-qubit gate; 3 falls
        // through to TOFFOLI, a barrier or an oracle.
        switch (rng() % 4) {
        case 0:
        case 1: {
            g = QGateImplementation::getInstance().implement(one[rng() % std::size(one)], {order[0]}, {}, params);
            // A third of the one-target gates gain order[1] as a control.
            if (rng() % 3 == 0)
                g = g.control(std::vector<size_t>{order[1]});
            break;
        }
        case 2:
            g = QGateImplementation::getInstance().implement(two[rng() % std::size(two)], {order[0], order[1]}, {},
                                                             params);
            break;
        default:
            switch (rng() % 4) {
            case 0: g = QGate(GateType::TOFFOLI, {order[0], order[1], order[2]}, {}); break;
            case 1: g = gates::BARRIER({order[0], order[1]}); break;
            // Oracles read their matrix in their own way on two qubits and in
            // ascending qubit order on more; listed in any order.
            case 2: g = QOracle({order[0], order[1]}, random_unitary(4, static_cast<unsigned>(rng() % 1000))); break;
            default:
                g = QOracle({order[0], order[1], order[2]}, random_unitary(8, static_cast<unsigned>(rng() % 1000)));
                break;
            }
            break;
        }
        // A third of all gates, of any kind, are daggered.
        if (rng() % 3 == 0)
            g = g.dagger();
        out.push_back(g);
    }
    return out;
}

// The reference state: the gates are evolved one by one on the simulator, with no fusion involved.
std::vector<cd> gate_by_gate(const std::vector<QGate>& gates, const std::vector<cd>& start)
{
    QCircuit c;
    for (const QGate& g : gates)
        c << g;
    CPUQVM<double> qvm;
    qvm.init_state(start, false);
    return qvm.evolve(c, start);
}

} // namespace gate_fusion_test

namespace gft = gate_fusion_test;

TEST(GateFusion, BlocksOfEveryWidthMatchTheGateByGateKernels)
{
    // 80 gates with seed 5 on a random state with seed 6, so each run is repeatable.
    const std::vector<QGate> gates = gft::random_gates(80, 5);
    const Eigen::VectorXcd psi = random_state(gft::kQubits, 6);
    const std::vector<cd> expected = gft::gate_by_gate(gates, to_std(psi));
    // Copied into an Eigen vector because `max_distance` reads its expectation as one.
    Eigen::VectorXcd reference(static_cast<Eigen::Index>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        reference(static_cast<Eigen::Index>(i)) = expected[i];
    for (size_t width = 3; width <= 5; ++width) {
        const FusedCircuit fused(gates, false, width);
        std::vector<cd> state = to_std(psi);
        fused.apply(state);
        EXPECT_LT(max_distance(state, reference), 1e-12) << "width " << width;
        // There must be fewer blocks than gates, so at least one pair of gates was merged.
        EXPECT_LT(fused.blocks().size(), gates.size()) << "width " << width;
        for (const FusedBlock& b : fused.blocks()) {
            EXPECT_LE(b.qubits.size(), width);
            EXPECT_TRUE(std::is_sorted(b.qubits.begin(), b.qubits.end()));
            // A block on k qubits holds a 2^k by 2^k matrix: 3 qubits need 64 entries.
            EXPECT_EQ(b.matrix.size(), size_t{1} << (2 * b.qubits.size()));
        }
    }
}

TEST(GateFusion, OneQubitBlocksKeepOnlyOneQubitRuns)
{
    const std::vector<QGate> gates = {gates::H(0), gates::RZ(0, 0.3), gates::RX(2, 0.1), gates::S(0)};
    // At width 1, H, RZ and S on qubit 0 merge into one block, and RX on qubit 2 forms another.
    const FusedCircuit fused(gates, false, 1);
    std::vector<std::vector<size_t>> sets;
    for (const FusedBlock& b : fused.blocks())
        sets.push_back(b.qubits);
    // Sorted so that only the qubit sets are compared, not the order of the blocks.
    std::sort(sets.begin(), sets.end());
    EXPECT_EQ(sets, (std::vector<std::vector<size_t>>{{0}, {2}}));
}

TEST(GateFusion, InverseUndoesTheCircuit)
{
    const std::vector<QGate> gates = gft::random_gates(60, 9);
    const Eigen::VectorXcd psi = random_state(gft::kQubits, 10);
    std::vector<cd> state = to_std(psi);
    FusedCircuit(gates).apply(state);
    // The state must first move by more than 1e-3, so undoing it is not a trivial pass.
    EXPECT_GT(max_distance(state, psi), 1e-3);
    FusedCircuit(gates, true).apply(state);
    EXPECT_LT(max_distance(state, psi), 1e-12);
}

TEST(GateFusion, GatesThatCannotBeFusedAreRefused)
{
    struct Case {
        const char* name;
        QGate gate;
    };
    const Case cases[] = {
        {"projector", QGate(GateType::P0, {0}, {})},
        {"two-qubit projector", QGate(GateType::P11, {0, 1}, {})},
        {"three qubits in blocks of two", QGate(GateType::TOFFOLI, {0, 1, 2}, {})},
    };
    for (const Case& c : cases) {
        // Each gate is refused both by `fusable` at width 2 and by the constructor, which gets it
        // after a fusable H.
        EXPECT_FALSE(FusedCircuit::fusable(c.gate, 2)) << c.name;
        expect_throw_message<std::invalid_argument>([&] { FusedCircuit({gates::H(0), c.gate}, false, 2); },
                                                    "FusedCircuit: a gate cannot be fused");
    }
    // A barrier over seven qubits counts as fusable at width 2, though it is wider than the width.
    EXPECT_TRUE(FusedCircuit::fusable(gates::BARRIER({0, 1, 2, 3, 4, 5, 6}), 2));
}

TEST(GateFusion, OperatorsGivenAsBlocksFuseAsTheirOracles)
{
    // Oracles on ascending qubits read their matrix as a block does, so both
    // forms feed the fusion the same matrices: the blocks agree to the bit.
    std::mt19937_64 rng(21);
    std::vector<FusedBlock> operators;
    std::vector<QGate> oracles;
    for (unsigned i = 0; i < 40; ++i) {
        std::vector<size_t> qubits(gft::kQubits);
        std::iota(qubits.begin(), qubits.end(), size_t{0});
        std::shuffle(qubits.begin(), qubits.end(), rng);
        // Keeps 1 to 3 distinct qubits, sorted because an oracle on ascending qubits reads its
        // matrix as a block does.
        qubits.resize(1 + rng() % 3);
        std::sort(qubits.begin(), qubits.end());
        const auto d = static_cast<Eigen::Index>(size_t{1} << qubits.size());
        const Eigen::MatrixXcd u = random_unitary(d, 100 + i);
        // The block stores the same unitary, flattened row by row.
        FusedBlock op{qubits, {}};
        for (Eigen::Index r = 0; r < d; ++r)
            for (Eigen::Index c = 0; c < d; ++c)
                op.matrix.push_back(u(r, c));
        operators.push_back(std::move(op));
        oracles.push_back(QOracle(qubits, u));
    }
    for (size_t width = 3; width <= 5; ++width) {
        SCOPED_TRACE(width);
        const FusedCircuit from_gates(oracles, false, width);
        const FusedCircuit from_blocks(operators, width);
        // Both forms must give the same number of blocks, with the same qubits and bit-identical
        // matrices.
        ASSERT_EQ(from_blocks.blocks().size(), from_gates.blocks().size());
        for (size_t b = 0; b < from_gates.blocks().size(); ++b) {
            EXPECT_EQ(from_blocks.blocks()[b].qubits, from_gates.blocks()[b].qubits);
            EXPECT_EQ(from_blocks.blocks()[b].matrix, from_gates.blocks()[b].matrix);
        }
    }
}

TEST(GateFusion, BlocksThatCannotBeFusedAreRefused)
{
    const std::vector<cd> one(4, 0.5);
    const std::vector<cd> two(16, 0.25);
    struct Case {
        const char* name;
        FusedBlock block;
    };
    const Case cases[] = {
        {"no qubit", {{}, {1.0}}},
        {"three qubits in blocks of two", {{0, 1, 2}, std::vector<cd>(64, 0.125)}},
        {"qubits descending", {{1, 0}, two}},
        {"a qubit repeated", {{1, 1}, two}},
        {"a matrix of another width", {{0, 1}, one}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each bad block follows a valid one-qubit block, so the refusal comes from checking the
        // second block.
        const std::vector<FusedBlock> blocks = {{{0}, one}, c.block};
        expect_throw_message<std::invalid_argument>([&] { FusedCircuit(blocks, 2); },
                                                    "FusedCircuit: a gate cannot be fused");
    }
}

TEST(GateFusion, StatesOfTheWrongShapeAreRefusedUntouched)
{
    const FusedCircuit fused({gates::H(3)});
    // Length 3 is not a power of two.
    std::vector<cd> three(3, 1.0);
    expect_throw_message<std::invalid_argument>([&] { fused.apply(three); },
                                                "FusedCircuit: the state length must be a power of two");
    // Eight amplitudes hold qubits 0..2, but H acts on qubit 3, which needs 16.
    std::vector<cd> narrow(8, 0.5);
    expect_throw_message<std::invalid_argument>([&] { fused.apply(narrow); },
                                                "FusedCircuit: a gate acts on a qubit the state does not have");
    // After the refusal, the state must be left exactly as it was.
    EXPECT_EQ(narrow, std::vector<cd>(8, 0.5));
}

namespace gate_fusion_test {

/// Gates mostly of kinds that only move amplitudes (permutations with phases),
/// with a few that mix them, on qubits 0 .. n-1.
std::vector<QGate> mostly_moving_gates(size_t n, size_t count, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::vector<QGate> out;
    for (size_t i = 0; i < count; ++i) {
        const size_t a = rng() % n;
        size_t b = rng() % n;
        // Redrawn until b differs from a, since the two-qubit kinds and the control need distinct
        // qubits.
        while (b == a)
            b = rng() % n;
        // Of the nine kinds, all but H and RY are permutations with phases, so about seven gates
        // in nine only move amplitudes.
        switch (rng() % 9) {
        case 0: out.push_back(gates::CNOT(a, b)); break;
        case 1: out.push_back(gates::CZ(a, b)); break;
        case 2: out.push_back(gates::SWAP(a, b)); break;
        case 3: out.push_back(gates::X(a)); break;
        // The angle grows with i, so the RZ gates differ from one another.
        case 4: out.push_back(gates::RZ(a, 0.3 * static_cast<double>(i))); break;
        case 5: out.push_back(gates::T(a).control(std::vector<size_t>{b})); break;
        case 6: out.push_back(gates::S(a).dagger()); break;
        case 7: out.push_back(gates::H(a)); break;
        default: out.push_back(gates::RY(a, 0.2 + 0.1 * static_cast<double>(i))); break;
        }
    }
    return out;
}

} // namespace gate_fusion_test

// Gates that only move amplitudes may form blocks of their own, as wide as the
// moving bound allows, where the level's kernels make that cheaper: the state is
// the gate-by-gate one at every level, dense blocks keep to their bound, and
// without a wider moving bound every block keeps to the one bound.
TEST(GateFusion, BlocksThatOnlyMoveAmplitudesKeepTheCircuitAtEveryLevel)
{
    const size_t n = 8;
    std::vector<QGate> ring;
    // Eight CNOTs, each from q to (q + 1) mod 8, close a ring over every qubit. A final RY then
    // mixes amplitudes.
    for (size_t q = 0; q < n; ++q)
        ring.push_back(gates::CNOT(q, (q + 1) % n));
    ring.push_back(gates::RY(0, 0.4));
    struct Case {
        const char* what;
        std::vector<QGate> gates;
        bool inverse;
    };
    const Case cases[] = {
        {"a CNOT ring and a rotation, undone", ring, true},
        {"mostly moving gates", gft::mostly_moving_gates(n, 120, 3), false},
        {"mostly moving gates, undone", gft::mostly_moving_gates(n, 120, 4), true},
    };
    // The active kernel level is saved here and restored once every level has been tried.
    const vector_kernels::Level before = vector_kernels::active_level();
    for (const Case& c : cases) {
        const Eigen::VectorXcd psi = random_state(n, 21);
        std::vector<QGate> order = c.gates;
        // For the inverse cases the reference runs the gates reversed, each one daggered, while
        // the fused circuit is given the original order and the inverse flag.
        if (c.inverse) {
            std::reverse(order.begin(), order.end());
            for (QGate& g : order)
                g = g.dagger();
        }
        const std::vector<cd> by_gate = gft::gate_by_gate(order, to_std(psi));
        const Eigen::VectorXcd expected = Eigen::Map<const Eigen::VectorXcd>(by_gate.data(), psi.size());
        // Runs every level from 0 up to the detected one, inclusive.
        for (int l = 0; l <= static_cast<int>(vector_kernels::detected_level()); ++l) {
            vector_kernels::set_level(static_cast<vector_kernels::Level>(l));
            const std::string where =
                std::string(c.what) + " at " + vector_kernels::level_name(static_cast<vector_kernels::Level>(l));
            // A moving bound of 0 adds no wider bound, so every block stays within 3 qubits; a
            // bound of 5 lets blocks that only move amplitudes reach 5 qubits.
            for (size_t moving : {size_t{0}, size_t{5}}) {
                const FusedCircuit fused(c.gates, c.inverse, 3, moving);
                std::vector<cd> state = to_std(psi);
                fused.apply(state);
                EXPECT_LT(max_distance(state, expected), 1e-12) << where << ", moving bound " << moving;
                for (const FusedBlock& b : fused.blocks())
                    EXPECT_LE(b.qubits.size(), moving == 0 ? 3u : 5u) << where;
            }
        }
    }
    vector_kernels::set_level(before);
    // Where the kernels move whole registers, the ring's CNOTs go into wide blocks of their own.
    if (vector_kernels::detected_level() != vector_kernels::Level::Baseline) {
        const FusedCircuit fused(ring, true, 3, 5);
        EXPECT_TRUE(std::any_of(fused.blocks().begin(), fused.blocks().end(),
                                [](const FusedBlock& b) { return b.qubits.size() > 3; }));
    }
}
