/*
 * Checks that Hamiltonian behaves as the PauliOperator it holds: its printed forms, the term ids
 * it keeps, its constructors and arithmetic, a failed division, and equality compared from several
 * threads at once.
 */
#include "Hamiltonian/Hamiltonian.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Korvex3;
namespace kt = Korvex3::testing;
using HamiltonianPauli::PauliTerm;
using C = std::complex<double>;

TEST(Hamiltonian, EmptyText)
{
    // Even with no terms, the printed width is one qubit.
    EXPECT_EQ(Hamiltonian().to_string_with_I(false), "{ qubit_total = 1, paulis = [ ], coefs = [ ] }");
}

TEST(Hamiltonian, KeepsIdsOfItsOperator)
{
    PauliOperator p(std::vector<std::string>{"X0", "Z1", "Y2"}, std::vector<C>{1.0, 1.0, 1.0});
    p -= PauliOperator(PauliTerm("Z1", 1.0));
    const Hamiltonian h(p);
    PauliOperator held = h.paulis();
    // The copy held by h and p itself each receive the same new term; equal largest ids, with id 2
    // present, mean h kept p's id record instead of renumbering.
    held.push_back(PauliTerm("X5", 1.0));
    p.push_back(PauliTerm("X5", 1.0));
    EXPECT_EQ(held.term_map().rbegin()->first, p.term_map().rbegin()->first);
    EXPECT_EQ(held.term_map().count(2), 1u) << "the freed id 2 is reused";
}

TEST(Hamiltonian, ConstructorsForward)
{
    const Hamiltonian dense(std::vector<std::string>{"XZ"}, std::vector<C>{1.0}, false);
    // The tuple names qubits 0 and 1 explicitly, which the dense text "XZ" spells by position.
    const Hamiltonian tuple(std::vector<Hamiltonian::Tuple3Complex>{{"XZ", {0, 1}, 1.0}});
    EXPECT_TRUE(dense == tuple);
    EXPECT_TRUE(Hamiltonian(std::string("Z")) == Hamiltonian(std::unordered_map<std::string, C>{{"Z0", 1.0}}));
}

TEST(Hamiltonian, AlgebraForwards)
{
    const Hamiltonian two_x(std::unordered_map<std::string, C>{{"X0", 2.0}});
    const Hamiltonian neg = -two_x;
    EXPECT_EQ(neg.paulis().terms()[0].coef(), C(-2, 0));
    EXPECT_TRUE((neg + two_x).paulis().terms().empty());
    EXPECT_TRUE((two_x ^ 0ul) == two_x);

    Hamiltonian h = two_x;
    // 2X · 2X = 4 X·X = 4 I, so the one term is the identity with coefficient 4; adding the scalar
    // 1 then lands on that term, giving 5.
    h *= two_x;
    EXPECT_EQ(h.paulis().terms()[0].coef(), C(4, 0));
    h += C(1, 0);
    EXPECT_EQ(h.paulis().terms()[0].coef(), C(5, 0));
    EXPECT_TRUE((C(2, 0) * two_x) == (two_x * C(2, 0)));
    EXPECT_TRUE(((two_x ^ two_x) - (two_x ^ 2ul)).paulis().terms().empty());
    EXPECT_EQ(two_x.to_string_without_I(false), "{ qubit_total = 1, pauli_with_coef_s = { 'X0 ':2 + 0j, } }");
}

TEST(Hamiltonian, DivisionByZeroKeepsTheHamiltonian)
{
    Hamiltonian h(std::unordered_map<std::string, C>{{"X0", 2.0}});
    // The test expects the operator's own message and, below it, the coefficient 2 unchanged after
    // the throw.
    kt::expect_throw_message<std::runtime_error>(
        [&] { h.update_by_divide(C(0, 0)); },
        "\nError: \t<Code Pos> : PauliOperator::update_by_divide\n\t<Requirement>: Can't divide 0. The scalar must be "
        "no zero.\n\t<Problem>:Here, The scalar equals 0.\n");
    EXPECT_EQ(h.paulis().terms()[0].coef(), C(2, 0));
}

namespace hamiltonian_test {

/// How many of `rounds` comparisons `a == b` on each of 4 threads at once answer
/// "unequal".
template <class Operator>
int unequal_answers_from_threads(const Operator& a, const Operator& b, int rounds)
{
    int unequal = 0;
    // Each of the 4 threads counts its "unequal" answers, and the counts from all threads are
    // summed, so a single wrong answer anywhere shows.
    for (int count : kt::results_at_once(4, [&](int) {
             int wrong = 0;
             for (int i = 0; i < rounds; ++i)
                 wrong += a == b ? 0 : 1;
             return wrong;
         }))
        unequal += count;
    return unequal;
}

} // namespace hamiltonian_test

// A comparison only reads: threads comparing one pair of equal operators at once all
// see them equal. The terms are added in opposite orders and carry distinct
// coefficients, so a look-up that read another thread's term would answer "unequal".
TEST(Hamiltonian, EqualOperatorsCompareEqualFromSeveralThreadsAtOnce)
{
    std::vector<std::string> terms;
    std::vector<C> coefs;
    for (int q = 0; q < 12; ++q) {
        terms.push_back("X" + std::to_string(q) + " Z" + std::to_string(q + 1));
        // The coefficients (q+1, −0.5q) differ for every q: (1, 0), (2, −0.5), (3, −1) and so on.
        coefs.emplace_back(q + 1.0, -0.5 * q);
    }
    const PauliOperator forward(terms, coefs);
    const PauliOperator backward(std::vector<std::string>(terms.rbegin(), terms.rend()),
                                 std::vector<C>(coefs.rbegin(), coefs.rend()));
    // Equality must already hold on one thread, or the threaded count below would say nothing.
    ASSERT_TRUE(forward == backward);
    EXPECT_EQ(hamiltonian_test::unequal_answers_from_threads(forward, backward, 20000), 0);
    EXPECT_EQ(hamiltonian_test::unequal_answers_from_threads(Hamiltonian(forward), Hamiltonian(backward), 20000), 0);
}
