/*
 * Tests of PauliTerm that build terms from sparse text, single letters, pushed characters,
 * products, tensor products and powers, and check their letters, coefficients, key words and qubit
 * width. Error cases compare the full thrown message text, so the expected strings must match the
 * library byte for byte. The last test checks the bound of 100000 on qubit indexes that callers
 * give to PauliTerm and PauliOperator. It also checks that a refused call leaves the term or
 * operator as it was.
 */
#include "Hamiltonian/PauliTerm.h"

#include "Hamiltonian/PauliOperator.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

using namespace Korvex3::HamiltonianPauli;
using Korvex3::testing::expect_throw_message;
namespace kt = Korvex3::testing;
using C = std::complex<double>;

namespace {

// Shared start of the text-parse errors for a letter without an index and for an index over the
// limit; it is compared exactly, spelling included.
const std::string k_qbit_idx_head =
    "\nError:\n\t<Code Pos>PauliOperator.h/cpp PauliTerm\n\t<Requstment>korvex2 style construst function request that "
    "there must be integer chars as pauli's qbit idx in input string.Like \"X0 Z1\" \n";
const std::string k_missing_idx = k_qbit_idx_head + "\t<Problem>Here,some pauli without their qbit idx.\n";
const std::string k_idx_too_large = k_qbit_idx_head + "\t<Problem>Here,some pauli's qbit idx is larger than the limit 100000.\n";
const std::string k_more_than_a_char = "\nError.\n\t<Code Pos>PauliTerm\n\t<Request>input must be \"X\" or \"Y\" or \"Z\" or "
                                       "\"I\"\n\t<Problem>Here,the input contains more than a char\n";

// Letters as "X0 Z2 ": identity letters are left out, qubits are in ascending order, and each
// letter is followed by a space, so an empty string means no factors.
std::string letters_of(const PauliTerm& t)
{
    return t.paulis_str("", false, false);
}

} // namespace

// The default term and the term parsed from "" both mean the identity with coefficient 1, but the
// default keeps one zero key word while the parsed one has none. is_equal_with tells them apart.
// In the same way "I40" adds no factor yet widens the key to a second word, since a word covers 32
// qubits.
TEST(PauliTerm, IdentityFormsDifferInKeys)
{
    const PauliTerm def;
    const PauliTerm sparse("", C(1, 0));
    EXPECT_EQ(def.coef(), C(1, 0));
    EXPECT_EQ(def.key().words(), std::vector<uint64_t>{0});
    EXPECT_TRUE(sparse.key().words().empty());
    EXPECT_EQ(def.get_max_qbit_idx(), 0u);
    EXPECT_EQ(sparse.get_max_qbit_idx(), 0u);
    EXPECT_FALSE(def.is_equal_with(sparse));

    const PauliTerm x0("X0", 1.0);
    const PauliTerm wide("X0 I40", 1.0);
    EXPECT_EQ(x0.factors(), wide.factors());
    EXPECT_EQ(x0.key().words().size(), 1u);
    EXPECT_EQ(wide.key().words().size(), 2u);
    EXPECT_EQ(wide.get_max_qbit_idx(), 40u);
    EXPECT_FALSE(x0.is_equal_with(wide));
}

TEST(PauliTerm, SparseTextParsing)
{
    struct Case {
        const char* text;
        const char* letters; // paulis_str without I
        C coef;
        size_t max_idx;
    };
    // Letters on the same qubit are multiplied as they are read: X0 Y0 gives i Z0, Y0 X0 gives −i
    // Z0, and Z0 Z0 gives the identity. A lone letter means qubit 0, and "I5" sets the width to 5
    // with no factor.
    const Case cases[] = {
        {"X", "X0 ", {1, 0}, 0},
        {"X12", "X12 ", {1, 0}, 12},
        {"   X1   Y2  ", "X1 Y2 ", {1, 0}, 2},
        {"Z0 Z0", "", {1, 0}, 0},
        {"X0 Y0", "Z0 ", {0, 1}, 0},
        {"Y0 X0", "Z0 ", {0, -1}, 0},
        {"I5", "", {1, 0}, 5},
        {"X100000", "X100000 ", {1, 0}, 100000},
    };
    for (const Case& c : cases) {
        const PauliTerm t(c.text, 1.0);
        EXPECT_EQ(letters_of(t), c.letters) << c.text;
        EXPECT_EQ(t.coef(), c.coef) << c.text;
        EXPECT_EQ(t.get_max_qbit_idx(), c.max_idx) << c.text;
    }
    const PauliTerm zz("Z0 Z0", 1.0);
    // After the pair cancels, the key still keeps its one zero word.
    EXPECT_EQ(zz.key().words(), std::vector<uint64_t>{0});
}

TEST(PauliTerm, SparseTextErrors)
{
    // A comma, a trailing letter and two letters without digits all count as a letter lacking its
    // index.
    for (const char* text : {"X1,Y2", "X1a", "XY"})
        expect_throw_message<std::runtime_error>([&] { PauliTerm t(text, 1.0); }, k_missing_idx);
    // An unknown letter with a valid index gets the letter error, raised from BasePauli.
    expect_throw_message<std::runtime_error>(
        [] { PauliTerm t("A1", 1.0); },
        "\nError.\n\t<Code Pos>BasePauli\n\t<Request>pauli char must be \"X\" or \"Y\" or \"Z\" or \"I\"\n"
        "\t<Problem>Here,the char is A\n");
    // The digit run is checked before the letter.
    expect_throw_message<std::runtime_error>([] { PauliTerm t("A1b", 1.0); }, k_missing_idx);
}

TEST(PauliTerm, HugeQubitIndexInTextIsRefused)
{
    // Beyond the limit, and digit runs that would overflow 64 bits, never allocate.
    for (const char* text : {"X100001", "X9999999999", "Z0 X18446744073709551617", "Y99999999999999999999999999999"})
        expect_throw_message<std::runtime_error>([&] { PauliTerm t(text, 1.0); }, k_idx_too_large);
}

TEST(PauliTerm, OneLetterForm)
{
    // Single-letter form: "I" gives no factors but one zero key word, and any other letter goes on
    // qubit 0.
    const PauliTerm i("I");
    EXPECT_TRUE(i.factors().empty());
    EXPECT_EQ(i.key().words(), std::vector<uint64_t>{0});
    EXPECT_EQ(i.coef(), C(1, 0));
    EXPECT_EQ(letters_of(PauliTerm("Y")), "Y0 ");

    // Lowercase is refused with the invalid-char message rather than being folded to upper case.
    expect_throw_message<std::runtime_error>(
        [] { PauliTerm t(std::string("x")); },
        "\nError.\n\t<Code Pos>PauliOperator\n\t<Request>input must be \"X\" or \"Y\" or \"Z\" or \"I\"\n"
        "\t<Problem>Here,the input contains the invalid char:x\n");
    // The empty string gets the same "more than a char" message as a two-letter string.
    for (const char* text : {"XY", ""})
        expect_throw_message<std::runtime_error>([&] { PauliTerm t{std::string(text)}; }, k_more_than_a_char);
}

TEST(PauliTerm, PushBackCharacters)
{
    // Blanks and commas are skipped, so their qubit indexes never widen the term, and the width
    // stays 3.
    PauliTerm t(C(1, 0));
    t.push_back('X', 3);
    t.push_back(',', 4);
    t.push_back(' ', 5);
    EXPECT_EQ(letters_of(t), "X3 ");
    EXPECT_EQ(t.get_max_qbit_idx(), 3u);

    expect_throw_message<std::runtime_error>(
        [&] { t.push_back('q', 1); },
        "\nError: \t<Code Pos> : PauliOperator.h PauliOperator\n\t<Requirement>:Valid pauli char are 'X' 'Y' 'Z' "
        "'I',and the char ' 'and ',' will ignore.\n\t<Problem>:Here, exist invalid char:q\n");

    // X then Y on qubit 0 gives i Z0. Z then cancels it, and the coefficient i remains because Z
    // times Z is the identity.
    PauliTerm u;
    u.push_back('X', 0);
    u.push_back('Y', 0);
    EXPECT_EQ(letters_of(u), "Z0 ");
    EXPECT_EQ(u.coef(), C(0, 1));
    u.push_back('Z', 0);
    EXPECT_TRUE(u.factors().empty());
    EXPECT_EQ(u.coef(), C(0, 1));
}

TEST(PauliTerm, ConstructorFromLetter)
{
    const PauliTerm y(BasePauli::Y, 3, C(2, 0));
    const PauliTerm from_text("Y3", C(2, 0));
    EXPECT_TRUE(y.is_equal_with(from_text));
    EXPECT_EQ(y.factors(), from_text.factors());
    EXPECT_EQ(y.get_max_qbit_idx(), 3u);

    const PauliTerm i(BasePauli::I, 3, C(1, 0));
    EXPECT_TRUE(i.factors().empty());
    EXPECT_EQ(i.get_max_qbit_idx(), 3u);
    EXPECT_EQ(i.key().words(), std::vector<uint64_t>{0});
}

TEST(PauliTerm, Products)
{
    // X·Y = iZ on qubit 0.
    const PauliTerm p = PauliTerm("X0", 1.0) * PauliTerm("Y0", 1.0);
    EXPECT_EQ(letters_of(p), "Z0 ");
    EXPECT_EQ(p.coef(), C(0, 1));

    // X·Z = −iY on qubit 0, while Z1·Z1 cancels; the width 1 of the operands is kept.
    const PauliTerm q = PauliTerm("X0 Z1", 1.0) * PauliTerm("Z0 Z1", 1.0);
    EXPECT_EQ(letters_of(q), "Y0 ");
    EXPECT_EQ(q.coef(), C(0, -1));
    EXPECT_EQ(q.get_max_qbit_idx(), 1u);

    // Squaring in place: the letters cancel and the coefficient becomes (2i)² = −4; this also
    // checks that the operand may alias the target.
    PauliTerm r("X0 Y2", C(0, 2));
    r.update_by_multiply(r);
    EXPECT_TRUE(r.factors().empty());
    EXPECT_EQ(r.coef(), C(-4, 0));

    // (1 + i)·i = −1 + i.
    const PauliTerm scaled = PauliTerm("X1", C(1, 1)) * C(0, 1);
    EXPECT_EQ(scaled.coef(), C(-1, 1));
}

TEST(PauliTerm, TensorProducts)
{
    PauliTerm x1("X1", 1.0);
    PauliTerm z0("Z0", C(0, 1));
    // The right operand is shifted past the left's width plus one: x1 has width 1, so Z0 moves to
    // qubit 2. The width becomes 1 + 1 + 2 = 4, and the coefficients multiply to i.
    z0.set_max_qbit_idx(2);
    const PauliTerm t = x1 ^ z0;
    EXPECT_EQ(letters_of(t), "X1 Z2 ");
    EXPECT_EQ(t.get_max_qbit_idx(), 4u);
    EXPECT_EQ(t.coef(), C(0, 1));

    PauliTerm self("X0 Z1", 2.0);
    const PauliTerm expected = self ^ PauliTerm(self);
    // Tensoring a term with itself in place must match the result from a separate copy.
    self.update_by_tensor(self);
    EXPECT_EQ(self.factors(), expected.factors());
    EXPECT_TRUE(self.is_equal_with(expected));
    EXPECT_EQ(letters_of(self), "X0 Z1 X2 Z3 ");
}

TEST(PauliTerm, PowerDoublesPerPass)
{
    const PauliTerm x("X0", 2.0);
    // Each pass tensors the term with itself: with width 0 the letters go 1 → 2 → 4 → 8, the
    // coefficient goes 2 → 4 → 16 → 256, and the width ends at 7.
    const PauliTerm p = x ^ uint64_t(3);
    EXPECT_EQ(letters_of(p), "X0 X1 X2 X3 X4 X5 X6 X7 ");
    EXPECT_EQ(p.coef(), C(256, 0));
    EXPECT_EQ(p.get_max_qbit_idx(), 7u);

    // Power 0 leaves the term unchanged.
    const PauliTerm same = x ^ uint64_t(0);
    EXPECT_TRUE(same.is_equal_with(x));
    EXPECT_EQ(same.get_max_qbit_idx(), 0u);
}

TEST(PauliTerm, SetMaxQbitIdx)
{
    PauliTerm t("X2", 1.0);
    // Setting the current width again is accepted, and so is a larger one.
    t.set_max_qbit_idx(2);
    t.set_max_qbit_idx(5);
    EXPECT_EQ(t.get_max_qbit_idx(), 5u);
    // X on qubit 2 sets bit 2·2 = 4 of the first word, giving 16; the extra width adds no bits.
    EXPECT_EQ(t.key().words(), std::vector<uint64_t>{16});
    // A smaller width throws and leaves the width at 5.
    expect_throw_message<std::runtime_error>(
        [&] { t.set_max_qbit_idx(4); },
        "\nError: \t<Code Pos> PauliOperator.cpp PauliTerm::set_max_qbit_idx\n\t<Requestment>new max_qbit_idx must "
        "larger than old.\n\t<Problem> Here new max_qbit_idx small than old.\n");
    EXPECT_EQ(t.get_max_qbit_idx(), 5u);
}

TEST(PauliTerm, EqualityTolerance)
{
    struct Case {
        C a, b;
        bool equal;
    };
    // The tolerance lies between 9e-5 and 2e-4, and it applies to the real and imaginary parts
    // alike; a NaN part is never equal.
    const Case cases[] = {
        {{1, 0}, {1.00009, 0}, true},
        {{1, 0}, {1.0002, 0}, false},
        {{1, 0}, {1, 0.0002}, false},
        {{1, 0}, {std::nan(""), 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PauliTerm("Z1", c.a).is_equal_with(PauliTerm("Z1", c.b)), c.equal) << c.b;
    EXPECT_FALSE(PauliTerm("Z1", 1.0).is_equal_with(PauliTerm("X1", 1.0)));
}

TEST(PauliTerm, CoefficientText)
{
    struct Case {
        C coef;
        const char* text;
    };
    // The imaginary part is written after " + " when it is nonnegative and after a single space
    // when negative. Six significant digits are shown, so 1/3 prints as 0.333333.
    const Case cases[] = {
        {{1, 0}, "1 + 0j"},
        {{0.5, -0.25}, "0.5 -0.25j"},
        {{-1, 2}, "-1 + 2j"},
        {{1.0 / 3.0, 1e-7}, "0.333333 + 1e-07j"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PauliTerm(c.coef).coef_str("c="), std::string("c=") + c.text);
}

TEST(PauliTerm, LetterTextAndOneLineForms)
{
    PauliTerm t("X0 Z2", 0.5);
    EXPECT_EQ(t.paulis_str("", true, false), "XIZ");
    EXPECT_EQ(t.paulis_str("", true, true), "ZIX");
    EXPECT_EQ(t.paulis_str("p:", false, false), "p:X0 Z2 ");
    EXPECT_EQ(t.paulis_str("", false, true), "Z2 X0 ");
    EXPECT_EQ(t.to_string_without_I(false), "coef = 0.5 + 0j,  paulis = X0 Z2 \n");
    EXPECT_EQ(t.to_string_with_I(true), "coef = 0.5 + 0j, order = AB_is_A1_B0,  paulis = ZIX\n");
    EXPECT_EQ(PauliTerm("X0 Z2", 1.0).to_string_with_I(false), "coef = 1 + 0j, order = AB_is_A0_B1,  paulis = XIZ\n");
}

TEST(PauliTerm, ReadOuts)
{
    PauliTerm t("X1", 1.0);
    t.set_max_qbit_idx(3);
    // For width 3 with X on qubit 1, the first list holds the identity qubits 0, 2 and 3, and the
    // second holds 1.
    EXPECT_EQ(t.qubits(), (std::pair<std::vector<size_t>, std::vector<size_t>>{{0, 2, 3}, {1}}));

    const PauliTerm u("Z2 X0", 0.5);
    // Factors come out sorted by qubit, whatever order the text used.
    const auto paulis = u.paulis();
    ASSERT_EQ(paulis.size(), 2u);
    EXPECT_EQ(paulis[0].qbit(), 0u);
    EXPECT_TRUE(paulis[0].is_X());
    EXPECT_EQ(paulis[1].qbit(), 2u);
    EXPECT_TRUE(paulis[1].is_Z());
    EXPECT_EQ(u.data_2tuple_complex_coeff(), (std::pair<std::string, C>{"X0 Z2", 0.5}));
    EXPECT_EQ(u.data_2tuple_float_coeff(), (std::pair<std::string, double>{"X0 Z2", 0.5}));
    EXPECT_EQ(u.data_3tuple_complex_coeff(), (std::tuple<std::string, std::vector<size_t>, C>{"XZ", {0, 2}, 0.5}));
    EXPECT_EQ(u.data_3tuple_float_coeff(), (std::tuple<std::string, std::vector<size_t>, double>{"XZ", {0, 2}, 0.5}));
}

TEST(PauliTerm, QubitIndexesFromTheCallerAreBounded)
{
    // Each index sizes a key of index / 32 words (and an index over its
    // operator): beyond the bound every caller's index is refused before
    // anything changes, as the text reader's is; widths that products and
    // tensor products reach, and dense labels, which follow their length, stay.
    const auto above = [](const char* operation, const char* qbit) {
        // The message every bounded caller throws, naming the operation and the refused index.
        return std::string(operation) + ": qubit " + qbit + " is above the largest qubit index 100000";
    };
    using Tuples = std::vector<Korvex3::PauliOperator::Tuple3Complex>;
    const PauliTerm z3("Z3", C(0.5, 0));
    const Korvex3::PauliOperator two_terms(std::vector<std::string>{"X0 Y2", "Z1"}, std::vector<C>{1.0, 2.0});
    // A refused call must leave z3's letters, key and width as they were.
    const auto same_term = [&](const PauliTerm& t) {
        EXPECT_EQ(t.to_string_without_I(false), z3.to_string_without_I(false));
        EXPECT_EQ(t.key().words(), z3.key().words());
        EXPECT_EQ(t.get_max_qbit_idx(), 3u);
    };
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"tuple with X on qubit 2^32",
         [&] {
             expect_throw_message<std::out_of_range>(
                 [] {
                     Korvex3::PauliOperator op(Tuples{{"X", {1ull << 32}, 1.0}});
                 },
                 above("PauliOperator::PauliOperator", "4294967296"));
         }},
        {"letter on qubit 10^9",
         [&] {
             expect_throw_message<std::out_of_range>([] { PauliTerm t(BasePauli::X, 1000000000, 1.0); },
                                                     above("PauliTerm::PauliTerm", "1000000000"));
         }},
        {"letter character just past the bound",
         [&] {
             PauliTerm t = z3;
             expect_throw_message<std::out_of_range>([&] { t.push_back('Y', 100001); },
                                                     above("PauliTerm::push_back", "100001"));
             same_term(t);
         }},
        {"letter on qubit SIZE_MAX",
         [&] {
             PauliTerm t = z3;
             expect_throw_message<std::out_of_range>([&] { t.push_back(SIZE_MAX, BasePauli(BasePauli::X), 2.0); },
                                                     above("PauliTerm::push_back", "18446744073709551615"));
             same_term(t);
         }},
        {"term width SIZE_MAX",
         [&] {
             PauliTerm t = z3;
             expect_throw_message<std::out_of_range>([&] { t.set_max_qbit_idx(SIZE_MAX); },
                                                     above("PauliTerm::set_max_qbit_idx", "18446744073709551615"));
             same_term(t);
         }},
        {"operator width SIZE_MAX, with terms and empty",
         [&] {
             Korvex3::PauliOperator op = two_terms;
             const std::string before = op.to_string_with_I(false);
             expect_throw_message<std::out_of_range>([&] { op.set_max_qbit_idx(SIZE_MAX); },
                                                     above("PauliOperator::set_max_qbit_idx", "18446744073709551615"));
             EXPECT_EQ(op.to_string_with_I(false), before);
             // The failed widening touched no term either.
             EXPECT_EQ(op.terms()[0].get_max_qbit_idx(), 2u);
             Korvex3::PauliOperator empty;
             expect_throw_message<std::out_of_range>([&] { empty.set_max_qbit_idx(100001); },
                                                     above("PauliOperator::set_max_qbit_idx", "100001"));
             EXPECT_EQ(empty.max_qbit_idx(), 0u);
         }},
        {"at the bound everything is taken",
         [&] {
             const PauliTerm x(BasePauli::X, 100000, 1.0);
             EXPECT_EQ(x.get_max_qbit_idx(), 100000u);
             const Korvex3::PauliOperator op(Tuples{{"Z", {100000}, 1.0}});
             EXPECT_EQ(op.max_qbit_idx(), 100000u);
             PauliTerm t = z3;
             t.set_max_qbit_idx(100000);
             EXPECT_EQ(t.get_max_qbit_idx(), 100000u);
             Korvex3::PauliOperator widened = two_terms;
             widened.set_max_qbit_idx(100000);
             EXPECT_EQ(widened.terms()[1].get_max_qbit_idx(), 100000u);
         }},
        {"blanks name no qubit: their index is not read",
         [&] {
             PauliTerm t = z3;
             // A blank's index is not read, so even SIZE_MAX is accepted.
             t.push_back(' ', SIZE_MAX);
             same_term(t);
             const Korvex3::PauliOperator op(Tuples{{" ,", {1ull << 40, 1ull << 41}, 1.0}});
             EXPECT_EQ(op.max_qbit_idx(), 0u);
         }},
        {"a tensor product's width beyond the bound is kept, not widened",
         [&] {
             // X100000 has width 100000, so the tensor product's width is 100000 + 1 + 100000 =
             // 200001, which is above the bound.
             PauliTerm wide = PauliTerm("X100000", 1.0) ^ PauliTerm("X100000", 1.0);
             EXPECT_EQ(wide.get_max_qbit_idx(), 200001u);
             // Keeping an equal width is allowed past the bound; only a larger width is checked
             // and refused.
             wide.set_max_qbit_idx(200001);
             expect_throw_message<std::out_of_range>([&] { wide.set_max_qbit_idx(200002); },
                                                     above("PauliTerm::set_max_qbit_idx", "200002"));
             EXPECT_EQ(wide.get_max_qbit_idx(), 200001u);
             wide.update_by_multiply(PauliTerm("Z0", 1.0)); // letters of terms are not bounded
             EXPECT_EQ(wide.factors().size(), 3u);
         }},
        {"a dense label of 100,002 letters spans 100,002 qubits",
         [&] {
             // A dense label's width follows its length: 100002 letters give max index 100001,
             // which is above the bound.
             const Korvex3::PauliOperator op(std::vector<std::string>{std::string(100001, 'I') + "X"},
                                             std::vector<C>{1.0}, false);
             EXPECT_EQ(op.max_qbit_idx(), 100001u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}
