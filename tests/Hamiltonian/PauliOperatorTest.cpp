/*
 * Tests of PauliOperator arithmetic and its limits. Like terms merge by key words, exact zeros are
 * dropped, and freed term ids are reused last-in first-out. Products, tensor products, powers,
 * scalar shifts, equality, division and width changes are all covered. Products are checked
 * against dense matrices and against pushing every term product in order, which also fixes the ids
 * and keys they must produce. Later tests cover very deep keys and trie paths, the refusal of
 * tensor powers past qubit 100000, memory checks with their exact byte counts, and refused
 * allocations that must reach the caller as std::bad_alloc, including in a forked child.
 */
#include "Hamiltonian/PauliOperator.h"

#include "Core/QuantumMachine/StateMemory.h"
#include "Hamiltonian/Hamiltonian.h"
#include "Hamiltonian/PauliStringSums.h"

#include "DenseReference.h"
#include "RefusedAllocations.h"
#include "SameOperator.h"
#include "TestHelpers.h"
#include "ThreadLimits.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <unordered_map>

using namespace Korvex3;
namespace kt = Korvex3::testing;
using HamiltonianPauli::PauliTerm;
using Korvex3::testing::expect_throw_message;
using Korvex3::testing::keys_in_order;
using C = std::complex<double>;

namespace {

PauliOperator op_of(std::initializer_list<std::pair<const char*, C>> items)
{
    // Pushes each term in list order, so ids and merges follow the list.
    PauliOperator op;
    for (const auto& [text, coef] : items)
        op.push_back(PauliTerm(text, coef));
    return op;
}

// The sparse letters of each term in visiting order.
std::vector<size_t> ids_in_order(const PauliOperator& op)
{
    // term_map is keyed by term id, so this lists the ids in visiting order.
    std::vector<size_t> out;
    for (const auto& entry : op.term_map())
        out.push_back(entry.first);
    return out;
}

// The exact message that update_by_divide and operator/ throw for a zero scalar.
const std::string k_divide_error = "\nError: \t<Code Pos> : PauliOperator::update_by_divide\n\t<Requirement>: Can't "
                                   "divide 0. The scalar must be no zero.\n\t<Problem>:Here, The scalar equals 0.\n";

} // namespace

TEST(PauliOperator, ZeroTermsAndCancellation)
{
    PauliOperator op;
    // A zero-coefficient push stores nothing and leaves the width at 0, although the label names
    // qubit 3.
    op.push_back(PauliTerm("X3", 0.0));
    EXPECT_TRUE(op.terms().empty());
    EXPECT_EQ(op.max_qbit_idx(), 0u);

    op.push_back(PauliTerm("X0", 2.0));
    // Coefficients 2 and −2 sum to exactly zero, which removes the term.
    op.push_back(PauliTerm("X0", -2.0));
    EXPECT_TRUE(op.terms().empty());
    op.push_back(PauliTerm("Z1", 1.0));
    // Z1 takes id 1, which was freed when the X0 term cancelled.
    EXPECT_EQ(ids_in_order(op), std::vector<size_t>{1});

    // Only an exact zero removes a term.
    PauliOperator tiny = op_of({{"X0", 0.1}, {"X0", 0.2}, {"X0", -0.3}});
    ASSERT_EQ(tiny.terms().size(), 1u);
    // 0.1 + 0.2 − 0.3 in doubles is about 5.55e-17, not zero, so the term stays.
    EXPECT_NEAR(tiny.terms()[0].coef().real(), 5.55e-17, 1e-18);
}

TEST(PauliOperator, LikeTermsFollowKeyWords)
{
    // "X0 I5" has the same single key word as "X0", so the two terms merge and the width stays at
    // qubit 0.
    const PauliOperator narrow = op_of({{"X0", 1.0}, {"X0 I5", 1.0}});
    ASSERT_EQ(narrow.terms().size(), 1u);
    EXPECT_EQ(narrow.terms()[0].coef(), C(2, 0));
    EXPECT_EQ(narrow.max_qbit_idx(), 0u) << "a merged term does not widen the operator";

    // I40 needs a second key word, so this key is different and the width grows to 40.
    const PauliOperator wide = op_of({{"X0", 1.0}, {"X0 I40", 1.0}});
    EXPECT_EQ(wide.terms().size(), 2u);
    EXPECT_EQ(wide.max_qbit_idx(), 40u);

    // A wider push widens every stored term to the operator's width, here qubit 3.
    const PauliOperator widened = op_of({{"X0", 1.0}, {"Z3", 1.0}});
    for (const auto& t : widened.terms())
        EXPECT_EQ(t.get_max_qbit_idx(), 3u);
    EXPECT_EQ(widened.max_qbit_idx(), 3u);
}

TEST(PauliOperator, FreedIdsAreReusedLastInFirstOut)
{
    PauliOperator op = op_of({{"X0", 1.0}, {"X1", 1.0}, {"X2", 1.0}});
    // Multiplying by zero removes all three terms and frees ids 1, 2 and 3, in that order.
    op.update_by_multiply(0.0);
    EXPECT_TRUE(op.terms().empty());
    op.push_back(PauliTerm("Z0", 1.0)); // A takes id 3
    op.push_back(PauliTerm("Z1", 1.0)); // B takes id 2
    EXPECT_EQ(keys_in_order(op), (std::vector<std::string>{"Z1", "Z0"}));

    PauliOperator five = op_of({{"X0", 1.0}, {"X1", 1.0}, {"X2", 1.0}, {"X3", 1.0}, {"X4", 1.0}});
    five *= C(0, 0);
    for (const char* t : {"Y0", "Y1", "Y2", "Y3", "Y4", "Y5"})
        five.push_back(PauliTerm(t, 1.0));
    // Freed ids 1..5 are popped as 5, 4, 3, 2, 1 for Y0..Y4, and Y5 gets the new id 6. So visiting
    // by id reads Y4 first and Y5 last.
    EXPECT_EQ(ids_in_order(five), (std::vector<size_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(keys_in_order(five), (std::vector<std::string>{"Y4", "Y3", "Y2", "Y1", "Y0", "Y5"}));

    // A copy hands out the same ids as its source.
    PauliOperator a = op_of({{"X0", 1.0}, {"X1", 1.0}});
    // Subtracting X0 frees id 1. The copy keeps that free list, so Z5 takes id 1 in both
    // operators.
    a -= op_of({{"X0", 1.0}});
    PauliOperator b(a);
    a.push_back(PauliTerm("Z5", 1.0));
    b.push_back(PauliTerm("Z5", 1.0));
    EXPECT_EQ(ids_in_order(a), ids_in_order(b));
    EXPECT_EQ(ids_in_order(a), (std::vector<size_t>{1, 2}));
}

TEST(PauliOperator, ProductCancelsCrossTerms)
{
    const PauliOperator s = op_of({{"X0", 1.0}, {"Z0", 1.0}});
    // (X0 + Z0)² = 2I + X0·Z0 + Z0·X0, and XZ = −iY cancels ZX = iY, leaving one identity term
    // with coefficient 2.
    const PauliOperator sq = s * s;
    ASSERT_EQ(sq.terms().size(), 1u);
    EXPECT_TRUE(sq.terms()[0].factors().empty());
    EXPECT_EQ(sq.terms()[0].coef(), C(2, 0));

    PauliOperator in_place = s;
    // Squaring in place must read the operand in full before overwriting it.
    in_place *= in_place;
    EXPECT_TRUE(in_place.is_equal_with(sq));
}

TEST(PauliOperator, ProductMatchesDenseMatrices)
{
    std::mt19937_64 rng(11);
    for (size_t n = 1; n <= 4; ++n) {
        const auto coef = [](std::mt19937_64& r, const std::string&) { return kt::random_complex(r); };
        const PauliOperator a = kt::random_operator(rng, n, 6, coef);
        const PauliOperator b = kt::random_operator(rng, n, 5, coef);
        // The dense product of the two random operators, which the Pauli product must match within
        // 1e-12 for 1 to 4 qubits.
        const Eigen::MatrixXcd expected = kt::operator_matrix(a, n) * kt::operator_matrix(b, n);
        EXPECT_TRUE(kt::operator_matrix(a * b, n).isApprox(expected, 1e-12)) << n;
    }
}

TEST(PauliOperator, ProductEqualsPushingTermProducts)
{
    // Term ids, keys (identity extensions included) and coefficients of the
    // product must be those of pushing every a·b in order.
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<int> small(-2, 2);
    bool round_real = false;
    // Builds count terms with random letters on qubits 0..2, sometimes adding I40 for a two-word
    // key. round_real is read on each call.
    auto make = [&](size_t count) {
        PauliOperator op;
        for (size_t t = 0; t < count; ++t) {
            std::string text;
            for (size_t q = 0; q < 3; ++q)
                text += std::string(1, "IXYZ"[pick(rng)]) + std::to_string(q) + " ";
            if (pick(rng) == 0)
                text += "I40";
            // Real ±1 and ±2 coefficients make exact cancellations frequent.
            const C coef = round_real ? C(small(rng) >= 0 ? 1 : -1, 0) : C(small(rng), small(rng));
            op.push_back(PauliTerm(text, coef));
        }
        return op;
    };
    for (int round = 0; round < 40; ++round) {
        // Odd rounds use ±1 coefficients, and even rounds use small complex integers.
        round_real = round % 2 == 1;
        const PauliOperator a = make(7);
        const PauliOperator b = make(6);
        PauliOperator expected;
        // Reference: push every a·b product, with a's terms in the outer loop, each in id order.
        for (const auto& ta : a.terms())
            for (const auto& tb : b.terms())
                expected.push_back(ta * tb);
        const PauliOperator got = a * b;
        // The product must give the same ids in the same order and, term by term, the same key
        // words, coefficient, letters, key length and width.
        ASSERT_EQ(ids_in_order(got), ids_in_order(expected));
        const auto gt = got.terms();
        const auto et = expected.terms();
        for (size_t i = 0; i < gt.size(); ++i) {
            EXPECT_EQ(gt[i].key().words(), et[i].key().words());
            EXPECT_EQ(gt[i].coef(), et[i].coef());
            EXPECT_EQ(gt[i].factors(), et[i].factors());
            EXPECT_EQ(gt[i].key().max_pos(), et[i].key().max_pos());
            EXPECT_EQ(gt[i].get_max_qbit_idx(), et[i].get_max_qbit_idx());
        }
        EXPECT_EQ(got.max_qbit_idx(), expected.max_qbit_idx());
        // Freed ids and the highest id carry over: later terms get the same ids.
        PauliOperator got_more = got;
        PauliOperator expected_more = expected;
        for (const char* text : {"Y7", "Z8", "X9", "Y10"}) {
            got_more.push_back(PauliTerm(text, 1.0));
            expected_more.push_back(PauliTerm(text, 1.0));
        }
        EXPECT_EQ(ids_in_order(got_more), ids_in_order(expected_more));
        EXPECT_TRUE(got_more == expected_more);
    }
}

TEST(PauliOperator, TensorProductsAndPowers)
{
    // The right operand moves above the left's width: X0 ^ Z0 gives X0 Z1 with coefficient 2·i.
    const PauliOperator xz = op_of({{"X0", 2.0}}) ^ op_of({{"Z0", C(0, 1)}});
    EXPECT_EQ(keys_in_order(xz), std::vector<std::string>{"X0 Z1"});
    EXPECT_EQ(xz.terms()[0].coef(), C(0, 2));
    EXPECT_EQ(xz.max_qbit_idx(), 1u);

    PauliOperator two_i;
    two_i += C(2, 0);
    // The 2I from a scalar shift is one qubit wide, so X0 moves to X1 and the term keeps
    // coefficient 2.
    const PauliOperator shifted = two_i ^ op_of({{"X0", 1.0}});
    EXPECT_EQ(keys_in_order(shifted), std::vector<std::string>{"X1"});
    EXPECT_EQ(shifted.terms()[0].coef(), C(2, 0));

    const PauliOperator s = op_of({{"X0", 1.0}, {"Z0", 1.0}});
    // Powers 0 and 1 both give back the operand.
    EXPECT_TRUE((s ^ 0ul).is_equal_with(s));
    EXPECT_TRUE((s ^ 1ul).is_equal_with(s));
    const PauliOperator sq = s ^ 2ul;
    // The square of two terms gives all four letter pairs on two qubits.
    EXPECT_EQ(keys_in_order(sq), (std::vector<std::string>{"X0 X1", "X0 Z1", "Z0 X1", "Z0 Z1"}));
    EXPECT_EQ(sq.max_qbit_idx(), 1u);
    // Each factor of X0 Z1 is two qubits wide, so three factors end on qubit 5.
    EXPECT_EQ((op_of({{"X0 Z1", 1.0}}) ^ 3ul).max_qbit_idx(), 5u);

    PauliOperator in_place = s;
    // Tensoring in place with itself as the operand must match the square.
    in_place ^= in_place;
    EXPECT_TRUE(in_place.is_equal_with(sq));
    // A product with an empty factor is empty.
    EXPECT_TRUE((s ^ PauliOperator()).terms().empty());

    // Dense check: A ⊗ B puts B on the higher qubits.
    const Eigen::MatrixXcd expected =
        kt::kron(kt::operator_matrix(op_of({{"Y0", 1.0}}), 1), kt::operator_matrix(s, 1));
    EXPECT_TRUE(kt::operator_matrix(s ^ op_of({{"Y0", 1.0}}), 2).isApprox(expected));
}

TEST(PauliOperator, SumsAndDifferencesWithSelf)
{
    PauliOperator op = op_of({{"X0", 1.0}, {"Z1", C(0, 2)}});
    // op − op cancels every term.
    const PauliOperator diff = op - op;
    EXPECT_TRUE(diff.terms().empty());

    PauliOperator emptied = op;
    // The operand is the target itself, so every term must be read before any is removed.
    emptied -= emptied;
    EXPECT_TRUE(emptied.terms().empty());
    emptied.push_back(PauliTerm("Y0", 1.0));
    EXPECT_EQ(ids_in_order(emptied), std::vector<size_t>{2}) << "ids 1, 2 were freed in ascending order";

    PauliOperator doubled = op;
    // Adding the operator to itself in place must give 2·op.
    doubled += doubled;
    EXPECT_TRUE(doubled.is_equal_with(op * C(2, 0)));

    // Subtracting a single term cancels its like term, and adding a new one makes three terms.
    const PauliOperator without = op - PauliTerm("X0", 1.0);
    EXPECT_EQ(keys_in_order(without), std::vector<std::string>{"Z1"});
    EXPECT_EQ(keys_in_order(op + PauliTerm("Y2", 1.0)).size(), 3u);
    EXPECT_TRUE((-op).is_equal_with(op * C(-1, 0)));
    EXPECT_TRUE((C(3, 0) * op).is_equal_with(op * C(3, 0)));
}

TEST(PauliOperator, ScalarShift)
{
    PauliOperator op = op_of({{"X0", 1.0}});
    // Adding a zero scalar adds no term.
    EXPECT_TRUE((op + C(0, 0)).is_equal_with(op));

    // A nonzero shift adds an identity term, and subtracting the same shift cancels it.
    PauliOperator with_i = op + C(3, 0);
    EXPECT_EQ(with_i.terms().size(), 2u);
    with_i -= C(3, 0);
    EXPECT_TRUE(with_i.is_equal_with(op));

    PauliOperator sparse_identity = op_of({{"", 1.0}});
    sparse_identity += C(3, 0);
    // The shift's identity has a different key from the empty label's, so two terms remain.
    EXPECT_EQ(sparse_identity.terms().size(), 2u) << "the empty-key identity is not merged";
    EXPECT_TRUE((op - C(1, 1)).is_equal_with(op + C(-1, -1)));
}

TEST(PauliOperator, Equality)
{
    const PauliOperator a = op_of({{"X0", 1.0}, {"Z1", 2.0}});
    // A difference of 5e-5 in a coefficient still compares equal, while 2e-4 does not; term order
    // does not matter.
    const PauliOperator b = op_of({{"Z1", C(2, 5e-5)}, {"X0", 1.0}});
    const PauliOperator c = op_of({{"Z1", C(2, 2e-4)}, {"X0", 1.0}});
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    PauliOperator wider = a;
    // The width is part of equality.
    wider.set_max_qbit_idx(4);
    EXPECT_FALSE(a == wider);
    EXPECT_TRUE(PauliOperator() == PauliOperator());
}

TEST(PauliOperator, DivisionByZeroLeavesOperatorUnchanged)
{
    PauliOperator op = op_of({{"X0", 1.0}});
    // A zero with either sign of imaginary part is refused by both the in-place and the copying
    // division.
    for (C zero : {C(0.0, 0.0), C(0.0, -0.0)}) {
        expect_throw_message<std::runtime_error>([&] { op.update_by_divide(zero); }, k_divide_error);
        expect_throw_message<std::runtime_error>([&] { (void)(op / zero); }, k_divide_error);
    }
    // The refused divisions left the coefficient at 1.
    EXPECT_EQ(op.terms()[0].coef(), C(1, 0));
    // 1 / (2i) = −0.5i.
    EXPECT_EQ((op / C(0, 2)).terms()[0].coef(), C(0, -0.5));
}

TEST(PauliOperator, SetMaxQbitIdx)
{
    PauliOperator empty;
    empty.set_max_qbit_idx(4);
    // An operator with no terms can be narrowed freely.
    empty.set_max_qbit_idx(1);
    EXPECT_EQ(empty.max_qbit_idx(), 1u);

    PauliOperator op = op_of({{"X0", 1.0}});
    // Widening the operator also widens its stored term.
    op.set_max_qbit_idx(4);
    EXPECT_EQ(op.terms()[0].get_max_qbit_idx(), 4u);
    // Narrowing below the width the terms now have throws std::runtime_error and changes nothing.
    EXPECT_THROW(op.set_max_qbit_idx(1), std::runtime_error);
    EXPECT_EQ(op.max_qbit_idx(), 4u);
    EXPECT_EQ(op.terms()[0].get_max_qbit_idx(), 4u);
}

TEST(PauliOperator, QubitsAndPreviousGenerationForm)
{
    PauliOperator op = op_of({{"X0", 1.0}, {"Z2", 1.0}});
    op.set_max_qbit_idx(3);
    // qubits() lists qubits without a letter first and those with letters second: with width 3,
    // that is {1, 3} and {0, 2}. An empty operator lists qubit 0 as unused.
    EXPECT_EQ(op.qubits(), (std::pair<std::vector<size_t>, std::vector<size_t>>{{1, 3}, {0, 2}}));
    EXPECT_EQ(PauliOperator().qubits(), (std::pair<std::vector<size_t>, std::vector<size_t>>{{0}, {}}));

    PauliOperator x1 = op_of({{"X1", C(0, 0.5)}});
    x1.set_max_qbit_idx(2);
    const auto form = x1.korvex2_QHamiltonian();
    ASSERT_EQ(form.size(), 1u);
    EXPECT_EQ(form[0].first, (std::map<size_t, char>{{0, 'I'}, {1, 'X'}, {2, 'I'}}));
    EXPECT_EQ(form[0].second, C(0, 0.5));
}

namespace pauli_operator_power_test {

// The tensor power as its definition reads: a copy, then n − 1 times result ^ this.
PauliOperator repeated_tensor_products(const PauliOperator& op, unsigned long n)
{
    // Powers 0 and 1 both return the copy, because the loop starts at 1.
    PauliOperator result(op);
    for (unsigned long i = 1; i < n; ++i)
        result = result ^ op;
    return result;
}

} // namespace pauli_operator_power_test

TEST(PauliOperator, PowerOfOneTermIsTheRepeatedTensorProduct)
{
    namespace ppt = pauli_operator_power_test;
    // One stored term, as sums, cancellations and identity pushes leave it:
    // an id other than 1 with freed ids beside it, a key longer than its
    // letters, signed zero parts, coefficients whose powers underflow to zero.
    PauliOperator with_freed_ids = op_of({{"X0", 1.0}, {"Z1", 2.0}, {"Y2 X4", C(0.5, -0.25)}});
    // Cancelling X0 and Z1 leaves Y2 X4 as the only term, at id 3, with ids 1 and 2 free.
    with_freed_ids.push_back(PauliTerm("X0", -1.0));
    with_freed_ids.push_back(PauliTerm("Z1", -2.0));
    PauliTerm long_key("Z1", C(-0.0, 3.0));
    // I40 lengthens the key without adding a letter.
    long_key.push_back('I', 40);
    PauliOperator long_key_op(long_key);
    long_key_op.set_max_qbit_idx(70);
    // (1e-120)³ = 1e-360 lies below the double range, so the third power's coefficient underflows
    // to zero.
    const std::pair<const char*, PauliOperator> cases[] = {
        {"X0", op_of({{"X0", 1.0}})},
        {"identity on qubit 0", op_of({{"", 2.0}})},
        {"Y2 X4 with freed ids 1 and 2", with_freed_ids},
        {"Z1 with a key to qubit 40, operator width 70", long_key_op},
        {"coefficient 1e-120: the third power underflows", op_of({{"X1", 1e-120}})},
        {"coefficient (−0, −1)", op_of({{"Y0 Y3", C(-0.0, -1.0)}})},
    };
    // Each case is compared for powers 0 to 5 by the shared whole-operator check.
    for (const auto& [name, op] : cases)
        for (unsigned long n = 0; n <= 5; ++n)
            kt::expect_same_operator(ppt::repeated_tensor_products(op, n), op ^ n,
                                     std::string(name) + " ^ " + std::to_string(n));
}

TEST(PauliOperator, DeepKeysAreBuiltCopiedAndFreedWithoutRecursion)
{
    // Keys of millions of words make index chains of millions of nodes.
    const std::unordered_map<std::string, C> x100000 = {{"X100000", 1.0}};
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"X on qubit 10,000,000 through the tuple constructor is refused",
         [] {
             expect_throw_message<std::out_of_range>(
                 [] {
                     // Qubit 10,000,000 is far past the 100000 bound, so the tuple constructor
                     // throws std::out_of_range.
                     PauliOperator op(std::vector<PauliOperator::Tuple3Complex>{{"X", {10000000}, 1.0}});
                 },
                 "PauliOperator::PauliOperator: qubit 10000000 is above the largest qubit index 100000");
         }},
        {"X100000 ^ 300 (^ 30 under the sanitizers): one term of a letter every 100,001 qubits, "
         "copied, squared and freed",
         [&] {
             // Seconds under the sanitizers at full size; a tenth is still a chain far
             // deeper than any stack would hold by recursion.
             const size_t n = Korvex3::testing::kSanitizedBuild ? 30 : 300;
             // The term that X100000 ^ n stored, built by tensor products of two terms:
             // the power itself is refused past the qubit bound.
             PauliTerm chain("X100000", 1.0);
             // Each tensor step appends a factor 100,001 qubits wide, so the next X lands on that
             // factor's top qubit.
             for (size_t k = 1; k < n; ++k)
                 chain.update_by_tensor(PauliTerm("X100000", 1.0));
             auto power = std::make_unique<PauliOperator>(chain);
             ASSERT_EQ(power->term_map().size(), 1u);
             const PauliTerm& term = power->term_map().begin()->second;
             // n factors of 100,001 qubits end on qubit 100001·n − 1, which is 30,000,299 for n =
             // 300. The key then has 30000299 / 32 + 1 = 937,510 words.
             EXPECT_EQ(power->max_qbit_idx(), 100001 * n - 1);
             EXPECT_EQ(term.key().word_count(), (100001 * n - 1) / 32 + 1);
             ASSERT_EQ(term.factors().size(), n);
             EXPECT_EQ(term.factors().begin()->first, 100000u);
             EXPECT_EQ(term.factors().rbegin()->first, 100001 * n - 1);
             EXPECT_EQ(term.coef(), C(1.0, 0.0));
             const PauliOperator copy(*power);
             EXPECT_TRUE(copy == *power);
             // The source is freed before the square is taken, so the copy must own its own chain.
             power.reset();
             // X·X on every factor leaves the identity, but its key still covers every word.
             const PauliOperator square = copy * copy; // X·X: the identity, keyed by all the words
             ASSERT_EQ(square.term_map().size(), 1u);
             EXPECT_TRUE(square.term_map().begin()->second.factors().empty());
         }},
        {"a trie path of 500,000 words",
         [] {
             auto tree = std::make_unique<HamiltonianPauli::SequenceTree>();
             // 500,000 words, each of value 7, make a chain of that many nodes.
             const HamiltonianPauli::SequenceTree::Sequence path(500000, 7);
             tree->insert(path, 11);
             HamiltonianPauli::SequenceTree copy(*tree);
             tree.reset();
             ASSERT_TRUE(copy.find(path));
             EXPECT_EQ(copy.get_result(), 11u);
             // Assigning an empty tree frees the long chain.
             copy = HamiltonianPauli::SequenceTree();
             EXPECT_FALSE(copy.find(path));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

TEST(PauliOperator, TensorPowersPastTheQubitBoundAreRefusedFirst)
{
    // A count asks for a result of any width: a power reaching past qubit 100000 is
    // refused before anything changes, naming the highest qubit of the first factor
    // (for a term, of the first doubling pass) past the bound; one at the bound is made.
    // A power of several terms whose terms cannot fit in memory is refused too.
    const auto above = [](const char* operation, size_t qbit) {
        // Builds the expected refusal message from the operation's name and the first qubit past
        // the bound.
        return std::string(operation) + ": qubit " + std::to_string(qbit) + " is above the largest qubit index 100000";
    };
    // 2^40 serves as a count far beyond any bound.
    const uint64_t k2_40 = uint64_t{1} << 40;
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"operator X0 ^ 2^40",
         [&] {
             PauliOperator x0 = op_of({{"X0", 1.0}});
             // Factor k of X0 ends on qubit k − 1, so the first factor past 100000 is factor
             // 100,002, ending on 100001.
             expect_throw_message<std::out_of_range>([&] { (void)(x0 ^ k2_40); },
                                                     above("PauliOperator::operator^", 100001));
             // The in-place form throws the same message and leaves x0 unchanged; Hamiltonian's
             // power reports the PauliOperator message.
             expect_throw_message<std::out_of_range>([&] { x0 ^= k2_40; }, above("PauliOperator::operator^", 100001));
             EXPECT_TRUE(x0 == op_of({{"X0", 1.0}}));
             expect_throw_message<std::out_of_range>([&] { (void)(Hamiltonian(x0) ^ k2_40); },
                                                     above("PauliOperator::operator^", 100001));
         }},
        {"operator X0 ^ 100001 ends on qubit 100000; ^ 100002 is refused",
         [&] {
             // 100001 factors, each one qubit wide, end exactly on 100000, the largest qubit
             // allowed.
             const PauliOperator power = op_of({{"X0", 1.0}}) ^ 100001ul;
             EXPECT_EQ(power.max_qbit_idx(), 100000u);
             ASSERT_EQ(power.term_map().size(), 1u);
             EXPECT_EQ(power.term_map().begin()->second.factors().size(), 100001u);
             expect_throw_message<std::out_of_range>(
                 [] {
                     (void)(op_of({{"X0", 1.0}}) ^ 100002ul);
                 },
                 above("PauliOperator::operator^", 100001));
         }},
        {"operator of five qubits: 20000 factors end on 99999, 20001 on 100004",
         [&] {
             PauliOperator z0 = op_of({{"Z0 I4", C(0.0, 1.0)}});
             // Each factor is five qubits wide: 20000 factors end on 5·20000 − 1 = 99999, and one
             // more ends on 100004.
             EXPECT_EQ((z0 ^ 20000ul).max_qbit_idx(), 99999u);
             expect_throw_message<std::out_of_range>([&] { (void)(z0 ^ 20001ul); },
                                                     above("PauliOperator::operator^", 100004));
         }},
        {"operator already on qubit 100000: a copy, never a second factor",
         [&] {
             // Each factor is 100,001 qubits wide, so a second factor would end on 200001.
             const PauliOperator x = op_of({{"X100000", 2.0}});
             EXPECT_TRUE((x ^ 0ul) == x);
             EXPECT_TRUE((x ^ 1ul) == x);
             expect_throw_message<std::out_of_range>([&] { (void)(x ^ 2ul); },
                                                     above("PauliOperator::operator^", 200001));
         }},
        {"the empty operator to any power is empty, at once",
         [&] {
             const PauliOperator empty;
             // With no terms there is nothing to multiply, so even a power of 2^40 returns at
             // once, with width 0.
             EXPECT_TRUE((empty ^ k2_40).term_map().empty());
             EXPECT_EQ((empty ^ k2_40).max_qbit_idx(), 0u);
         }},
        {"two terms ^ 40: 2^40 terms are checked against memory",
         [&] {
             const PauliOperator two = op_of({{"X0", 1.0}, {"Z0", 2.0}});
             const uint64_t terms = uint64_t{1} << 40;
             // Each term an operator's, with a letter of every factor and a key of two
             // words: 320 + 40 * 64 + 232 bytes; beside them the 39th power, whose
             // product makes them: 2^39 terms of 320 + 39 * 64 + 232 bytes.
             if (terms * 3112 + terms / 2 * 3048 <= memory_limit_bytes())
                 return; // a machine that holds them all
             // 2^40·3112 + 2^39·3048 = 5,097,335,906,369,536 bytes, the figure the message states.
             expect_throw_message<std::length_error>(
                 [&] { (void)(two ^ 40ul); },
                 "PauliOperator::operator^: an operator of 1099511627776 terms needs 5097335906369536 bytes "
                 "(1099511627776 terms of 3112 bytes and 549755813888 terms of 3048 bytes), more than the " +
                     std::to_string(memory_limit_bytes()) + " bytes of memory of this machine");
             // A power of 100000 ends on qubit 99999, within the bound, so this refusal comes from
             // the memory check.
             EXPECT_THROW((void)(two ^ 100000ul), std::length_error);
             // A small power is still built: 2³ = 8 terms.
             EXPECT_EQ((two ^ 3ul).term_map().size(), 8u);
         }},
        {"term X0, update_by_tensor(64) and ^ 2^40",
         [&] {
             PauliTerm x0("X0", 2.0);
             // For a term, the count is of doubling passes: after k passes X0 is 2^k qubits wide.
             // Pass 17 is the first past the bound, ending on 2^17 − 1 = 131071, whether 64 or
             // 2^40 passes are asked for.
             expect_throw_message<std::out_of_range>([&] { x0.update_by_tensor(uint64_t{64}); },
                                                     above("PauliTerm::update_by_tensor", 131071));
             expect_throw_message<std::out_of_range>([&] { (void)(x0 ^ k2_40); },
                                                     above("PauliTerm::operator^", 131071));
             // The refused passes leave the term and its width unchanged.
             EXPECT_TRUE(x0.is_equal_with(PauliTerm("X0", 2.0)));
             EXPECT_EQ(x0.get_max_qbit_idx(), 0u);
         }},
        {"term of 25 qubits: 11 passes end on 51199, 12 on 102399",
         [&] {
             PauliTerm z("Z3 I24", 1.0);
             // 25 qubits doubled 11 times make 51,200, ending on 51199, with 2^11 = 2048 copies of
             // Z3. Twelve passes would end on 102399.
             EXPECT_EQ((z ^ uint64_t{11}).get_max_qbit_idx(), 51199u);
             EXPECT_EQ((z ^ uint64_t{11}).factors().size(), 2048u);
             expect_throw_message<std::out_of_range>([&] { z.update_by_tensor(uint64_t{12}); },
                                                     above("PauliTerm::update_by_tensor", 102399));
             EXPECT_EQ(z.get_max_qbit_idx(), 24u);
         }},
        {"term already past the bound by a product: unchanged by ^ 0, refused by ^ 1",
         [&] {
             // The term product makes a term 200,002 qubits wide, already past the bound.
             PauliTerm wide = PauliTerm("X100000", 1.0) ^ PauliTerm("X100000", 1.0);
             EXPECT_EQ((wide ^ uint64_t{0}).get_max_qbit_idx(), 200001u);
             // A power of 0 leaves the term as it is, but one pass would end on 400003 and is
             // refused.
             expect_throw_message<std::out_of_range>([&] { wide.update_by_tensor(uint64_t{1}); },
                                                     above("PauliTerm::update_by_tensor", 400003));
             EXPECT_EQ(wide.get_max_qbit_idx(), 200001u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

TEST(PauliOperator, RefusedAllocationsReachTheCaller)
{
    using kt::RefusedAllocations;
    const PauliOperator two = op_of({{"X0", 1.0}, {"Z0", 2.0}});
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Fills a side × side matrix with values drawn uniformly from [−1, 1).
    const auto random_matrix = [&](Eigen::Index side) {
        Eigen::MatrixXd m(side, side);
        for (Eigen::Index i = 0; i < m.size(); ++i)
            m.data()[i] = u(rng);
        return m;
    };
    // Runs `call` while `refusal` is alive and answers whether std::bad_alloc came out of it.
    const auto threw_bad_alloc = [](RefusedAllocations refusal, const std::function<void()>& call) {
        bool threw = false;
        try {
            call();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        // True only if std::bad_alloc escaped from the call and the refusal refused at least one
        // allocation.
        return threw && refusal.refused() > 0;
    };
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"moving operators and freeing their key index allocate nothing",
         [&] {
             // 2^10 = 1024 terms.
             auto power = std::make_unique<PauliOperator>(two ^ 10ul); // 1024 terms
             // A key of 3126 words: a chain of as many index nodes.
             auto wide = std::make_unique<PauliOperator>(op_of({{"X100000", 1.0}, {"Z3 Y100000", 2.0}}));
             PauliOperator target = two;
             {
                 // With zero allocations allowed on this thread, any allocation during the moves
                 // and frees below would be refused.
                 const auto refusal = RefusedAllocations::on_this_thread(0);
                 PauliOperator moved(std::move(*power));
                 target = std::move(moved);
                 target = std::move(*wide);
                 power.reset();
                 wide.reset();
                 // No allocation was even attempted.
                 EXPECT_EQ(refusal.refused(), 0u);
             }
             // target holds the last operator moved into it: two terms, reaching qubit 100000.
             EXPECT_EQ(target.term_map().size(), 2u);
             EXPECT_EQ(target.max_qbit_idx(), 100000u);
         }},
        {"(X0 + Z0)^12 refused midway: std::bad_alloc, the operand as it was",
         [&] {
             // Refusing after 0, 100, 5000 and 40000 allocations stops the power at different
             // stages; each stop must surface as std::bad_alloc.
             for (const size_t allowed : {size_t(0), size_t(100), size_t(5000), size_t(40000)}) {
                 EXPECT_TRUE(threw_bad_alloc(RefusedAllocations::on_this_thread(allowed), [&] { (void)(two ^ 12ul); }))
                     << allowed;
             }
             // After every refusal, the operand must still equal its original.
             EXPECT_TRUE(two == op_of({{"X0", 1.0}, {"Z0", 2.0}}));
             EXPECT_EQ((two ^ 12ul).term_map().size(), 4096u);
         }},
        {"a product of two operators refused midway",
         [&] {
             const PauliOperator a = two ^ 6ul;
             const PauliOperator b = op_of({{"Y1", 1.0}, {"X2 Z5", 0.5}, {"Z0", C(0.0, 1.0)}});
             for (const size_t allowed : {size_t(0), size_t(50), size_t(500)})
                 EXPECT_TRUE(threw_bad_alloc(RefusedAllocations::on_this_thread(allowed), [&] { (void)(a * b); }))
                     << allowed;
             // 2^6 = 64 terms times 3 terms give 192 distinct products.
             EXPECT_EQ((a * b).term_map().size(), 192u);
         }},
        {"the string sums of a 64 x 64 matrix, refused inside their parallel summing",
         [&] {
             const Eigen::MatrixXd m = random_matrix(64);
             // Refusing every allocation inside parallel regions must still throw std::bad_alloc
             // on the calling thread.
             EXPECT_TRUE(threw_bad_alloc(RefusedAllocations::in_parallel_regions(0),
                                         [&] { (void)HamiltonianPauli::sum_pauli_strings(m.data(), 64); }));
             // A 64 × 64 matrix spans 6 qubits, which gives 4^6 = 4096 strings.
             EXPECT_EQ(HamiltonianPauli::sum_pauli_strings(m.data(), 64).terms.size(), 4096u);
         }},
        {"the operator of a 128 x 128 matrix, refused while its terms are built in parallel",
         [&] {
             // The summing's allocations in its parallel region are small; the
             // chunks of terms read out for the parallel build pass 64 KiB.
             const Eigen::MatrixXd m = random_matrix(128);
             EXPECT_TRUE(threw_bad_alloc(RefusedAllocations::in_parallel_regions(size_t(1) << 16),
                                         [&] { const PauliOperator op(m); }));
             // A 128 × 128 matrix spans 7 qubits, which gives 4^7 = 16384 terms.
             EXPECT_EQ(PauliOperator(m).term_map().size(), 16384u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

// The failures of the parallel summing and term building are kept without a lock: a
// child forked while another thread was inside one of the runtime's critical sections,
// which share one lock of the process, reports them all the same.
TEST(PauliOperator, RefusedAllocationsReachTheCallerInAForkedChild)
{
    using kt::RefusedAllocations;
    // The first callable waits inside an OpenMP critical section. The second is the child's work,
    // and its result must arrive as status 0 within the 60.0 limit.
    const int status = kt::forked_status_while_inside(
        [](const auto& wait) {
#pragma omp critical
            wait();
        },
        [] {
            Eigen::MatrixXd m(128, 128);
            for (Eigen::Index i = 0; i < m.size(); ++i)
                m.data()[i] = 1.0 / static_cast<double>(i + 1);
            int refused = 0;
            try {
                const RefusedAllocations refusal = RefusedAllocations::in_parallel_regions(0);
                (void)HamiltonianPauli::sum_pauli_strings(m.data(), 128);
            } catch (const std::bad_alloc&) {
                ++refused;
            }
            try {
                const RefusedAllocations refusal = RefusedAllocations::in_parallel_regions(size_t(1) << 16);
                const PauliOperator op(m);
            } catch (const std::bad_alloc&) {
                ++refused;
            }
            // The child returns 0 only when both refusals reached its own caller; any other count
            // gives 2.
            return refused == 2 ? 0 : 2;
        },
        60.0);
    EXPECT_EQ(status, 0) << kt::kChildHung << ": the child waited for ever on the runtime's lock";
}

TEST(PauliOperator, MemoryChecksCountThePeakAndSaturatedCountsAsBounds)
{
    const std::string tail = ", more than the " + std::to_string(memory_limit_bytes()) +
                             " bytes of memory of this machine";
    // Builds a record of the terms held beside the new ones: their counts, their extra bytes, and
    // the name the message uses.
    const auto held_beside = [](size_t terms, size_t letters, size_t key_words, unsigned __int128 bytes,
                                const char* what) {
        HamiltonianPauli::PauliTermsBeside beside;
        beside.terms = terms;
        beside.letters = letters;
        beside.key_words = key_words;
        beside.bytes = bytes;
        beside.what = what;
        return beside;
    };
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases = {
        // 2^70 and 2^69 terms saturate, and so do their letters: each term is
        // known to hold at least one letter and a key of three words.
        {"(X0 + Z0)^70: counts past 64 bits are told as bounds",
         [] {
             (void)(op_of({{"X0", 1.0}, {"Z0", 2.0}}) ^ 70ul);
         },
         "PauliOperator::operator^: an operator of more than 18446744073709551614 terms needs more than "
         "31285677949011399537344 bytes (more than 18446744073709551614 terms of more than 848 bytes and more than "
         "18446744073709551614 terms of more than 848 bytes)" +
             tail},
        {"terms with the terms and tables held beside them",
         [&] {
             // 2^36 terms of 3 letters with two-word keys cost 320 + 3·64 + 232 = 744 bytes each.
             // Adding 7 ids of 8 bytes, 2^30 terms of 384 bytes and the 2^40-byte table gives a
             // total of 52,639,119,179,832 bytes.
             HamiltonianPauli::require_pauli_terms_memory(
                 "PauliOperator::operator*", size_t(1) << 36, (size_t(1) << 36) * 3,
                 HamiltonianPauli::PauliTermsHeld::InOperator, 7, 2,
                 held_beside(size_t(1) << 30, size_t(1) << 30, 1, (unsigned __int128)(1) << 40, "the product table"));
         },
         "PauliOperator::operator*: an operator of 68719476736 terms needs 52639119179832 bytes (68719476736 terms "
         "of 744 bytes and 7 ids of 8 bytes and 1073741824 terms of 384 bytes and 1099511627776 bytes of the product "
         "table)" +
             tail},
        {"a saturated count of letters leaves the bytes a bound",
         [] {
             // A letter count of SIZE_MAX is saturated, so the per-term size and the total are
             // written as lower bounds ("more than").
             HamiltonianPauli::require_pauli_terms_memory("MatrixToPauli::convert2PauliOperator", size_t(1) << 40,
                                                          SIZE_MAX, HamiltonianPauli::PauliTermsHeld::InList);
         },
         "MatrixToPauli::convert2PauliOperator: a list of 1099511627776 terms needs more than 1180591779047085703168 bytes "
         "(1099511627776 terms of more than 1073741968 bytes)" +
             tail},
        // 2^14 x 2^14 products of 14 + 14 letters on 28 qubits, refused before the first.
        {"the tensor product of two operators of 2^14 terms",
         [] {
             const PauliOperator power = op_of({{"X0", 1.0}, {"Z0", 2.0}}) ^ 14ul;
             (void)(power ^ power);
         },
         "PauliOperator::operator^: an operator of 268435456 terms needs 566935683072 bytes (268435456 terms of 2112 "
         "bytes)" +
             tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Skipped when the machine can hold 566,935,683,072 bytes, which is 2^28 terms of 320 +
        // 28·64 = 2112 bytes.
        if (std::string(c.name) == "the tensor product of two operators of 2^14 terms" &&
            566935683072.0 <= static_cast<double>(memory_limit_bytes()))
            continue; // a machine that holds them
        expect_throw_message<std::length_error>(c.call, c.message);
    }

    // The tally the checks of growing operators start from, and the bytes they count.
    const PauliOperator wide = op_of({{"X0 Y1", 1.0}, {"Z2 I40", 2.0}, {"I70", 3.0}});
    // tally_terms counts terms and letters, leaving out I, and key words per term: one for qubits
    // up to 31, two for I40 and three for I70.
    const HamiltonianPauli::PauliTermsTally tally = HamiltonianPauli::tally_terms(wide);
    EXPECT_EQ(tally.terms, 3u);
    EXPECT_EQ(tally.letters, 3u);
    EXPECT_EQ(tally.key_words, 1u + 2u + 3u);
    // Each operator term costs 320 + 64 per letter + 232 for its two-word key; 3 letters over 3
    // terms is one letter each, and each id adds 8 bytes.
    EXPECT_TRUE(HamiltonianPauli::pauli_terms_bytes(3, 3, HamiltonianPauli::PauliTermsHeld::InOperator, 4, 2) ==
                3 * (320 + 64 + 232) + 4 * 8);
    // A term in a list costs 144 + 64 per letter; 7 letters over 3 terms are counted as 3 each,
    // rounded up.
    EXPECT_TRUE(HamiltonianPauli::pauli_terms_bytes(3, 7, HamiltonianPauli::PauliTermsHeld::InList) ==
                3 * (144 + 3 * 64));
}

TEST(PauliOperator, TermsFitExactlyWhereTheirCheckPasses)
{
    // Terms of 320 bytes in an operator, no letters, one key word: the most the
    // memory holds fit, one more does not.
    const size_t most = static_cast<size_t>(memory_limit_bytes() / 320);
    HamiltonianPauli::PauliTermsBeside table;
    table.bytes = (unsigned __int128)(1) << 40;
    table.what = "a table";
    struct Case {
        const char* name;
        size_t terms;
        size_t letters;
        HamiltonianPauli::PauliTermsBeside beside;
        bool fit;
    };
    const Case cases[] = {
        {"one term", 1, 1, {}, true},
        {"as many terms as the memory holds", most, 0, {}, true},
        {"one term more", most + 1, 0, {}, false},
        {"one term beside a table past the memory", 1, 0, table, false},
        {"a saturated count of letters", size_t(1) << 40, SIZE_MAX, {}, false},
        {"a saturated count of terms", SIZE_MAX, 0, {}, false},
    };
    // An address-space limit leaves a room that moves with every mapping.
    const bool fixed_limit = address_space_room_bytes() == std::numeric_limits<uint64_t>::max();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The exact-boundary cases run only when there is no address-space limit, that is, when
        // the room reads as the maximum value.
        if (!fixed_limit && (c.terms == most || c.terms == most + 1))
            continue;
        const auto check = [&] {
            HamiltonianPauli::require_pauli_terms_memory("test", c.terms, c.letters,
                                                         HamiltonianPauli::PauliTermsHeld::InOperator, 0, 1, c.beside);
        };
        // pauli_terms_fit and require_pauli_terms_memory must agree: a count that fits passes
        // without throwing, and any other throws std::length_error.
        EXPECT_EQ(HamiltonianPauli::pauli_terms_fit(c.terms, c.letters, HamiltonianPauli::PauliTermsHeld::InOperator, 0,
                                                    1, c.beside),
                  c.fit);
        if (c.fit)
            EXPECT_NO_THROW(check());
        else
            EXPECT_THROW(check(), std::length_error);
    }
}
