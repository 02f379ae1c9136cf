/*
 * Tests for applying a Pauli operator to a state vector. evolve_state_by_pauli_operator adds
 * operator·state into out, and the result is compared with dense Kronecker matrices, hand-worked
 * small cases, and a serial run of the threaded path. Bit q of an amplitude index is qubit q, so
 * Z0 flips the signs of odd indices and Z1 those of indices 2 and 3. The tests also fix the
 * refusal messages, the Y phase helper, the in-place single-qubit gates and the printing matrix
 * form.
 */
#include "Hamiltonian/PauliEvolution.h"
#include "Hamiltonian/PauliOperator.h"

#include "DenseReference.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <random>

using namespace Korvex3;
namespace kt = Korvex3::testing;
using HamiltonianPauli::PauliTerm;
using Korvex3::testing::expect_throw_message;
using C = std::complex<double>;
using State = std::vector<C>;

namespace {

State random_state(std::mt19937_64& rng, size_t size)
{
    // Each amplitude is drawn independently from the given generator by the shared helper.
    State s(size);
    for (auto& a : s)
        a = kt::random_complex(rng);
    return s;
}

PauliOperator op_of(const char* text, C coef)
{
    return PauliOperator(PauliTerm(text, coef));
}

// The common prefix of every refusal message from evolve_state_by_pauli_operator.
const std::string k_head = "\nError:\n\t<Code Pos>evolve_state_by_pauli_operator\n\t<Requirement>";

} // namespace

TEST(PauliEvolution, MatchesKroneckerReference)
{
    std::mt19937_64 rng(2024);
    // States of 1 to 8 qubits, each with a random operator of 10 terms.
    for (size_t n = 1; n <= 8; ++n) {
        const auto coef = [](std::mt19937_64& r, const std::string&) { return kt::random_complex(r); };
        const PauliOperator op = kt::random_operator(rng, n, 10, coef);
        const State psi = random_state(rng, size_t(1) << n);
        const State before = random_state(rng, psi.size());
        // out starts with non-zero values, so checking out − before = H·psi shows the result is
        // added, not assigned.
        State out = before;
        evolve_state_by_pauli_operator(psi, op, out);

        Eigen::VectorXcd v(static_cast<Eigen::Index>(psi.size()));
        for (size_t k = 0; k < psi.size(); ++k)
            v(static_cast<Eigen::Index>(k)) = psi[k];
        const Eigen::VectorXcd expected = kt::operator_matrix(op, n) * v;
        for (size_t k = 0; k < psi.size(); ++k)
            EXPECT_LT(std::abs(out[k] - before[k] - expected(static_cast<Eigen::Index>(k))), 1e-12) << n << " " << k;
    }
}

TEST(PauliEvolution, OutputSizing)
{
    const PauliOperator op = op_of("Z0", 1.0);
    const State psi{1.0, 2.0, 3.0, 4.0};
    State empty;
    // An empty out is sized to the state and zero-filled before the sum: Z0 on {1,2,3,4} gives
    // {1,−2,3,−4}.
    evolve_state_by_pauli_operator(psi, op, empty);
    EXPECT_EQ(empty, (State{1.0, -2.0, 3.0, -4.0}));

    State kept{1.0, 1.0, 1.0, 1.0};
    evolve_state_by_pauli_operator(psi, op, kept);
    // An out of the right size keeps its values and gets the sum added: {1,1,1,1} + {1,−2,3,−4}.
    EXPECT_EQ(kept, (State{2.0, -1.0, 4.0, -3.0}));

    State longer{1.0, 1.0, 1.0, 1.0, 9.0, 9.0};
    evolve_state_by_pauli_operator(psi, op, longer);
    // A longer out is cut to the state's length before the sum is added.
    EXPECT_EQ(longer, (State{2.0, -1.0, 4.0, -3.0}));

    State untouched{5.0};
    evolve_state_by_pauli_operator(State{1.0, 1.0}, PauliOperator(), untouched);
    // A shorter out is padded with zeros; the empty operator adds nothing, so {5} becomes {5, 0}.
    EXPECT_EQ(untouched, (State{5.0, 0.0}));
}

TEST(PauliEvolution, SmallTermsByHand)
{
    const C a(0.3, -0.7), b(1.1, 0.2), c(0.5, 2.0);
    State out;
    // The empty label is the identity, so out becomes 2·state.
    evolve_state_by_pauli_operator(State{a, b}, op_of("", 2.0), out);
    EXPECT_EQ(out, (State{2.0 * a, 2.0 * b}));

    out.clear();
    evolve_state_by_pauli_operator(State{a, b}, op_of("Y0", c), out);
    // Y maps (a, b) to (−i·b, i·a), and the result is scaled by c.
    EXPECT_LT(std::abs(out[0] - C(0, -1) * c * b), 1e-15);
    EXPECT_LT(std::abs(out[1] - C(0, 1) * c * a), 1e-15);

    out.clear();
    evolve_state_by_pauli_operator(State{1.0, 2.0, 3.0, 4.0}, op_of("Z1", 1.0), out);
    EXPECT_EQ(out, (State{1.0, 2.0, -3.0, -4.0}));

    const State s{a, b, C(2, 1), C(-1, 3)};
    out.clear();
    evolve_state_by_pauli_operator(s, op_of("X0 Y1", c), out);
    // X0 flips bit 0, and Y1 flips bit 1 with a factor of −i when that bit was 1 and i when it was
    // 0. So out[0] takes −i·c·s[3], and out[3] takes i·c·s[0].
    const State expected{C(0, -1) * c * s[3], C(0, -1) * c * s[2], C(0, 1) * c * s[1], C(0, 1) * c * s[0]};
    for (size_t k = 0; k < 4; ++k)
        EXPECT_LT(std::abs(out[k] - expected[k]), 1e-15) << k;

    // One amplitude: only identity terms act.
    out.clear();
    evolve_state_by_pauli_operator(State{a}, op_of("", c), out);
    EXPECT_LT(std::abs(out[0] - c * a), 1e-15);
}

TEST(PauliEvolution, ParallelPassIsBitIdentical)
{
    std::mt19937_64 rng(9);
    const size_t n = 17; // above the threshold for threads
    const auto coef = [](std::mt19937_64& r, const std::string&) { return kt::random_complex(r); };
    // The identity term adds 0.5·psi, and Z3 Z16 reaches the highest of the 17 qubits.
    const PauliOperator op = kt::random_operator(rng, n, 4, coef) + op_of("", 0.5) + op_of("Z3 Z16", 1.0);
    const State psi = random_state(rng, size_t(1) << n);
    const int threads = omp_get_max_threads();
    // One thread gives the serial pass. The original count is restored afterwards, so later tests
    // see the same setting.
    omp_set_num_threads(1);
    State serial;
    evolve_state_by_pauli_operator(psi, op, serial);
    omp_set_num_threads(std::max(2, threads));
    State parallel;
    evolve_state_by_pauli_operator(psi, op, parallel);
    omp_set_num_threads(threads);
    // Exact equality, with no tolerance: the threaded pass must reproduce the serial sums bit for
    // bit.
    EXPECT_TRUE(serial == parallel);
}

TEST(PauliEvolution, RefusesBadArguments)
{
    State out{7.0};
    expect_throw_message<std::runtime_error>(
        [&] { evolve_state_by_pauli_operator(State{1, 0, 0}, op_of("Z0", 1.0), out); },
        k_head + "the state length must be a power of two\n\t<Problem>Here,the state length is 3.\n");
    expect_throw_message<std::runtime_error>(
        [&] { evolve_state_by_pauli_operator(State{}, PauliOperator(), out); },
        k_head + "the state length must be a power of two\n\t<Problem>Here,the state length is 0.\n");
    expect_throw_message<std::runtime_error>(
        [&] { evolve_state_by_pauli_operator(State(4), op_of("X0 Y2", 1.0), out); },
        k_head + "every pauli qbit idx must be below the state's qubit count\n\t<Problem>Here,a term acts on qubit 2 "
                 "but the state has 2 qubits.\n");
    expect_throw_message<std::runtime_error>(
        [&] { evolve_state_by_pauli_operator(State(1), op_of("X0", 1.0), out); },
        k_head + "every pauli qbit idx must be below the state's qubit count\n\t<Problem>Here,a term acts on qubit 0 "
                 "but the state has 0 qubits.\n");
    // Z64 fails both bounds, and the message reported is the one for the 64 limit.
    expect_throw_message<std::runtime_error>(
        [&] { evolve_state_by_pauli_operator(State(4), op_of("Z64", 1.0), out); },
        k_head + "every pauli qbit idx must be below 64\n\t<Problem>Here,a term acts on qubit 64.\n");
    State self{1.0, 0.0};
    // Passing the same vector as both state and out is refused.
    expect_throw_message<std::runtime_error>([&] { evolve_state_by_pauli_operator(self, op_of("X0", 1.0), self); },
                                             k_head + "out must be a vector other than state\n\t<Problem>Here,out is "
                                                      "state itself.\n");
    // None of the refused calls touched out or the aliased vector.
    EXPECT_EQ(out, State{7.0}) << "a refused call leaves out alone";
    EXPECT_EQ(self, (State{1.0, 0.0}));

    // Identity letters beyond the state are not an action.
    State fine;
    // I9 lies outside the one-qubit state but acts as the identity, so only X0 applies and swaps
    // the two amplitudes.
    evolve_state_by_pauli_operator(State{1.0, 2.0}, op_of("X0 I9", 1.0), fine);
    EXPECT_EQ(fine, (State{2.0, 1.0}));
}

TEST(PauliEvolution, YPhase)
{
    const C v(2.0, 3.0);
    const C expected[4] = {v, C(3, -2), C(-2, -3), C(-3, 2)};
    for (uint64_t count : {0, 1, 2, 3, 4, 5, 8, 11}) {
        C x = v;
        // add_y_phase multiplies by (−i)^count: (2+3i)·(−i) = 3−2i. The phase repeats every four
        // counts, so 5 acts like 1 and 11 like 3.
        add_y_phase(count, x);
        EXPECT_EQ(x, expected[count % 4]) << count;
    }
}

TEST(PauliEvolution, SingleQubitGates)
{
    std::mt19937_64 rng(4);
    const State s = random_state(rng, 8);
    for (auto* gate : {&X_evolove, &Y_evolove, &Z_evolove}) {
        for (size_t q = 0; q < 3; ++q) {
            State twice = s;
            // X, Y and Z each square to the identity, so applying one twice restores the state
            // exactly.
            gate(twice, 3, q);
            gate(twice, 3, q);
            EXPECT_EQ(twice, s);
        }
    }
    State y{1.0, 0.0};
    // Y applied to |0⟩ gives i|1⟩.
    Y_evolove(y, 1, 0);
    EXPECT_EQ(y, (State{0.0, C(0, 1)}));
    State z{1.0, 2.0};
    Z_evolove(z, 1, 0);
    EXPECT_EQ(z, (State{1.0, -2.0}));

    // Against the evolution of the single-letter operator.
    for (const char* letter : {"X", "Y", "Z"}) {
        State by_gate = s;
        (letter[0] == 'X' ? X_evolove : letter[0] == 'Y' ? Y_evolove : Z_evolove)(by_gate, 3, 1);
        State by_op;
        evolve_state_by_pauli_operator(s, op_of((std::string(letter) + "1").c_str(), 1.0), by_op);
        for (size_t k = 0; k < 8; ++k)
            EXPECT_LT(std::abs(by_gate[k] - by_op[k]), 1e-15);
    }
    State bad(4);
    // Refused cases: qubit 2 on two qubits, zero qubits, and a qubit count of 3 that does not
    // match four amplitudes.
    EXPECT_THROW(X_evolove(bad, 2, 2), std::runtime_error);
    EXPECT_THROW(X_evolove(bad, 0, 0), std::runtime_error);
    EXPECT_THROW(X_evolove(bad, 3, 0), std::runtime_error);
}

TEST(PauliEvolution, DiagnosticMatrixForm)
{
    ::testing::internal::CaptureStdout();
    // The v1 form prints the operator, the state, the dense matrix, its transpose and the result
    // vector, and returns matrix·state.
    const State r = evolve_state_by_pauli_operator_v1(State{1.0, 0.0}, op_of("Z0", 1.0));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, (State{1.0, 0.0}));
    EXPECT_EQ(printed, "pauli_operator:\n{ qubit_total = 1, pauli_with_coef_s = { 'Z0 ':1 + 0j, } }\n"
                       "state:\n(1,0),(0,0),\n"
                       "mat:\n (1,0)  (0,0)\n (0,0) (-1,0)\n"
                       "mat.T:\n (1,0)  (0,0)\n (0,0) (-1,0)\n"
                       "vec:(1,0)\n(0,0)\n");

    std::mt19937_64 rng(8);
    const auto coef = [](std::mt19937_64& g, const std::string&) { return kt::random_complex(g); };
    const PauliOperator op = kt::random_operator(rng, 3, 6, coef);
    const State psi = random_state(rng, 8);
    ::testing::internal::CaptureStdout();
    // The printed text is captured and dropped; only the returned vector is compared with the
    // direct form.
    const State via_matrix = evolve_state_by_pauli_operator_v1(psi, op);
    ::testing::internal::GetCapturedStdout();
    State direct;
    evolve_state_by_pauli_operator(psi, op, direct);
    for (size_t k = 0; k < 8; ++k)
        EXPECT_LT(std::abs(via_matrix[k] - direct[k]), 1e-12);

    ::testing::internal::CaptureStdout();
    // Z2 makes the operator three qubits wide, so a four-amplitude state fails the size check
    // before anything is printed.
    expect_throw_message<std::runtime_error>(
        [&] { evolve_state_by_pauli_operator_v1(State(4), op_of("Z2", 1.0)); },
        "\nError:\n\t<Code Pos>evolve_state_by_pauli_operator_v1\n\t<Requirement>the state length must equal the "
        "operator's dimension\n\t<Problem>Here,the state length is 4 but the operator acts on 3 qubits.\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "nothing is printed before the check";
}
