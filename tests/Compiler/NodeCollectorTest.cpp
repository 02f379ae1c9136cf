/*
 * Tests QProgNodeCollector: its starting state and gate-name lookup, how gates, measurements,
 * barriers and QIF/QWHILE records are appended, and how blocks opened with
 * start_add_block_qprog_nodes fold into one circuit node when end_add_block_qprog_nodes runs.
 * Failures are caught with outcome_of, which records the exception kind and message, so each test
 * pins the exact text the collector throws. Node lists are compared as describe_nodes strings.
 */
#include "ReaderTestSupport.h"

#include "Compiler/BuildQProg.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Korvex3;
using namespace Korvex3::KorvexCompiler;
using namespace Korvex3::reader_testing;

TEST(NodeCollector, Construction)
{
    auto tree = make_debug_call_tree("t");
    QProgNodeCollector collector(tree);
    EXPECT_EQ(collector.debug_tree, tree);
    // A fresh collector already holds one block, the top-level list; Blocks shows that ending or
    // popping with only that block left throws a runtime_error.
    EXPECT_EQ(collector.block_stack.size(), 1u);
    EXPECT_TRUE(collector.get_nodes().empty());
    EXPECT_EQ(collector.get_qubits_size(), 0u);
    EXPECT_EQ(collector.get_cbits_size(), 0u);
    // Two more names are supported than have creation functions; BARRIER is one of them, so
    // add_qgate on it fails at the map lookup, as AddGate shows.
    EXPECT_EQ(collector.supported_gate_names.size(), 138u);
    EXPECT_EQ(collector.create_gate_funs.size(), 136u);
    EXPECT_TRUE(collector.is_supported("BARRIER"));
    EXPECT_TRUE(collector.is_supported("cnot"));
    // Lookup is case-sensitive, yet "BARRIER" and "cnot" are both accepted, so each name is listed
    // in its own spelling.
    EXPECT_FALSE(collector.is_supported("Cnot"));
    EXPECT_FALSE(collector.is_supported("Rx"));
    EXPECT_EQ(collector.get_gate_type_by_name("rphi"), RPHI);
    EXPECT_EQ(collector.get_gate_type_by_name("ECHO"), GATE_NOP);
    QProgNodeCollector bare;
    EXPECT_EQ(bare.debug_tree, nullptr);
}

TEST(NodeCollector, AddGate)
{
    QProgNodeCollector collector(nullptr);
    collector.set_qbit_total(2);
    // Given two qubits, H still comes out as a one-qubit gate on qubit 1, and the largest size_t
    // in the list raises no qubit-count error; "cx" comes out as CNOT.
    collector.add_qgate("H", {std::numeric_limits<size_t>::max(), 1}, {});
    collector.add_qgate("cx", {0, 1}, {});
    EXPECT_EQ(describe_nodes(collector.get_nodes()), "H[1] CNOT[0,1]");

    // Only the message is kept; the caught kind and the captured output are dropped.
    auto failure = [&](const std::string& name, std::vector<size_t> qubits, std::vector<double> params) {
        return outcome_of([&] { collector.add_qgate(name, qubits, params); }).message;
    };
    EXPECT_EQ(failure("Cnot", {0, 1}, {}), "BuildQProg | QProgNodeCollector | add_qgate |Cnot is not supported by QGate. exit.\n");
    // With two qubits set, index 2 is out of range: an index must be below set_qbit_total.
    EXPECT_EQ(failure("H", {2}, {}), "too little qubits is allocated");
    EXPECT_EQ(failure("BARRIER", {0}, {}),
              "BuildQProg | QProgNodeCollector | add_qgate | failed to create qgateunordered_map::at: key not found");
    // CNOT with one qubit fails while the gate is built, and the message ends with the caught
    // exception's text.
    EXPECT_EQ(failure("CNOT", {0}, {}), "BuildQProg | QProgNodeCollector | add_qgate | failed to create qgatevector");
    // None of the four failures left a node behind.
    EXPECT_EQ(collector.get_nodes().size(), 2u);
}

TEST(NodeCollector, MeasureBarrierAndRecords)
{
    QProgNodeCollector collector(nullptr);
    // Called before any qubit total is set, the barrier is described with an empty qubit list.
    collector.add_barrier_all_qbit();
    collector.set_qbit_total(2);
    collector.set_cbit_total(1);
    collector.add_measure_literal(7, 0); // the qubit is not checked
    // Cbit 1 is rejected with one cbit set, while qubit 7 was accepted just above.
    EXPECT_EQ(outcome_of([&] { collector.add_measure_literal(0, 1); }).message,
              "add_measure_literal too little cbits is allocated");
    // Repeated qubits are accepted and their order is kept.
    collector.add_barrier_literal({1, 0, 1});
    EXPECT_EQ(outcome_of([&] { collector.add_barrier_literal({0, 2}); }).message, "too little qubits is allocated");
    QIFNode qif;
    qif.cbits = {5};
    collector.add_qif_literal(qif);
    qif.cbits = {6}; // the collector kept its own copy
    QWhileNode loop;
    loop.cbits = {9};
    collector.add_qwhile_literal(loop);
    EXPECT_EQ(describe_nodes(collector.get_nodes()), "BARRIER[] M7->0 BARRIER[1,0,1] QIF[5]{} QWHILE[9]{}");
    // pop_nodes drops the last node, the QWHILE record, leaving four.
    collector.pop_nodes();
    EXPECT_EQ(collector.get_nodes().size(), 4u);

    // add_reset_literal throws a C string and writes the same text to standard error.
    const Outcome reset = outcome_of([&] { collector.add_reset_literal(3); });
    EXPECT_EQ(reset.kind, "const char*");
    EXPECT_EQ(reset.err, reset.message);
}

TEST(NodeCollector, Blocks)
{
    QProgNodeCollector collector(nullptr);
    collector.set_qbit_total(3);
    collector.start_add_block_qprog_nodes();
    collector.add_qgate("S", {1}, {});
    collector.start_add_block_qprog_nodes();
    collector.add_qgate("T", {2}, {});
    // Ending the inner block with dagger set folds its T into the outer block as a daggered
    // circuit, so two blocks remain.
    collector.end_add_block_qprog_nodes({}, true);
    EXPECT_EQ(collector.block_stack.size(), 2u);
    // The outer block ends with control qubit 0, which reaches every expanded gate, the inner T
    // included, giving S[1|0] T[2|0]+.
    collector.end_add_block_qprog_nodes({0}, false);
    EXPECT_EQ(describe_nodes(collector.get_nodes()), "{S[1|0] T[2|0]+}");

    // A refused block keeps its nodes: the check comes before anything is taken out.
    collector.set_cbit_total(1);
    collector.start_add_block_qprog_nodes();
    collector.add_qgate("H", {0}, {});
    collector.add_measure_literal(0, 0);
    EXPECT_EQ(outcome_of([&] { collector.end_add_block_qprog_nodes({}, true); }).message,
              "Error: \n\t<Code Pos> QProgNodeCollector\n\t<Note>Now shouldn't add QMeasure to QCircuit.\n");
    // get_nodes shows the still-open block, not the top-level list that holds the earlier circuit.
    EXPECT_EQ(describe_nodes(collector.get_nodes()), "H[0] M0->0");

    QProgNodeCollector top(nullptr);
    // With only the top-level block, both ending a block and popping throw a runtime_error.
    EXPECT_EQ(outcome_of([&] { top.end_add_block_qprog_nodes({}, false); }).kind, "runtime_error");
    EXPECT_EQ(outcome_of([&] { top.pop_nodes(); }).kind, "runtime_error");
}
