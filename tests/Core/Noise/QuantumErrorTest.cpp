/*
 * Checks QuantumError, which holds either a Pauli map or a Kraus list with a qubit count. A Pauli
 * error may also carry a Kraus companion set through set_karus_matrices. The tests follow each
 * operation through both kinds: construction, tensor products (plain and in place), compose and
 * expand with their operand order, building a Karus node, and copying. The expected Kraus lists
 * are built with NoiseUtils, so the tests check how QuantumError routes data to those helpers as
 * well as the numbers. Failure cases also check that a refused call leaves the error unchanged.
 */
#include "Core/Noise/QuantumError.h"

#include "NoiseTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace Korvex3 {
namespace {

using namespace noise_testing;
using Korvex3::testing::expect_reported_throw;
using Korvex3::testing::expect_throw_message;
using NoiseUtils::operator*;

TEST(QuantumError, FromPauliMap)
{
    // A Pauli error keeps its map as given and starts with no Kraus list.
    const QuantumError e(PauliMap{{"X", 0.1}, {"I", 0.9}});
    EXPECT_EQ(e.qubit_num(), 1u);
    EXPECT_EQ(e.error_type(), NoiseOpType::PAULI_OPS);
    EXPECT_TRUE(e.karus_matrices().empty());
    EXPECT_EQ(e.pauli_ops(), (PauliMap{{"X", 0.1}, {"I", 0.9}}));

    // Probabilities are not checked; the qubit count follows the first key listed.
    const PauliMap mixed{{"XY", 0.5}, {"Z", 0.7}};
    const QuantumError m(mixed);
    EXPECT_EQ(m.qubit_num(), mixed.begin()->first.size());
}

TEST(QuantumError, FromPauliMapRefusesOtherLetters)
{
    // Lower-case letters, digits, unknown letters and spaces are all refused, even next to a valid
    // key.
    for (const char* key : {"x", "0", "XQ", "I "}) {
        SCOPED_TRACE(key);
        expect_reported_throw<std::runtime_error>(
            [&] { QuantumError(PauliMap{{"I", 0.5}, {key, 0.5}}); }, "QuantumError",
            "quantum error ops in [X, Y, Z, I]");
    }
    expect_throw_message<std::runtime_error>([] { QuantumError(PauliMap{}); }, "quantum error ops is empty.");
}

TEST(QuantumError, FromKarusMatrices)
{
    // For a one-qubit error the one-qubit list is the stored list itself.
    const QuantumError one(KarusMatrices{kX, kZ});
    EXPECT_EQ(one.qubit_num(), 1u);
    EXPECT_EQ(one.error_type(), NoiseOpType::KARUS_MATRICES);
    EXPECT_TRUE(one.pauli_ops().empty());
    expect_karus_near(one.karus_matrices(), {kX, kZ});
    expect_karus_near(one.one_qubit_karus_matrices(), {kX, kZ});

    // 16 entries mean a 4×4 matrix and two qubits. Mixed sizes and an empty list are refused.
    EXPECT_EQ(QuantumError(KarusMatrices{FlatMatrix(16, 0.25)}).qubit_num(), 2u);
    expect_throw_message<std::runtime_error>([] { QuantumError(KarusMatrices{kX, FlatMatrix(16)}); },
                                             "matrices param error");
    expect_throw_message<std::runtime_error>([] { QuantumError(KarusMatrices{}); }, "karus matrices is empty");
}

TEST(QuantumError, SetKarusMatrices)
{
    QuantumError e(PauliMap{{"Z", 0.5}, {"I", 0.5}});
    // The qubit count follows the new list, here 2, while the type and the map of the Pauli error
    // stay as they were.
    e.set_karus_matrices({FlatMatrix(16, 0.5)});
    EXPECT_EQ(e.qubit_num(), 2u);
    EXPECT_EQ(e.error_type(), NoiseOpType::PAULI_OPS);
    EXPECT_EQ(e.pauli_ops().size(), 2u);

    // Clearing the list keeps the qubit count it last set.
    e.set_karus_matrices({});
    EXPECT_TRUE(e.karus_matrices().empty());
    EXPECT_EQ(e.qubit_num(), 2u);

    // A refused list leaves the error as it was.
    expect_throw_message<std::runtime_error>([&] { e.set_karus_matrices({kX, FlatMatrix(16)}); },
                                             "matrices param error");
    EXPECT_TRUE(e.karus_matrices().empty());
}

TEST(QuantumError, TwoQubitKarusMatrices)
{
    const QuantumError e(KarusMatrices{kX, kZ});
    // Every ordered pair appears, with the first factor as the outer loop: XX, XZ, ZX, ZZ.
    expect_karus_near(e.two_qubit_karus_matrices(),
                      {NoiseUtils::tensor(kX, kX), NoiseUtils::tensor(kX, kZ), NoiseUtils::tensor(kZ, kX),
                       NoiseUtils::tensor(kZ, kZ)});
}

TEST(QuantumError, TensorOfKarusErrors)
{
    const QuantumError a(KarusMatrices{kX});
    const QuantumError b(KarusMatrices{kI, kZ});
    const QuantumError t = a.tensor(b);
    EXPECT_EQ(t.qubit_num(), 2u);
    EXPECT_EQ(t.error_type(), NoiseOpType::KARUS_MATRICES);
    // This error is the more significant factor.
    expect_karus_near(t.karus_matrices(), {NoiseUtils::tensor(kX, kI), NoiseUtils::tensor(kX, kZ)});
    // tensor returns a new error and leaves this one unchanged.
    expect_karus_near(a.karus_matrices(), {kX});
}

TEST(QuantumError, TensorOfPauliErrors)
{
    QuantumError a(PauliMap{{"X", 0.2}, {"I", 0.8}});
    QuantumError b(PauliMap{{"Z", 0.5}, {"I", 0.5}});

    const QuantumError plain = a.tensor(b);
    EXPECT_EQ(plain.qubit_num(), 2u);
    EXPECT_EQ(plain.error_type(), NoiseOpType::PAULI_OPS);
    EXPECT_EQ(plain.pauli_ops().size(), 4u);
    // Weights multiply: XZ gets 0.2·0.5 = 0.1 and IZ gets 0.8·0.5 = 0.4.
    EXPECT_DOUBLE_EQ(plain.pauli_ops().at("XZ"), 0.1);
    EXPECT_DOUBLE_EQ(plain.pauli_ops().at("IZ"), 0.4);
    EXPECT_TRUE(plain.karus_matrices().empty());

    // Only one side with a companion: the result has none.
    a.set_karus_matrices({scaled(kI, std::sqrt(0.8)), scaled(kX, std::sqrt(0.2))});
    const QuantumError one_side = a.tensor(b);
    EXPECT_TRUE(one_side.karus_matrices().empty());
    EXPECT_EQ(one_side.qubit_num(), 2u);

    b.set_karus_matrices({scaled(kI, std::sqrt(0.5)), scaled(kZ, std::sqrt(0.5))});
    // With companions on both sides, the result's list is exactly NoiseUtils' tensor of the two
    // lists.
    const QuantumError both = a.tensor(b);
    expect_karus_near(both.karus_matrices(),
                      NoiseUtils::get_tensor_matrices(a.karus_matrices(), b.karus_matrices()));
    EXPECT_EQ(both.qubit_num(), 2u);
}

TEST(QuantumError, TensorFailures)
{
    const QuantumError one(KarusMatrices{kX});
    const QuantumError two(KarusMatrices{FlatMatrix(16, 0.25)});
    const QuantumError pauli(PauliMap{{"X", 1.0}});
    // Both factors must be one-qubit, whichever side is larger, and they must be of the same kind.
    expect_throw_message<std::runtime_error>([&] { (void)one.tensor(two); }, "tensor qubit num error");
    expect_throw_message<std::runtime_error>([&] { (void)two.tensor(one); }, "tensor qubit num error");
    expect_throw_message<std::runtime_error>([&] { (void)one.tensor(pauli); }, "tensor error_type error");
}

TEST(QuantumError, TensorInplace)
{
    QuantumError k(KarusMatrices{kX, kZ});
    k.tensor_inplace();
    EXPECT_EQ(k.qubit_num(), 2u);
    // A Kraus error is replaced by its tensor with itself.
    expect_karus_near(k.karus_matrices(), NoiseUtils::get_tensor_matrices({kX, kZ}, {kX, kZ}));

    QuantumError p(PauliMap{{"Y", 0.5}, {"I", 0.5}});
    p.set_karus_matrices({scaled(kI, std::sqrt(0.5)), scaled(kY, std::sqrt(0.5))});
    p.tensor_inplace();
    EXPECT_EQ(p.error_type(), NoiseOpType::PAULI_OPS);
    EXPECT_EQ(p.qubit_num(), 2u);
    EXPECT_EQ(p.pauli_ops().size(), 4u);
    EXPECT_DOUBLE_EQ(p.pauli_ops().at("YI"), 0.25);
    EXPECT_EQ(p.karus_matrices().size(), 4u);

    QuantumError q(PauliMap{{"Y", 0.5}, {"I", 0.5}});
    q.tensor_inplace();
    EXPECT_EQ(q.qubit_num(), 2u);
    EXPECT_TRUE(q.karus_matrices().empty());

    // A two-qubit Kraus error cannot be tensored again; the error stays as it was.
    QuantumError big(KarusMatrices{FlatMatrix(16, 0.25)});
    // The failing tensor_inplace must not change the error before it throws.
    expect_throw_message<std::runtime_error>([&] { big.tensor_inplace(); }, "karus matrices size error");
    EXPECT_EQ(big.qubit_num(), 2u);
    expect_karus_near(big.karus_matrices(), {FlatMatrix(16, 0.25)});
}

TEST(QuantumError, ComposeAndExpandOrderTheProducts)
{
    const QuantumError x(KarusMatrices{kX});
    const QuantumError z(KarusMatrices{kZ});
    // X·Z = −Z·X, so the two orders are told apart.
    expect_karus_near(x.compose(z).karus_matrices(), {kX * kZ});
    expect_karus_near(x.expand(z).karus_matrices(), {kZ * kX});
    EXPECT_EQ(x.compose(z).error_type(), NoiseOpType::KARUS_MATRICES);
}

TEST(QuantumError, ComposeOfTwoOperatorErrors)
{
    const QuantumError a(KarusMatrices{scaled(kI, 0.6), scaled(kX, 0.8)});
    const QuantumError b(KarusMatrices{scaled(kI, 0.8), scaled(kZ, 0.6)});
    const QuantumError c = a.compose(b);
    // With a as the outer loop: 0.6·0.8 = 0.48 I, 0.6·0.6 = 0.36 Z, 0.8·0.8 = 0.64 X, and 0.8·0.6
    // = 0.48 XZ.
    expect_karus_near(c.karus_matrices(), {scaled(kI, 0.48), scaled(kZ, 0.36), scaled(kX, 0.64), scaled(kX * kZ, 0.48)});

    // I·I and X·X are the same operator: the products merge.
    const QuantumError d(KarusMatrices{scaled(kI, 0.6), scaled(kX, 0.8)});
    // The products are 0.36 I, 0.48 X, 0.48 X and 0.64 I. They merge into two matrices, and Σ K†K
    // = 0.36² + 0.64² + 2·0.48² = 1.
    const QuantumError m = d.compose(d);
    EXPECT_EQ(m.karus_matrices().size(), 2u);
    Eigen::Matrix2cd sum = Eigen::Matrix2cd::Zero();
    for (const auto& k : m.karus_matrices())
        sum += row_major(k).adjoint() * row_major(k);
    EXPECT_TRUE(sum.isApprox(Eigen::Matrix2cd::Identity(), 1e-12));
}

TEST(QuantumError, ComposeAndExpandFailures)
{
    const QuantumError one(KarusMatrices{kX});
    const QuantumError two(KarusMatrices{FlatMatrix(16, 0.25)});
    // compose only needs equal qubit counts, so two.compose(two) works. expand refuses both two
    // with two and one with two.
    expect_throw_message<std::runtime_error>([&] { (void)one.compose(two); }, "compose qubit num error");
    expect_throw_message<std::runtime_error>([&] { (void)two.expand(two); }, "expand qubit num error");
    expect_throw_message<std::runtime_error>([&] { (void)one.expand(two); }, "expand qubit num error");
    EXPECT_EQ(two.compose(two).qubit_num(), 2u);

    // Pauli errors without a Kraus list have nothing to compose.
    const QuantumError p(PauliMap{{"X", 1.0}});
    expect_throw_message<std::runtime_error>([&] { (void)p.compose(p); }, "karus matrices is empty");
}

TEST(QuantumError, ExpandAndComposeInplace)
{
    QuantumError p(PauliMap{{"X", 0.36}, {"I", 0.64}});
    p.set_karus_matrices({scaled(kI, 0.8), scaled(kX, 0.6)});
    QuantumError q = p;

    // On a Pauli error with a companion, expand_inplace turns it into a Kraus error, clears the
    // map, and keeps the list composed with itself.
    p.expand_inplace();
    EXPECT_EQ(p.error_type(), NoiseOpType::KARUS_MATRICES);
    EXPECT_TRUE(p.pauli_ops().empty());
    expect_karus_near(p.karus_matrices(), NoiseUtils::get_compose_karus_matrices(q.karus_matrices(), q.karus_matrices()));

    // With the same list on both sides, the compose and expand orders give the same products, so
    // both in-place results match.
    q.compose_inplace();
    expect_same_error(q, p);

    QuantumError bare(PauliMap{{"X", 1.0}});
    // The refused compose_inplace leaves the type and map in place.
    expect_throw_message<std::runtime_error>([&] { bare.compose_inplace(); }, "karus matrices is empty");
    EXPECT_EQ(bare.error_type(), NoiseOpType::PAULI_OPS);
    EXPECT_EQ(bare.pauli_ops().size(), 1u);
}

TEST(QuantumError, ErrorKarus)
{
    const QuantumError e(KarusMatrices{kX, kZ});
    // The node takes the given qubits as they are and copies the Kraus list.
    const Karus node = e.error_karus({3, 5});
    EXPECT_EQ(node.qubits(), (std::vector<size_t>{3, 5}));
    expect_karus_near(node.karus_matrices(), {kX, kZ});

    const QuantumError p(PauliMap{{"X", 1.0}});
    // A Pauli error without a list still gives a node on its qubits, with an empty list.
    const Karus empty = p.error_karus({1});
    EXPECT_EQ(empty.qubits(), (std::vector<size_t>{1}));
    EXPECT_TRUE(empty.karus_matrices().empty());
}

TEST(QuantumError, CopiesAreIndependent)
{
    QuantumError a(PauliMap{{"Z", 0.5}, {"I", 0.5}});
    // Changing the copy must not reach the original, and assignment must carry the list across.
    QuantumError b = a;
    b.set_karus_matrices({kI});
    EXPECT_TRUE(a.karus_matrices().empty());
    a = b;
    EXPECT_EQ(a.karus_matrices().size(), 1u);
}

} // namespace
} // namespace Korvex3
