#include "Hamiltonian/Hamiltonian.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace Korvex3;
namespace kt = Korvex3::testing;
using HamiltonianPauli::PauliTerm;
using C = std::complex<double>;

TEST(Hamiltonian, EmptyText)
{
    EXPECT_EQ(Hamiltonian().to_string_with_I(false), "{ qubit_total = 1, paulis = [ ], coefs = [ ] }");
}

TEST(Hamiltonian, KeepsIdsOfItsOperator)
{
    PauliOperator p(std::vector<std::string>{"X0", "Z1", "Y2"}, std::vector<C>{1.0, 1.0, 1.0});
    p -= PauliOperator(PauliTerm("Z1", 1.0));
    const Hamiltonian h(p);
    PauliOperator held = h.paulis();
    held.push_back(PauliTerm("X5", 1.0));
    p.push_back(PauliTerm("X5", 1.0));
    EXPECT_EQ(held.term_map().rbegin()->first, p.term_map().rbegin()->first);
    EXPECT_EQ(held.term_map().count(2), 1u) << "the freed id 2 is reused";
}

TEST(Hamiltonian, ConstructorsForward)
{
    const Hamiltonian dense(std::vector<std::string>{"XZ"}, std::vector<C>{1.0}, false);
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
    kt::expect_throw_message<std::runtime_error>(
        [&] { h.update_by_divide(C(0, 0)); },
        "\nError: \t<Code Pos> : PauliOperator::update_by_divide\n\t<Requirement>: Can't divide 0. The scalar must be "
        "no zero.\n\t<Problem>:Here, The scalar equals 0.\n");
    EXPECT_EQ(h.paulis().terms()[0].coef(), C(2, 0));
}
