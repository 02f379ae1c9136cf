/*
 * Checks where gates land in the picture. Golden pictures cover control dots, barriers, swaps,
 * multi-wire boxes, oracles, measurements and named circuits, and box_tag probes the rows of a
 * very wide circuit box. Other tests call DrawPicture helpers directly. append_gate_param extends
 * a label with the gate's parameters and dagger mark, using the precision in
 * KorvexOptions::cout_options. set_connect_direction joins a control cell up or down by its place
 * among the touched qubits.
 */
#include "PictureTestUtil.h"

#include "Core/QuantumCircuit/KorvexOptions.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gate_placement_test {

using namespace Korvex3;
using namespace Korvex3::testing;

// Builds a one-gate circuit and names it; the golden cases draw that circuit as a box bearing the
// name.
QCircuit named_circuit(const std::string& name, const QGate& gate)
{
    QCircuit circuit;
    circuit << gate;
    circuit.name = name;
    return circuit;
}

// The fields after the picture are the line width and param_show; left false, labels stay bare,
// like "RX". A multi-wire box tags each wire by its place in the gate's qubit list, so RZZ on {3,
// 1} tags wire 3 with 0 and wire 1 with 1. A crossed wire inside the box gets no tag, and for
// three rows it carries the label. For an even number of rows, as in the oracle over {0, 1, 3},
// the label sits between the two middle wires.
const GoldenPicture kPlacementCases[] = {
    {"bare label without parameter display", {{QProgOperation(gates::RX(0, 1.5))}}, {0}, R"(
          ┌──┐ 
q_0:  |0>─┤RX├ 
          └──┘ 
 c :   / ═════
              

)"},
    {"control dot under the box's middle column", {{QProgOperation(QGate(H, {1}, {0}, {}))}}, {0, 1}, R"(
              
q_0:  |0>──*─ 
          ┌┴┐ 
q_1:  |0>─┤H├ 
          └─┘ 
 c :   / ════
             

)"},
    {"CNOT with control below the target", {{QProgOperation(gates::CNOT(2, 0))}}, {0, 1, 2}, R"(
          ┌────┐ 
q_0:  |0>─┤CNOT├ 
          └──┬─┘ 
q_1:  |0>────┼── 
             │   
q_2:  |0>────*── 
                 
 c :   / ═══════
                

)"},
    {"barrier with a bridge four columns in", {{QProgOperation(gates::BARRIER({0, 2}))}}, {0, 1, 2}, R"(
              ! 
q_0:  |0>─────! 
                
q_1:  |0>─────  
                
q_2:  |0>─────! 
                
 c :   / ══════
               

)"},
    {"daggered barrier stays a barrier", {{QProgOperation(gates::BARRIER({0, 1}).dagger())}}, {0, 1}, R"(
              ! 
q_0:  |0>─────! 
              ! 
q_1:  |0>─────! 
                
 c :   / ══════
               

)", 0, true},
    {"controlled swap in one column", {{QProgOperation(QGate(SWAP, {1, 3}, {0}, {}))}}, {0, 1, 2, 3}, R"(
             
q_0:  |0>─*─ 
          │  
q_1:  |0>─X─ 
          │  
q_2:  |0>─┼─ 
          │  
q_3:  |0>─X─ 
             
 c :   / ═══
            

)"},
    {"two-qubit box, label between the wires", {{QProgOperation(QGate(RXX, {0, 1}, {0.3}))}}, {0, 1}, R"(
          ┌───────┐ 
q_0:  |0>─┤0      ├ 
          │  RXX  │ 
q_1:  |0>─┤1      ├ 
          └───────┘ 
 c :   / ══════════
                   

)"},
    {"two-target kind without a drawing of its own", {{QProgOperation(QGate(P00, {0, 1}, {}))}}, {0, 1}, R"(
          ┌───────┐ 
q_0:  |0>─┤0      ├ 
          │  P00  │ 
q_1:  |0>─┤1      ├ 
          └───────┘ 
 c :   / ══════════
                   

)"},
    {"two-qubit box over a crossed wire, tags by position", {{QProgOperation(QGate(RZZ, {3, 1}, {0.5}))}},
     {1, 2, 3}, R"(
          ┌───────┐ 
q_1:  |0>─┤1      ├ 
          │       │ 
q_2:  |0>─┤  RZZ  ├ 
          │       │ 
q_3:  |0>─┤0      ├ 
          └───────┘ 
 c :   / ══════════
                   

)"},
    {"oracle over three wires", {{QProgOperation(QOracle({0, 1, 2}, Eigen::MatrixXcd::Identity(8, 8)))}}, {0, 1, 2}, R"(
          ┌──────────┐ 
q_0:  |0>─┤0         ├ 
          │          │ 
q_1:  |0>─┤1 ORACLE  ├ 
          │          │ 
q_2:  |0>─┤2         ├ 
          └──────────┘ 
 c :   / ═════════════
                      

)"},
    {"three-target kind drawn as an oracle box", {{QProgOperation(QGate(TOFFOLI, {0, 1, 2}, {}))}}, {0, 1, 2}, R"(
          ┌───────────┐ 
q_0:  |0>─┤0          ├ 
          │           │ 
q_1:  |0>─┤1 TOFFOLI  ├ 
          │           │ 
q_2:  |0>─┤2          ├ 
          └───────────┘ 
 c :   / ══════════════
                       

)"},
    {"oracle over an even number of wires", {{QProgOperation(QOracle({0, 1, 3}, Eigen::MatrixXcd::Identity(8, 8)))}},
     {0, 1, 2, 3}, R"(
          ┌──────────┐ 
q_0:  |0>─┤0         ├ 
          │          │ 
q_1:  |0>─┤1         ├ 
          │  ORACLE  │ 
q_2:  |0>─┤          ├ 
          │          │ 
q_3:  |0>─┤2         ├ 
          └──────────┘ 
 c :   / ═════════════
                      

)"},
    {"measurement crosses the lower wires", {{QProgOperation(QMeasure(0, CBit(3)))}}, {0, 1, 2}, R"(
           ┌─┐ 
q_0:  |0>──┤M├ 
           └╥┘ 
q_1:  |0>───╫─ 
            ║  
q_2:  |0>───╫─ 
            ║  
 c :   / ═══╩═
             3

)"},
    {"one-qubit circuit as a box with its name", {{QProgOperation(named_circuit("sub", gates::H(1)))}}, {1}, R"(
          ┌───┐ 
q_1:  |0>─┤sub├ 
          └───┘ 
 c :   / ══════
               

)", 0, true},
    {"a circuit name of non-ASCII letters takes one column a letter",
     {{QProgOperation(named_circuit("αβ", gates::H(0)))}}, {0}, R"(
          ┌──┐ 
q_0:  |0>─┤αβ├ 
          └──┘ 
 c :   / ═════
              

)"},
};

TEST(GatePlacement, GoldenPictures)
{
    expect_golden_pictures(kPlacementCases);
}

struct LabelCase {
    const char* what;
    QGate gate;
    std::string label;
};

TEST(GatePlacement, WideBoxesTagTheirRowsAtACostLinearInTheRows)
{
    // A circuit box over every other wire of many: each listed wire carries its
    // place in the box, each crossed wire a blank. Each row once searched the whole
    // qubit list, so a box over n wires cost n^2.
    constexpr size_t kListed = Korvex3::testing::kSanitizedBuild ? 5000 : 50000;
    // H gates on the even wires 0, 2, ..., 2*(kListed-1); the odd wires between them are only
    // crossed.
    QCircuit wide;
    for (size_t k = 0; k < kListed; ++k)
        wide << gates::H(2 * k);
    wide.name = "wide";
    std::vector<size_t> wires(2 * kListed - 1);
    for (size_t w = 0; w < wires.size(); ++w)
        wires[w] = w;
    const std::string picture = draw_layers({{QProgOperation(wide)}}, wires);
    struct Case {
        size_t wire;
        std::string tag;
    };
    // Tags count places in the box, so wire 2k shows k: wire 2 shows "1" and the last wire shows
    // kListed-1. Wire kListed-1 is listed only when kListed is odd, which holds for neither 5000
    // nor 50000.
    const Case cases[] = {
        {0, "0"},
        {1, ""},
        {2, "1"},
        {kListed - 1, kListed % 2 == 1 ? std::to_string(kListed / 2) : ""},
        {2 * kListed - 3, ""},
        {2 * kListed - 2, std::to_string(kListed - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        EXPECT_EQ(box_tag(picture, c.wire), c.tag);
    }
}

TEST(GatePlacement, LabelsCarryParametersAndDaggerMark)
{
    // Parameters print with eight decimals, separated by ", ", and a dagger adds ".dag" after
    // them.
    const LabelCase cases[] = {
        {"one parameter", gates::RX(0, 1.5), "RX(1.50000000)"},
        {"daggered", gates::RX(0, 1.5).dagger(), "RX(1.50000000).dag"},
        {"three parameters", gates::U3(0, 0.1, -0.2, 3), "U3(0.10000000, -0.20000000, 3.00000000)"},
        {"no parameter, daggered", gates::H(0).dagger(), "H.dag"},
        {"kind names are kept as they are", QGate(CP, {0, 1}, {0.5}), "CP(0.50000000)"},
    };
    DrawPicture picture(QProg(), PictureLayers{}, {}, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // append_gate_param extends the label in place, starting here from the gate's own name.
        std::string label = c.gate.name();
        QProgOperation node(c.gate);
        picture.append_gate_param(label, node);
        EXPECT_EQ(label, c.label);
    }
}

TEST(GatePlacement, PrecisionComesFromThePrintOptions)
{
    auto& options = KorvexOptions::cout_options;
    // The precision lives in a shared table, so the test saves it and restores it at the end for
    // the other tests.
    const int saved = options.at("precision");
    DrawPicture picture(QProg(), PictureLayers{}, {}, 0);
    QProgOperation node(gates::RX(0, 2.71828));

    options["precision"] = 2;
    std::string label = "RX";
    picture.append_gate_param(label, node);
    // Precision 2 rounds 2.71828 to "2.72".
    EXPECT_EQ(label, "RX(2.72)");

    // A missing option reads as 0 and is not put back into the table.
    options.erase("precision");
    label = "RX";
    picture.append_gate_param(label, node);
    // With the entry erased, precision 0 prints "3".
    EXPECT_EQ(label, "RX(3)");
    EXPECT_EQ(options.count("precision"), 0u);
    // Restores the saved precision so later tests see the table as it was.
    options["precision"] = saved;
}

TEST(GatePlacement, ConnectDirectionFollowsThePlaceAmongTouchedQubits)
{
    DrawPicture picture(QProg(), PictureLayers{}, {}, 0);
    // Of the touched qubits 1, 4 and 6, the lowest joins downward only, the highest upward only
    // and the middle both ways. A qubit alone in its list joins neither way.
    const std::vector<int> touched{1, 4, 6};
    ControlQuBit lowest, middle, highest, alone;
    picture.set_connect_direction(1, touched, lowest);
    picture.set_connect_direction(4, touched, middle);
    picture.set_connect_direction(6, touched, highest);
    picture.set_connect_direction(4, std::vector<int>{4}, alone);
    // A "│" in the top row marks an upward connection; in the bottom row, a downward one.
    EXPECT_EQ(lowest.getTopStr() + lowest.getBotStr(), "  │ ");
    EXPECT_EQ(middle.getTopStr() + middle.getBotStr(), "│ │ ");
    EXPECT_EQ(highest.getTopStr() + highest.getBotStr(), "│   ");
    EXPECT_EQ(alone.getTopStr() + alone.getBotStr(), "    ");
}

} // namespace gate_placement_test
