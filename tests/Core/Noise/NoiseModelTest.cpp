/*
 * Tests how NoiseModel stores gate errors and read-out tables and finds them again. Errors are
 * added through the add, set and update_error_tuple calls. They are read back through check,
 * through get_quantum_error, a copied list that throws when empty, and through
 * quantum_error_lists, two pointers that are null when absent. The helpers demand that all three
 * agree. Cases pin the order of all-qubit and per-qubit errors, and the tensored errors pair kinds
 * store for every pair of listed qubits in either order. Others check that a refused registration
 * leaves the model unchanged, and how read-out tables and oversized qubit numbers are checked.
 */
#include "Core/Noise/NoiseModel.h"

#include "Core/Noise/StandardErrors.h"
#include "NoiseTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace Korvex3 {
namespace {

using namespace noise_testing;
using Korvex3::testing::expect_reported_throw;
using Korvex3::testing::expect_throw_message;

/// Distinct one-qubit errors, told apart by their X probability.
QuantumError flip(double p) { return pauli_x_error(p); }

/// The in-place lookup must agree with the copying one.
void expect_same_lists(const NoiseModel& model, GateType gate, const std::vector<size_t>& qubits)
{
    // Joining the two lists in order, skipping null pointers, must give the same errors as the
    // copying lookup.
    std::vector<QuantumError> flattened;
    for (const auto* list : model.quantum_error_lists(gate, qubits))
        if (list)
            flattened.insert(flattened.end(), list->begin(), list->end());
    const auto copied = model.get_quantum_error(gate, qubits);
    ASSERT_EQ(flattened.size(), copied.size());
    for (size_t i = 0; i < copied.size(); ++i)
        expect_same_error(flattened[i], copied[i]);
}

void expect_errors(const NoiseModel& model, GateType gate, const std::vector<size_t>& qubits,
                   const std::vector<QuantumError>& expected)
{
    SCOPED_TRACE(::testing::Message() << "gate " << gate << " on " << ::testing::PrintToString(qubits));
    // check must agree with a non-empty lookup, and the lists must match their copies.
    EXPECT_TRUE(model.check(gate, qubits));
    const auto errors = model.get_quantum_error(gate, qubits);
    ASSERT_EQ(errors.size(), expected.size());
    for (size_t i = 0; i < errors.size(); ++i)
        expect_same_error(errors[i], expected[i]);
    expect_same_lists(model, gate, qubits);
}

void expect_clean(const NoiseModel& model, GateType gate, const std::vector<size_t>& qubits)
{
    SCOPED_TRACE(::testing::Message() << "gate " << gate << " on " << ::testing::PrintToString(qubits));
    EXPECT_FALSE(model.check(gate, qubits));
    // An empty lookup throws rather than returning an empty list; the message must name
    // get_quantum_error.
    expect_throw_message<std::runtime_error>([&] { model.get_quantum_error(gate, qubits); }, "get_quantum_error");
    const auto lists = model.quantum_error_lists(gate, qubits);
    // Both pointers are null when nothing is registered for the gate and qubits.
    EXPECT_EQ(lists[0], nullptr);
    EXPECT_EQ(lists[1], nullptr);
}

TEST(NoiseModel, NewModelIsEmpty)
{
    const NoiseModel model;
    // is_enabled stays false until an error or read-out table is added.
    EXPECT_FALSE(model.is_enabled());
    for (GateType g : {X, H, RZ, CNOT, CZ, SWAP, TOFFOLI})
        expect_clean(model, g, {0, 1});
    EXPECT_TRUE(model.read_out_errors().empty());
}

TEST(NoiseModel, ReadOutTableAloneEnables)
{
    NoiseModel model;
    model.add_all_qubit_read_out_error({{0.9, 0.1}, {0.2, 0.8}});
    EXPECT_TRUE(model.is_enabled());
    // A read-out table enables the model without adding any gate error.
    EXPECT_FALSE(model.check(X, {0}));
}

TEST(NoiseModel, OneQubitErrorsLandOnExactlyTheirQubits)
{
    NoiseModel model;
    const auto e1 = flip(0.1), e2 = flip(0.2);
    model.add_quantum_error(e1, X, {0});
    model.add_quantum_error(e2, X, {1});
    EXPECT_TRUE(model.is_enabled());
    expect_errors(model, X, {0}, {e1});
    expect_errors(model, X, {1}, {e2});
    expect_clean(model, X, {2});
    expect_clean(model, Y, {0});
    // Only the first qubit of a one-qubit kind is read (controls come first).
    expect_errors(model, X, {1, 0}, {e2});
}

TEST(NoiseModel, AllQubitErrorStaysValidAfterASpecificOne)
{
    NoiseModel model;
    const auto e1 = flip(0.1), e2 = flip(0.2);
    model.add_all_qubit_quantum_error(e1, X);
    model.add_quantum_error(e2, X, {3});
    // Adding e2 on qubit 3 does not replace the all-qubit e1: qubit 3 gets both, in that order,
    // and other qubits e1 alone.
    expect_errors(model, X, {3}, {e1, e2});
    expect_errors(model, X, {0}, {e1});
    expect_errors(model, X, {7}, {e1});
}

TEST(NoiseModel, AllQubitErrorComesFirstWhenRegisteredLater)
{
    NoiseModel model;
    const auto e1 = flip(0.1), e2 = flip(0.2), e3 = flip(0.3);
    model.add_quantum_error(e1, H, {2});
    model.add_all_qubit_quantum_error(e2, H);
    model.add_all_qubit_quantum_error(e3, H);
    // All-qubit errors come before per-qubit ones, in their own registration order, even when the
    // per-qubit one was added first.
    expect_errors(model, H, {2}, {e2, e3, e1});
    expect_errors(model, H, {5}, {e2, e3});
}

TEST(NoiseModel, DuplicateQubitsRegisterOnce)
{
    NoiseModel model;
    const auto e = flip(0.1);
    // Qubit 2 listed twice still yields a single entry on it.
    model.add_quantum_error(e, RZ, {2, 0, 2});
    expect_errors(model, RZ, {0}, {e});
    expect_errors(model, RZ, {2}, {e});
    expect_clean(model, RZ, {1});
}

TEST(NoiseModel, SeveralKindsAtOnce)
{
    NoiseModel model;
    const auto e = flip(0.1);
    model.add_quantum_error(e, {X, Y}, {1});
    expect_errors(model, X, {1}, {e});
    expect_errors(model, Y, {1}, {e});
    model.add_all_qubit_quantum_error(e, std::vector<GateType>{Z, CZ});
    expect_errors(model, Z, {4}, {e});
    // A pair kind stores the error tensored with itself, so CZ on {4, 6} returns e.tensor(e), not
    // e.
    expect_errors(model, CZ, {4, 6}, {e.tensor(e)});
}

TEST(NoiseModel, PairErrorsAreTheErrorOnBothQubits)
{
    NoiseModel model;
    const auto e = depolarizing_error(0.1);
    // Three qubits on a pair kind register every ordered pair among them, so all six orders match;
    // qubit 3 was not listed and matches nothing.
    model.add_quantum_error(e, CNOT, {0, 1, 2});
    const auto ee = e.tensor(e);
    EXPECT_EQ(ee.qubit_num(), 2u);
    for (std::vector<size_t> pair : {std::vector<size_t>{0, 1}, {0, 2}, {1, 2}, {2, 0}, {1, 0}, {2, 1}})
        expect_errors(model, CNOT, pair, {ee});
    expect_clean(model, CNOT, {0, 3});
    expect_clean(model, CZ, {0, 1});
}

TEST(NoiseModel, PairsAreNotMixedAcrossRegistrations)
{
    NoiseModel model;
    const auto e = flip(0.1), f = flip(0.2);
    model.add_quantum_error(e, CZ, {0, 1});
    model.add_quantum_error(f, CZ, {2, 3});
    expect_errors(model, CZ, {0, 1}, {e.tensor(e)});
    expect_errors(model, CZ, {3, 2}, {f.tensor(f)});
    // Pairs form only within one registration's qubits: {1, 2} and {0, 3} mix the two calls and
    // match nothing.
    expect_clean(model, CZ, {1, 2});
    expect_clean(model, CZ, {0, 3});
}

TEST(NoiseModel, AllPairErrorsComeFirstAndStayValid)
{
    NoiseModel model;
    const auto e = flip(0.1), f = flip(0.2), g = flip(0.3);
    model.add_quantum_error(e, CNOT, {0, 1});
    model.add_all_qubit_quantum_error(f, CNOT);
    // Per-pair errors follow every all-qubit one, and a later all-qubit registration joins the
    // front group: f, g, then e.
    expect_errors(model, CNOT, {0, 1}, {f.tensor(f), e.tensor(e)});
    expect_errors(model, CNOT, {2, 5}, {f.tensor(f)});
    model.add_all_qubit_quantum_error(g, CNOT);
    expect_errors(model, CNOT, {1, 0}, {f.tensor(f), g.tensor(g), e.tensor(e)});
    expect_errors(model, CNOT, {3, 4}, {f.tensor(f), g.tensor(g)});
    // Registering {4, 3} makes the pair match in both orders, so {3, 4} now gets e too.
    model.add_quantum_error(e, CNOT, {4, 3});
    expect_errors(model, CNOT, {3, 4}, {f.tensor(f), g.tensor(g), e.tensor(e)});
    expect_errors(model, CNOT, {6, 7}, {f.tensor(f), g.tensor(g)});
}

TEST(NoiseModel, KarusErrorsOnPairs)
{
    NoiseModel model;
    const auto a = amplitude_damping_error(0.3);
    model.add_all_qubit_quantum_error(a, SWAP);
    const auto errors = model.get_quantum_error(SWAP, {0, 1});
    ASSERT_EQ(errors.size(), 1u);
    // A Kraus error stays in Kraus form on a pair kind, with the damping's two-qubit matrices.
    EXPECT_EQ(errors[0].error_type(), NoiseOpType::KARUS_MATRICES);
    expect_karus_near(errors[0].karus_matrices(), a.two_qubit_karus_matrices());
}

TEST(NoiseModel, RefusedRegistrationsLeaveTheModelUnchanged)
{
    // One flat 16-entry matrix is a single 4x4 operator, a two-qubit error, which every call below
    // must refuse.
    const QuantumError two_qubit(KarusMatrices{FlatMatrix(16, 0.25)});
    const auto e = flip(0.1);
    struct Case {
        const char* what;
        std::function<void(NoiseModel&)> call;
        const char* message;
    };
    // In the second-kind case X on {2} would be valid alone, yet the model must end unchanged, so
    // every kind is checked before anything is stored.
    const Case cases[] = {
        {"two-qubit error on pairs", [&](NoiseModel& m) { m.add_quantum_error(two_qubit, CNOT, {0, 1}); },
         "tensor qubit num error"},
        {"two-qubit error on every pair", [&](NoiseModel& m) { m.add_all_qubit_quantum_error(two_qubit, CZ); },
         "tensor qubit num error"},
        {"two-qubit error on a one-qubit kind", [&](NoiseModel& m) { m.add_quantum_error(two_qubit, X, {0}); },
         "single gate quantum error qubits != 1."},
        {"two-qubit error on every qubit", [&](NoiseModel& m) { m.add_all_qubit_quantum_error(two_qubit, H); },
         "single gate quantum error qubits != 1."},
        {"one qubit for a pair kind", [&](NoiseModel& m) { m.add_quantum_error(e, CNOT, {4}); },
         "double gate error at least 2 qubits."},
        {"second kind refused", [&](NoiseModel& m) { m.add_quantum_error(e, {X, CNOT}, {2}); },
         "double gate error at least 2 qubits."},
        {"set_single_gate_error on a pair kind", [&](NoiseModel& m) { m.set_single_gate_error(CNOT, e, {0}); },
         "set qubits error"},
        {"set_double_gate_error on a one-qubit kind", [&](NoiseModel& m) { m.set_double_gate_error(X, e, {0, 1}); },
         "set qubits error"},
        {"single tuple of a pair kind", [&](NoiseModel& m) { m.update_error_tuple(CZ, 0, e); },
         "update quantum error tuple error"},
        {"pair tuple of a one-qubit kind", [&](NoiseModel& m) { m.update_error_tuple(X, 0, 1, e); },
         "update quantum error tuple error"},
        {"single tuple with a two-qubit error", [&](NoiseModel& m) { m.update_error_tuple(X, 0, two_qubit); },
         "single gate quantum error qubits != 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoiseModel model;
        expect_throw_message<std::runtime_error>([&] { c.call(model); }, c.message);
        EXPECT_FALSE(model.is_enabled());
        for (GateType g : {X, H, CNOT, CZ})
            for (std::vector<size_t> q : {std::vector<size_t>{0, 1}, {2, 4}, {4, 5}})
                expect_clean(model, g, q);
    }
}

TEST(NoiseModel, FailedPairRegistrationKeepsEarlierOnes)
{
    NoiseModel model;
    const auto e = flip(0.1);
    model.add_quantum_error(e, CNOT, {0, 1});
    const QuantumError two_qubit(KarusMatrices{FlatMatrix(16, 0.25)});
    // A refused call must neither remove earlier registrations nor add new pairs.
    expect_throw_message<std::runtime_error>([&] { model.add_quantum_error(two_qubit, CNOT, {0, 1, 2}); },
                                             "tensor qubit num error");
    expect_errors(model, CNOT, {0, 1}, {e.tensor(e)});
    expect_clean(model, CNOT, {1, 2});
}

TEST(NoiseModel, KindsWithoutAQubitCountAreRefused)
{
    // Each of these kinds is refused as a gate type error, and the model stays disabled.
    for (GateType g : {TOFFOLI, BARRIER, P0, P00, ORACLE, Measure}) {
        SCOPED_TRACE(g);
        NoiseModel model;
        expect_reported_throw<std::runtime_error>([&] { model.add_quantum_error(flip(0.1), g, {0}); },
                                                  "add_quantum_error", "add_quantum_error gate type error.");
        EXPECT_FALSE(model.is_enabled());
    }
}

TEST(NoiseModel, DirectTupleUpdatesAreVisibleToCheck)
{
    NoiseModel model;
    const auto e = flip(0.1);
    // A direct tuple write must be seen by check and both lookups like an add_quantum_error entry.
    model.update_error_tuple(S, 3, e);
    expect_errors(model, S, {3}, {e});
    // Written as {5, 2}, the pair still matches {2, 5}, and the error is stored tensored.
    model.set_double_gate_error(RZZ, e, {5, 2});
    expect_errors(model, RZZ, {2, 5}, {e.tensor(e)});
    // -1 on both qubits makes a SWAP entry that matches any pair, and the error is stored as
    // given, not tensored.
    model.update_error_tuple(SWAP, -1, -1, e);
    expect_errors(model, SWAP, {8, 9}, {e});
}

TEST(NoiseModel, ReadOutErrors)
{
    NoiseModel model;
    model.add_read_out_error({{0.9, 0.1}, {0.2, 0.8}}, 1);
    // A second table for qubit 1 replaces the first.
    model.add_read_out_error({{0.7, 0.3}, {0.2, 0.8}}, 1);
    // Entries outside [0, 1] are accepted as long as each row sums to one; the all-qubit table is
    // kept under key -1.
    model.add_all_qubit_read_out_error({{1.2, -0.2}, {0.0, 1.0}});
    // 0.5 + 0.5000005 exceeds one by 5e-7, inside the tolerance, so it is accepted.
    model.add_read_out_error({{0.5, 0.5000005}, {0.0, 1.0}}, 4); // within 1e-6 of one
    // Three keys remain: 1, -1 and 4.
    ASSERT_EQ(model.read_out_errors().size(), 3u);
    EXPECT_EQ(model.read_out_errors().at(1), (ReadOutTable{{0.7, 0.3}, {0.2, 0.8}}));
    EXPECT_EQ(model.read_out_errors().at(-1), (ReadOutTable{{1.2, -0.2}, {0.0, 1.0}}));

    struct Case {
        const char* what;
        ReadOutTable table;
        const char* message;
    };
    const Case cases[] = {
        {"row does not sum to one", {{0.9, 0.2}, {0.2, 0.8}}, "single qubit read out arg error."},
        {"second row off by 2e-6", {{0.9, 0.1}, {0.2, 0.800002}}, "single qubit read out arg error."},
        {"row of three", {{0.5, 0.25, 0.25}, {0.2, 0.8}}, "single qubit read out arg error."},
        {"three rows", {{0.9, 0.1}, {0.2, 0.8}, {0.5, 0.5}}, "add_read_out_error arg error."},
        {"no rows", {}, "add_read_out_error arg error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoiseModel fresh;
        expect_reported_throw<std::runtime_error>([&] { fresh.add_read_out_error(c.table, 0); },
                                                  "add_read_out_error", c.message);
        EXPECT_FALSE(fresh.is_enabled());
    }
}

TEST(NoiseModel, CopiesAreIndependent)
{
    NoiseModel a;
    a.add_quantum_error(flip(0.1), X, {0});
    // Copy and assignment give independent models: b's additions do not reach a until a = b copies
    // them.
    NoiseModel b = a;
    b.add_quantum_error(flip(0.2), X, {1});
    b.add_read_out_error({{1, 0}, {0, 1}}, 0);
    EXPECT_FALSE(a.check(X, {1}));
    EXPECT_TRUE(a.read_out_errors().empty());
    EXPECT_TRUE(b.check(X, {0}));
    a = b;
    EXPECT_TRUE(a.check(X, {1}));
}

TEST(NoiseModel, QubitsPastTheIntNumbersAreRefused)
{
    // The model keeps qubits as int: 2^32 + 1 would have become qubit 1, and
    // 2^32 - 1 the -1 that means every qubit.
    const auto e = flip(0.1);
    // 2^32 + 1 = 4294967297 and 2^32 - 1 = 4294967295, both past the largest int, 2147483647.
    const size_t wraps_to_one = (size_t{1} << 32) + 1;
    const size_t wraps_to_all = (size_t{1} << 32) - 1;
    const std::string head = ": qubit index does not fit an int. qubit=";
    struct Case {
        const char* what;
        std::function<void(NoiseModel&)> call;
        std::string message;
    };
    const Case cases[] = {
        {"a one-qubit kind on 2^32 + 1", [&](NoiseModel& m) { m.add_quantum_error(e, X, {wraps_to_one}); },
         "add_quantum_error" + head + "4294967297."},
        {"a one-qubit kind on 2^32 - 1",
         [&](NoiseModel& m) {
             m.add_quantum_error(e, H, {0, wraps_to_all});
         },
         "add_quantum_error" + head + "4294967295."},
        {"a pair kind with the first qubit past int",
         [&](NoiseModel& m) {
             // For a pair kind the third qubit, 2^31, one past the largest int, is refused too.
             m.add_quantum_error(e, CNOT, {0, 1, size_t{1} << 31});
         },
         "add_quantum_error" + head + "2147483648."},
        {"the second of two kinds",
         [&](NoiseModel& m) {
             m.add_quantum_error(e, {X, CZ}, {wraps_to_one, 0});
         },
         "add_quantum_error" + head + "4294967297."},
        {"set_single_gate_error",
         [&](NoiseModel& m) {
             // Every listed qubit is checked, not only the first.
             m.set_single_gate_error(X, e, {1, wraps_to_one});
         },
         "set_single_gate_error" + head + "4294967297."},
        {"set_double_gate_error",
         [&](NoiseModel& m) {
             m.set_double_gate_error(CZ, e, {wraps_to_one, 0});
         },
         "set_double_gate_error" + head + "4294967297."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoiseModel model;
        // The message must give the call's name and the qubit's full value.
        expect_throw_message<std::runtime_error>([&] { c.call(model); }, c.message);
        EXPECT_FALSE(model.is_enabled());
        for (GateType g : {X, H, CNOT, CZ})
            for (std::vector<size_t> q : {std::vector<size_t>{0, 1}, {1, 0}, {2, 4}})
                expect_clean(model, g, q);
    }

    // The largest int qubit is a qubit like any other.
    NoiseModel model;
    model.add_quantum_error(e, X, {2147483647});
    expect_errors(model, X, {2147483647}, {e});
    expect_clean(model, X, {0});
}

} // namespace
} // namespace Korvex3
