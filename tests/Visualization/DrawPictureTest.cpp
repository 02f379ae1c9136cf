/*
 * Tests DrawPicture as a whole, driven in the order used throughout: construct with layers and a
 * line width, init with the qubit and classical-bit lists, draw_by_layer, then present. Golden
 * pictures cover wire labels, wrapping and measurements. Other tests check that stored line breaks
 * build up over repeated present calls, and that valueless elements, oversize pictures, empty
 * qubit lists and qubits without wires are refused. The last test calls the lower-level append
 * helpers one by one, then mergeLine.
 */
#include "PictureTestUtil.h"
#include "TestHelpers.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace draw_picture_test {

using namespace Korvex3;
using namespace Korvex3::testing;

// Wraps an H gate on qubit q as a program element.
QProgOperation h_gate(size_t q)
{
    return QProgOperation(gates::H(q));
}

// The last field is the line width, where 0 means no wrapping. Wires are sorted and merged: {1000,
// 3} puts q_3 first, and 10000 listed twice gives one wire. Labels too long for the label column
// widen it. A wrapped segment starts without the leading wire dash, and for q_1000 the repeated
// label cuts "|0>" to "|0".
const GoldenPicture kPictureCases[] = {
    {"one qubit, nothing drawn", {}, {0}, R"(
          
q_0:  |0>─
          
 c :   / ═
          

)", 0},
    {"labels follow qubit order, a wide label unpadded", {}, {1000, 3}, R"(
          
q_3:  |0>─
           
q_1000:|0>─
           
 c :   / ═
          

)", 0},
    {"five-digit qubit, a qubit listed twice", {}, {10000, 10000}, R"(
            
q_10000:|0>─
            
 c :   / ═
          

)", 0},
    {"gate then measurement", one_per_layer({h_gate(0), QMeasure(0, CBit(0))}), {0}, R"(
          ┌─┐  ┌─┐ 
q_0:  |0>─┤H├ ─┤M├ 
          └─┘  └╥┘ 
 c :   / ═══════╩═
                 0

)", 120},
    {"Kraus layer keeps its layer column", {{QProgOperation(Karus({0}, {}))}}, {0}, R"(
           
q_0:  |0>─ 
           
 c :   / ═
          

)", 0},
    {"three layers never wrap", one_per_layer({h_gate(0), h_gate(0), h_gate(0)}), {0}, R"(
          ┌─┐ ┌─┐ ┌─┐ 
q_0:  |0>─┤H├ ┤H├ ┤H├ 
          └─┘ └─┘ └─┘ 
 c :   / ════════════
                     

)", 1},
    {"line width 0 never wraps", one_per_layer({h_gate(0), h_gate(0), h_gate(0), h_gate(0)}), {0}, R"(
          ┌─┐ ┌─┐ ┌─┐ ┌─┐ 
q_0:  |0>─┤H├ ┤H├ ┤H├ ┤H├ 
          └─┘ └─┘ └─┘ └─┘ 
 c :   / ════════════════
                         

)", 0},
    {"wrapped segments repeat the labels", one_per_layer({h_gate(0), h_gate(0), h_gate(0), h_gate(0), h_gate(0)}),
     {0}, R"(
          ┌─┐ ┌─┐ >
q_0:  |0>─┤H├ ┤H├ >
          └─┘ └─┘ >
 c :   / ════════
                 

         ┌─┐ ┌─┐ ┌─┐ 
q_0:  |0>┤H├ ┤H├ ┤H├ 
         └─┘ └─┘ └─┘ 
 c :   / ═══════════
                    

)", 15},
    {"wrap label of qubit 1000 cuts into |0>", one_per_layer({h_gate(1000), h_gate(1000), h_gate(1000), h_gate(1000)}),
     {1000}, R"(
           ┌─┐ >
q_1000:|0>─┤H├ >
           └─┘ >
 c :   / ═════
              

         ┌─┐ ┌─┐ ┌─┐ 
q_1000:|0┤H├ ┤H├ ┤H├ 
         └─┘ └─┘ └─┘ 
 c :   / ═══════════
                    

)", 1},
};

TEST(DrawPicture, GoldenPictures)
{
    expect_golden_pictures(kPictureCases);
}

TEST(DrawPicture, SecondPresentRepeatsStoredLineBreaks)
{
    DrawPicture picture(QProg(), PictureLayers{}, {}, 0);
    std::vector<size_t> qubits{0};
    std::vector<size_t> cbits;
    picture.init(qubits, cbits);
    // Draws with no layers, so only the bare wire is drawn.
    picture.draw_by_layer();
    const std::string first = picture.present("");
    const std::string second = picture.present("");
    // The second output is five bytes longer than the first. Its first 13 bytes are a newline, the
    // ten-space top row and two newlines (1 + 10 + 1 + 1).
    EXPECT_EQ(second.size(), first.size() + 5);
    EXPECT_EQ(second.substr(0, 13), "\n          \n\n");
}

TEST(DrawPicture, ElementWithoutValueIsRefused)
{
    QProgOperation broken(gates::H(0));
    // Making a gate of a kind without a name throws midway, leaving the element valueless.
    EXPECT_ANY_THROW(broken.emplace<QGate>(GATE_KIND_14, std::vector<size_t>{0}, std::vector<double>{}));
    // The rest of the test needs a valueless variant, so it stops here if the element still holds
    // a value.
    ASSERT_TRUE(broken.valueless_by_exception());
    DrawPicture picture(QProg(), PictureLayers{{broken}}, {}, 0);
    std::vector<size_t> qubits{0};
    std::vector<size_t> cbits;
    picture.init(qubits, cbits);
    // draw_by_layer reports the valueless element as an unknown node type.
    expect_throw_message<std::invalid_argument>([&] { picture.draw_by_layer(); }, "Unknown QProgNodeType");
}

TEST(DrawPicture, PicturesThatCannotFitAreRefusedBeforeAnyWire)
{
    // Every layer adds at least a column of one byte to the three rows of each
    // wire, and the text copies two of them: 2^20 wires over 2^20 layers need
    // terabytes, refused from the counts alone. The layers here are empty, which
    // still draws one column each.
    constexpr size_t kMany = size_t{1} << 20;
    struct Case {
        const char* name;
        std::vector<size_t> qubits;
        size_t layers;
        size_t wires; ///< distinct qubits and the classical wire; 0 when the picture fits
    };
    std::vector<size_t> many(kMany);
    for (size_t q = 0; q < kMany; ++q)
        many[q] = q;
    // Listing qubit 7 2^20 times gives a single wire, so that picture fits, as do three wires over
    // 2^20 layers.
    const Case cases[] = {
        {"many wires over many layers", many, kMany, kMany + 1},
        {"a listed qubit counts once", std::vector<size_t>(kMany, 7), kMany, 0},
        {"few wires over many layers", {0, 1, 2}, kMany, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawPicture picture(QProg(), PictureLayers(c.layers), {}, 0);
        std::vector<size_t> qubits = c.qubits;
        std::vector<size_t> cbits;
        // For pictures that fit, init only has to return without throwing.
        if (c.wires == 0) {
            picture.init(qubits, cbits);
            continue;
        }
        // Five rows per wire, three drawn and two of text, each at least one byte per layer. For
        // the first case, (2^20 + 1) * 5 * 2^20 = 5497563381760 bytes.
        const size_t bytes = c.wires * 5 * c.layers;
        expect_throw_message<std::length_error>(
            [&] { picture.init(qubits, cbits); },
            fmt::format("DrawPicture::init: a picture of {} wires over {} layers needs {} bytes (at least one byte "
                        "per layer in each of its {} rows and {} rows of text), more than the {} bytes of memory of "
                        "this machine",
                        c.wires, c.layers, bytes, c.wires * 3, c.wires * 2, memory_limit_bytes()));
        // After the refusal no wire exists, so present returns just a newline.
        EXPECT_EQ(picture.present(""), "\n");
    }
}

TEST(DrawPicture, InitNeedsAQubit)
{
    DrawPicture picture(QProg(), PictureLayers{}, {}, 0);
    std::vector<size_t> none;
    // An empty qubit list is refused with std::invalid_argument.
    EXPECT_THROW(picture.init(none, none), std::invalid_argument);
}

// One element drawn alone in a layer, plus the qubit of it that has no wire.
struct MissingWireCase {
    const char* what;
    QProgOperation element;
    size_t missing;
};

TEST(DrawPicture, ElementOnAQubitWithoutWireRaises)
{
    // init gets wires 0 and 1 only, so each element touches a qubit outside them. In CNOT(3, 0)
    // the missing qubit is the control, while target 0 has a wire.
    const MissingWireCase cases[] = {
        {"one-qubit gate", QProgOperation(gates::H(5)), 5},
        {"control without wire", QProgOperation(gates::CNOT(3, 0)), 3},
        {"swap end without wire", QProgOperation(gates::SWAP(0, 2)), 2},
        {"barrier", QProgOperation(gates::BARRIER({0, 4})), 4},
        {"two-qubit box", QProgOperation(QGate(RZZ, {0, 6}, {0.1})), 6},
        {"measurement", QProgOperation(QMeasure(7, CBit(0))), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DrawPicture picture(QProg(), PictureLayers{{c.element}}, {}, 0);
        std::vector<size_t> qubits{0, 1};
        std::vector<size_t> cbits;
        picture.init(qubits, cbits);
        expect_throw_message<std::out_of_range>([&] { picture.draw_by_layer(); },
                                                "DrawPicture: qubit " + std::to_string(c.missing) + " has no wire");
        // Nothing of the element was drawn before the refusal.
        picture.mergeLine();
        EXPECT_EQ(picture.present(""), draw_layers({}, {0, 1}));
    }
}

TEST(DrawPicture, LayerBookkeepingHelpers)
{
    DrawPicture picture(QProg(), PictureLayers{}, {}, 0);
    std::vector<size_t> qubits{0, 2};
    std::vector<size_t> cbits;
    picture.init(qubits, cbits);
    std::vector<size_t> target{2};
    std::vector<size_t> none;
    // Puts an H on wire 2 with no controls; wire 0 gets nothing.
    picture.append_single_gate("H", target, none);
    picture.append_time_sequence_line();
    picture.updateTextPicLen();
    picture.append_layer_line();
    // Joins the appended cells into rows. Wire 0 is padded with wire dashes to the width of the H
    // box on wire 2.
    picture.mergeLine();
    // The time-sequence value starts at 0 and is shown above the first wire only.
    EXPECT_EQ(picture.present(""), R"(
             0 
q_0:  |0>────: 
          ┌─┐: 
q_2:  |0>─┤H├: 
          └─┘: 
 c :   / ═════
              

)");
}

} // namespace draw_picture_test
