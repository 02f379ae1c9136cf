// Bad arguments to the matrix-product-state store, its site tensors and the
// processor driving it: each is refused with the operation and the value named,
// before the chain, the caller's lists or the outputs change.

#include "Core/QuantumMachine/MPSQVM/MPSQuantumState.h"

#include "Core/Noise/Karus.h"
#include "Core/QuantumCircuit/QMeasure.h"
#include "Core/QuantumCircuit/QuantumGate/CreateGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/MPSQVM/QStateMPSChecks.h"
#include "Core/QuantumMachine/MPSQVM/QStateMPSDetail.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "MPSReference.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

#include <unistd.h>

namespace Korvex3 {
namespace {

using testing::cd;
using testing::CVec;

// The exception kinds a refusal can raise, plus Other for any further std::exception and Nothing
// for a call that returns.
enum class Thrown { RuntimeError, OutOfRange, InvalidArgument, LengthError, Other, Nothing };

// Gives each kind a readable name, so that a mismatch in the string comparison below prints which
// exception was expected and which one came.
const char* thrown_name(Thrown t)
{
    switch (t) {
    case Thrown::RuntimeError:
        return "std::runtime_error";
    case Thrown::OutOfRange:
        return "std::out_of_range";
    case Thrown::InvalidArgument:
        return "std::invalid_argument";
    case Thrown::LengthError:
        return "std::length_error";
    case Thrown::Other:
        return "another exception";
    case Thrown::Nothing:
        return "nothing";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

/// What a refused call threw: the most specific of the kinds above, and its text.
std::pair<Thrown, std::string> what_thrown(const std::function<void()>& call)
{
    // The three logic_error kinds are caught before runtime_error and before the std::exception
    // fallback; none of them derives from another, so each is reported as itself.
    try {
        call();
    } catch (const std::out_of_range& e) {
        return {Thrown::OutOfRange, e.what()};
    } catch (const std::length_error& e) {
        return {Thrown::LengthError, e.what()};
    } catch (const std::invalid_argument& e) {
        return {Thrown::InvalidArgument, e.what()};
    } catch (const std::runtime_error& e) {
        return {Thrown::RuntimeError, e.what()};
    } catch (const std::exception& e) {
        return {Thrown::Other, e.what()};
    }
    return {Thrown::Nothing, ""};
}

/// Runs `call`, expects `type` with `message`, and an error report line under
/// `reported_in` on standard error, or no line at all when it is empty.
void expect_refusal(const std::function<void()>& call, Thrown type, const std::string& message,
                    const std::string& reported_in)
{
    ::testing::internal::CaptureStderr();
    // Standard error is captured while the call runs, so any report line it writes can be checked.
    const auto [thrown, text] = what_thrown(call);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(thrown_name(thrown), thrown_name(type));
    EXPECT_EQ(text, message);
    // An empty name means the refusal is thrown without a report. Otherwise the captured text must
    // hold a space, the operation, a space and the exact message, ending a line.
    if (reported_in.empty())
        EXPECT_EQ(err, "");
    else
        EXPECT_NE(err.find(" " + reported_in + " " + message + "\n"), std::string::npos) << "stderr: " << err;
}

// A d x d identity, for the calls that take an Eigen matrix.
MPSMatrix identity(Eigen::Index d)
{
    return MPSMatrix::Identity(d, d);
}

// The d x d identity as a flat row-major list, for the calls that take gate matrices as vectors;
// entry (i, i) sits at i * d + i.
CVec flat_identity(size_t d)
{
    CVec f(d * d, 0.0);
    for (size_t i = 0; i < d; ++i)
        f[i * d + i] = 1.0;
    return f;
}

/// A 3-qubit chain with qubits 0 and 2 entangled and qubit 2 moved next to
/// qubit 0 (ordering 0, 2, 1), so a refused call that moved anything would show.
QuantumState<QStateMPS> entangled_machine()
{
    QuantumState<QStateMPS> machine;
    machine.qstate.init_state(0, 0, 3);
    auto h = testing::hadamard();
    // Hadamard on qubit 0, then CNOT from 0 to 2, entangles the two ends of the chain.
    machine.qstate.apply_single_gate(0, h, false);
    auto x = testing::cnot();
    machine.qstate.apply_double_gate(0, 2, x, false);
    auto y = std::vector<cd>{0, cd(0, -1), cd(0, 1), 0};
    // Pauli Y on qubit 1, as a flat row-major matrix, adds an imaginary phase, so the vector
    // checked after each case is not real.
    machine.qstate.apply_single_gate(1, y, false);
    return machine;
}

// The out-of-range message for a three-qubit chain, naming the operation and the qubit.
std::string out_of_range(const char* op, size_t qubit)
{
    return std::string(op) + ": qubit index out of range. qubit=" + std::to_string(qubit) + ", qubits_num=3";
}

// The message for a qubit listed twice, naming the operation and the repeated qubit.
std::string repeated(const char* op, size_t qubit)
{
    return std::string(op) + ": Repeated qubit positions found. qubit=" + std::to_string(qubit);
}

TEST(QStateMPSBadInputTest, RefusedBeforeAnythingChanges)
{
    using Machine = QuantumState<QStateMPS>;
    // Two flat 2 x 2 matrices. The only case that uses them names qubit 4, so it must be refused
    // with the chain unchanged.
    const KarusMatrices damping{{1, 0, 0, 0.5}, {0, 0, std::sqrt(0.75), 0}};
    // Each case gives its name, the call, the expected exception kind and message, and the
    // operation its report line must name, or empty for a refusal without a report.
    const struct {
        const char* name;
        std::function<void(Machine&)> call;
        Thrown type;
        std::string message;
        std::string reported_in;
    } cases[] = {
        // Through the processor.
        {"H(3) through the processor", [](Machine& m) { m.process_gate(gates::H(3)); }, Thrown::RuntimeError,
         out_of_range("apply_single_gate", 3), "apply_single_gate"},
        {"CNOT(0, SIZE_MAX) through the processor", [](Machine& m) { m.process_gate(gates::CNOT(0, SIZE_MAX)); },
         Thrown::RuntimeError, out_of_range("apply_double_gate", SIZE_MAX), "apply_double_gate"},
        {"a control past the chain through the processor", [](Machine& m) { m.process_gate(gates::H(0).control({5})); },
         Thrown::RuntimeError, out_of_range("apply_single_gate_with_control", 5), "apply_single_gate_with_control"},
        {"TOFFOLI onto qubit 4 through the processor",
         [](Machine& m) {
             // The target, qubit 4, is past the chain; the refusal names the controlled
             // single-gate operation, not the processor.
             m.process_gate(create_gate("TOFFOLI", {0, 1, 4}, {}));
         },
         Thrown::RuntimeError, out_of_range("apply_single_gate_with_control", 4), "apply_single_gate_with_control"},
        {"QMeasure(9, CBit(0)) through the processor", [](Machine& m) { m.process_measure(QMeasure(9, CBit(0))); },
         Thrown::RuntimeError, out_of_range("apply_measure", 9), "apply_measure"},
        {"a Kraus node past the chain through the processor", [&](Machine& m) { m.process_karus(Karus({4}, damping)); },
         Thrown::RuntimeError, out_of_range("get_expectation_value", 4), "get_expectation_value"},
        {"a Kraus matrix of 3 entries through the processor",
         [](Machine& m) {
             // A Kraus matrix of three entries has no square shape, and the processor refuses it
             // under its own name.
             m.process_karus(Karus({0}, {{1, 0, 0}}));
         },
         Thrown::RuntimeError, "process_karus: Kraus matrix 0 holds 3 entries, which is no square matrix",
         "process_karus"},
        // Gates.
        {"apply_single_gate past the chain",
         [](Machine& m) {
             auto h = testing::hadamard();
             // Qubit 3 is one past the last of three.
             m.qstate.apply_single_gate(3, h, false);
         },
         Thrown::RuntimeError, out_of_range("apply_single_gate", 3), "apply_single_gate"},
        {"apply_single_gate with a 3x3 matrix",
         [](Machine& m) {
             auto f = flat_identity(3);
             // A 3 x 3 matrix of nine entries where a single gate needs four: refused without a
             // report line.
             m.qstate.apply_single_gate(0, f, false);
         },
         Thrown::RuntimeError, "apply_single_gate requires a 2x2 matrix (4 elements), got 9 elements", ""},
        {"apply_single_gate without a matrix",
         [](Machine& m) {
             CVec f;
             // An empty matrix is refused the same way, with zero entries.
             m.qstate.apply_single_gate(0, f, false);
         },
         Thrown::RuntimeError, "apply_single_gate requires a 2x2 matrix (4 elements), got 0 elements", ""},
        {"apply_single_gate_with_control with the target among the controls",
         [](Machine& m) {
             std::vector<size_t> controls{1, 0};
             auto x = testing::pauli_x();
             // Target 0 also appears among the controls.
             m.qstate.apply_single_gate_with_control(0, controls, x, false);
             // The caller's control list must come back in its own order, neither sorted nor
             // otherwise changed.
             EXPECT_EQ(controls, (std::vector<size_t>{1, 0}));
         },
         Thrown::RuntimeError, repeated("apply_single_gate_with_control", 0), "apply_single_gate_with_control"},
        {"apply_double_gate past the chain",
         [](Machine& m) {
             auto x = testing::cnot();
             m.qstate.apply_double_gate(0, 3, x, false);
         },
         Thrown::RuntimeError, out_of_range("apply_double_gate", 3), "apply_double_gate"},
        {"apply_double_gate on one qubit twice",
         [](Machine& m) {
             auto x = testing::cnot();
             // The same qubit given as both operands.
             m.qstate.apply_double_gate(1, 1, x, false);
         },
         Thrown::RuntimeError, repeated("apply_double_gate", 1), "apply_double_gate"},
        {"apply_double_gate with a 2x2 matrix",
         [](Machine& m) {
             auto h = testing::hadamard();
             // A 2 x 2 Hadamard where a two-qubit gate needs 16 entries.
             m.qstate.apply_double_gate(0, 1, h, false);
         },
         Thrown::RuntimeError, "apply_double_gate requires a 4x4 matrix (16 elements), got 4 elements", ""},
        {"apply_double_gate_with_control past the chain",
         [](Machine& m) {
             std::vector<size_t> controls{9};
             auto x = testing::cnot();
             // Control 9 is past the chain, while both targets are valid.
             m.qstate.apply_double_gate_with_control(0, 1, controls, x, false);
             // The control list must be left as the caller passed it.
             EXPECT_EQ(controls, std::vector<size_t>{9});
         },
         Thrown::RuntimeError, out_of_range("apply_double_gate_with_control", 9), "apply_double_gate_with_control"},
        {"apply_control_gate without targets",
         [](Machine& m) {
             auto x = testing::pauli_x();
             // The first list holds the targets; with none, the gate acts on no qubit.
             m.qstate.apply_control_gate({}, {0}, x, false);
         },
         Thrown::RuntimeError, "apply_control_gate: gate.qubits_num() == 0.", "apply_control_gate"},
        {"apply_control_gate past the chain",
         [](Machine& m) {
             auto f = flat_identity(4);
             // Target 5 is past the chain, though the 4 x 4 matrix is the right size for two
             // targets.
             m.qstate.apply_control_gate({1, 5}, {0}, f, false);
         },
         Thrown::RuntimeError, out_of_range("apply_control_gate", 5), "apply_control_gate"},
        {"apply_gate without qubits",
         [](Machine& m) {
             std::vector<size_t> q;
             auto f = flat_identity(2);
             // No qubits at all: the no-qubit refusal comes instead of a size mismatch.
             m.qstate.apply_gate(q, f, false);
         },
         Thrown::RuntimeError, "apply_gate: gate.qubits_num() == 0.", "apply_gate"},
        {"apply_gate past the chain",
         [](Machine& m) {
             std::vector<size_t> q{0, 1, 3};
             auto f = flat_identity(8);
             // Qubit 3 is past the chain; the 8 x 8 identity is the right size for three qubits.
             m.qstate.apply_gate(q, f, false);
         },
         Thrown::RuntimeError, out_of_range("apply_gate", 3), "apply_gate"},
        {"apply_gate with a matrix of two qubits on three",
         [](Machine& m) {
             std::vector<size_t> q{0, 1, 2};
             auto f = flat_identity(4);
             // Three qubits need 2^3 x 2^3 = 64 entries, and a 4 x 4 identity has 16.
             m.qstate.apply_gate(q, f, false);
         },
         Thrown::RuntimeError, "apply_gate requires a 8x8 matrix (64 elements), got 16 elements", ""},
        {"execute_one_qubit_gate past the chain", [](Machine& m) { m.qstate.execute_one_qubit_gate(3, identity(2)); },
         Thrown::RuntimeError, out_of_range("execute_one_qubit_gate", 3), "execute_one_qubit_gate"},
        {"execute_one_qubit_gate with a 1x1 matrix",
         [](Machine& m) { m.qstate.execute_one_qubit_gate(0, identity(1)); }, Thrown::RuntimeError,
         "execute_one_qubit_gate requires a 2x2 matrix (4 elements), got a 1x1 matrix", ""},
        {"execute_two_qubit_gate on one qubit twice",
         [](Machine& m) { m.qstate.execute_two_qubit_gate(2, 2, identity(4)); }, Thrown::RuntimeError,
         repeated("execute_two_qubit_gate", 2), "execute_two_qubit_gate"},
        {"execute_multi_qubit_gate with a 2x2 matrix on two qubits",
         [](Machine& m) {
             // Two qubits need a 4 x 4 matrix; the refusal names the 2 x 2 shape that was given.
             m.qstate.execute_multi_qubit_gate({0, 1}, identity(2));
         },
         Thrown::RuntimeError, "execute_multi_qubit_gate requires a 4x4 matrix (16 elements), got a 2x2 matrix", ""},
        // Measurements.
        {"apply_measure past the chain", [](Machine& m) { m.qstate.apply_measure(size_t{3}); }, Thrown::RuntimeError,
         out_of_range("apply_measure", 3), "apply_measure"},
        {"apply_measure of a list past the chain",
         [](Machine& m) {
             // Qubit 0 is valid and 5 is not. The list is refused as a whole, so qubit 0 stays
             // unmeasured and no classical bit is written.
             m.qstate.apply_measure(std::vector<size_t>{0, 5});
         },
         Thrown::RuntimeError, out_of_range("apply_measure", 5), "apply_measure"},
        {"qubit_measure past the chain", [](Machine& m) { m.qstate.qubit_measure(9); }, Thrown::RuntimeError,
         out_of_range("qubit_measure", 9), "qubit_measure"},
        {"measure_one_collapsing past the chain", [](Machine& m) { m.qstate.measure_one_collapsing(3); },
         Thrown::RuntimeError, out_of_range("measure_one_collapsing", 3), "measure_one_collapsing"},
        {"measure_all_noncollapsing past the chain",
         [](Machine& m) {
             // The second argument is the number of shots, here 10; qubit 3 is past the chain.
             m.qstate.measure_all_noncollapsing({0, 3}, 10);
         },
         Thrown::RuntimeError, out_of_range("measure_all_noncollapsing", 3), "measure_all_noncollapsing"},
        // Read-outs.
        {"pmeasure past the chain",
         [](Machine& m) {
             // Preset to 7.0: the output must be left as it was on refusal.
             std::vector<double> probs{7.0};
             m.qstate.pmeasure({0, 3}, probs);
             EXPECT_EQ(probs, std::vector<double>{7.0});
         },
         Thrown::RuntimeError, out_of_range("pmeasure", 3), "pmeasure"},
        {"pmeasure of no qubit",
         [](Machine& m) {
             // Preset the same way; an empty qubit list must not clear it.
             std::vector<double> probs{7.0};
             m.qstate.pmeasure({}, probs);
             EXPECT_EQ(probs, std::vector<double>{7.0});
         },
         Thrown::RuntimeError, "pmeasure: no qubit is listed.", "pmeasure"},
        {"pmeasure of one qubit twice",
         [](Machine& m) {
             std::vector<double> probs;
             // Qubit 1 is listed twice.
             m.qstate.pmeasure({1, 1}, probs);
         },
         Thrown::RuntimeError, repeated("pmeasure", 1), "pmeasure"},
        {"expectation_value_pauli past the chain", [](Machine& m) { m.qstate.expectation_value_pauli({4}); },
         Thrown::RuntimeError, out_of_range("expectation_value_pauli", 4), "expectation_value_pauli"},
        {"expectation_value_pauli of no qubit", [](Machine& m) { m.qstate.expectation_value_pauli({}); },
         Thrown::RuntimeError, "expectation_value_pauli: no qubit is listed.", "expectation_value_pauli"},
        {"expectation_value_pauli of one qubit twice",
         [](Machine& m) {
             m.qstate.expectation_value_pauli({2, 2});
         },
         Thrown::RuntimeError, repeated("expectation_value_pauli", 2), "expectation_value_pauli"},
        {"expectation_value_pauli_internal with the last site past the chain",
         [](Machine& m) { m.qstate.expectation_value_pauli_internal({0}, {Z}, 0, 3, 0); }, Thrown::OutOfRange,
         "expectation_value_pauli_internal: site 3 is outside the chain of 3 sites", ""},
        {"expectation_value_pauli_internal with first after last",
         [](Machine& m) { m.qstate.expectation_value_pauli_internal({2}, {Z}, 2, 1, 0); }, Thrown::InvalidArgument,
         "expectation_value_pauli_internal: first site 2 is past last site 1", ""},
        {"expectation_value_pauli_internal with a listed site past the chain",
         [](Machine& m) { m.qstate.expectation_value_pauli_internal({7}, {Z}, 0, 0, 0); }, Thrown::OutOfRange,
         "expectation_value_pauli_internal: site 7 is outside the chain of 3 sites", ""},
        {"expectation_value_pauli_internal with more gaps than sites",
         [](Machine& m) { m.qstate.expectation_value_pauli_internal({0}, {Z}, 0, 0, SIZE_MAX); },
         Thrown::InvalidArgument,
         "expectation_value_pauli_internal: 18446744073709551615 gap sites among 1 listed sites", ""},
        {"density_matrix of one qubit twice",
         [](Machine& m) {
             m.qstate.density_matrix({1, 1});
         },
         Thrown::RuntimeError, repeated("density_matrix", 1), "density_matrix"},
        {"density_matrix past the chain",
         [](Machine& m) {
             m.qstate.density_matrix({0, 3});
         },
         Thrown::RuntimeError, out_of_range("density_matrix", 3), "density_matrix"},
        {"density_matrix of no qubit", [](Machine& m) { m.qstate.density_matrix({}); }, Thrown::RuntimeError,
         "density_matrix: no qubit is listed.", "density_matrix"},
        {"get_expectation_value with a 3x3 matrix",
         [](Machine& m) {
             // Two qubits need a 4 x 4 matrix; the refusal names the 3 x 3 shape that was given.
             m.qstate.get_expectation_value({0, 1}, identity(3));
         },
         Thrown::RuntimeError, "get_expectation_value requires a 4x4 matrix (16 elements), got a 3x3 matrix", ""},
        {"get_expectation_value of a flat 3x3 matrix",
         [](Machine& m) {
             auto f = flat_identity(3);
             // A flat list of nine entries is reported as a 3 x 3 matrix, against the 2 x 2 that
             // one qubit needs.
             m.qstate.get_expectation_value({0}, f);
         },
         Thrown::RuntimeError, "get_expectation_value requires a 2x2 matrix (4 elements), got a 3x3 matrix", ""},
        {"get_expectation_value past the chain",
         [](Machine& m) {
             // Qubit 3 comes first in the list and is the one named.
             m.qstate.get_expectation_value({3, 0}, identity(4));
         },
         Thrown::RuntimeError, out_of_range("get_expectation_value", 3), "get_expectation_value"},
        {"single_expectation_value past the chain",
         [](Machine& m) { m.qstate.single_expectation_value({3}, identity(2)); }, Thrown::RuntimeError,
         out_of_range("single_expectation_value", 3), "single_expectation_value"},
        {"single_expectation_value of no qubit", [](Machine& m) { m.qstate.single_expectation_value({}, identity(2)); },
         Thrown::RuntimeError, "single_expectation_value: expects 1 qubit, got 0", "single_expectation_value"},
        {"double_expectation_value of one qubit",
         [](Machine& m) { m.qstate.double_expectation_value({0}, identity(4)); }, Thrown::RuntimeError,
         "double_expectation_value: expects 2 qubits, got 1", "double_expectation_value"},
        {"double_expectation_value past the chain",
         [](Machine& m) {
             // Qubit 5 is past the chain.
             m.qstate.double_expectation_value({0, 5}, identity(4));
         },
         Thrown::RuntimeError, out_of_range("double_expectation_value", 5), "double_expectation_value"},
        {"convert_qstate_to_mps_form past the chain", [](Machine& m) { m.qstate.convert_qstate_to_mps_form(0, 3); },
         Thrown::OutOfRange, "convert_qstate_to_mps_form: site 3 is outside the chain of 3 sites", ""},
        {"convert_qstate_to_mps_form with first after last",
         [](Machine& m) { m.qstate.convert_qstate_to_mps_form(2, 1); }, Thrown::InvalidArgument,
         "convert_qstate_to_mps_form: first site 2 is past last site 1", ""},
        // Moves.
        {"centralize_and_sort_qubits of no site",
         [](Machine& m) {
             // Outputs preset to 7 must survive the refusal.
             std::vector<size_t> sorted{7}, centralized{7};
             m.qstate.centralize_and_sort_qubits({}, sorted, centralized);
             EXPECT_EQ(sorted, std::vector<size_t>{7});
             EXPECT_EQ(centralized, std::vector<size_t>{7});
         },
         Thrown::InvalidArgument, "centralize_and_sort_qubits: no site is listed", ""},
        {"centralize_and_sort_qubits past the chain",
         [](Machine& m) {
             std::vector<size_t> sorted, centralized;
             m.qstate.centralize_and_sort_qubits({0, 4}, sorted, centralized);
         },
         Thrown::OutOfRange, "centralize_and_sort_qubits: site 4 is outside the chain of 3 sites", ""},
        {"centralize_and_sort_qubits of one site twice",
         [](Machine& m) {
             std::vector<size_t> sorted, centralized;
             m.qstate.centralize_and_sort_qubits({1, 1}, sorted, centralized);
         },
         Thrown::InvalidArgument, "centralize_and_sort_qubits: site 1 is listed twice", ""},
        {"move_qubits_to_right_end past the chain",
         [](Machine& m) {
             std::vector<size_t> target(1), order{0, 1, 2};
             // Site 5 is past the chain; the order list must come back unchanged.
             m.qstate.move_qubits_to_right_end({5}, target, order);
             EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2}));
         },
         Thrown::OutOfRange, "move_qubits_to_right_end: site 5 is outside the chain of 3 sites", ""},
        {"move_qubits_to_right_end with a short order",
         [](Machine& m) {
             std::vector<size_t> target(1), order{0, 1};
             // An order of two sites cannot place site 2.
             m.qstate.move_qubits_to_right_end({2}, target, order);
         },
         Thrown::InvalidArgument, "move_qubits_to_right_end: order names 2 sites, too few for site 2", ""},
        // Building the chain.
        {"init_matrix_state from an empty matrix", [](Machine& m) { m.qstate.init_matrix_state(2, MPSMatrix()); },
         Thrown::RuntimeError,
         "init_matrix_state: a 0x0 matrix holds no chain of 2 qubits (its rows must be at least 1 and its columns a "
         "multiple of 2^2)",
         "init_matrix_state"},
        {"init_matrix_state with columns for no whole number of qubits",
         [](Machine& m) { m.qstate.init_matrix_state(2, MPSMatrix::Ones(1, 6)); }, Thrown::RuntimeError,
         "init_matrix_state: a 1x6 matrix holds no chain of 2 qubits (its rows must be at least 1 and its columns a "
         "multiple of 2^2)",
         "init_matrix_state"},
        {"init_matrix_state for zero qubits", [](Machine& m) { m.qstate.init_matrix_state(0, MPSMatrix::Ones(1, 1)); },
         Thrown::RuntimeError, "init_matrix_state: a chain needs at least 1 qubit, got 0", "init_matrix_state"},
        {"a held amplitude for zero qubits",
         [](Machine& m) {
             // A one-entry state vector and a build for zero qubits. The refusal names size 1
             // against 0 qubits, and the three-qubit chain must remain.
             m.qstate.init_state(0, CVec{1.0}, false);
             m.qstate.init_state(0, 0, 0);
         },
         Thrown::RuntimeError, "init_state: initial state size 1 does not match 0 qubits", "init_state"},
        // Static helpers.
        {"mul_v_by_s with too few bond values",
         [](Machine&) { QStateMPS::mul_v_by_s(identity(3), MPSBondValues::Constant(2, 0.5)); }, Thrown::RuntimeError,
         "mul_v_by_s: 2 bond values for 3 columns", ""},
        {"contract_with_self on a tensor without entries",
         [](Machine&) {
             MPS_Tensor t;
             // X is the Pauli to contract with; the tensor has no entries, so it is not a site.
             QStateMPS::contract_with_self(t, X);
         },
         Thrown::InvalidArgument, "contract_with_self: a tensor of 0 entries is not one site", ""},
    };

    // Built once for comparison. Each case below gets a fresh machine, so one case's change cannot
    // carry into the next.
    const Machine reference = entangled_machine();
    const CVec before = reference.qstate.get_state_vector();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine = entangled_machine();
        expect_refusal([&] { c.call(machine); }, c.type, c.message, c.reported_in);
        // A refused call must leave the ordering, the chain consistency check, the exact
        // amplitudes and the classical results as they were.
        EXPECT_EQ(machine.qstate.qubit_ordering, reference.qstate.qubit_ordering);
        EXPECT_TRUE(testing::chain_consistent(machine.qstate));
        testing::expect_vectors_near(machine.qstate.get_state_vector(), before, 0.0);
        EXPECT_TRUE(machine.qresult.cbit_values.empty());
    }
}

/// Tensors whose shapes do not meet are refused rather than read past their matrices.
TEST(QStateMPSBadInputTest, SiteTensorsOfMismatchedShapes)
{
    // A single 1 x 1 value, a row of two, and tensors of two 1 x 1 entries, of mixed shapes and of
    // two rows: each case below mismatches some of these.
    const MPSMatrix one = MPSMatrix::Ones(1, 1);
    const MPSMatrix row = MPSMatrix::Ones(1, 2);
    const MPS_Tensor site({one, one});
    const MPS_Tensor ragged({one, row});
    const MPS_Tensor wide({row, row});
    const MPSBondValues two = MPSBondValues::Constant(2, 0.5);
    const struct {
        const char* name;
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {"handle_gamma_by_lambda with too few values for the columns",
         [&] {
             // Three columns and only two bond values.
             MPS_Tensor t({MPSMatrix::Ones(1, 3), MPSMatrix::Ones(1, 3)});
             t.handle_gamma_by_lambda(two, true, true);
             // The tensor must stay as it was after the refusal.
             EXPECT_EQ(t.data[0], MPSMatrix::Ones(1, 3));
         },
         "handle_gamma_by_lambda: 2 bond values for 3 columns"},
        {"handle_gamma_by_lambda with too few values for the rows",
         [&] {
             MPS_Tensor t({MPSMatrix::Ones(3, 1), MPSMatrix::Ones(3, 1)});
             t.handle_gamma_by_lambda(two, false, false);
         },
         "handle_gamma_by_lambda: 2 bond values for 3 rows"},
        {"handle_gamma_by_lambda on entries of two shapes",
         [&] {
             MPS_Tensor t = ragged;
             // A single bond value does not excuse entries of different shapes.
             t.handle_gamma_by_lambda(MPSBondValues::Constant(1, 0.5), true, true);
         },
         "handle_gamma_by_lambda: entry 1 of the tensor is 1 x 2, entry 0 is 1 x 1"},
        {"contract of columns that miss the rows", [&] { MPS_Tensor::contract(wide, two, site); },
         "contract: the left tensor has 2 columns, the right tensor 1 rows"},
        {"contract of entries of two shapes", [&] { MPS_Tensor::contract(site, MPSBondValues::Ones(1), ragged); },
         "contract: entry 1 of the right tensor is 1 x 2, entry 0 is 1 x 1"},
        {"contract_2_dimensions of a tensor without entries",
         [&] {
             MPSMatrix result = MPSMatrix::Constant(1, 1, 7.0);
             // An empty left tensor against a valid right one.
             MPS_Tensor::contract_2_dimensions(MPS_Tensor(), site, result);
             // The preset result survives the refusal.
             EXPECT_EQ(result(0, 0), cd(7.0));
         },
         "contract_2_dimensions: the left tensor has no entries"},
        {"contract_2_dimensions of entries of two shapes",
         [&] {
             MPSMatrix result;
             MPS_Tensor::contract_2_dimensions(site, ragged, result);
         },
         "contract_2_dimensions: entry 1 of the right tensor is 1 x 2, entry 0 is 1 x 1"},
        {"decompose of three entries",
         [&] {
             // A two-site tensor holds four entries, so three is refused.
             MPS_Tensor theta({one, one, one});
             MPS_Tensor left, right;
             MPSBondValues lambda;
             MPS_Tensor::decompose(theta, left, lambda, right);
         },
         "decompose: theta holds 3 entries, a two-site tensor holds 4"},
        {"decompose of entries of two shapes",
         [&] {
             // Entry 2 is 1 x 2 among 1 x 1 entries.
             MPS_Tensor theta({one, one, row, one});
             MPS_Tensor left, right;
             MPSBondValues lambda;
             MPS_Tensor::decompose(theta, left, lambda, right);
         },
         "decompose: entry 2 of theta is 1 x 2, entry 0 is 1 x 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every shape refusal is a runtime_error thrown without a report line.
        expect_refusal(c.call, Thrown::RuntimeError, c.message, "");
    }
}

/// A default-constructed store, one moved from, and one built for zero qubits
/// hold no chain: every operation on the chain says so, and the store can be
/// built afterwards.
TEST(QStateMPSBadInputTest, ChainNeverBuilt)
{
    // Each operation that needs the chain, named as its refusal message names it.
    const struct {
        const char* op;
        std::function<void(QStateMPS&)> call;
    } ops[] = {
        {"get_state_vector", [](QStateMPS& s) { s.get_state_vector(); }},
        {"pmeasure",
         [](QStateMPS& s) {
             std::vector<double> probs;
             s.pmeasure({0}, probs);
         }},
        {"density_matrix", [](QStateMPS& s) { s.density_matrix({0}); }},
        {"expectation_value_pauli", [](QStateMPS& s) { s.expectation_value_pauli({0}); }},
        {"expectation_value_pauli_internal",
         [](QStateMPS& s) { s.expectation_value_pauli_internal({0}, {Z}, 0, 0, 0); }},
        {"get_expectation_value", [](QStateMPS& s) { s.get_expectation_value({0}, identity(2)); }},
        {"single_expectation_value", [](QStateMPS& s) { s.single_expectation_value({0}, identity(2)); }},
        {"double_expectation_value",
         [](QStateMPS& s) {
             s.double_expectation_value({0, 1}, identity(4));
         }},
        {"convert_qstate_to_mps_form", [](QStateMPS& s) { s.convert_qstate_to_mps_form(0, 0); }},
        {"apply_measure", [](QStateMPS& s) { s.apply_measure(size_t{0}); }},
        {"qubit_measure", [](QStateMPS& s) { s.qubit_measure(0); }},
        {"measure_one_collapsing", [](QStateMPS& s) { s.measure_one_collapsing(0); }},
        {"measure_all_noncollapsing", [](QStateMPS& s) { s.measure_all_noncollapsing({0}, 3); }},
        {"pmeasure_bin_index", [](QStateMPS& s) { s.pmeasure_bin_index(""); }},
        {"pmeasure_bin_subset", [](QStateMPS& s) { s.pmeasure_bin_subset({""}); }},
        {"pmeasure_dec_index", [](QStateMPS& s) { s.pmeasure_dec_index("0"); }},
        {"pmeasure_dec_subset", [](QStateMPS& s) { s.pmeasure_dec_subset({"0"}); }},
        {"apply_single_gate",
         [](QStateMPS& s) {
             auto h = testing::hadamard();
             s.apply_single_gate(0, h, false);
         }},
        {"apply_double_gate",
         [](QStateMPS& s) {
             auto x = testing::cnot();
             s.apply_double_gate(0, 1, x, false);
         }},
        {"apply_gate",
         [](QStateMPS& s) {
             std::vector<size_t> q{0};
             auto h = testing::hadamard();
             s.apply_gate(q, h, false);
         }},
        {"move_all_qubits_to_sorted_ordering", [](QStateMPS& s) { s.move_all_qubits_to_sorted_ordering(); }},
        {"centralize_and_sort_qubits",
         [](QStateMPS& s) {
             std::vector<size_t> sorted, centralized;
             s.centralize_and_sort_qubits({0}, sorted, centralized);
         }},
    };
    // Three ways to hold no chain, each with the qubit count its refusal message reports.
    const struct {
        const char* name;
        std::function<QStateMPS()> make;
        size_t qubits_num;
    } stores[] = {
        {"default-constructed", [] { return QStateMPS(); }, 0},
        {"moved from",
         [] {
             // The new owner takes the chain of three qubits, and the moved-from source is
             // returned. As the expected message shows, the source keeps its count of 3 but has no
             // sites.
             QStateMPS source = testing::zeros(3);
             QStateMPS taken = std::move(source);
             EXPECT_EQ(taken.qubits_num, 3U);
             return source;
         },
         3},
        {"built for zero qubits", [] { return testing::zeros(0); }, 0},
    };
    for (const auto& store : stores) {
        for (const auto& op : ops) {
            SCOPED_TRACE(std::string(store.name) + ", " + op.op);
            // A fresh store for each operation, so one refusal cannot affect the next.
            QStateMPS s = store.make();
            // The message gives the stored qubit count and zero sites.
            expect_refusal([&] { op.call(s); }, Thrown::RuntimeError,
                           std::string(op.op) + ": state is not initialized. qubits_num=" +
                               std::to_string(store.qubits_num) + ", sites=0",
                           op.op);
        }
        SCOPED_TRACE(store.name);
        QStateMPS s = store.make();
        // After all the refusals, building two qubits must still give the basis state 00.
        s.init_state(0, 0, 2);
        testing::expect_vectors_near(s.get_state_vector(), testing::basis(2, 0), 0.0);
    }
}

/// The read-outs that expand the chain into one tensor of 2^k entries refuse a
/// run whose entries cannot fit, with the memory check's message, before they
/// allocate; a 40-qubit chain is small, its full vector is not.
TEST(QStateMPSBadInputTest, ExpandingReadOutsCheckMemoryFirst)
{
    // Forty qubits: each site is small, but 2^40 amplitudes are not.
    const size_t n = 40;
    QStateMPS s = testing::zeros(n);
    auto h = testing::hadamard();
    s.apply_single_gate(0, h, false);
    auto x = testing::cnot();
    // H and a CNOT between the ends make a Bell pair of qubits 0 and 39 on a chain of small bonds.
    s.apply_double_gate(0, n - 1, x, false);
    const QStateMPS before = s;
    std::vector<size_t> all(n);
    std::iota(all.begin(), all.end(), size_t{0});
    // The first 20 qubits, whose density matrix alone is too large.
    const std::vector<size_t> half(all.begin(), all.begin() + 20);

    const std::string memory = " bytes of memory of this machine";
    // Two copies of 2^40 amplitudes of 56 bytes: 2 * 1099511627776 * 56 = 123145302310912 bytes.
    const std::string full_run =
        ": a state of 40 qubits needs 123145302310912 bytes (2 copies of 2^40 amplitudes of 56 bytes), more than the " +
        std::to_string(memory_limit_bytes()) + memory;
    const struct {
        const char* op;
        std::function<void()> call;
        std::string tail;
    } cases[] = {
        {"get_state_vector", [&] { s.get_state_vector(); }, full_run},
        {"single_expectation_value", [&] { s.single_expectation_value({0}, identity(2)); }, full_run},
        {"double_expectation_value",
         [&] {
             s.double_expectation_value({0, 39}, identity(4));
         },
         full_run},
        {"get_expectation_value", [&] { s.get_expectation_value({5}, identity(2)); }, full_run},
        {"get_expectation_value",
         [&] {
             // Even a one- or two-qubit expectation taken with a matrix is refused with the
             // message for the whole state of 40 qubits.
             s.get_expectation_value({5, 6}, identity(4));
         },
         full_run},
        {"pmeasure",
         [&] {
             std::vector<double> probs;
             // All forty qubits are listed.
             s.pmeasure(all, probs);
         },
         full_run},
        {"density_matrix", [&] { s.density_matrix(all); }, full_run},
        {"density_matrix", [&] { s.density_matrix(half); },
         ": a density matrix on 20 qubits needs 17592186044416 bytes (2^20 x 2^20 entries of 16 bytes), more than the " +
             std::to_string(memory_limit_bytes()) + memory},
        {"convert_qstate_to_mps_form", [&] { s.convert_qstate_to_mps_form(0, 39); }, full_run},
    };
    // Each case throws length_error, with the operation's name before the tail. A 20-qubit density
    // matrix needs 2^20 * 2^20 * 16 = 17592186044416 bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        testing::expect_throw_message<std::length_error>(c.call, c.op + c.tail);
        // The check comes before any move, so the ordering and the chain are unchanged.
        EXPECT_EQ(s.qubit_ordering, before.qubit_ordering);
        EXPECT_TRUE(testing::chain_consistent(s));
    }
    // The chain itself stays usable: a few qubits at a time.
    EXPECT_NEAR(s.expectation_value_pauli({0, 39}).real(), 1.0, 1e-12);
    std::vector<double> probs;
    // Listed as 39 then 0; outcomes 0 and 3, where both bits are equal, each have probability 1/2.
    s.pmeasure({39, 0}, probs);
    EXPECT_NEAR(probs[0], 0.5, 1e-12);
    EXPECT_NEAR(probs[3], 0.5, 1e-12);
}

/// A dense 2^k x 2^k matrix needs 16 * 4^k bytes, told exactly below 2^128 and as a
/// bound from there on, however large k is.
TEST(QStateMPSBadInputTest, SquareMatrixRefusalsTellTheirBytesUpTo2To128)
{
    const std::string tail = ", more than the " + std::to_string(memory_limit_bytes()) +
                             " bytes of memory of this machine";
    struct Case {
        const char* what;
        size_t qubits;
        std::string needed;
    };
    // 16 * 4^k = 2^(2k + 4) bytes, so 31 qubits give 2^66, 40 give 2^84 and 61 give 2^126. At 62
    // the count reaches 2^128, and only the bound is written.
    const Case cases[] = {
        {"past 64 bits", 31, "73786976294838206464 bytes (2^31 x 2^31 entries of 16 bytes)"},
        {"a side of 2^40", 40, "19342813113834066795298816 bytes (2^40 x 2^40 entries of 16 bytes)"},
        {"the last exact count", 61, "85070591730234615865843651857942052864 bytes (2^61 x 2^61 entries of 16 bytes)"},
        {"exactly 2^128 bytes", 62, "more than 2^128 bytes (2^62 x 2^62 entries of 16 bytes)"},
        {"a side past 64 bits", 64, "more than 2^128 bytes (2^64 x 2^64 entries of 16 bytes)"},
        {"a side past 128 bits", 130, "more than 2^128 bytes (2^130 x 2^130 entries of 16 bytes)"},
        {"the largest count of qubits", SIZE_MAX,
         "more than 2^128 bytes (2^18446744073709551615 x 2^18446744073709551615 entries of 16 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::expect_throw_message<std::length_error>(
            [&] { mps_checks::require_square_matrix_memory("f", "a gate matrix", c.qubits); },
            "f: a gate matrix on " + std::to_string(c.qubits) + " qubits needs " + c.needed + tail);
    }
    // Eight qubits need 16 * 4^8 = 1048576 bytes, which the check accepts here.
    EXPECT_NO_THROW(mps_checks::require_square_matrix_memory("f", "a density matrix", 8));
}

/// A controlled gate is applied as one dense matrix over its controls and
/// targets, and a shot table as one row per shot: both are sized by the
/// caller's lists and counts, and refused when they cannot fit.
TEST(QStateMPSBadInputTest, TablesSizedByArgumentsCheckMemoryFirst)
{
    const size_t n = 70;
    // Seventy qubits in the all-zero state; nothing here may change them.
    QStateMPS s = testing::zeros(n);
    const QStateMPS before = s;
    std::vector<size_t> controls(n - 1);
    // Controls 1 through 69, which with target 0 make a gate on all 70 qubits.
    std::iota(controls.begin(), controls.end(), size_t{1});
    const std::vector<size_t> kept = controls;
    auto x = testing::pauli_x();
    testing::expect_throw_message<std::length_error>(
        [&] { s.apply_single_gate_with_control(0, controls, x, false); },
        "apply_single_gate_with_control: a gate matrix on 70 qubits needs more than 2^128 bytes (2^70 x 2^70 entries "
        "of 16 bytes), more than the " +
            std::to_string(memory_limit_bytes()) + " bytes of memory of this machine");
    // The refusal does not reorder the control list.
    EXPECT_EQ(controls, kept);
    // Nineteen controls plus target 0 make a gate on 20 qubits, 2^44 bytes.
    const std::vector<size_t> twenty(controls.begin(), controls.begin() + 19);
    testing::expect_throw_message<std::length_error>(
        [&] { s.apply_control_gate({0}, twenty, x, false); },
        "apply_control_gate: a gate matrix on 20 qubits needs 17592186044416 bytes (2^20 x 2^20 entries of 16 "
        "bytes), more than the " +
            std::to_string(memory_limit_bytes()) + " bytes of memory of this machine");

    // 2^31 - 1 rows of 2^20 outcomes: far beyond any machine.
    const std::vector<size_t> many(size_t{1} << 20, 0);
    // Each row costs a vector header plus 2^20 outcomes of 8 bytes.
    const uint64_t row_bytes = sizeof(std::vector<size_t>) + (uint64_t{8} << 20);
    // INT_MAX shots of that row size, with the product computed in 64 bits for the expected
    // message.
    testing::expect_throw_message<std::length_error>(
        [&] { s.measure_all_noncollapsing(many, INT_MAX); },
        "measure_all_noncollapsing: a table of 2147483647 shots of 1048576 outcomes needs " +
            std::to_string(uint64_t{INT_MAX} * row_bytes) + " bytes (2147483647 rows of " + std::to_string(row_bytes) +
            " bytes, outcomes of 8 bytes), more than the " + std::to_string(memory_limit_bytes()) +
            " bytes of memory of this machine");
    EXPECT_EQ(s.qubit_ordering, before.qubit_ordering);
    EXPECT_TRUE(testing::chain_consistent(s));
}

} // namespace
} // namespace Korvex3

namespace Korvex3 {

/// A step that keeps a copy of the chain to roll back to checks that copy beside the
/// chain first: with room for less than a second chain it is refused, where the copy
/// used to end in std::bad_alloc.
TEST(QStateMPSBadInputTest, CopyKeptToRollBackToIsCheckedFirst)
{
    if (testing::kSanitizedBuild)
        GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
    // Runs in a child process, so that the address-space limit set inside cannot reach the test
    // runner.
    const auto measured = [] {
        QStateMPS s = testing::zeros(2);
        // A site of 128 MiB: only its bytes matter, the check comes before the step.
        s.site_tensors[0].data[0] = MPSMatrix::Zero(1, Eigen::Index{1} << 23);
        // The chain's bytes, almost all from the 2^27 of that entry, size the limit below.
        const uint64_t chain = mps_checks::chain_bytes(s);
        // Leaves room for only half a chain beyond what is mapped, too little for the copy the
        // measurement keeps.
        testing::limit_address_space_to_mapped_and(chain / 2);
        // Must be refused by the memory check, with the message below, before the measurement
        // runs.
        s.apply_measure(size_t{0});
    };
    // The last argument, 2^27, is the enlarged entry's size in bytes.
    testing::expect_memory_refusal_in_child(measured, "apply_measure: the chain and its copy to roll back to needs ",
                                            uint64_t{1} << 27);
}

/// A step inside another on the same chain keeps no copy of its own: with room for the
/// outer step's copy (and half a chain more) but not for a second copy, it runs.
TEST(QStateMPSBadInputTest, StepInsideAStepOnTheSameChainKeepsNoSecondCopy)
{
    if (testing::kSanitizedBuild)
        GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
    // The threadsafe style runs the death-test child by re-executing the test binary instead of
    // forking the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [] {
        QStateMPS s = testing::zeros(2);
        // A site of 128 MiB: the copies to roll back to are what the room is measured in.
        s.site_tensors[0].data[0] = MPSMatrix::Zero(1, Eigen::Index{1} << 23);
        const uint64_t chain = mps_checks::chain_bytes(s);
        // The check asks for room for the chain and its copy, two chains. The outer step fits in
        // 2.5, but once its copy takes one only 1.5 remain, so an inner step that checked for a
        // copy of its own would be refused.
        testing::limit_address_space_to_mapped_and(chain * 5 / 2);
        // Counts how many of the two steps run.
        int steps = 0;
        try {
            mps_detail::with_rollback(s, "outer", [&] {
                ++steps;
                mps_detail::with_rollback(s, "inner", [&] { ++steps; });
            });
        } catch (const std::exception& e) {
            // A refusal is printed and ends the child with code 1.
            std::fprintf(stderr, "refused: %s\n", e.what());
            // _Exit ends the child at once, without destructors or exit handlers.
            std::_Exit(1);
        }
        // Exits with 0 only when both steps ran, and with 2 when one of them was skipped without a
        // throw.
        std::_Exit(steps == 2 ? 0 : 2);
    };
    // The child must exit with code 0; its standard error is not checked.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

/// A step that fails inside another on the same chain is rolled back by the outer one:
/// the chain is as it was before the outer step, whichever of them changed it.
TEST(QStateMPSBadInputTest, FailedStepInsideAStepIsRolledBackByTheOuterOne)
{
    const QStateMPS before = testing::zeros(3);
    // A working copy of a fresh three-qubit chain; the original is the state to compare with.
    QStateMPS s = before;
    try {
        mps_detail::with_rollback(s, "outer", [&] {
            // The outer step changes a site entry and swaps two ordering slots before the inner
            // step starts.
            s.site_tensors[0].data[0](0, 0) = 0.5;
            std::swap(s.qubit_ordering[0], s.qubit_ordering[2]);
            mps_detail::with_rollback(s, "inner", [&] {
                // The inner step changes a bond and a site, then fails.
                s.lambdas[1] = MPSBondValues::Constant(2, 0.5);
                s.site_tensors[2].data[1] = MPSMatrix::Ones(1, 1);
                throw std::runtime_error("inner step failed");
            });
        });
        // Reached only if the exception was swallowed.
        ADD_FAILURE() << "the inner step's exception did not come through";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "inner step failed");
    }
    // Ordering, locations, every site entry and every bond must match the chain as it was before
    // the outer step, including the parts only the outer step changed.
    EXPECT_EQ(s.qubit_ordering, before.qubit_ordering);
    EXPECT_EQ(s.qubit_location, before.qubit_location);
    ASSERT_EQ(s.site_tensors.size(), before.site_tensors.size());
    for (size_t i = 0; i < s.site_tensors.size(); ++i)
        for (size_t e = 0; e < 2; ++e)
            EXPECT_EQ(s.site_tensors[i].data[e], before.site_tensors[i].data[e]) << "site " << i << " entry " << e;
    ASSERT_EQ(s.lambdas.size(), before.lambdas.size());
    for (size_t b = 0; b < s.lambdas.size(); ++b)
        EXPECT_EQ(s.lambdas[b], before.lambdas[b]) << "bond " << b;
    // Leaving the outer step through an exception must also clear the record that a rollback is
    // under way on this chain.
    EXPECT_FALSE(mps_detail::inside_rollback(s));
}

} // namespace Korvex3
