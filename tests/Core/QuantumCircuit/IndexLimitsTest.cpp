// Qubit and classical-bit indices at the edge of size_t: a register is the
// largest index + 1, so the largest size_t has no register and is refused
// wherever a register size is formed; huge but representable indices cost no
// table of their size.
#include "TestHelpers.h"

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QMeasure.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace {

constexpr size_t kNoRegister = std::numeric_limits<size_t>::max();
const std::string kQubitRefusal =
    "qubit index 18446744073709551615 cannot be used: a register of index + 1 qubits does not fit in a size_t";
const std::string kCbitRefusal = "classical bit index 18446744073709551615 cannot be used: a register of index + 1 "
                                 "classical bits does not fit in a size_t";

} // namespace

TEST(IndexLimits, LargestSizeTQubitIsRefusedByEveryRegister)
{
    QCircuit circuit;
    circuit << gates::H(0) << gates::CNOT(5, kNoRegister);
    expect_throw_message<std::out_of_range>([&] { circuit.qubits(); }, kQubitRefusal);
    expect_throw_message<std::out_of_range>([&] { circuit.velmirir(3); }, kQubitRefusal);
    // The refused gate's list is not half merged: qubit 5 of it was not taken in.
    EXPECT_EQ(circuit.qubit_register.qubits, std::vector<size_t>{0});
    EXPECT_EQ(circuit.qubit_register.size, 1u);

    QProg measured;
    measured << gates::H(0) << QMeasure(kNoRegister, CBit(0));
    expect_throw_message<std::out_of_range>([&] { measured.qubits_num(); }, kQubitRefusal);
    expect_throw_message<std::out_of_range>([&] { measured.qubits(); }, kQubitRefusal);

    expect_throw_message<std::out_of_range>(
        [&] { QProg::get_prog(QWHILE_PROG, {1, kNoRegister}, CBitConditionExpression({0})); }, kQubitRefusal);
}

TEST(IndexLimits, LargestSizeTClassicalBitIsRefused)
{
    QProg prog;
    prog << QMeasure(0, CBit(kNoRegister));
    EXPECT_EQ(prog.cbits(), (std::vector<size_t>{kNoRegister}));
    expect_throw_message<std::out_of_range>([&] { prog.cbits_num(); }, kCbitRefusal);
    expect_throw_message<std::out_of_range>([&] { prog.velmirir(3); }, kCbitRefusal);
}

TEST(IndexLimits, OneBelowTheLargestIsARegisterOfThatSize)
{
    // Hundreds of such indices would need a dense table of their size; they take none.
    QCircuit circuit;
    for (size_t k = 1; k <= 200; ++k)
        circuit << gates::X(kNoRegister - k);
    circuit << gates::X(3) << gates::X(kNoRegister - 1);
    const std::vector<size_t> qubits = circuit.qubits();
    ASSERT_EQ(qubits.size(), 201u);
    EXPECT_EQ(qubits.front(), kNoRegister - 1);
    EXPECT_EQ(qubits.back(), 3u);
    EXPECT_EQ(circuit.qubit_register.size, kNoRegister);

    QProg prog;
    prog << QMeasure(size_t{1} << 40, CBit(kNoRegister - 1));
    EXPECT_EQ(prog.qubits_num(), (size_t{1} << 40) + 1);
    EXPECT_EQ(prog.cbits_num(), kNoRegister);
    EXPECT_EQ(prog.velmirir(3), "QINIT 1099511627777\nCREG 18446744073709551615\n"
                                "MEASURE q[1099511627776],c[18446744073709551614]\n");
}
