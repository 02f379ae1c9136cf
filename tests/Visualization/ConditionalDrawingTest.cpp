/*
 * Checks how the picture draws the branch markers of conditional programs. marker() builds each
 * marker as a program element, draw_layers draws it over a chosen wire list, and the result is
 * compared byte for byte with a golden picture or probed wire by wire with box_tag. Other tests
 * check that loops and plain programs draw like Kraus elements, and that a DrawPicture refuses
 * malformed markers before drawing any of them.
 */
#include "PictureTestUtil.h"
#include "TestHelpers.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace conditional_drawing_test {

using namespace Korvex3;
using namespace Korvex3::testing;

// Wraps a program of the given marker kind over `qubits` as one element. With no bits the
// condition is default-constructed, and the golden pictures then show no condition line on the
// classical wire.
QProgOperation marker(QProgType kind, std::vector<size_t> qubits, std::vector<size_t> bits)
{
    const CBitConditionExpression condition = bits.empty() ? CBitConditionExpression() : CBitConditionExpression(bits);
    return QProgOperation(QProg::get_prog(kind, qubits, condition));
}

// Each case is a description, one layer holding one marker, the wires to draw and the expected
// text. The marker's qubits may skip wires: in the last case wire 1 lies inside the closing box
// and is drawn blank.
const GoldenPicture kMarkerCases[] = {
    {"opening box with its condition on the classical wire", {{marker(QIF_PROG, {0, 1}, {0})}}, {0, 1}, R"(
          ┌──────────  
q_0:  |0>─┤0 QIF     ─ 
          ┤            
q_1:  |0>─┤1         ─ 
          └╥─────────  
 c :   / ══╩══════════
           0:All 0b1  

)"},
    {"else box has no condition", {{marker(QELSE_MARKER, {0, 1}, {})}}, {0, 1}, R"(
          ┌──────── 
q_0:  |0>─┤0 QELSE  
          ┤         
q_1:  |0>─┤1        
          └──────── 
 c :   / ══════════
                   

)"},
    {"wire number padded to the digits of the highest qubit", {{marker(QELSEIF_MARKER, {3, 12}, {1})}}, {3, 12}, R"(
          ┌───────────  
q_3:  |0>─┤3  QELSEIF ─ 
          ┤             
q_12: |0>─┤12         ─ 
          └╥──────────  
 c :   / ══╩═══════════
           1:All 0b1   

)"},
    {"condition line crosses the lower wires", {{marker(QIF_PROG, {0}, {2})}}, {0, 1}, R"(
          ┌──────────  
q_0:  |0>─┤0 QIF     ─ 
          └╥─────────  
q_1:  |0>──║────────── 
           ║           
 c :   / ══╩══════════
           2:All 0b1  

)"},
    {"closing box on one qubit", {{marker(QENDIF_MARKER, {0}, {})}}, {0}, R"(
          ───────┐ 
q_0:  |0>─ QENDIF├ 
          ───────┘ 
 c :   / ═════════
                  

)"},
    {"closing box over a wire the program does not use", {{marker(QENDIF_MARKER, {0, 2}, {})}}, {0, 1, 2}, R"(
          ───────┐ 
q_0:  |0>─ QENDIF├ 
                 ├ 
q_1:  |0>─       ├ 
                 ├ 
q_2:  |0>─       ├ 
          ───────┘ 
 c :   / ═════════
                  

)"},
};

TEST(ConditionalDrawing, MarkerBoxes)
{
    expect_golden_pictures(kMarkerCases);
}

TEST(ConditionalDrawing, WideMarkersNumberTheirWiresAtACostLinearInTheWires)
{
    // A marker over every other wire of many numbers the wires of its program and
    // leaves the crossed ones blank. Each crossed wire once searched the whole
    // qubit list, so a marker over n wires cost n^2. (Making the marker itself
    // still costs n^2 in the program's own register.)
    constexpr size_t kListed = Korvex3::testing::kSanitizedBuild ? 5000 : 20000;
    // Lists the even wires 0, 2, ..., 2*(kListed-1). The wire list holds every number up to the
    // last listed one, so each odd wire is only crossed.
    std::vector<size_t> listed(kListed);
    for (size_t k = 0; k < kListed; ++k)
        listed[k] = 2 * k;
    std::vector<size_t> wires(2 * kListed - 1);
    for (size_t w = 0; w < wires.size(); ++w)
        wires[w] = w;
    const std::string picture = draw_layers({{marker(QIF_PROG, listed, {0})}}, wires);
    struct Case {
        size_t wire;
        std::string number;
    };
    // A listed wire shows its own number, for example "2" on wire 2, while crossed odd wires show
    // nothing. Wire kListed is listed only when kListed is even, which holds for both 5000 and
    // 20000.
    const Case cases[] = {
        {1, ""},
        {2, "2"},
        {3, ""},
        {kListed, kListed % 2 == 0 ? std::to_string(kListed) : ""},
        {2 * kListed - 3, ""},
        {2 * kListed - 2, std::to_string(2 * kListed - 2)},
    };
    for (const Case& c : cases) {
        // Names the wire so a failing case reports which one.
        SCOPED_TRACE(c.wire);
        EXPECT_EQ(box_tag(picture, c.wire), c.number);
    }
}

TEST(ConditionalDrawing, LoopsAndPlainProgramsDrawNothing)
{
    // Both the while-loop program and the plain program draw the same as a Kraus element: a layer
    // column with nothing in it.
    QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({0}));
    QProg plain;
    plain << gates::H(0);
    EXPECT_EQ(draw_layers({{QProgOperation(loop)}, {QProgOperation(plain)}}, {0}),
              draw_layers({{QProgOperation(Karus({0}, {}))}, {QProgOperation(Karus({0}, {}))}}, {0}));
}

TEST(ConditionalDrawing, MarkerWithoutUsableConditionIsRefused)
{
    // Two malformed markers: a plain program relabeled QIF_PROG has no branch data, and a
    // QELSEIF_MARKER gets branch data that is emplaced but empty.
    QProg not_branch;
    not_branch << gates::H(0);
    not_branch.kind = QIF_PROG;
    QProg no_branches;
    no_branches << gates::H(0);
    no_branches.kind = QELSEIF_MARKER;
    no_branches.branch_data.emplace();

    // Built with no layers and initialised on wire 0 only, so append_qprog can be called directly
    // on single programs.
    DrawPicture picture(QProg(), PictureLayers{}, {}, 0);
    std::vector<size_t> qubits{0};
    std::vector<size_t> cbits;
    picture.init(qubits, cbits);
    expect_throw_message<std::runtime_error>([&] { picture.append_qprog(not_branch); },
                                             "The prog is not branch qprog. Shouldn't use branch_exps()");
    // The empty branch data is refused with std::out_of_range rather than the message above.
    EXPECT_THROW(picture.append_qprog(no_branches), std::out_of_range);
    // Qubit 3 has no wire, because only qubit 0 was passed to init.
    const QProg beyond_the_wires = QProg::get_prog(QENDIF_MARKER, {0, 3}, CBitConditionExpression());
    expect_throw_message<std::out_of_range>([&] { picture.append_qprog(beyond_the_wires); },
                                            "DrawPicture: qubit 3 has no wire");
    // All were refused before anything was drawn.
    picture.mergeLine();
    // mergeLine joins the rows so that present can render them; the result equals an empty picture
    // over wire 0.
    EXPECT_EQ(picture.present(""), draw_layers({}, {0}));
}

} // namespace conditional_drawing_test
