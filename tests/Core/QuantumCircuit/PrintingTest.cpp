/*
 * Golden-picture tests for the text drawing that operator<< writes for circuits and programs. Each
 * kPrintCases entry builds a value, prints it through printed and compares the whole picture,
 * including its blank lines. Other tests compare two printings to show that loops, nesting, qubit
 * order or the output stream leave the drawing unchanged. Print options live in the shared
 * KorvexOptions::cout_options table, so OptionOverride changes one key for a scope and puts it
 * back, keeping later tests on the defaults. Qubit numbers above INT_MAX are refused with
 * std::out_of_range.
 */
#include "CircuitTestUtil.h"
#include "TestHelpers.h"

#include "Core/QuantumCircuit/KorvexOptions.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Visualization/DrawPicture.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace printing_test {

using namespace Korvex3;

// Renders through operator<<, the same path std::cout takes, so pictures can be compared as
// strings.
template <class Printable>
std::string printed(const Printable& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Sets one print option for the life of the object, then puts the table back as it was.
class OptionOverride {
public:
    // Records whether the key existed before writing it, because operator[] inserts missing keys
    // and the destructor must know whether to restore a value or erase the key.
    OptionOverride(const std::string& key, int value) : key_(key), had_(KorvexOptions::cout_options.count(key) != 0)
    {
        if (had_)
            saved_ = KorvexOptions::cout_options.at(key);
        KorvexOptions::cout_options[key] = value;
    }
    // Runs even after remove(), so the table always ends as it was before the override.
    ~OptionOverride()
    {
        if (had_)
            KorvexOptions::cout_options[key_] = saved_;
        else
            KorvexOptions::cout_options.erase(key_);
    }
    // Erases the key early to exercise the missing-option path while the override is still alive.
    void remove() { KorvexOptions::cout_options.erase(key_); }

private:
    std::string key_;
    bool had_;
    // Only read when had_ is true.
    int saved_ = 0;
};

// Builds a conditional with X(1) under the condition on classical bit 0 and Z(0) under an empty
// condition, which the pictures show as the QELSE branch; finished_branch closes it.
QProg if_else_program()
{
    QProg then_body;
    then_body << gates::X(1);
    QProg else_body;
    else_body << gates::Z(0);
    QProg branch = QProg::create_qif_prog();
    branch.add_condition_branch(CBitConditionExpression({0}), then_body);
    branch.add_condition_branch(CBitConditionExpression(), else_body);
    branch.finished_branch();
    return branch;
}

// what labels the case in SCOPED_TRACE; picture starts with a newline so the raw string can begin
// on its own line.
struct PrintCase {
    const char* what;
    std::function<std::string()> print;
    std::string picture;
};

const PrintCase kPrintCases[] = {
    {"gates of a circuit layer by layer",
     [] {
         QCircuit circuit;
         circuit << gates::H(0) << gates::CNOT(0, 1);
         return printed(circuit);
     },
     R"(
          ┌─┐        
q_0:  |0>─┤H├ ───*── 
          └─┘ ┌──┴─┐ 
q_1:  |0>──── ┤CNOT├ 
              └────┘ 
 c :   / ═══════════
                    

)"},
    {"a circuit controlled as a whole shows the control on its gates",
     [] {
         QCircuit circuit;
         circuit << gates::H(0);
         // Only qubits in use get a wire, so q_4 sits right under q_0 and carries the control dot
         // under the H box.
         return printed(circuit.control(4));
     },
     R"(
          ┌─┐ 
q_0:  |0>─┤H├ 
          └┬┘ 
q_4:  |0>──*─ 
              
 c :   / ════
             

)"},
    {"a daggered circuit shows its gates reversed with the dagger mark",
     [] {
         QCircuit circuit;
         circuit << gates::RX(0, 0.5) << gates::H(0);
         // The dagger reverses the order, and each box gets a ".dag" suffix.
         return printed(circuit.dagger());
     },
     R"(
          ┌─────┐ ┌──────────────────┐ 
q_0:  |0>─┤H.dag├ ┤RX(0.50000000).dag├ 
          └─────┘ └──────────────────┘ 
 c :   / ═════════════════════════════
                                      

)"},
    {"conditional branches between their boxes, measurement on the classical wire",
     [] {
         QProg prog;
         prog << gates::H(0) << if_else_program() << QMeasure(1, CBit(0));
         // The condition hangs off the QIF box down to the classical wire with its label below;
         // the measurement of qubit 1 drops to classical bit 0.
         return printed(prog);
     },
     R"(
          ┌─┐ ┌──────────      ┌──────── ┌─┐ ───────┐      
q_0:  |0>─┤H├ ┤0 QIF     ─ ─── ┤0 QELSE  ┤Z├  QENDIF├ ──── 
          └─┘ ┤            ┌─┐ ┤         └─┘        ├  ┌─┐ 
q_1:  |0>──── ┤1         ─ ┤X├ ┤1        ───        ├ ─┤M├ 
              └╥─────────  └─┘ └────────     ───────┘  └╥┘ 
 c :   / ══════╩════════════════════════════════════════╩═
               0:All 0b1                                 0

)"},
};

TEST(Printing, GoldenPictures)
{
    for (const auto& c : kPrintCases) {
        // Names the failing case, since the loop runs every case in one test.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.print(), c.picture);
    }
}

TEST(Printing, NothingToDrawStillShowsQubitZero)
{
    // A picture built by hand over qubit 0 with no classical bits is the reference for what an
    // empty circuit or program prints.
    DrawPicture picture(QProg(), PictureLayers{}, {}, 0);
    std::vector<size_t> qubits{0};
    std::vector<size_t> cbits;
    picture.init(qubits, cbits);
    picture.draw_by_layer();
    const std::string bare = picture.present("");
    EXPECT_EQ(printed(QCircuit()), bare);
    EXPECT_EQ(printed(QProg()), bare);
}

// Qubit 2^31 has no wire number: refused as it is, without a table sized by it first.
TEST(Printing, QubitsBeyondTheWireNumbersAreRefused)
{
    const size_t beyond = size_t{1} << 31;
    QCircuit circuit;
    circuit << gates::H(beyond);
    QProg prog;
    // The far qubit is not the first one here, so the check must cover every qubit of a program.
    prog << gates::H(0) << gates::CNOT(0, beyond);
    const std::string message = "DrawPicture::init: qubit 2147483648 is beyond the wire numbers";
    Korvex3::testing::expect_throw_message<std::out_of_range>([&] { printed(circuit); }, message);
    Korvex3::testing::expect_throw_message<std::out_of_range>([&] { printed(prog); }, message);
    // The last wire number is drawn.
    QCircuit last;
    last << gates::H(INT_MAX);
    // INT_MAX is the highest accepted qubit, and its long label pushes the wire start right up to
    // the box.
    EXPECT_NE(printed(last).find("q_2147483647:|0>─┤H├"), std::string::npos) << printed(last);
}

TEST(Printing, StandardOutputReceivesThePicture)
{
    QCircuit circuit;
    circuit << gates::H(0);
    QProg prog;
    prog << gates::H(0);
    ::testing::internal::CaptureStdout();
    std::cout << circuit << prog;
    // Whatever std::cout receives must equal the two separate printings joined.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), printed(circuit) + printed(prog));
    // A circuit and a program holding the same gate draw identical pictures.
    EXPECT_EQ(printed(circuit), printed(prog));
}

TEST(Printing, ParameterDisplayFollowsThePrintOption)
{
    QCircuit circuit;
    circuit << gates::RX(0, 0.5);
    EXPECT_NE(printed(circuit).find("┤RX(0.50000000)├"), std::string::npos);
    // With param_show set to 0, the RX box drops its angle.
    OptionOverride hide("param_show", 0);
    EXPECT_NE(printed(circuit).find("┤RX├"), std::string::npos);
    // A missing option reads as 0 and stays missing.
    hide.remove();
    EXPECT_NE(printed(circuit).find("┤RX├"), std::string::npos);
    EXPECT_EQ(KorvexOptions::cout_options.count("param_show"), 0u);
}

TEST(Printing, LineWidthFollowsThePrintOption)
{
    QCircuit circuit;
    // Six H boxes on one wire give a picture wider than 15 columns but within the default width.
    for (int k = 0; k < 6; ++k)
        circuit << gates::H(0);
    // Wrapped segments start with the bare label, directly followed by a box.
    const std::string wrapped_start = "\nq_0:  |0>┤H├";
    // The default width of 120 keeps everything in one segment, so no wrapped segment start
    // appears.
    EXPECT_EQ(printed(circuit).find(wrapped_start), std::string::npos);
    OptionOverride narrow("linewidth", 15);
    EXPECT_NE(printed(circuit).find(wrapped_start), std::string::npos);
    {
        // A width of 0 turns wrapping off.
        OptionOverride never("linewidth", 0);
        EXPECT_EQ(printed(circuit).find(wrapped_start), std::string::npos);
    }
    narrow.remove();
    // A missing linewidth key reads as 0, so nothing wraps, and reading it does not add the key
    // back.
    EXPECT_EQ(printed(circuit).find(wrapped_start), std::string::npos);
    EXPECT_EQ(KorvexOptions::cout_options.count("linewidth"), 0u);
}

TEST(Printing, NestedCircuitsAreDrawnAsTheirGates)
{
    QCircuit inner;
    inner << gates::H(0) << gates::X(1);
    QCircuit outer;
    outer << inner;
    QCircuit flat;
    flat << gates::H(0) << gates::X(1);
    // The nested circuit draws no box of its own, only its gates.
    EXPECT_EQ(printed(outer), printed(flat));
}

TEST(Printing, ProgramStructuresThatLeaveNoBoxes)
{
    QProg with_loop;
    QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({0}));
    QProg loop_body;
    loop_body << gates::X(0);
    loop << loop_body;
    with_loop << gates::H(0) << loop;
    QProg without_loop;
    without_loop << gates::H(0);
    // The loop and its body add nothing to the picture.
    EXPECT_EQ(printed(with_loop), printed(without_loop));

    // A conditional program by itself lists its branch bodies' gates, without boxes.
    QProg bodies;
    bodies << gates::X(1) << gates::Z(0);
    EXPECT_EQ(printed(if_else_program()), printed(bodies));
}

TEST(Printing, ConditionalBoxesDoNotDependOnTheOrderOfTheBodysQubits)
{
    auto with_body = [](const QGate& first, const QGate& second) {
        QProg body;
        body << first << second;
        QProg branch = QProg::create_qif_prog();
        branch.add_condition_branch(CBitConditionExpression({0}), body);
        branch.finished_branch();
        QProg prog;
        prog << branch;
        return printed(prog);
    };
    // The body touches qubits 2 and 0 with the higher one first; the box must come out the same as
    // with the order swapped.
    const std::string highest_first = with_body(gates::X(2), gates::H(0));
    EXPECT_NE(highest_first.find("QIF"), std::string::npos);
    EXPECT_EQ(highest_first, with_body(gates::H(0), gates::X(2)));
}

} // namespace printing_test
