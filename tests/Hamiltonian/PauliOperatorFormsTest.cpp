/*
 * Tests for the ways a PauliOperator is built and written out: one-letter text, sparse labels such
 * as "X0 Z1", dense letter strings read in either direction, letter–qubit–coefficient tuples, real
 * matrices, and the dictionary text that from_dict_str reads back. Key text always lists qubits in
 * ascending order, whatever the input order. The dictionary tests tie the writers to the reader:
 * text written by data_dict_str and read by from_dict_str must give the same dictionary.
 * Dictionaries add up the coefficients of terms whose key text matches, even when the stored terms
 * stay separate.
 */
#include "Hamiltonian/PauliOperator.h"

#include "DenseReference.h"
#include "TestHelpers.h"

#include <Eigen/Core>
#include <gtest/gtest.h>

using namespace Korvex3;
namespace kt = Korvex3::testing;
using HamiltonianPauli::PauliTerm;
using Korvex3::testing::expect_throw_message;
using Korvex3::testing::keys_in_order;
using C = std::complex<double>;

namespace {

PauliOperator sparse(const std::vector<std::string>& labels, const std::vector<C>& coefs)
{
    // Builds an operator from parallel lists of labels and coefficients.
    return PauliOperator(labels, coefs);
}

// The prefix of every grammar refusal from from_dict_str; each case appends its own problem text
// and a closing ".\n".
const std::string k_from_dict_head = "\nError:\n\t<Code Pos>PauliOperator::from_dict_str\n\t<Requirement>entries must "
                                     "read 'key':real or 'key':real+imagj, separated by ','\n\t<Problem>Here,";

} // namespace

TEST(PauliOperatorForms, OneLetterText)
{
    // The one-string constructor takes exactly one letter and places it on qubit 0.
    const PauliOperator x(std::string("X"));
    EXPECT_EQ(keys_in_order(x), std::vector<std::string>{"X0"});
    EXPECT_EQ(x.max_qbit_idx(), 0u);
    EXPECT_THROW(PauliOperator(std::string("XY")), std::runtime_error);
    EXPECT_THROW(PauliOperator(std::string("")), std::runtime_error);
    expect_throw_message<std::runtime_error>(
        [] { PauliOperator p(std::string("x")); },
        "\nError.\n\t<Code Pos>PauliOperator\n\t<Request>input must be \"X\" or \"Y\" or \"Z\" or \"I\"\n"
        "\t<Problem>Here,the input contains the invalid char:x\n");
}

TEST(PauliOperatorForms, SparseLabels)
{
    // The two labels name the same letters in a different order, so they merge into one term with
    // coefficient 3 and qubit-sorted key text.
    const PauliOperator merged = sparse({"X0 Z1", "Z1 X0"}, {1.0, 2.0});
    EXPECT_EQ(keys_in_order(merged), std::vector<std::string>{"X0 Z1"});
    EXPECT_EQ(merged.terms()[0].coef(), C(3, 0));

    // Only as many labels as there are coefficients become terms, so Y1 is dropped and the width
    // stays at qubit 0.
    const PauliOperator short_coefs = sparse({"X0", "Y1"}, {2.0});
    EXPECT_EQ(keys_in_order(short_coefs), std::vector<std::string>{"X0"});
    EXPECT_EQ(short_coefs.max_qbit_idx(), 0u);
    // Every label is still read.
    EXPECT_THROW(sparse({"X0", "Q1"}, {2.0}), std::runtime_error);

    const PauliOperator from_map(std::unordered_map<std::string, C>{{"X0 Y3", C(0, 1)}});
    EXPECT_EQ(keys_in_order(from_map), std::vector<std::string>{"X0 Y3"});
    EXPECT_EQ(from_map.max_qbit_idx(), 3u);
}

TEST(PauliOperatorForms, DenseLabels)
{
    // With the flag false, the first character is qubit 0; with it true, the last character is. So
    // "XZ" and "ZX" give the same operator.
    const PauliOperator a({"XZ"}, {1.0}, false);
    const PauliOperator b({"ZX"}, {1.0}, true);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(keys_in_order(a), std::vector<std::string>{"X0 Z1"});
    const PauliOperator rev({"XYZ"}, {1.0}, true);
    EXPECT_EQ(keys_in_order(rev), std::vector<std::string>{"Z0 Y1 X2"});

    // The comma adds no letter but still takes up a position, so Z lands on qubit 2.
    const PauliOperator comma({"X,Z"}, {1.0}, false);
    EXPECT_EQ(keys_in_order(comma), std::vector<std::string>{"X0 Z2"});

    // Dense labels beyond the coefficient count are never read, so the invalid "q!" does not
    // throw, unlike in the sparse form.
    const PauliOperator extra({"X", "q!"}, {1.0}, false);
    EXPECT_EQ(keys_in_order(extra), std::vector<std::string>{"X0"});

    const PauliOperator trailing_i({"XI"}, {1.0}, false);
    EXPECT_EQ(trailing_i.max_qbit_idx(), 1u);

    expect_throw_message<std::runtime_error>(
        [] { PauliOperator p({"Xq"}, {1.0}, false); },
        "\nError: \t<Code Pos> : PauliOperator.h PauliOperator\n\t<Requirement>:Valid pauli char are 'X' 'Y' 'Z' "
        "'I',and the char ' 'and ',' will ignore.\n\t<Problem>:Here, exist invalid char:q\n");
}

TEST(PauliOperatorForms, Tuples)
{
    // Each tuple pairs its letters with the qubits at the same index. The empty tuple is an
    // identity term with coefficient 2.
    const PauliOperator op(std::vector<PauliOperator::Tuple3Complex>{{"XZ", {3, 5}, 0.5}, {"", {}, 2.0}});
    EXPECT_EQ(keys_in_order(op), (std::vector<std::string>{"X3 Z5", ""}));
    EXPECT_EQ(op.max_qbit_idx(), 5u);
    EXPECT_EQ(op.terms()[1].coef(), C(2, 0));

    // Two letters with only one qubit throw std::out_of_range with a message containing "vector".
    expect_throw_message<std::out_of_range>(
        [] { PauliOperator p(std::vector<PauliOperator::Tuple3Complex>{{"XZ", {3}, 0.5}}); }, "vector");

    // A term with a zero coefficient is not stored.
    const PauliOperator from_term(PauliTerm("Y2", 0.0));
    EXPECT_TRUE(from_term.terms().empty());
}

TEST(PauliOperatorForms, RealMatrixShapes)
{
    // Non-square, 0×0 and 6×6 inputs are refused; the side must be 2^n.
    for (auto [rows, cols] : {std::pair{3, 3}, std::pair{0, 0}, std::pair{2, 4}, std::pair{6, 6}})
        expect_throw_message<std::runtime_error>(
            [&] { PauliOperator p(Eigen::MatrixXd::Zero(rows, cols)); },
            "The input matrix is not a 2^n-dimensional square matrix!");
    Eigen::MatrixXd z(2, 2);
    z << 1, 0, 0, -1;
    const PauliOperator op(z);
    EXPECT_EQ(keys_in_order(op), std::vector<std::string>{"Z0"});

    Eigen::MatrixXd one(1, 1);
    one << 2.5;
    // A 1×1 matrix is the n = 0 case: one identity term with no letters, whose coefficient is the
    // entry.
    const PauliOperator scalar(one);
    ASSERT_EQ(scalar.terms().size(), 1u);
    EXPECT_EQ(scalar.terms()[0].coef(), C(2.5, 0));
    EXPECT_TRUE(scalar.terms()[0].factors().empty());
}

TEST(PauliOperatorForms, PrintedTexts)
{
    PauliOperator op = sparse({"X0", "Z2"}, {0.5, C(0, -0.25)});
    // In the with-I form, qubit 0 is the first letter unless the flag reverses the order, so X0 on
    // three qubits gives 'XII' or 'IIX'. A negative imaginary part prints with its own sign, as "0
    // -0.25j".
    EXPECT_EQ(op.to_string_with_I(false), "{ qubit_total = 3, paulis = [ 'XII', 'IIZ', ], coefs = [ 0.5 + 0j, 0 -0.25j, ] }");
    EXPECT_EQ(op.to_string_with_I(true), "{ qubit_total = 3, paulis = [ 'IIX', 'ZII', ], coefs = [ 0.5 + 0j, 0 -0.25j, ] }");

    const PauliOperator xz = sparse({"X0 Z1"}, {1.0});
    EXPECT_EQ(xz.to_string_with_I(false), "{ qubit_total = 2, paulis = [ 'XZ', ], coefs = [ 1 + 0j, ] }");
    // The without-I form lists letter–qubit pairs, each followed by a space; the flag reverses
    // their order.
    EXPECT_EQ(xz.to_string_without_I(false), "{ qubit_total = 2, pauli_with_coef_s = { 'X0 Z1 ':1 + 0j, } }");
    EXPECT_EQ(xz.to_string_without_I(true), "{ qubit_total = 2, pauli_with_coef_s = { 'Z1 X0 ':1 + 0j, } }");
    EXPECT_EQ(sparse({""}, {1.0}).to_string_without_I(false), "{ qubit_total = 1, pauli_with_coef_s = { '':1 + 0j, } }");

    // An operator with no terms still reports one qubit.
    EXPECT_EQ(PauliOperator().to_string_with_I(false), "{ qubit_total = 1, paulis = [ ], coefs = [ ] }");
    EXPECT_EQ(PauliOperator().to_string_without_I(false), "{ qubit_total = 1, pauli_with_coef_s = { } }");
}

TEST(PauliOperatorForms, DataForms)
{
    const PauliOperator op = sparse({"X0 Z1", "Y2"}, {C(1, 2), -1.0});
    using T3C = PauliOperator::Tuple3Complex;
    using T3F = PauliOperator::Tuple3Float;
    // The tuple forms split each key into its letters and their qubits. The float forms keep only
    // the real part, so C(1, 2) becomes 1.
    EXPECT_EQ(op.data_3tuple_list_complex_coeff(), (std::vector<T3C>{{"XZ", {0, 1}, C(1, 2)}, {"Y", {2}, C(-1, 0)}}));
    EXPECT_EQ(op.data_3tuple_list_float_coeff(), (std::vector<T3F>{{"XZ", {0, 1}, 1.0}, {"Y", {2}, -1.0}}));
    EXPECT_EQ(op.data_dict_complex_coeff(), (std::unordered_map<std::string, C>{{"X0 Z1", C(1, 2)}, {"Y2", -1.0}}));
    EXPECT_EQ(op.data_dict_float_coeff(), (std::unordered_map<std::string, double>{{"X0 Z1", 1.0}, {"Y2", -1.0}}));
}

TEST(PauliOperatorForms, DictionariesAddTermsThatShareAKeyText)
{
    using ComplexDict = std::unordered_map<std::string, C>;
    const PauliOperator five_i_x = sparse({"", "X0"}, {5.0, 1.0});
    struct Case {
        const char* what;
        PauliOperator op;
        size_t stored_terms;
        ComplexDict expected;
    };
    const Case cases[] = {
        {"(5 I + X0)^2 holds the identity twice, 25 and 1", five_i_x * five_i_x, 3, {{"", 26.0}, {"X0", 10.0}}},
        {"Z0 + 2 I, then + 3 I on its own term", sparse({"Z0", ""}, {1.0, 2.0}) + 3.0, 3, {{"", 5.0}, {"Z0", 1.0}}},
        {"X0 and X0 I40 write the same text", sparse({"X0", "X0 I40"}, {C(1, 2), C(2, -1)}), 2, {{"X0", C(3, 1)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The terms themselves stay apart: only the dictionaries add them.
        EXPECT_EQ(c.op.data_3tuple_list_complex_coeff().size(), c.stored_terms);
        EXPECT_EQ(c.op.data_dict_complex_coeff(), c.expected);
        std::unordered_map<std::string, double> real_parts;
        for (const auto& [key, coef] : c.expected)
            real_parts.emplace(key, coef.real());
        EXPECT_EQ(c.op.data_dict_float_coeff(), real_parts);
        // The text form, whose reader adds repeated keys, says the same.
        EXPECT_EQ(PauliOperator::from_dict_str(c.op.data_dict_str(true, false)).data_dict_complex_coeff(), c.expected);
    }
}

TEST(PauliOperatorForms, DictionaryText)
{
    const PauliOperator op = sparse({"X0 Z1", ""}, {0.1, -1.0});
    // Coefficients print with 18 decimals, so 0.1 shows its binary value 0.100000000000000006.
    // Without the complex flag, only the real part is written.
    EXPECT_EQ(op.data_dict_str(false, false), "'X0 Z1':0.100000000000000006,'':-1.000000000000000000");
    EXPECT_EQ(op.data_dict_str(true, true),
              "\"X0 Z1\":0.100000000000000006+0.000000000000000000j,\"\":-1.000000000000000000+0.000000000000000000j");
    // A negative imaginary part takes the place of the plus sign.
    EXPECT_EQ(sparse({"Y1"}, {C(0, -0.25)}).data_dict_str(true, false), "'Y1':0.000000000000000000-0.250000000000000000j");
    // A negative zero keeps its plus sign (an identity from a tuple has no push that could clear it).
    const PauliOperator neg_zero(std::vector<PauliOperator::Tuple3Complex>{{"", {}, C(1, -0.0)}});
    // The writer puts '+' before the imaginary part and then prints its signed value, so −0 comes
    // out as "+-0.000000000000000000".
    EXPECT_EQ(neg_zero.data_dict_str(true, false), "'':1.000000000000000000+-0.000000000000000000j");
    // An operator with no terms writes an empty string.
    EXPECT_EQ(PauliOperator().data_dict_str(true, true), "");
}

TEST(PauliOperatorForms, FromDictTextAccepts)
{
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, C>> terms;
    };
    // Accepted forms include either quote style, spaces around ':' and ',', surrounding
    // whitespace, a newline between entries, exponents, complex values and "+-" before an
    // imaginary part. Empty or blank text gives no terms.
    const Case cases[] = {
        {"'X0':1.5,'Z1':2", {{"X0", 1.5}, {"Z1", 2.0}}},
        {"'X0': 1.5, \"Z1\" : 2", {{"X0", 1.5}, {"Z1", 2.0}}},
        {"'X0':1.5 ,'Z1':2", {{"X0", 1.5}, {"Z1", 2.0}}},
        {" \t'X0':1.5\n'Z1':-2e-1 ", {{"X0", 1.5}, {"Z1", -0.2}}},
        {"'X0 Z1':1+2j,'Y2':0.5-0.25j", {{"X0 Z1", C(1, 2)}, {"Y2", C(0.5, -0.25)}}},
        {"'Y1':1.0+-0.0j", {{"Y1", C(1, 0)}}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        const PauliOperator op = PauliOperator::from_dict_str(c.text);
        const auto terms = op.terms();
        // Terms come back in the order of the text, each with its key text and coefficient.
        ASSERT_EQ(terms.size(), c.terms.size()) << c.text;
        for (size_t i = 0; i < terms.size(); ++i) {
            EXPECT_EQ(terms[i].data_2tuple_complex_coeff().first, c.terms[i].first) << c.text;
            EXPECT_EQ(terms[i].coef(), c.terms[i].second) << c.text;
        }
    }
}

TEST(PauliOperatorForms, FromDictTextRefusesWhatTheGrammarDoesNotAllow)
{
    struct Case {
        const char* text;
        const char* problem;
    };
    // Positions are 0-based offsets into the text. "'X0':1.5abc" fails at 8, its first 'a'.
    // "'X0':" fails at 5, where a value should start.
    const Case cases[] = {
        {"{'X0':1}", "unexpected char '{' where a quoted key should start at position 0"},
        {"'X0':abc", "a value holds no number at position 5"},
        {"'X0':1.5abc", "unexpected char 'a' after a value at position 8"},
        {"'X0':1,", "the text ends after a ',' at position 7"},
        {"'X0':1,,'Z1':2", "unexpected char ',' where a quoted key should start at position 7"},
        {"'X0'", "a key is not followed by ':' at position 4"},
        {"'X0':", "a value holds no number at position 5"},
        {"'X0", "a key is not closed at position 0"},
        {"'X0' 1", "a key is not followed by ':' at position 5"},
        {"'X0':1+2", "an imaginary part does not end with 'j' at position 8"},
        {"'X0':1++2j", "an imaginary part has two signs at position 7"},
        {"'X0':1}", "unexpected char '}' after a value at position 6"},
    };
    for (const Case& c : cases)
        expect_throw_message<std::invalid_argument>([&] { PauliOperator::from_dict_str(c.text); },
                                                    k_from_dict_head + c.problem + ".\n");
    // A value too large for a double throws std::out_of_range. A grammatical entry with an invalid
    // key letter throws std::runtime_error instead of the grammar error.
    EXPECT_THROW(PauliOperator::from_dict_str("'X0':1e999"), std::out_of_range);
    EXPECT_THROW(PauliOperator::from_dict_str("'Q0':1"), std::runtime_error);
}

TEST(PauliOperatorForms, DictionaryTextRoundTrip)
{
    const PauliOperator op = sparse({"X0 Z1", "Y3", ""}, {C(1, 2), C(-0.125, -3.5), C(0.1, 0)});
    for (bool quotes : {false, true}) {
        // Both quote styles read back to the same dictionary.
        const PauliOperator back = PauliOperator::from_dict_str(op.data_dict_str(true, quotes));
        EXPECT_EQ(back.data_dict_complex_coeff(), op.data_dict_complex_coeff());
    }
    // Written without imaginary parts, the first term's 1+2i reads back as 1.
    const PauliOperator real_only = PauliOperator::from_dict_str(op.data_dict_str(false, false));
    EXPECT_EQ(real_only.terms()[0].coef(), C(1, 0));

    // The identity comes back with the empty key: not a like term of a scalar shift.
    PauliOperator identity = PauliOperator::from_dict_str("'':1");
    identity += C(1, 0);
    // The scalar shift adds a separate identity term, so two terms remain.
    EXPECT_EQ(identity.terms().size(), 2u);
}
