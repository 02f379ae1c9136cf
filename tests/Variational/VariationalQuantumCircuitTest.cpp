/*
 * Tests for the variational circuit: a placeholder tensor is shaped with set_Param, gates are
 * appended with operator<<, and each row of a data batch becomes one concrete circuit or one
 * gradient record. The tests check index and label lookup, the order in which batches become
 * circuits, and size limits computed from counts alone. They also cover gradient batching, copies
 * that share state, appending with placeholder maps and printing. A moved-from circuit must refuse
 * every operation. Errors are matched on their exact message text, and failed calls are checked to
 * leave the output unchanged.
 */
#include "Variational/VariationalQuantumCircuit.h"

#include "EngineTestSupport.h"
#include "TestHelpers.h"

#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace engine_test;
using Korvex3::testing::expect_throw_message;

namespace {

using Idx = std::vector<size_t>;

/// Angle of every gate of a circuit, in order.
std::vector<double> angles(const QCircuit& c)
{
    // Flattens the parameters of every gate in order, so a gate with several angles adds all of
    // them.
    std::vector<double> out;
    for (const QGate& g : c.gate_operations(false))
        for (double a : g.parameters())
            out.push_back(a);
    return out;
}

// With no set_Param call the tensor has no dims, so binding the single value for a gradient fails
// inside the array layer before any simulation.
TEST(VariationalQuantumCircuit, NewCircuitIsEmptyAndRefusesGradients)
{
    VariationalQuantumCircuit vqc;
    EXPECT_EQ(vqc.mutable_parameter_total(), 0u);
    EXPECT_TRUE(vqc.get_Param_dims().empty());
    EXPECT_TRUE(vqc.qubits().empty());
    const double v = 0.0;
    expect_throw_message<std::runtime_error>([&] { vqc.get_gradients(&v, PauliOperator("Z"), ADJOINT_DIFF); },
                                             "NdArray: Before bind data,should set dims first");
}

TEST(VariationalQuantumCircuit, PlaceholdersByIndexAndLabel)
{
    VariationalQuantumCircuit vqc;
    // The 2x3 tensor has six placeholders numbered row-major: {1,2} gives 1*3+2 = 5 and {0,1}
    // gives 1. Labelling {0,1} as "b" lets the string lookup find the same index. {3,0} and {2,0}
    // are refused because the first axis has only 2 entries.
    vqc.set_Param({2, 3});
    EXPECT_EQ(vqc.Param(Idx{1, 2}).placeholder_idx(), 5u);
    EXPECT_EQ(vqc.Param(Idx{0, 1}, "b").placeholder_idx(), 1u);
    EXPECT_EQ(vqc.Param(std::string("b")).placeholder_idx(), 1u);
    // Every placeholder points at the circuit's own tensor, not at a copy.
    EXPECT_EQ(vqc.Param(Idx{1, 2}).parameter(), vqc.parameter());
    expect_throw_message<std::runtime_error>([&] { vqc.Param(Idx{3, 0}); }, "AnsatzKit Param: index out of bounds");
    expect_throw_message<std::runtime_error>([&] { vqc.Param(Idx{2, 0}, "c"); },
                                             "AnsatzKit Param: index out of bounds");
    EXPECT_EQ(vqc.get_Param_dims(), (Idx{2, 3}));
    EXPECT_EQ(vqc.mutable_parameter_total(), 6u);
}

// The last data axis must equal the parameter count, here 2. The leading axes are the batch, so
// {1,3,2} gives batch {1,3} and three circuits. Circuit k reads data[2k] and data[2k+1]; for
// example, circuit 2 of {3,2} gets 0.4 and 0.5.
TEST(VariationalQuantumCircuit, BatchRowsBecomeCircuitAngles)
{
    VariationalQuantumCircuit vqc;
    vqc.set_Param({2});
    vqc << vgates::RX(0, vqc.Param(Idx{0})) << vgates::RY(1, vqc.Param(Idx{1}));
    const std::vector<double> data{0.0, 0.1, 0.2, 0.3, 0.4, 0.5};

    struct Case {
        const char* name;
        Idx dims;
        Idx batch;
        size_t circuits;
    };
    for (const Case& c : {Case{"three sets", {3, 2}, {3}, 3}, Case{"one set", {2}, {1}, 1},
                          Case{"no set", {0, 2}, {0}, 0}, Case{"two by one sets", {1, 3, 2}, {1, 3}, 3}}) {
        // A plain {2} counts as one set with batch {1}, and {0,2} yields no circuits at all.
        AnsatzKitResultOld r = vqc.apply_params(data.data(), c.dims);
        ASSERT_EQ(r.circuits().size(), c.circuits) << c.name;
        EXPECT_EQ(r.batch_dims().dim_size_s, c.batch) << c.name;
        for (size_t k = 0; k < c.circuits; ++k)
            EXPECT_EQ(angles(r.circuits()[k]), (std::vector<double>{data[2 * k], data[2 * k + 1]})) << c.name;
    }
    // operator() gives the same result as apply_params, and at({2}) picks the third circuit of the
    // batch.
    AnsatzKitResultOld r = vqc(data.data(), {3, 2});
    EXPECT_EQ(angles(r.at({2})), (std::vector<double>{0.4, 0.5}));
}

TEST(VariationalQuantumCircuit, GenerationRefusesShortOrMisshapedData)
{
    VariationalQuantumCircuit vqc;
    vqc.set_Param({2});
    vqc << vgates::RX(0, vqc.Param(Idx{0}));
    const std::vector<double> data{0.1, 0.2, 0.3};
    std::vector<QCircuit> out(1);
    // Empty dims fail with a std::out_of_range; only "vector" is required in its message.
    expect_throw_message<std::out_of_range>([&] { vqc.generate_qcircuit(data.data(), {}, out); }, "vector");
    // In {3,1} the last axis holds 1 value, and in {3} it holds 3, but the circuit has 2
    // placeholders, so both are refused.
    expect_throw_message<std::runtime_error>(
        [&] { vqc.generate_qcircuit(data.data(), {3, 1}, out); },
        "AnsatzKit.generate_qcircuit : each parameter set of the data holds 1 values but the circuit has 2 parameters");
    expect_throw_message<std::runtime_error>([&] { vqc.apply_params(data.data(), {3}); },
                                             "AnsatzKit.generate_qcircuit : each parameter set of the data holds 3 "
                                             "values but the circuit has 2 parameters");
    // A refused generation leaves the caller's output vector at its old size.
    EXPECT_EQ(out.size(), 1u);
    // The product 2^40 * 2^40 * 2 cannot fit in size_t, so the dims are refused before the data is
    // touched.
    const size_t huge = size_t{1} << 40;
    expect_throw_message<std::runtime_error>([&] { vqc.generate_qcircuit(data.data(), {huge, huge, 2}, out); },
                                             "AnsatzKit : the data dimensions hold more values than can be addressed");
}

TEST(VariationalQuantumCircuit, BatchesThatCannotFitAreRefusedFromTheirCounts)
{
    // Every set becomes a circuit of every gate: 2^40 sets of two values, or of
    // none at all, ask for far more than the data holds. Nothing is read or made.
    struct Case {
        const char* name;
        Idx tensor;
        Idx dims;
        size_t sets;
    };
    // In the no-value case there are no variational gates, so each circuit holds only the H gate;
    // 2^36 such circuits still exceed memory.
    const Case cases[] = {
        {"2^40 sets of two values", {2}, {size_t{1} << 40, 2}, size_t{1} << 40},
        {"2^20 x 2^20 sets", {2}, {1 << 20, 1 << 20, 2}, size_t{1} << 40},
        {"2^36 sets of no value", {0}, {size_t{1} << 36, 0}, size_t{1} << 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VariationalQuantumCircuit vqc;
        vqc.set_Param(c.tensor);
        if (c.tensor[0] == 2)
            vqc << vgates::RX(0, vqc.Param(Idx{0})) << vgates::RY(1, vqc.Param(Idx{1}));
        vqc << gates::H(2);
        // Gate count per circuit: RX, RY and H when the tensor has two elements, otherwise H
        // alone.
        const size_t gates = c.tensor[0] == 2 ? 3 : 1;
        const double data[2] = {0.1, 0.2};
        std::vector<QCircuit> out(1);
        // The expected size is sets * (gates*sizeof(QGate) + sizeof(QCircuit)), formed in 128 bits
        // so the multiplication cannot wrap before it is narrowed for the message.
        const unsigned __int128 bytes = static_cast<unsigned __int128>(c.sets) *
                                        (gates * sizeof(QGate) + sizeof(QCircuit));
        const std::string message = fmt::format(
            "AnsatzKit.generate_qcircuit: a batch of {} circuits needs {} bytes ({} circuits of {} gates), more than "
            "the {} bytes of memory of this machine",
            c.sets, static_cast<uint64_t>(bytes), c.sets, gates, memory_limit_bytes());
        // generate_qcircuit and apply_params must report the same limit, and neither may touch
        // out.
        expect_throw_message<std::length_error>([&] { vqc.generate_qcircuit(data, c.dims, out); }, message);
        expect_throw_message<std::length_error>([&] { vqc.apply_params(data, c.dims); }, message);
        EXPECT_EQ(out.size(), 1u);
    }
}

TEST(VariationalQuantumCircuit, GroupCountsThatCannotFitAreRefused)
{
    // A count of groups asks for one record per group, whatever the data holds:
    // nothing at all for a tensor without elements.
    struct Case {
        const char* name;
        size_t elements;
        size_t groups;
    };
    // The second case has no data elements, yet each of its 2^50 groups still needs one record, so
    // it is refused as well.
    const Case cases[] = {
        {"2^40 groups of two values", 2, size_t{1} << 40},
        {"2^50 groups of no value", 0, size_t{1} << 50},
    };
    const PauliOperator z0(std::unordered_map<std::string, std::complex<double>>{{"Z0", 1.0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VariationalQuantumCircuit vqc;
        vqc.set_Param({c.elements});
        vqc << gates::H(0);
        const double data[2] = {0.1, 0.2};
        auto message = [&](const char* function, size_t record_bytes) {
            // Each record costs elements * sizeof(double) for its gradients plus the record's own
            // size, and that size differs between the two result types.
            const unsigned __int128 bytes = static_cast<unsigned __int128>(c.groups) *
                                            (c.elements * sizeof(double) + record_bytes);
            return fmt::format(
                "{}: a batch of {} gradient records needs {} bytes ({} records of {} gradients), more than the {} "
                "bytes of memory of this machine",
                function, c.groups, static_cast<uint64_t>(bytes), c.groups, c.elements, memory_limit_bytes());
        };
        expect_throw_message<std::length_error>(
            [&] { vqc.get_gradients(data, z0, c.groups, ADJOINT_DIFF); },
            message("AnsatzKit.get_gradients", sizeof(AnsatzKitResult::ResGradients)));
        expect_throw_message<std::length_error>(
            [&] { vqc.get_gradients_and_expectation(data, z0, c.groups, ADJOINT_DIFF); },
            message("AnsatzKit.get_gradients_and_expectation", sizeof(AnsatzKitResult::ResGradientsAndExpectation)));
    }
}

TEST(VariationalQuantumCircuit, BatchedGradientsEqualSingleSets)
{
    VariationalQuantumCircuit vqc;
    vqc.set_Param({2});
    vqc << vgates::RX(0, vqc.Param(Idx{0})) << gates::CNOT(0, 1) << vgates::RY(1, vqc.Param(Idx{1}));
    const PauliOperator op(std::unordered_map<std::string, std::complex<double>>{{"Z0 Z1", 1.0}, {"X1", 0.5}});
    // Three groups of two values each; group g starts at data + 2g.
    const std::vector<double> data{0.1, 0.2, 1.3, -0.4, 2.5, 0.6};

    const auto batch = vqc.get_gradients_and_expectation(data.data(), op, 3, ADJOINT_DIFF);
    const auto plain = vqc.get_gradients(data.data(), op, 3, ADJOINT_DIFF);
    ASSERT_EQ(batch.size(), 3u);
    ASSERT_EQ(plain.size(), 3u);
    for (size_t g = 0; g < 3; ++g) {
        // Each batched record must equal a single-set call on the same slice, with its own dims
        // reduced to {1}.
        const auto single = vqc.get_gradients_and_expectation(data.data() + 2 * g, op, ADJOINT_DIFF);
        EXPECT_EQ(batch.at(g).gradients(), single.gradients());
        EXPECT_EQ(batch.at(g).expectation_val(), single.expectation_val());
        EXPECT_EQ(plain.at(g).gradients(), single.gradients());
        EXPECT_EQ(single.m_dims_info.dim_size_s, Idx{1});
    }
    // A count of zero groups is accepted and returns an empty result.
    EXPECT_EQ(vqc.get_gradients(data.data(), op, 0, ADJOINT_DIFF).size(), 0u);
    // A Hamiltonian built from the operator gives the same gradients and expectation values as the
    // operator itself.
    const Hamiltonian h(op);
    EXPECT_EQ(vqc.get_gradients(data.data(), h, ADJOINT_DIFF).gradients(),
              vqc.get_gradients(data.data(), op, ADJOINT_DIFF).gradients());
    EXPECT_EQ(vqc.get_gradients_and_expectation(data.data(), h, 2, ADJOINT_DIFF).at(1).expectation_val(),
              batch.at(1).expectation_val());
}

TEST(VariationalQuantumCircuit, RecordShapeIsOneWhateverTheTensorShape)
{
    VariationalQuantumCircuit vqc;
    vqc.set_Param({2, 2});
    vqc << vgates::RZ(0, vqc.Param(Idx{1, 1}));
    const std::vector<double> data{0.1, 0.2, 0.3, 0.4};
    // One gradient is returned per tensor element, four here, even though only element 3 feeds a
    // gate.
    const auto r = vqc.get_gradients(data.data(), PauliOperator("X"), ADJOINT_DIFF);
    EXPECT_EQ(r.size(), 4u);
    EXPECT_EQ(r.m_dims_info.dim_size_s, Idx{1});
}

TEST(VariationalQuantumCircuit, CopiesShareTensorAndTemplate)
{
    VariationalQuantumCircuit vqc;
    vqc.set_Param({1});
    // The copy shares both the tensor and the gate template, so a gate added through the copy
    // shows up in the original.
    VariationalQuantumCircuit copy(vqc);
    copy << vgates::RX(0, copy.Param(Idx{0}));
    EXPECT_EQ(vqc.ansatz_template()->size(), 1u);
    EXPECT_EQ(copy.parameter(), vqc.parameter());
    const double v = 0.5;
    // For RX(θ) on |0>, <Z> = cos θ, so the gradient is -sin θ; at 0.5 this is -sin(0.5).
    EXPECT_NEAR(vqc.get_gradients(&v, PauliOperator("Z"), ADJOINT_DIFF).at(size_t{0}), -std::sin(0.5), 1e-12);
}

TEST(VariationalQuantumCircuit, AppendToItselfWithSwappedElements)
{
    VariationalQuantumCircuit vqc;
    vqc.set_Param({2});
    vqc << vgates::RX(0, vqc.Param(Idx{0})) << vgates::RY(0, vqc.Param(Idx{1}));
    // The map sends placeholder 0 to 1 and 1 to 0, so the two copied gates read swapped elements.
    // The copy is taken while the circuit still has two gates.
    vqc.append(vqc, {{0, 1}, {1, 0}});
    const auto& g = vqc.ansatz_template()->vqgates();
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(*g[2].variables().begin(), 1u);
    EXPECT_EQ(*g[3].variables().begin(), 0u);
    // The map {0->2} is refused and the template keeps its 4 gates.
    expect_throw_message<std::runtime_error>(
        [&] { vqc.append(vqc, {{0, 2}}); },
        "AnsatzKit.append : the dict for mapping placeholders of self and subvqc are invalid.");
    EXPECT_EQ(g.size(), 4u);
}

TEST(VariationalQuantumCircuit, AppendWithPlaceholderPairs)
{
    VariationalQuantumCircuit self;
    self.set_Param({3});
    VariationalQuantumCircuit sub;
    sub.set_Param({2});
    sub << vgates::RX(0, sub.Param(Idx{0})) << vgates::RZ(1, sub.Param(Idx{1}) * 2.0);

    using Pairs = VariationalQuantumCircuit::ExpressionPairs;
    // Rejected pairs: an expression that is not a bare placeholder, sides swapped (self's
    // placeholder on the left), and a map that leaves sub's placeholder 1 unset.
    expect_throw_message<std::runtime_error>(
        [&] { self.append(sub, Pairs{{sub.Param(Idx{0}) * 2.0, self.Param(Idx{0})}}); },
        "AnsatzKit.append : the placeholders' map of self and subvqc are invalid. Here, each ParamExpression object "
        "should just have only one placeholder ");
    expect_throw_message<std::runtime_error>(
        [&] { self.append(sub, Pairs{{self.Param(Idx{0}), sub.Param(Idx{0})}}); },
        "AnsatzKit.append : the placeholders' map of self and subvqc are invalid.parameters of self and subvqc are "
        "error. ParamExpression object with one subvqc's placeholder should be at left, and ParamExpression object "
        "with one self's placeholder should be at right");
    expect_throw_message<std::runtime_error>(
        [&] { self.append(sub, Pairs{{sub.Param(Idx{0}), self.Param(Idx{2})}}); },
        "AnsatzKit.append : the placeholders' map of self and subvqc are invalid. Should set all placeholders of "
        "subvqc");
    // None of the refused appends adds a gate.
    EXPECT_EQ(self.ansatz_template()->size(), 0u);

    // sub 0 maps to self 2, and sub 1 maps to self 0.
    self.append(sub, Pairs{{sub.Param(Idx{0}), self.Param(Idx{2})}, {sub.Param(Idx{1}), self.Param(Idx{0})}});
    const std::vector<double> data{0.3, 9.0, 1.1};
    // The appended circuit reads element 2 for the RX and element 0 for the RZ.
    const auto r = self.get_gradients(data.data(), PauliOperator("Z"), ADJOINT_DIFF);
    // RX on qubit 0 reads 1.1, so the gradient is -sin(1.1). The RZ on qubit 1 reads element 0 and
    // does not change Z on qubit 0, so its gradient is near zero. Element 1 feeds no gate, so its
    // gradient is exactly zero.
    EXPECT_NEAR(r.at(size_t{2}), -std::sin(1.1), 1e-12);
    EXPECT_NEAR(r.at(size_t{0}), 0.0, 1e-12);
    EXPECT_EQ(r.at(size_t{1}), 0.0);
}

TEST(VariationalQuantumCircuit, DisplayPrintsTheTemplateText)
{
    VariationalQuantumCircuit vqc;
    ::testing::internal::CaptureStdout();
    // An empty circuit returns an empty text and prints only a newline.
    EXPECT_EQ(vqc.display_ansatz(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n");
    vqc.set_Param({1});
    vqc << vgates::RX(0, vqc.Param(Idx{0}));
    ::testing::internal::CaptureStdout();
    const std::string text = vqc.display_debug_info();
    // display_debug_info prints the template text followed by a newline and returns that text.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), text + "\n");
    EXPECT_EQ(text, vqc.ansatz_template()->to_string());
}

TEST(VariationalQuantumCircuit, MovedFromCircuitRefusesEveryOperation)
{
    VariationalQuantumCircuit source;
    source.set_Param({1});
    source << vgates::RX(0, source.Param(Idx{0}));
    // After the move, source has a null tensor and a null template. A copy of it is emptied in the
    // same way.
    VariationalQuantumCircuit moved(std::move(source));
    // Every later copy of the emptied circuit is empty in the same way.
    VariationalQuantumCircuit copy(source);

    VariationalQuantumCircuit live;
    live.set_Param({1});
    const ParamExpression placeholder = live.Param(Idx{0});
    QCircuit circuit;
    circuit << gates::H(0);
    const double v = 0.3;
    const PauliOperator z0("Z");
    const Hamiltonian h(z0);
    std::vector<QCircuit> out;

    struct Case {
        const char* operation;
        std::function<void(VariationalQuantumCircuit&)> call;
    };
    const Case cases[] = {
        {"operator<<", [&](VariationalQuantumCircuit& c) { c << gates::H(0); }},
        {"operator<<", [&](VariationalQuantumCircuit& c) { c << circuit; }},
        {"operator<<", [&](VariationalQuantumCircuit& c) { c << vgates::RX(0, placeholder); }},
        {"append", [&](VariationalQuantumCircuit& c) { c.append(live, std::unordered_map<size_t, size_t>{}); }},
        {"append", [&](VariationalQuantumCircuit& c) { c.append(live, VariationalQuantumCircuit::ExpressionPairs{}); }},
        {"set_Param", [&](VariationalQuantumCircuit& c) { c.set_Param({2}); }},
        {"set_Param", [&](VariationalQuantumCircuit& c) { c.set_Param({2}, {"a"}); }},
        {"Param", [&](VariationalQuantumCircuit& c) { c.Param(std::string("a")); }},
        {"Param", [&](VariationalQuantumCircuit& c) { c.Param(Idx{0}, "a"); }},
        {"Param", [&](VariationalQuantumCircuit& c) { c.Param(Idx{0}); }},
        {"get_Param_dims", [&](VariationalQuantumCircuit& c) { c.get_Param_dims(); }},
        {"mutable_parameter_total", [&](VariationalQuantumCircuit& c) { c.mutable_parameter_total(); }},
        {"qubits", [&](VariationalQuantumCircuit& c) { c.qubits(); }},
        {"generate_qcircuit", [&](VariationalQuantumCircuit& c) { c.generate_qcircuit(&v, {1}, out); }},
        {"apply_params", [&](VariationalQuantumCircuit& c) { c.apply_params(&v, {1}); }},
        {"operator()", [&](VariationalQuantumCircuit& c) { c(&v, {1}); }},
        {"get_gradients", [&](VariationalQuantumCircuit& c) { c.get_gradients(&v, z0, ADJOINT_DIFF); }},
        {"get_gradients", [&](VariationalQuantumCircuit& c) { c.get_gradients(&v, z0, 1, ADJOINT_DIFF); }},
        {"get_gradients", [&](VariationalQuantumCircuit& c) { c.get_gradients(&v, h, ADJOINT_DIFF); }},
        {"get_gradients", [&](VariationalQuantumCircuit& c) { c.get_gradients(&v, h, 1, ADJOINT_DIFF); }},
        {"get_gradients_and_expectation",
         [&](VariationalQuantumCircuit& c) { c.get_gradients_and_expectation(&v, z0, ADJOINT_DIFF); }},
        {"get_gradients_and_expectation",
         [&](VariationalQuantumCircuit& c) { c.get_gradients_and_expectation(&v, z0, 1, ADJOINT_DIFF); }},
        {"get_gradients_and_expectation",
         [&](VariationalQuantumCircuit& c) { c.get_gradients_and_expectation(&v, h, ADJOINT_DIFF); }},
        {"get_gradients_and_expectation",
         [&](VariationalQuantumCircuit& c) { c.get_gradients_and_expectation(&v, h, 1, ADJOINT_DIFF); }},
        {"display_debug_info", [&](VariationalQuantumCircuit& c) { c.display_debug_info(); }},
        {"display_ansatz", [&](VariationalQuantumCircuit& c) { c.display_ansatz(); }},
    };
    // Every operation on either emptied circuit throws, and the message names that operation.
    for (VariationalQuantumCircuit* emptied : {&source, &copy})
        for (const Case& c : cases)
            expect_throw_message<std::runtime_error>([&] { c.call(*emptied); },
                                                     std::string("VariationalQuantumCircuit::") + c.operation +
                                                         " : the circuit was moved from and holds no parameters or "
                                                         "gates");
    EXPECT_EQ(source.parameter(), nullptr);
    EXPECT_EQ(source.ansatz_template(), nullptr);

    // As the circuit appended from, in both forms; the live circuit is unchanged.
    const std::string sub_message =
        "VariationalQuantumCircuit::append : the circuit to append was moved from and holds no parameters or gates";
    // Appending from an emptied circuit, by index map or by expression pairs, throws a message
    // about the circuit being appended and leaves live without gates.
    expect_throw_message<std::runtime_error>([&] { live.append(source, std::unordered_map<size_t, size_t>{}); },
                                             sub_message);
    expect_throw_message<std::runtime_error>([&] { live.append(source, VariationalQuantumCircuit::ExpressionPairs{}); },
                                             sub_message);
    EXPECT_EQ(live.ansatz_template()->size(), 0u);

    // The circuit moved into works on as the source did.
    EXPECT_EQ(moved.mutable_parameter_total(), 1u);
    // The moved-into circuit keeps the placeholder and the RX gate, giving the gradient -sin(0.3).
    EXPECT_NEAR(moved.get_gradients(&v, z0, ADJOINT_DIFF).at(size_t{0}), -std::sin(v), 1e-12);
}

} // namespace
