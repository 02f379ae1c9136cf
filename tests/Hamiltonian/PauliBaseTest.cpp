/*
 * Unit tests for the single-qubit letter type, the two-bit-per-qubit key, the trie that maps word
 * sequences to stored values, and the letter-on-a-qubit pair that becomes a gate. The letter tests
 * check products and phases against 2×2 matrices, text parsing, and the refusal of letter values
 * outside 0..3. The trie tests exercise a find-then-read protocol. A successful find records a
 * result word that get_result then returns. find_or_insert_without_data leaves a pending slot, and
 * exactly one set_data call must fill it. Letter values 0..3 follow the order of the "IXYZ"
 * strings used throughout.
 */
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Hamiltonian/PauliBase.h"

#include "DenseReference.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace Korvex3::HamiltonianPauli;
using Korvex3::testing::expect_throw_message;
using Korvex3::testing::pauli_matrix;
namespace kt = Korvex3::testing;
using C = std::complex<double>;

TEST(BasePauli, ProductTableMatchesTwoByTwoMatrices)
{
    // σ_a·σ_b = phase·σ_c for every pair, checked against the matrices.
    for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
            // coef starts at 1, so after multiply it holds only the product's phase, for example i
            // for X·Y.
            C coef(1.0, 0.0);
            const BasePauli left(a);
            const BasePauli product = left.multiply(BasePauli(b), coef);
            const Eigen::Matrix2cd expected = pauli_matrix("IXYZ"[a]) * pauli_matrix("IXYZ"[b]);
            // coef is the phase multiply wrote, so phase·σ_c rebuilt as a matrix must equal
            // σ_a·σ_b for all 16 pairs.
            const Eigen::Matrix2cd got = coef * pauli_matrix("IXYZ"[product.type()]);
            EXPECT_TRUE(got.isApprox(expected)) << "pair " << a << "," << b;
            EXPECT_EQ(left.type(), a) << "multiply must leave the left letter";
        }
    }
}

TEST(BasePauli, NamedProductsAndInPlaceUpdate)
{
    // multiply scales the coefficient passed in rather than overwriting it: starting at 2, X·Y =
    // iZ leaves 2i.
    C coef(2.0, 0.0);
    BasePauli x(BasePauli::X);
    EXPECT_TRUE(x.multiply(BasePauli(BasePauli::Y), coef).is_Z());
    EXPECT_EQ(coef, C(0.0, 2.0));
    EXPECT_TRUE(x.is_X());

    coef = 1.0;
    BasePauli y(BasePauli::Y);
    // update_by_multiply replaces the receiver's own letter with the product; Y·X = −iZ, so coef
    // becomes −i.
    y.update_by_multiply(BasePauli(BasePauli::X), coef);
    EXPECT_TRUE(y.is_Z());
    EXPECT_EQ(coef, C(0.0, -1.0));

    coef = 1.0;
    BasePauli z(BasePauli::Z);
    z.update_by_multiply(BasePauli(BasePauli::Z), coef);
    EXPECT_TRUE(z.is_I());
    EXPECT_EQ(coef, C(1.0, 0.0));
}

TEST(BasePauli, TextForm)
{
    const char* names[] = {"I", "X", "Y", "Z"};
    for (int v = 0; v < 4; ++v) {
        std::string text = names[v];
        EXPECT_EQ(BasePauli(text).type(), v);
        EXPECT_EQ(BasePauli(v).to_string(), names[v]);
    }
    // Lowercase, empty and two-letter text all break the one-char rule and get the same message,
    // which quotes the rejected text.
    for (std::string bad : {"x", "", "XY"}) {
        expect_throw_message<std::runtime_error>(
            [&] { BasePauli p(bad); },
            "\nError.\n\t<Code Pos>BasePauli\n\t<Request>pauli char must be \"X\" or \"Y\" or \"Z\" or \"I\"\n"
            "\t<Problem>Here,the char is " + bad + "\n");
    }
}

TEST(BasePauli, OutOfRangeValueNeverIndexesTheTables)
{
    C coef(1.0, 0.0);
    // A value outside 0..3 on either side of multiply, or given to to_string, throws
    // std::runtime_error.
    EXPECT_THROW(BasePauli(7).multiply(BasePauli(1), coef), std::runtime_error);
    EXPECT_THROW(BasePauli(1).multiply(BasePauli(-1), coef), std::runtime_error);
    EXPECT_THROW(BasePauli(4).to_string(), std::runtime_error);
    // The refused multiplies leave the coefficient untouched.
    EXPECT_EQ(coef, C(1.0, 0.0));
}

TEST(KeyType, PacksTwoBitsPerQubit)
{
    KeyType key;
    EXPECT_TRUE(key.to_pauli_strs().empty());
    // Each word holds 32 qubits at two bits each. Y (2) on qubit 0 gives word 0 = 2. Z (3) on
    // qubit 33, the second slot of word 1, gives 3 << 2 = 12.
    key.insert(0, BasePauli::Y);
    key.insert(33, BasePauli::Z);
    EXPECT_EQ(key.words(), (std::vector<uint64_t>{2, 12}));
    EXPECT_EQ(key.word_count(), 2u);
    EXPECT_EQ(key.max_pos(), 33u);
    const auto strs = key.to_pauli_strs();
    // to_pauli_strs gives one string per qubit from 0 to max_pos, each holding the letter's
    // number; qubit 1 was never set and reads "0".
    ASSERT_EQ(strs.size(), 34u);
    EXPECT_EQ(strs.front(), "2");
    EXPECT_EQ(strs.back(), "3");
    EXPECT_EQ(strs[1], "0");

    key.insert(0, BasePauli::X); // overwrite clears the old bits
    // Word 0 reads 1 and not 2 | 1 = 3, so insert replaces both bits of the qubit.
    EXPECT_EQ(key.words()[0], 1u);
}

TEST(KeyType, IdentityExtensionMakesADifferentKey)
{
    KeyType a;
    a.insert(0, BasePauli::X);
    KeyType b = a;
    EXPECT_TRUE(a.is_equal_with(b));
    b.insert(40, BasePauli::I);
    EXPECT_EQ(b.words(), (std::vector<uint64_t>{1, 0}));
    EXPECT_FALSE(a.is_equal_with(b));
}

TEST(SequenceTree, FindOrInsertSetDataAndDelete)
{
    SequenceTree tree;
    // Upper-half words (qubits 16..31 and Y/Z on 15) behave like small ones.
    const SequenceTree::Sequence seq{0xC000000000000000ull, 3ull << 30};
    // find fails on an empty tree. find_or_insert_without_data then adds the path and returns
    // false because no value is stored yet, leaving a slot for set_data.
    EXPECT_FALSE(tree.find(seq));
    EXPECT_FALSE(tree.find_or_insert_without_data(seq));
    tree.set_data(7);
    EXPECT_TRUE(tree.find(seq));
    EXPECT_EQ(tree.get_result(), 7u);
    // Once set_data has filled the slot, the same call reports the sequence as present.
    EXPECT_TRUE(tree.find_or_insert_without_data(seq));

    // Deleting drops the stored value but keeps the nodes, so inserting the same path again
    // returns false and needs set_data once more.
    tree.delete_without_free_node(seq);
    EXPECT_FALSE(tree.find(seq));
    EXPECT_EQ(tree.get_result(), 7u) << "a failed find leaves the result";
    EXPECT_FALSE(tree.find_or_insert_without_data(seq));
    tree.set_data(9);
    EXPECT_TRUE(tree.find(seq));
    EXPECT_EQ(tree.get_result(), 9u);

    tree.delete_without_free_node({1, 2, 3}); // missing path: nothing happens
    EXPECT_TRUE(tree.find(seq));
}

// The const look-up answers as `find` does and records nothing.
TEST(SequenceTree, LookupReadsWithoutRecording)
{
    SequenceTree tree;
    // {6} is stored and then deleted, and {4} is only a prefix of {4, 5}, so both must read as
    // absent.
    tree.insert({4, 5}, 11);
    tree.insert({6}, 12);
    tree.delete_without_free_node({6});
    // This find records 11 as the result, and the look-ups below must leave it unchanged.
    ASSERT_TRUE(tree.find({4, 5}));
    const SequenceTree& reader = tree;
    ASSERT_NE(reader.lookup({4, 5}), nullptr);
    EXPECT_EQ(*reader.lookup({4, 5}), 11u);
    EXPECT_EQ(reader.lookup({4}), nullptr) << "a path with no data of its own";
    EXPECT_EQ(reader.lookup({6}), nullptr) << "a deleted sequence";
    EXPECT_EQ(reader.lookup({7, 8}), nullptr) << "a missing path";
    KeyType key;
    key.insert(5, BasePauli::Z);
    // The KeyType overload of lookup reads the key's words, so it finds the value inserted under
    // key.words().
    tree.insert(key.words(), 13);
    ASSERT_NE(reader.lookup(key), nullptr);
    EXPECT_EQ(*reader.lookup(key), 13u);
    EXPECT_EQ(tree.get_result(), 11u) << "look-ups leave the result word";
}

TEST(SequenceTree, KeyOverloadsAndInsertOverwrite)
{
    SequenceTree tree;
    KeyType key;
    key.insert(5, BasePauli::Z);
    // The key overload behaves like the sequence one: it returns false on a new path and leaves a
    // pending slot for set_data.
    EXPECT_FALSE(tree.find_or_insert_hash_key_without_val(key));
    tree.set_data(1);
    // insert on a sequence that is already stored overwrites its value.
    tree.insert(key.words(), 4);
    EXPECT_TRUE(tree.find(key));
    EXPECT_EQ(tree.get_result(), 4u);
    tree.delete_hash_key_without_free_node(key);
    EXPECT_FALSE(tree.find(key));
}

TEST(SequenceTree, SetDataWithoutPendingSlotIsRefused)
{
    SequenceTree tree;
    // A fresh tree has no pending slot, so set_data throws std::logic_error. A slot can be filled
    // only once, so a second set_data throws too.
    EXPECT_THROW(tree.set_data(1), std::logic_error);
    EXPECT_FALSE(tree.find_or_insert_without_data({3}));
    tree.set_data(1);
    EXPECT_THROW(tree.set_data(2), std::logic_error);
}

TEST(SequenceTree, IsEqualNeedsSameLengthAndBothStored)
{
    SequenceTree tree;
    tree.insert({1}, 1);
    tree.insert({2}, 2);
    // Both sequences are stored and one word long, so isEqual holds although the words differ. A
    // length mismatch or an unstored sequence makes it false.
    EXPECT_TRUE(tree.isEqual({1}, {2}));
    EXPECT_FALSE(tree.isEqual({1}, {2, 0}));
    EXPECT_FALSE(tree.isEqual({1}, {5}));
}

TEST(SequenceTree, TextAndPrint)
{
    SequenceTree tree;
    EXPECT_EQ(tree.sequenceToString({1, 2, 3}), "1,2,3");
    // Words print as unsigned decimals, so all ones prints 2^64 − 1.
    EXPECT_EQ(tree.sequenceToString({~0ull}), "18446744073709551615");
    EXPECT_EQ(tree.sequenceToString({}), "");

    tree.insert({5}, 0);
    ::testing::internal::CaptureStdout();
    tree.printTree();
    // printTree writes each stored sequence as a seq(key) line, followed by its value as a
    // data(val) line.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "seq(key):5\ndata(val):0\n");

    SequenceTree deep;
    deep.insert({}, 1);
    deep.insert({4, 6}, 2);
    ::testing::internal::CaptureStdout();
    deep.printTree();
    // The empty sequence is stored at the root and prints first, with an empty key list.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "seq(key):\ndata(val):1\nseq(key):4,6\ndata(val):2\n");
}

TEST(SequenceTree, CopiesAreDeepAndSelfAssignmentKeepsContent)
{
    SequenceTree source;
    source.insert({1, 2}, 5);
    SequenceTree copy(source);
    EXPECT_TRUE(copy.find({1, 2}));
    EXPECT_EQ(copy.get_result(), 5u);
    // Changing the copy leaves the source's paths and values intact, so the copy has its own
    // nodes.
    copy.delete_without_free_node({1, 2});
    copy.insert({9}, 1);
    EXPECT_TRUE(source.find({1, 2}));
    EXPECT_FALSE(source.find({9}));

    SequenceTree& alias = source;
    // Assigning a tree to itself through an alias must keep its content and its stored value.
    source = alias;
    EXPECT_TRUE(source.find({1, 2}));
    EXPECT_EQ(source.get_result(), 5u);

    SequenceTree moved(std::move(copy));
    EXPECT_TRUE(moved.find({9}));
    // The moved-to tree keeps the paths but has no pending slot.
    EXPECT_THROW(moved.set_data(1), std::logic_error);
}

TEST(PauliWithQbit, Accessors)
{
    const PauliWithQbit p(BasePauli(BasePauli::Y), 4);
    EXPECT_EQ(p.qbit(), 4u);
    EXPECT_TRUE(p.is_Y());
    EXPECT_EQ(p.pauli_char(), 'Y');
}

TEST(PauliWithQbit, OneQubitGates)
{
    const Korvex3::GateType kinds[4] = {Korvex3::GateType::I, Korvex3::GateType::X, Korvex3::GateType::Y,
                                        Korvex3::GateType::Z};
    for (int v = 0; v < 4; ++v) {
        // Each letter becomes the gate of the same type, with the given qubit as its only target
        // and no controls.
        const Korvex3::QGate gate = PauliWithQbit(BasePauli(v), 5).to_qgate();
        EXPECT_EQ(gate.gate_type(), kinds[v]);
        EXPECT_EQ(gate.target_qubits(), std::vector<size_t>{5});
        EXPECT_TRUE(gate.control_qubits().empty());
    }
    EXPECT_EQ(make_y_gate(2).gate_type(), Korvex3::GateType::Y);
    // Letter value 9 has no gate, so to_qgate throws with a message naming PauliTerm::to_qgate.
    kt::expect_throw_message<std::runtime_error>([] { PauliWithQbit(BasePauli(9), 0).to_qgate(); },
                                                 "Error in PauliTerm::to_qgate");
}
