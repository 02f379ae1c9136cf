/*
 * Applies a Pauli operator to a state vector in two ways. evolve_state_by_pauli_operator checks
 * the state length and every term's qubits, turns the operator into weighted Pauli strings and
 * hands them to add_pauli_sum with a separate output vector. evolve_state_by_pauli_operator_v1
 * first checks through require_diagnosis_memory that the matrix, vectors and text fit, then builds
 * the dense operator matrix, prints the operator, the state and the matrices, and returns the
 * transposed matrix times the state. X_evolove, Y_evolove and Z_evolove check their arguments and
 * then apply a one-letter Pauli string in place on one qubit. Every failure is reported as
 * std::runtime_error.
 */
#include "Hamiltonian/PauliEvolution.h"

#include "Core/QuantumMachine/CPUQVM/PauliStringKernels.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Hamiltonian/MatrixToPauli.h"
#include "Hamiltonian/PauliOperator.h"

#include <Eigen/Core>

#include <bit>
#include <iostream>
#include <stdexcept>
#include <string>

namespace Korvex3 {

namespace {

// Builds the multi-line message shared by the checks of evolve_state_by_pauli_operator, and never
// returns normally.
[[noreturn]] void throw_evolve_error(const std::string& requirement, const std::string& problem)
{
    throw std::runtime_error("\nError:\n\t<Code Pos>evolve_state_by_pauli_operator\n\t<Requirement>" + requirement +
                             "\n\t<Problem>Here," + problem + "\n");
}

// Refuses, before anything is built, what the diagnostic evolution holds at
// once: the matrix and the copy of its transpose that printing it makes, the
// state as a vector, the product and its copy returned, and the operator's
// text, up to three times its length while it grows.
void require_diagnosis_memory(const PauliOperator& op, size_t width)
{
    // A term's text: quotes, ':' and ", ", a coefficient of two parts of at
    // most 13 characters with " +", ' ' and 'j', and per letter the letter,
    // the qubit (at most 2 digits here) and a blank.
    WideCount text = 64;
    for (const auto& entry : op.term_map())
        text += 34 + 4 * WideCount(entry.second.factors().size());
    text *= 3;
    HamiltonianPauli::PauliMatrixBeside beside;
    beside.transposed_copy = true;
    beside.vectors = 3;
    beside.text_bytes = text;
    // The v1 function is named here because it is the only caller in this file, so a refusal
    // points at it.
    HamiltonianPauli::require_pauli_matrix_memory("evolve_state_by_pauli_operator_v1", width, beside);
}

} // namespace

void evolve_state_by_pauli_operator(const std::vector<std::complex<double>>& state, const PauliOperator& op,
                                    std::vector<std::complex<double>>& out)
{
    // The kernel reads state while writing out, so passing the same vector for both would mix
    // input with output.
    if (&state == &out)
        throw_evolve_error("out must be a vector other than state", "out is state itself.");
    const size_t size = state.size();
    // has_single_bit is false for 0, so an empty state throws here too.
    if (!std::has_single_bit(size))
        throw_evolve_error("the state length must be a power of two",
                           "the state length is " + std::to_string(size) + ".");
    // A length of 8 gives bit_width 4 and so 3 qubits. A length of 1 gives 0 qubits, and then any
    // term with a letter fails below.
    const size_t qubit_count = static_cast<size_t>(std::bit_width(size) - 1);

    // All terms are checked before out is touched, so a failure leaves out as it was. A term
    // without letters acts as the identity on any width and is skipped.
    for (const auto& entry : op.term_map()) {
        const auto& letters = entry.second.factors();
        if (letters.empty())
            continue;
        // factors() is ordered by qubit, so its last entry is the highest qubit the term acts on.
        const size_t top = letters.rbegin()->first;
        if (top >= 64)
            throw_evolve_error("every pauli qbit idx must be below 64",
                               "a term acts on qubit " + std::to_string(top) + ".");
        if (top >= qubit_count)
            throw_evolve_error("every pauli qbit idx must be below the state's qubit count",
                               "a term acts on qubit " + std::to_string(top) + " but the state has " +
                                   std::to_string(qubit_count) + " qubits.");
    }
    const std::vector<WeightedPauliString> terms = pauli_strings(op);
    out.resize(size, std::complex<double>(0.0, 0.0));
    add_pauli_sum(state, out, terms);
}

std::vector<std::complex<double>> evolve_state_by_pauli_operator_v1(const std::vector<std::complex<double>>& state,
                                                                    const PauliOperator& op)
{
    // A max_qbit_idx of 2 gives a width of 3, so the state must hold exactly 8 amplitudes. A width
    // of 64 or more is refused before the shift is formed.
    const size_t width = op.max_qbit_idx() + 1;
    if (width >= 64 || state.size() != (size_t(1) << width))
        throw std::runtime_error("\nError:\n\t<Code Pos>evolve_state_by_pauli_operator_v1\n"
                                 "\t<Requirement>the state length must equal the operator's dimension\n"
                                 "\t<Problem>Here,the state length is " +
                                 std::to_string(state.size()) + " but the operator acts on " + std::to_string(width) +
                                 " qubits.\n");
    // Runs before the dense matrix is built, which is the large allocation.
    require_diagnosis_memory(op, width);
    const Eigen::MatrixXcd mat = transPauliOperatorToMatrix(op);
    Eigen::VectorXcd vec(static_cast<Eigen::Index>(state.size()));
    for (size_t k = 0; k < state.size(); ++k)
        vec(static_cast<Eigen::Index>(k)) = state[k];

    std::cout << "pauli_operator:\n" << op.to_string_without_I(false) << "\n";
    std::cout << "state:\n";
    for (const auto& amp : state)
        std::cout << amp << ",";
    std::cout << "\n";
    std::cout << "mat:\n" << mat << "\n";
    std::cout << "mat.T:\n" << mat.transpose() << "\n";
    std::cout << "vec:" << vec << "\n";

    // The product uses the transpose, the same matrix printed above as mat.T.
    const Eigen::VectorXcd result = mat.transpose() * vec;
    // Copies the contiguous Eigen coefficients into the returned vector.
    return std::vector<std::complex<double>>(result.data(), result.data() + result.size());
}

} // namespace Korvex3

namespace {

void check_single_qubit_args(const std::vector<std::complex<double>>& state, size_t n, size_t q, const char* name)
{
    // The order matters: n >= 64 is tested before 1 << n is formed. For example, n = 3 and q = 2
    // need a state of exactly 8 amplitudes.
    if (n == 0 || n >= 64 || q >= n || state.size() != (size_t(1) << n))
        throw std::runtime_error(std::string("\nError:\n\t<Code Pos>") + name +
                                 "\n\t<Requirement>n >= 1, q < n and a state of 2^n amplitudes\n\t<Problem>Here,n = " +
                                 std::to_string(n) + ", q = " + std::to_string(q) + " and the state has " +
                                 std::to_string(state.size()) + " amplitudes.\n");
}

/// The one-letter string `letter` on qubit q.
Korvex3::PauliString single_letter(char letter, size_t q)
{
    // For q = 2 the bit is 4, so X gives {4, 0}, Z gives {0, 4}, and Y, like any other letter,
    // sets the bit in both masks.
    const uint64_t bit = uint64_t(1) << q;
    return {letter == 'Z' ? 0 : bit, letter == 'X' ? 0 : bit};
}

} // namespace

void X_evolove(std::vector<std::complex<double>>& state, const size_t& n, size_t q)
{
    check_single_qubit_args(state, n, q, "X_evolove");
    // Changes the state in place once the checks pass.
    Korvex3::apply_pauli_string(state, single_letter('X', q));
}

void Y_evolove(std::vector<std::complex<double>>& state, const size_t& n, size_t q)
{
    check_single_qubit_args(state, n, q, "Y_evolove");
    Korvex3::apply_pauli_string(state, single_letter('Y', q));
}

void Z_evolove(std::vector<std::complex<double>>& state, const size_t& n, size_t q)
{
    check_single_qubit_args(state, n, q, "Z_evolove");
    Korvex3::apply_pauli_string(state, single_letter('Z', q));
}
