// Unitary of gates and circuits, simulated and algebraic, against matrices
// built independently here from the gates' full operators.

#include "Hamiltonian/QuantumInformation/Unitary.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/CPUQVM/TeamSize.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "DenseMatrices.h"
#include "TestHelpers.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>

using namespace Korvex3;
using namespace Korvex3::QuantumInformation;
using Korvex3::testing::expect_throw_message;

namespace {

using Mat = Eigen::MatrixXcd;
constexpr auto kType = State::SYSTEM_TYPE_1;

/// `m`, written over ascending `qubits` (first = least significant local bit),
/// as an operator on n qubits (qubit q = bit q), identity elsewhere.
Mat on_register(const Mat& m, std::vector<size_t> qubits, size_t n)
{
    // The local bits of m follow the qubits in ascending order, whatever order the gate lists them
    // in.
    std::sort(qubits.begin(), qubits.end());
    const size_t dim = size_t{1} << n;
    Mat out = Mat::Zero(dim, dim);
    // For each column, the gate's bits are gathered into local_col and cleared from rest. Each
    // local row's bits are then scattered back onto rest. Example: qubits {0, 2}, n = 3, col 5
    // (101): local_col = 3, rest = 0; local_row 1 gives row 1.
    for (size_t col = 0; col < dim; ++col) {
        size_t local_col = 0, rest = col;
        for (size_t k = 0; k < qubits.size(); ++k) {
            local_col |= ((col >> qubits[k]) & 1U) << k;
            rest &= ~(size_t{1} << qubits[k]);
        }
        for (Eigen::Index local_row = 0; local_row < m.rows(); ++local_row) {
            size_t row = rest;
            for (size_t k = 0; k < qubits.size(); ++k)
                row |= ((static_cast<size_t>(local_row) >> k) & 1U) << qubits[k];
            out(static_cast<Eigen::Index>(row), static_cast<Eigen::Index>(col)) +=
                m(local_row, static_cast<Eigen::Index>(local_col));
        }
    }
    return out;
}

/// Product of the gates' full operators, later gates on the left.
Mat expected_unitary(const QCircuit& circuit, size_t n)
{
    // Starts from the identity, so an empty circuit gives the identity on 2^n.
    Mat u = Mat::Identity(size_t{1} << n, size_t{1} << n);
    for (const QGate& gate : circuit.gate_operations(false))
        u = on_register(gate.matrix(true), gate.qubits(), n) * u;
    return u;
}

Mat random_unitary(Eigen::Index dim, std::mt19937_64& rng)
{
    std::normal_distribution<double> normal;
    Mat a(dim, dim);
    for (Eigen::Index i = 0; i < a.size(); ++i)
        a(i) = {normal(rng), normal(rng)};
    // The Q of a QR factorisation of a complex Gaussian matrix is unitary, which makes it usable
    // as oracle content.
    return Eigen::HouseholderQR<Mat>(a).householderQ();
}

/// Random gates of many kinds on n qubits, some controlled or daggered,
/// wider gates on unsorted qubits, with a controlled and daggered sub-circuit.
QCircuit random_circuit(size_t n, unsigned seed)
{
    // A fixed seed, so each circuit is the same on every run.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    // Shuffles 0..n−1 and keeps the first count, giving distinct qubits in random order. count
    // must not exceed n.
    auto pick = [&](size_t count) {
        std::vector<size_t> q(n);
        for (size_t i = 0; i < n; ++i)
            q[i] = i;
        std::shuffle(q.begin(), q.end(), rng);
        q.resize(count);
        return q;
    };
    QCircuit c;
    // i % 12 cycles through twelve gate kinds twice. Cases 9 and 10 add control qubits as the
    // second list.
    for (int i = 0; i < 24; ++i) {
        const auto q = pick(4);
        QGate g;
        switch (i % 12) {
        case 0: g = gates::H(q[0]); break;
        case 1: g = gates::U3(q[0], angle(rng), angle(rng), angle(rng)); break;
        case 2: g = gates::CNOT(q[0], q[1]); break;
        case 3: g = QGate(GateType::CU, {q[0], q[1]}, {angle(rng), angle(rng), angle(rng), angle(rng)}); break;
        case 4: g = QGate(GateType::RZX, {q[0], q[1]}, {angle(rng)}); break;
        case 5: g = QGate(GateType::ISWAP, {q[0], q[1]}, {}); break;
        case 6: g = QGate(GateType::TOFFOLI, {q[0], q[1], q[2]}, {}); break;
        case 7: g = QOracle({q[0], q[1], q[2]}, random_unitary(8, rng)); break;
        case 8: g = QOracle({q[0], q[1], q[2], q[3]}, random_unitary(16, rng)); break;
        case 9: g = QGate(GateType::RY, {q[0]}, {q[1], q[2]}, {angle(rng)}); break;
        case 10: g = QGate(GateType::SWAP, {q[0], q[1]}, {q[2]}, {}); break;
        default: g = QGate(GateType::RPHI, {q[0]}, {angle(rng), angle(rng)}); break;
        }
        // Daggers the gates at i = 1, 6, 11, 16 and 21.
        if (i % 5 == 1)
            g.set_dagger(true);
        c << g;
    }
    QCircuit inner;
    inner << gates::RX(1, 0.7) << gates::CZ(1, 2) << QGate(GateType::SQISWAP, {2, 1}, {});
    // The inner circuit acts on qubits 1 and 2 under control 0, so n must be at least 3.
    c << inner.dagger().control({0});
    return c;
}

Mat dense(const Matrix<std::complex<double>>& m)
{
    Mat out = Mat::Zero(static_cast<Eigen::Index>(m.row_total()), static_cast<Eigen::Index>(m.col_total()));
    for (uint64_t r = 0; r < m.row_total(); ++r)
        for (uint64_t c = 0; c < m.col_total(); ++c)
            out(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = m.get_element(r, c);
    return out;
}

double unitarity_error(const Mat& u)
{
    // The largest entry of U†U − I, which is 0 for an exact unitary.
    return (u.adjoint() * u - Mat::Identity(u.rows(), u.cols())).cwiseAbs().maxCoeff();
}

/// Reverses the qubit order of an index: the algebraic form lists its first
/// qubit as the most significant bit.
std::vector<uint64_t> descending(size_t n)
{
    // For n = 3 this gives {2, 1, 0}. The first listed qubit 2 becomes the top bit, so the
    // algebraic index matches the simulated one, where qubit q is bit q.
    std::vector<uint64_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = n - 1 - i;
    return order;
}

/// The unitary column by column, each column a basis state evolved on its own
/// machine: the way the simulated form was first computed.
Mat column_by_column(const QCircuit& circuit, size_t n)
{
    const size_t dim = size_t{1} << n;
    Mat u(dim, dim);
    CPUQVM<double> machine;
    std::vector<std::complex<double>> basis(dim);
    for (size_t j = 0; j < dim; ++j) {
        // basis is e_j for this pass and is reset at the end of the pass. Evolving e_j gives
        // column j of the unitary.
        basis[j] = 1.0;
        machine.init_state(basis, true);
        const auto& column = machine.evolve(circuit);
        for (size_t i = 0; i < dim; ++i)
            u(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = column[i];
        basis[j] = 0.0;
    }
    return u;
}

/// Layers of one- and two-qubit gates of many kinds, some daggered, with a
/// controlled sub-circuit: every gate fuses.
QCircuit fusable_circuit(size_t n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    QCircuit c;
    for (int layer = 0; layer < 3; ++layer) {
        for (size_t q = 0; q < n; ++q)
            c << gates::U3(q, angle(rng), angle(rng), angle(rng));
        // A brickwork of pairs (q, q+1) starting at layer % 2. Layer 0 uses CU, layer 1 ISWAP and
        // layer 2 RZX, and the pairs with q % 3 == 0 are daggered.
        for (size_t q = layer % 2; q + 1 < n; q += 2) {
            QGate g = layer == 0   ? QGate(GateType::CU, {q + 1, q}, {angle(rng), angle(rng), angle(rng), angle(rng)})
                      : layer == 1 ? QGate(GateType::ISWAP, {q, q + 1}, {})
                                   : QGate(GateType::RZX, {q + 1, q}, {angle(rng)});
            g.set_dagger(q % 3 == 0);
            c << g;
        }
    }
    QCircuit inner;
    inner << gates::H(0) << gates::RY(n - 1, 0.4);
    // The sub-circuit acts on qubits 0 and n−1 under control 1, which needs n ≥ 3 for distinct
    // qubits.
    c << inner.dagger().control({1});
    return c;
}

/// Position of `qubit` in the algebraic index over `order`: the first listed
/// qubit is the most significant bit.
size_t bit_in_order(const std::vector<uint64_t>& order, size_t qubit)
{
    // Position p in the order is bit n−1−p. Example: for order {2, 0, 5}, qubit 0 is bit 1 and
    // qubit 2 is bit 2.
    return order.size() - 1 - static_cast<size_t>(std::find(order.begin(), order.end(), qubit) - order.begin());
}

/// Product of the gates' full operators over `order`, later gates on the left,
/// each operator placed entry by entry by comparing indices.
Mat reference_over_order(const QCircuit& circuit, const std::vector<uint64_t>& order)
{
    const size_t n = order.size();
    Mat u = Mat::Identity(Eigen::Index{1} << n, Eigen::Index{1} << n);
    for (const QGate& gate : circuit.gate_operations(false)) {
        // A barrier is the identity and adds no factor.
        if (gate.gate_type() == GateType::BARRIER)
            continue;
        std::vector<size_t> qubits = gate.qubits();
        // Sorted so the gate's local bits follow ascending qubits, the same convention as
        // on_register.
        std::sort(qubits.begin(), qubits.end());
        std::vector<size_t> bits;
        for (size_t q : qubits)
            bits.push_back(bit_in_order(order, q));
        u = Korvex3::testing::embed_in_order(gate.matrix(true), bits, n) * u;
    }
    return u;
}

/// The simulated unitary (qubit q is bit q) read over `order`: order qubits
/// beyond its register see the identity, its qubits outside the order stay 0.
Mat simulated_over_order(const Mat& simulated, const std::vector<uint64_t>& order)
{
    const size_t n = order.size();
    const auto register_size = static_cast<uint64_t>(simulated.rows());
    // Splits an index over the order into two parts. inside holds the bits of qubits in the
    // register, placed at bit q. beyond holds the bits of the other qubits, at their position p.
    auto split = [&](size_t index, size_t& beyond) {
        size_t inside = 0;
        beyond = 0;
        for (size_t p = 0; p < n; ++p) {
            const size_t bit = (index >> (n - 1 - p)) & 1U;
            // The qubit is in the register when 2^q is below the register size; the q < 63 test
            // keeps the shift defined. Example: register 8, order {5, 1}: for r = 0b10, qubit 5
            // goes to beyond and qubit 1 to inside.
            if (order[p] < 63 && (uint64_t{1} << order[p]) < register_size)
                inside |= bit << order[p];
            else
                beyond |= bit << p;
        }
        return inside;
    };
    const size_t dim = size_t{1} << n;
    Mat out = Mat::Zero(static_cast<Eigen::Index>(dim), static_cast<Eigen::Index>(dim));
    for (size_t r = 0; r < dim; ++r)
        for (size_t c = 0; c < dim; ++c) {
            size_t beyond_r = 0, beyond_c = 0;
            const size_t inside_r = split(r, beyond_r);
            const size_t inside_c = split(c, beyond_c);
            // An entry is copied only where the beyond parts agree, which gives the identity on
            // those qubits. Register qubits missing from the order are 0 in inside.
            if (beyond_r == beyond_c)
                out(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = simulated(
                    static_cast<Eigen::Index>(inside_r), static_cast<Eigen::Index>(inside_c));
        }
    return out;
}

/// The gates of `circuit` with qubit q renamed labels[q], in one flat circuit.
QCircuit relabelled(const QCircuit& circuit, const std::vector<size_t>& labels)
{
    QCircuit out;
    // The loop copies each gate, so renaming leaves the source circuit unchanged.
    for (QGate gate : circuit.gate_operations(false)) {
        map_gate_qubits(gate, [&labels](size_t q) { return labels[q]; });
        out << gate;
    }
    return out;
}

/// `count` gates of one and two qubits on n qubits, every fourth daggered.
QCircuit narrow_circuit(size_t n, size_t count, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::uniform_int_distribution<size_t> qubit(0, n - 1);
    QCircuit c;
    for (size_t i = 0; i < count; ++i) {
        const size_t a = qubit(rng);
        // qubit(rng) % (n−1) ranges over 0..n−2, so b ≠ a. Example: n = 3, a = 2, offset 1 gives b
        // = 1. n must be at least 2.
        const size_t b = (a + 1 + qubit(rng) % (n - 1)) % n;
        // Gate kinds cycle through U3, RZX and RX on a controlled by b; every fourth gate (i % 4
        // == 3) is daggered.
        QGate g = i % 3 == 0   ? gates::U3(a, angle(rng), angle(rng), angle(rng))
                  : i % 3 == 1 ? QGate(GateType::RZX, {a, b}, {angle(rng)})
                               : QGate(GateType::RX, {a}, {b}, {angle(rng)});
        g.set_dagger(i % 4 == 3);
        c << g;
    }
    return c;
}
} // namespace

TEST(UnitarySimulated, RandomCircuitsEqualTheProductOfTheirGates)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        const QCircuit circuit = random_circuit(5, seed);
        const Mat u = Unitary(circuit, kType).to_eigen();
        // Five qubits give 32 rows.
        ASSERT_EQ(u.rows(), 32);
        EXPECT_LT((u - expected_unitary(circuit, 5)).cwiseAbs().maxCoeff(), 1e-10) << "seed " << seed;
        EXPECT_LT(unitarity_error(u), 1e-10);
    }
}

// The column tasks start only while no parallel team of the library is starting
// threads: they would take the room the team counted for its own.
TEST(UnitarySimulated, ColumnTasksStartOnlyOutsideTheLockOfThreadStarts)
{
    // With one processor there are no column tasks to hold back.
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one processor: the columns run on the calling thread";
    const QCircuit circuit = random_circuit(5, 4);
    std::atomic<bool> done{false};
    Mat u;
    std::optional<kernels::ThreadStartLock> starts(std::in_place);
    std::thread caller([&] {
        u = Unitary(circuit, kType).to_eigen();
        done.store(true);
    });
    // 50 ms gives the caller time to start column tasks if it ignored the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load()) << "column tasks started while another thread held the lock";
    starts.reset();
    caller.join();
    EXPECT_LT((u - expected_unitary(circuit, 5)).cwiseAbs().maxCoeff(), 1e-10);
}

TEST(UnitarySimulated, SmallCases)
{
    QCircuit empty;
    const Unitary one(empty, kType);
    // An empty circuit gives a 1 x 1 identity.
    EXPECT_EQ(one.row_total(), 1u);
    EXPECT_EQ(one.to_eigen(), Mat::Identity(1, 1));

    QCircuit x;
    x << gates::X(0);
    Mat px(2, 2);
    px << 0, 1, 1, 0;
    EXPECT_EQ(Unitary(x, kType).to_eigen(), px);

    QCircuit high;
    high << gates::Z(2);
    // Z on qubit 2 alone still spans qubits 0–2, so the result has 8 rows.
    EXPECT_EQ(Unitary(high, kType).to_eigen().rows(), 8);

    QCircuit cnot;
    cnot << gates::CNOT(0, 1);
    // With control qubit 0 as the low bit, CNOT(0, 1) swaps indices 1 and 3, which are rows 1 and
    // 3 of the identity.
    Mat swap13 = Mat::Identity(4, 4);
    swap13.row(1).swap(swap13.row(3));
    EXPECT_EQ(Unitary(cnot, kType).to_eigen(), swap13);
}

TEST(UnitarySimulated, UnitaryKindAndCopies)
{
    QCircuit c;
    c << gates::H(1);
    Unitary u(c, kType);
    EXPECT_EQ(u.get_kind(), 2);
    EXPECT_EQ(u.kind(), 2);
    const auto copy = u.get_matrix();
    EXPECT_EQ(copy.row_total(), 4u);
    EXPECT_EQ(copy.kind(), 2);
    const auto empty = u.get_empty_matrix();
    EXPECT_EQ(empty.row_total(), 0u);
    // The empty matrix has no rows, and its kind is 5 rather than the unitary's 2.
    EXPECT_EQ(empty.kind(), 5);
}

TEST(UnitarySimulated, CircuitMatrixForwardsToTheUnitary)
{
    const QCircuit circuit = random_circuit(4, 9);
    EXPECT_LT((circuit.matrix() - expected_unitary(circuit, 4)).cwiseAbs().maxCoeff(), 1e-10);
}

TEST(UnitaryAlgebraic, RandomCircuitsIncludeDaggersAndControls)
{
    for (unsigned seed : {4u, 5u}) {
        const QCircuit circuit = random_circuit(4, seed);
        // With the descending order, the algebraic index matches the simulated one, so the same
        // expected_unitary applies.
        const Unitary u(descending(4), circuit, kType);
        EXPECT_EQ(u.kind(), 2);
        EXPECT_LT((u.to_eigen() - expected_unitary(circuit, 4)).cwiseAbs().maxCoeff(), 1e-10) << "seed " << seed;
    }
}

TEST(UnitaryAlgebraic, ControlledDaggeredGate)
{
    QGate g = QGate(GateType::U3, {2}, {0}, {0.3, -0.8, 1.9});
    g.set_dagger(true);
    // U3 on qubit 2 under control 0, daggered. The order {2, 1, 0} makes the index equal to
    // on_register's.
    const Unitary u(descending(3), g, kType);
    EXPECT_LT((u.to_eigen() - on_register(g.matrix(true), g.qubits(), 3)).cwiseAbs().maxCoeff(), 1e-12);
}

TEST(UnitaryAlgebraic, FirstListedQubitIsTheMostSignificantBit)
{
    // holder is a one-qubit identity, used only to call the member functions.
    Unitary holder(std::vector<uint64_t>{0}, gates::I(0), kType);
    std::vector<uint64_t> order{0, 1};
    Mat swap23 = Mat::Identity(4, 4);
    swap23.row(2).swap(swap23.row(3));
    EXPECT_EQ(holder.from_gate(order, gates::CNOT(0, 1), kType).row_total(), 4u);
    // Under order {0, 1}, qubit 0 is the high bit. CNOT(0, 1) therefore flips the low bit when the
    // high bit is set, swapping 2 (10) and 3 (11).
    EXPECT_EQ(Unitary(order, gates::CNOT(0, 1), kType).to_eigen(), swap23);

    // X on qubit 0 under the order (2, 0): qubit 2 is the high bit.
    Mat x_low = Mat::Zero(4, 4);
    x_low(0, 1) = x_low(1, 0) = x_low(2, 3) = x_low(3, 2) = 1;
    // Under order {2, 0}, qubit 0 is the low bit, so X pairs 0–1 and 2–3. Qubit 2 is not touched
    // and gets the identity.
    EXPECT_EQ(Unitary(std::vector<uint64_t>{2, 0}, gates::X(0), kType).to_eigen(), x_low);
}

TEST(UnitaryAlgebraic, CircuitProductsAndIdentity)
{
    Unitary holder(std::vector<uint64_t>{0}, gates::I(0), kType);
    std::vector<uint64_t> order{0, 1, 2};
    QCircuit empty;
    const auto id = holder.from_circuit(order, empty, kType);
    EXPECT_EQ(id.row_total(), 8u);
    // from_circuit on an empty circuit gives kind 4, where a circuit of gates gives 5 in the case
    // table below.
    EXPECT_EQ(id.kind(), 4);
    EXPECT_EQ(Unitary(order, empty, kType).to_eigen(), Mat::Identity(8, 8));

    std::vector<uint64_t> one{0};
    QCircuit two;
    two << gates::H(0) << gates::S(0);
    Mat h(2, 2), s(2, 2);
    h << 1, 1, 1, -1;
    h /= std::sqrt(2.0);
    s << 1, 0, 0, std::complex<double>(0, 1);
    // H acts first, so the product is S·H.
    EXPECT_LT((Unitary(one, two, kType).to_eigen() - s * h).cwiseAbs().maxCoeff(), 1e-15);

    QCircuit barrier;
    barrier << gates::BARRIER({0, 2});
    // A barrier on qubits 0 and 2 gives the identity on all three qubits.
    EXPECT_EQ(Unitary(order, barrier, kType).to_eigen(), Mat::Identity(8, 8));
}

TEST(UnitaryAlgebraic, GateMatricesAndCircuitQubits)
{
    Unitary holder(std::vector<uint64_t>{0}, gates::I(0), kType);
    const auto toffoli = holder.toffoli_matrix();
    const Mat t = dense(toffoli);
    EXPECT_LT(unitarity_error(t), 1e-15);
    // With both controls in the high bits, Toffoli swaps indices 6 (110) and 7 (111).
    EXPECT_EQ(t(6, 7), 1.0);
    EXPECT_EQ(t(7, 6), 1.0);
    EXPECT_EQ(t(6, 6), 0.0);
    EXPECT_EQ(toffoli.kind(), 4);

    const auto cnot = holder.matrix_from_gate(gates::CNOT(3, 1));
    EXPECT_EQ(dense(cnot), gates::CNOT(3, 1).matrix(false));

    QCircuit nested;
    nested << gates::X(2);
    QCircuit outer;
    outer << QGate(GateType::X, {1}, {6}, {}) << nested;
    // The largest qubit counts controls and nested circuits: control 6 of the X gate wins over
    // qubit 2. An empty circuit gives 0.
    EXPECT_EQ(holder.get_circuit_max_qbit_idx(outer), 6u);
    EXPECT_EQ(holder.get_circuit_max_qbit_idx(QCircuit()), 0u);
}

TEST(UnitaryAlgebraic, ExactMessages)
{
    const std::string empty_order = std::string("\nError: ") + "\t<Code Pos> : Unitary Unitary::Unitary\n" +
                                    "\t<Requirement>: The input all_qbits_with_order.size() shuldn't be 0.\n" +
                                    "\t<Problem>:Here, all_qbits_with_order.size() == 0.\n";
    // Both constructors refuse an empty order with the same message.
    expect_throw_message<std::runtime_error>([] { Unitary({}, gates::X(0), kType); }, empty_order);
    expect_throw_message<std::runtime_error>([] { Unitary({}, QCircuit(), kType); }, empty_order);

    Unitary holder(std::vector<uint64_t>{0}, gates::I(0), kType);
    std::vector<uint64_t> none;
    expect_throw_message<std::runtime_error>(
        [&] { holder.from_circuit(none, QCircuit(), kType); },
        std::string("\nError:\n") + "\t<Code Pos>Unitary Unitary::from_circuit\n" +
            "\t<Requstment>all_qbits_with_order.size() shuldn't be 0\n" +
            "\t<Problem>Here,all_qbits_with_order.size() == 0.\n");

    std::vector<uint64_t> order{1};
    // The order {1} lacks the gate's qubit 0.
    expect_throw_message<std::runtime_error>(
        [&] { holder.from_gate(order, gates::X(0), kType); },
        std::string("\nError:\n") + "\t<Code Pos>Unitary Unitary::from_gate\n" +
            "\t<Requstment>qgate's qbits must be in all_qbits_with_order.\n" +
            "\t<Problem>Here,some qbits of qgate aren't in all_qbits_with_order..\n");
    std::vector<uint64_t> zero{0};
    // GATE_NOP is refused with its enum value 0 in the message.
    expect_throw_message<std::runtime_error>(
        [&] { holder.from_gate(zero, QGate(GateType::GATE_NOP, {0}, {}), kType); },
        std::string("\nError: ") + "\t<Code Pos> : Unitary Unitary::from_gate\n" +
            "\t<Problem>:Don't support the GateType with enum val :0\n");

    using CM = Matrix<std::complex<double>>;
    const CM id = CM::identity(2);
    auto convert_message = [](const char* which) {
        return std::string("Error: ") + "\t<Code Pos> : MatrixInterface Matrix::convert\n" +
               "\t<Requirement>: The input param " + which + " shouldn't be 0.\n" + "\t<Problem>: Here, it's 0.\n";
    };
    expect_throw_message<std::runtime_error>([&] { id.convert({}, {0}); }, convert_message("self"));
    expect_throw_message<std::runtime_error>([&] { id.convert({0}, {}); }, convert_message("target"));

    // A 2 x 4 matrix cannot multiply a 2 x 2 on its right: 4 columns against 2 rows.
    CM wide(2, 4, 5);
    expect_throw_message<std::runtime_error>(
        [&] { wide.matrix_multply_on_left(id); },
        std::string("Error.\n") + "\t<Code Pos> MatrixInterface matrix_multply_on_left\n" +
            "\t<Request> col_total() == other.row_total() \n" + "\t<Problem>Here,col_total() != other.row_total()\n");
}

TEST(QuantumInformationMatrix, ProductsAndKroneckerProducts)
{
    using CM = Matrix<std::complex<double>>;
    CM a(2, 2, 5), b(2, 2, 5);
    a.set_element(0, 0, 1.0);
    a.set_element(0, 1, 2.0);
    a.set_element(1, 1, 3.0);
    b.set_element(0, 1, 1.0);
    b.set_element(1, 0, std::complex<double>(0, 1));
    // a = [[1, 2], [0, 3]], b = [[0, 1], [i, 0]], and a·b = [[2i, 1], [3i, 0]]. For example, (1,
    // 0) = 0·0 + 3·i.
    const CM ab = a.matrix_multply_on_left(b);
    EXPECT_EQ(ab.kind(), 5);
    EXPECT_EQ(ab.get_element(0, 0), std::complex<double>(0, 2));
    EXPECT_EQ(ab.get_element(0, 1), 1.0);
    EXPECT_EQ(ab.get_element(1, 0), std::complex<double>(0, 3));
    const CM k = a.tensor(b);
    EXPECT_EQ(k.row_total(), 4u);
    EXPECT_EQ(k.get_element(1, 2), 2.0 * std::complex<double>(0, 1));  // a(0,1) * b(1,0)
    // (3, 3) = a(1, 1)·b(1, 1) = 3·0.
    EXPECT_EQ(k.get_element(3, 3), 0.0);
}

TEST(UnitarySimulated, EqualsTheColumnByColumnEvolution)
{
    struct Case {
        const char* what;
        QCircuit circuit;
        size_t n;
    };
    QCircuit wide_oracle = fusable_circuit(10, 21);
    std::mt19937_64 rng(22);
    // A four-qubit oracle and a Toffoli are appended to the fused layers, so fused runs and gates
    // applied alone alternate over ten qubits.
    wide_oracle << QOracle({7, 2, 9, 4}, random_unitary(16, rng)) << QGate(GateType::TOFFOLI, {3, 8, 0}, {});
    QCircuit high_only;
    // Only qubits 4 and 6 are used, so qubits 0–3 and 5 are idle in a 7-qubit register.
    high_only << gates::H(6) << gates::CNOT(6, 4);
    const Case cases[] = {
        {"every gate fuses, small register", fusable_circuit(4, 11), 4},
        {"every gate fuses, wide register", fusable_circuit(10, 12), 10},
        {"gates on four qubits: the machine's walk", random_circuit(5, 13), 5},
        {"wide register with gates that do not fuse", wide_oracle, 10},
        {"qubits below the largest unused", high_only, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reference evolves every column on its own machine: seconds under
        // the sanitizers on ten qubits, whose paths the small cases also take.
        if (Korvex3::testing::kSanitizedBuild && c.n >= 10)
            continue;
        const Mat u = Unitary(c.circuit, kType).to_eigen();
        ASSERT_EQ(u.rows(), Eigen::Index{1} << c.n);
        EXPECT_LT((u - column_by_column(c.circuit, c.n)).cwiseAbs().maxCoeff(), 1e-12);
        // The textbook product on_register builds full 2^n matrices per gate, so it is checked
        // only up to five qubits.
        if (c.n <= 5) {
            EXPECT_LT((u - expected_unitary(c.circuit, c.n)).cwiseAbs().maxCoeff(), 1e-12);
        }
    }
}

TEST(UnitarySimulated, MatricesThatCannotFitAreRefusedBeforeSimulating)
{
    const std::string tail = ", more than the " + std::to_string(memory_limit_bytes()) +
                             " bytes of memory of this machine";
    struct Case {
        size_t qubit;
        std::string message;
    };
    const Case cases[] = {
        {20, "Unitary: a matrix on 21 qubits needs 70368744177664 bytes (2^21 x 2^21 entries of 16 bytes)"},
        {25, "Unitary: a matrix on 26 qubits needs 72057594037927936 bytes (2^26 x 2^26 entries of 16 bytes)"},
        {30, "Unitary: a matrix on 31 qubits needs 73786976294838206464 bytes (2^31 x 2^31 entries of 16 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qubit);
        QCircuit circuit;
        circuit << gates::H(0) << gates::CNOT(0, c.qubit);
        expect_throw_message<std::length_error>([&] { Unitary(circuit, kType); }, c.message + tail);
        expect_throw_message<std::length_error>([&] { circuit.matrix(); }, c.message + tail);
    }
    QCircuit beyond;
    beyond << gates::X(31);
    // Past the largest count this message has no memory figure and no memory tail.
    expect_throw_message<std::length_error>([&] { Unitary(beyond, kType); },
                                            "Unitary: too many qubits for a dense unitary");
}

// The columns are simulated on one thread per processor. When one of those threads
// cannot start (its stack cannot be mapped under the address-space limit, which leaves
// room for one), the caller gets that exception once the started ones have ended, the
// second call as the first, and the process goes on.
TEST(UnitarySimulated, AColumnThreadThatCannotStartReachesTheCaller)
{
    using Korvex3::testing::expect_throw_in_child;
    using Korvex3::testing::limit_address_space_to_mapped_and;
    if (Korvex3::testing::kSanitizedBuild)
        GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one processor: the columns are simulated on the calling thread";
    QCircuit circuit;
    // Gates on qubits 0–7 make an 8-qubit unitary, so the column work is spread over threads.
    for (size_t q = 0; q < 7; ++q)
        circuit << gates::H(q) << gates::CNOT(q, q + 1);
    // The child caps its address space at what is mapped plus 12 MiB (12 << 20) before building
    // the unitary, so a column thread's stack cannot be mapped.
    expect_throw_in_child<std::system_error>([] { limit_address_space_to_mapped_and(uint64_t{12} << 20); },
                                             [&] { (void)Unitary(circuit, kType); }, 2);
}

TEST(UnitarySimulated, DenseResultReadsAndChangesLikeStoredEntries)
{
    QCircuit circuit;
    // Three qubits, so the result is 8 x 8.
    circuit << gates::H(0) << gates::CNOT(0, 2) << gates::RY(1, 0.7) << gates::S(2);
    const Mat expected = expected_unitary(circuit, 3);
    Unitary u(circuit, kType);

    EXPECT_EQ(u.kind(), 2);
    EXPECT_EQ(dense(u), expected);
    // Index 8 is outside the 8 x 8 totals, so get_element returns 0.
    EXPECT_EQ(u.get_element(8, 0), 0.0); // outside the totals
    size_t listed = 0;
    for (const auto& [r, row] : u.entries())
        for (const auto& [c, v] : row) {
            EXPECT_EQ(v, expected(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)));
            ++listed;
        }
    // The dense form lists every position, zeros included: 8 × 8 = 64.
    EXPECT_EQ(listed, 64u); // zeros included

    // A copy shares the entries until it changes; the change is its own.
    auto copy = u.get_matrix();
    EXPECT_EQ(copy.kind(), 2);
    copy.set_element(0, 0, 5.0);
    EXPECT_EQ(copy.get_element(0, 0), 5.0);
    EXPECT_EQ(copy.get_element(7, 5), expected(7, 5));
    EXPECT_EQ(u.get_element(0, 0), expected(0, 0));

    // Smaller totals keep the entries beyond them, as stored entries are kept.
    auto cut = u.get_matrix();
    // Shrinking the totals keeps (7, 5) readable through get_element, while dense reads only the 4
    // x 4 corner.
    cut.set_totals(4, 4);
    EXPECT_EQ(cut.get_element(7, 5), expected(7, 5));
    EXPECT_EQ(dense(cut), expected.topLeftCorner(4, 4));

    // Products read the dense entries.
    const auto square = u.matrix_multply_on_left(u);
    EXPECT_LT((dense(square) - expected * expected).cwiseAbs().maxCoeff(), 1e-15);

    // Moving the result out of a unitary that shares it copies it instead.
    const auto kept = u.get_matrix();
    // kept shares u's values, so moving out of u copies them: u ends with no rows and kept is
    // unchanged. alone shares nothing, and its to_eigen afterwards is empty.
    EXPECT_EQ(u.to_eigen(), expected);
    EXPECT_EQ(std::move(u).to_eigen(), expected);
    EXPECT_EQ(u.row_total(), 0u);
    EXPECT_EQ(dense(kept), expected);
    Unitary alone(circuit, kType);
    EXPECT_EQ(std::move(alone).to_eigen(), expected);
    EXPECT_EQ(alone.to_eigen().size(), 0);
}

TEST(UnitaryAlgebraic, MatricesThatCannotFitAreRefusedBeforeAllocating)
{
    const std::string tail = ", more than the " + std::to_string(memory_limit_bytes()) +
                             " bytes of memory of this machine";
    // Orders of n qubits 0..n−1.
    auto order = [](size_t n) {
        std::vector<uint64_t> o(n);
        for (size_t i = 0; i < n; ++i)
            o[i] = i;
        return o;
    };
    QCircuit two_gates;
    two_gates << gates::H(0) << gates::CNOT(0, 1);
    QCircuit one_gate;
    one_gate << gates::CNOT(0, 1);
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    // 2^64 diagonal entries × (64 + 96) bytes = 2951479051793528258560.
    const std::string identity_64 = "the identity on 64 qubits needs 2951479051793528258560 bytes (2^64 diagonal "
                                    "entries stored at 64 bytes, 96 bytes per row)";
    // 2^40·16 for the matrix, 4·4·16 = 256 for four dense copies of the 2 x 2 gate, and 2·16 = 32
    // per gate row, giving 2^44 + 288.
    const std::string one_qubit_gate_20 =
        "a matrix on 20 qubits needs 17592186044704 bytes (2^20 x 2^20 entries of 16 bytes and the gate's 2^1 x 2^1 "
        "entries four times dense at 16 bytes, 16 bytes per row)";
    const Case cases[] = {
        {"empty circuit over 64 qubits", [&] { Unitary(order(64), QCircuit(), kType); },
         "Unitary::from_circuit: " + identity_64},
        {"empty circuit over 65 qubits", [&] { Unitary(order(65), QCircuit(), kType); },
         "Unitary::from_circuit: the identity on 65 qubits needs 5902958103587056517120 bytes (2^65 diagonal entries "
         "stored at 64 bytes, 96 bytes per row)"},
        {"empty circuit over 130 qubits", [&] { Unitary(order(130), QCircuit(), kType); },
         "Unitary::from_circuit: the identity on 130 qubits needs more than 2^128 bytes (2^130 diagonal entries "
         "stored at 64 bytes, 96 bytes per row)"},
        {"two gates over 20 qubits", [&] { Unitary(order(20), two_gates, kType); },
         "Unitary::from_circuit: a matrix on 20 qubits needs 17592186053696 bytes (2^20 x 2^20 entries of 16 bytes, a "
         "gate's 2^2 x 2^2 entries four times dense at 16 bytes, 16 bytes per row, and 2 fused gates of 4096 bytes)"},
        {"one gate over 20 qubits", [&] { Unitary(order(20), one_gate, kType); },
         "Unitary::from_circuit: a matrix on 20 qubits needs 17592186045504 bytes (2^20 x 2^20 entries of 16 bytes and "
         "the gate's 2^2 x 2^2 entries four times dense at 16 bytes, 16 bytes per row)"},
        {"two gates over 64 qubits", [&] { Unitary(order(64), two_gates, kType); },
         "Unitary::from_circuit: a matrix on 64 qubits needs more than 2^128 bytes (2^64 x 2^64 entries of 16 bytes, a "
         "gate's 2^2 x 2^2 entries four times dense at 16 bytes, 16 bytes per row, and 2 fused gates of 4096 bytes)"},
        {"a gate over 20 qubits", [&] { Unitary(order(20), gates::X(0), kType); },
         "Unitary::from_gate: " + one_qubit_gate_20},
        {"a barrier on one qubit over 20 qubits", [&] { Unitary(order(20), gates::BARRIER({3}), kType); },
         "Unitary::from_gate: " + one_qubit_gate_20},
        {"a barrier on no qubit over 64 qubits", [&] { Unitary(order(64), gates::BARRIER({}), kType); },
         "Unitary::from_gate: " + identity_64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_throw_message<std::length_error>(c.call, c.message + tail);
    }
    // The order is checked before the size.
    Unitary holder(std::vector<uint64_t>{0}, gates::I(0), kType);
    // Qubits 1..63 leave out the gate's qubit 0. The order error comes before the size of 63
    // qubits is weighed.
    std::vector<uint64_t> wide = order(64);
    wide.erase(wide.begin());
    EXPECT_THROW(holder.from_gate(wide, gates::X(0), kType), std::runtime_error);
}

TEST(UnitaryAlgebraic, DeepNestingGivesTheAnswerOfTheFlatCircuit)
{
    // The walks go as deep as these circuits without the stack; the sanitizers slow
    // every step, so they take the same paths at a tenth of the depth.
    const size_t levels = Korvex3::testing::kSanitizedBuild ? 10000 : 100000;
    QCircuit flat;
    flat << gates::H(0) << QGate(GateType::X, {1}, {4}, {}) << gates::CNOT(1, 2);
    // Each level wraps the previous circuit in a new outer circuit, optionally after a Z on i % 3.
    // At 100000 levels a recursive walk would need a deep stack.
    auto wrapped = [&flat](size_t count, bool siblings) {
        QCircuit c = flat;
        for (size_t i = 0; i < count; ++i) {
            QCircuit outer;
            if (siblings)
                outer << gates::Z(i % 3);
            outer << std::move(c);
            c = std::move(outer);
        }
        return c;
    };
    struct Case {
        const char* what;
        QCircuit circuit;
        // The largest qubit is 4, the control of the X gate, which sits innermost.
        uint64_t largest;
    };
    const Case cases[] = {
        {"flat", flat, 4},
        {"wrapped at every level", wrapped(levels, false), 4},
        {"a gate beside each level, the largest qubit innermost", wrapped(levels, true), 4},
    };
    Unitary holder(std::vector<uint64_t>{0}, gates::I(0), kType);
    // The flat circuit's algebraic result, which the wrapped one must equal exactly.
    const Mat expected = Unitary(descending(5), flat, kType).to_eigen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(holder.get_circuit_max_qbit_idx(c.circuit), c.largest);
    }
    EXPECT_EQ(Unitary(descending(5), cases[1].circuit, kType).to_eigen(), expected);
    EXPECT_LT((expected - expected_unitary(flat, 5)).cwiseAbs().maxCoeff(), 1e-15);
}

TEST(UnitaryAlgebraic, EqualsTheDenseReferenceAndTheSimulatedForm)
{
    using Korvex3::testing::kron;
    using C = std::complex<double>;
    const Mat id2 = Mat::Identity(2, 2);
    Mat x(2, 2);
    x << 0, 1, 1, 0;
    // With order {0, 2}, qubit 0 is the high bit. S† on it under control qubit 2 changes only
    // index 3 (11), to −i.
    Mat controlled_s_dagger = Mat::Identity(4, 4); // S† on the high bit under the low one
    controlled_s_dagger(3, 3) = C(0, -1);

    QGate s_dagger = QGate(GateType::S, {0}, {2}, {});
    s_dagger.set_dagger(true);

    std::mt19937_64 rng(61);
    QCircuit every_width;
    {
        // Gates of one to five qubits, most with controls and daggers. The RY under four controls
        // spans all five qubits.
        QGate u3 = QGate(GateType::U3, {2}, {0, 4}, {0.3, -1.1, 2.0});
        u3.set_dagger(true);
        QGate swap = QGate(GateType::SWAP, {0, 4}, {1}, {});
        swap.set_dagger(true);
        QGate toffoli = QGate(GateType::TOFFOLI, {0, 1, 2}, {3}, {});
        toffoli.set_dagger(true);
        QGate iswap = QGate(GateType::ISWAP, {2, 0}, {});
        iswap.set_dagger(true);
        every_width << u3 << QGate(GateType::CU, {3, 1}, {2}, {0.4, 1.2, -0.7, 0.9}) << swap << toffoli
                    << QGate(GateType::RY, {4}, {0, 1, 2, 3}, {0.8}) << iswap << gates::CNOT(4, 3)
                    << QOracle({4, 1, 3, 0}, random_unitary(16, rng));
    }
    QCircuit nested;
    {
        QCircuit deepest;
        deepest << gates::T(2) << gates::CNOT(2, 1);
        QCircuit inner;
        // deepest is daggered inside inner, and inner is daggered and controlled in turn, so both
        // transformations nest.
        inner << gates::RX(1, 0.7) << gates::CZ(1, 2) << QGate(GateType::SQISWAP, {2, 1}, {}) << deepest.dagger();
        nested << gates::H(0) << inner.dagger().control({0}) << gates::U3(3, 0.2, 0.5, -0.4) << gates::CNOT(3, 2);
    }
    QCircuit barriers;
    // Barriers with two qubits, with none and with one, placed among the gates.
    barriers << gates::H(0) << gates::BARRIER({0, 2}) << gates::CNOT(0, 2) << gates::BARRIER({}) << gates::RY(1, 0.3)
             << gates::BARRIER({1});
    QCircuit lone_barrier;
    lone_barrier << gates::BARRIER({});
    QCircuit single;
    single << gates::X(0);
    QCircuit controlled_single;
    controlled_single << s_dagger;
    // Seven qubits: the columns go in more than one chunk, and a four-qubit gate
    // between runs of fused gates is applied alone.
    QCircuit chunked = fusable_circuit(7, 62);
    chunked << QOracle({6, 2, 4, 0}, random_unitary(16, rng)) << fusable_circuit(7, 63);

    struct Case {
        const char* what;
        std::vector<uint64_t> order;
        QCircuit circuit;
        int32_t kind; ///< of `from_circuit`
        Mat textbook; ///< from Kronecker products, when not empty
    };
    // Kind 4 is expected for the cases that give the identity, and 5 for every case with gates.
    const Case cases[] = {
        {"empty circuit: the identity, its diagonal stored", {3, 1}, QCircuit(), 4, Mat::Identity(4, 4)},
        {"a barrier on no qubit alone: the identity, its diagonal stored",
         {1, 0},
         lone_barrier,
         4,
         Mat::Identity(4, 4)},
        {"one gate, X on the middle qubit of a non-contiguous order", {2, 0, 5}, single, 5, kron(id2, kron(x, id2))},
        {"one controlled, daggered gate", {0, 2}, controlled_single, 5, controlled_s_dagger},
        {"random gates of every kind over a shuffled order", {2, 0, 3, 1}, random_circuit(4, 31), 5, Mat()},
        {"non-contiguous qubits listed out of order",
         {4, 0, 9, 6},
         relabelled(random_circuit(4, 32), {9, 4, 6, 0}),
         5,
         Mat()},
        {"controlled and daggered gates on up to five qubits", {1, 3, 0, 2, 4}, every_width, 5, Mat()},
        {"nested circuits, daggered and controlled", {3, 0, 2, 1}, nested, 5, Mat()},
        {"barriers with and without qubits among the gates", {0, 2, 1}, barriers, 5, Mat()},
        {"more gates than one fused run holds", {2, 0, 1}, narrow_circuit(3, 600, 64), 5, Mat()},
        {"columns in several chunks", {5, 1, 6, 0, 3, 2, 4}, chunked, 5, Mat()},
    };
    Unitary holder(std::vector<uint64_t>{0}, gates::I(0), kType);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint64_t> order = c.order;
        EXPECT_EQ(holder.from_circuit(order, c.circuit, kType).kind(), c.kind);
        const Unitary u(c.order, c.circuit, kType);
        EXPECT_EQ(u.kind(), 2);
        const Mat algebraic = u.to_eigen();
        // Three results are compared: the algebraic one, an entrywise reference, and the simulated
        // one read over the same order. The textbook matrices check the reference itself.
        const Mat reference = reference_over_order(c.circuit, c.order);
        ASSERT_EQ(algebraic.rows(), reference.rows());
        EXPECT_LT((algebraic - reference).cwiseAbs().maxCoeff(), 1e-12);
        if (c.textbook.size() != 0) {
            EXPECT_LT((reference - c.textbook).cwiseAbs().maxCoeff(), 1e-15);
            EXPECT_LT((algebraic - c.textbook).cwiseAbs().maxCoeff(), 1e-12);
        }
        const Mat simulated = simulated_over_order(Unitary(c.circuit, kType).to_eigen(), c.order);
        EXPECT_LT((algebraic - simulated).cwiseAbs().maxCoeff(), 1e-12);
        const std::vector<QGate> gates = c.circuit.gate_operations(false);
        // For a one-gate circuit, the gate constructor must agree with the circuit constructor.
        if (gates.size() == 1) {
            EXPECT_LT((Unitary(c.order, gates.front(), kType).to_eigen() - reference).cwiseAbs().maxCoeff(), 1e-12);
        }
    }
}

TEST(UnitaryAlgebraic, ChecksKeepTheirOrderAndMessages)
{
    const std::string outside = std::string("\nError:\n") + "\t<Code Pos>Unitary Unitary::from_gate\n" +
                                "\t<Requstment>qgate's qbits must be in all_qbits_with_order.\n" +
                                "\t<Problem>Here,some qbits of qgate aren't in all_qbits_with_order..\n";
    const std::string unsupported = std::string("\nError: ") + "\t<Code Pos> : Unitary Unitary::from_gate\n" +
                                    "\t<Problem>:Don't support the GateType with enum val :0\n";
    const std::string repeats = "Matrix::convert: a qubit order repeats a qubit";
    const std::string mismatch = "Unitary::from_gate: the gate's matrix does not match its qubits";
    Unitary holder(std::vector<uint64_t>{0}, gates::I(0), kType);
    // Returns a call that copies the order and the gate, so each case runs on its own arguments.
    auto gate_over = [&holder](std::vector<uint64_t> order, QGate gate) {
        return [&holder, order, gate]() mutable { holder.from_gate(order, gate, kType); };
    };
    auto circuit_over = [](std::vector<uint64_t> order, QCircuit circuit) {
        return [order, circuit] { Unitary(order, circuit, kType); };
    };
    const QGate nop(GateType::GATE_NOP, {0}, {});
    QCircuit outside_later;
    outside_later << gates::H(0) << gates::CNOT(0, 1) << gates::X(2);
    QCircuit unsupported_later;
    unsupported_later << gates::H(0) << gates::CNOT(0, 1) << nop;
    QCircuit two_gates;
    two_gates << gates::H(0) << gates::CNOT(0, 1);
    QCircuit barrier_first;
    barrier_first << gates::BARRIER({}) << gates::BARRIER({1}) << gates::X(0);
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    // The cases fix the order of the checks. A qubit outside the order is reported before a
    // repeated qubit, and an unsupported kind before a repeat. A later gate's fault is reported
    // even when earlier gates are fine.
    const Case cases[] = {
        {"a gate qubit outside an order that also repeats", gate_over({1, 1}, gates::X(0)), outside},
        {"an unsupported kind over a repeating order", gate_over({0, 0}, nop), unsupported},
        {"one gate over a repeating order", gate_over({0, 1, 0}, gates::X(0)), repeats},
        {"a barrier on a qubit over a repeating order", gate_over({0, 1, 0}, gates::BARRIER({1})), repeats},
        {"a circuit over a repeating order", circuit_over({1, 0, 1}, two_gates), repeats},
        {"a barrier on a qubit after one on none, over a repeating order", circuit_over({1, 0, 1}, barrier_first),
         repeats},
        {"a later gate of a circuit outside the order", circuit_over({0, 1}, outside_later), outside},
        {"a later gate of a circuit of an unsupported kind", circuit_over({0, 1}, unsupported_later), unsupported},
        {"a two-qubit matrix on a repeated qubit", gate_over({0}, QOracle({0, 0}, Mat::Identity(4, 4))), mismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_throw_message<std::runtime_error>(c.call, c.message);
    }
    // X on qubit 0 controlled by qubit 0 is refused with a report naming both roles.
    Korvex3::testing::expect_reported_throw<std::runtime_error>(gate_over({0}, QGate(GateType::X, {0}, {0}, {})),
                                                                "get_multi_controlled_unitary",
                                                                "qubit 0 is both a control and a target");

    // A barrier on no qubit is the identity whatever the order holds.
    std::vector<uint64_t> repeating{0, 0};
    // A barrier on no qubit skips the order checks. Two order entries give the 4 x 4 identity,
    // even though qubit 0 repeats.
    const auto id = holder.from_gate(repeating, gates::BARRIER({}), kType);
    EXPECT_EQ(id.kind(), 4);
    EXPECT_EQ(dense(id), Mat::Identity(4, 4));
    QCircuit empty_barriers;
    empty_barriers << gates::BARRIER({}) << gates::BARRIER({});
    EXPECT_EQ(Unitary(repeating, empty_barriers, kType).to_eigen(), Mat::Identity(4, 4));
}

TEST(UnitarySimulated, MachineStatesBesideTheResultAreCounted)
{
    // A gate that does not fuse: each task's machine then holds a state.
    QCircuit circuit;
    // P0 on qubit 20 does not fuse, so each task's machine holds a 2^21-amplitude state beside the
    // 2^42-entry result.
    circuit << gates::H(0) << QGate(GateType::P0, {20}, {});
    // hardware_concurrency may return 0, so at least one task is counted. Example: 8 tasks give
    // 16·(2^42 + 8·2^21) = 70369012613120 bytes.
    const uint64_t tasks = std::max(1u, std::thread::hardware_concurrency());
    expect_throw_message<std::length_error>(
        [&] { Unitary(circuit, kType); }, "Unitary: a matrix on 21 qubits needs " +
                                              std::to_string(16 * ((uint64_t{1} << 42) + tasks * (uint64_t{1} << 21))) +
                                              " bytes (2^21 x 2^21 entries of 16 bytes and " + std::to_string(tasks) +
                                              " machine states of 2^21 amplitudes of 16 bytes), more than the " +
                                              std::to_string(memory_limit_bytes()) +
                                              " bytes of memory of this machine");
}
