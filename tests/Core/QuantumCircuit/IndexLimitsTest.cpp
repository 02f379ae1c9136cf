// Qubit and classical-bit indices at the edge of size_t: a register is the
// largest index + 1, so the largest size_t has no register and is refused
// wherever a register size is formed; huge but representable indices cost no
// table of their size.
#include "TestHelpers.h"

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QMeasure.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <climits>
#include <cstdint>
#include <functional>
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

TEST(IndexLimits, HugeQubitNumbersSizeNoTableInDepthFusionAndRemap)
{
    // Each of these once sized a table by the largest qubit number: 2^29 to 2^32 entries
    // (4 to 17 GB), or a wrapped size of 0 for SIZE_MAX. The answers are those of the same
    // work on small qubit numbers.
    constexpr size_t k29 = size_t{1} << 29;
    constexpr size_t k30 = size_t{1} << 30;
    constexpr size_t k32 = size_t{1} << 32;
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"circuit depth with qubit SIZE_MAX",
         [] {
             QCircuit c;
             c << gates::H(kNoRegister) << gates::X(kNoRegister);
             EXPECT_EQ(c.depth(false), 2u);
             EXPECT_EQ(c.depth(true), 0u);
         }},
        {"circuit depth with qubit 2^32",
         [] {
             QCircuit c;
             c << gates::H(k32) << gates::CNOT(k32, 0) << gates::X(0) << gates::X(5);
             EXPECT_EQ(c.depth(false), 3u);
             EXPECT_EQ(c.depth(true), 1u);
         }},
        {"program depth with qubit 2^30",
         [] {
             QProg p;
             p << gates::H(k30) << gates::CNOT(k30, 1) << QMeasure(k30, CBit(0)) << gates::T(1);
             EXPECT_EQ(p.depth(false), 3u);
         }},
        {"program fusion with qubit 2^29",
         [] {
             QProg p;
             p << gates::H(k29) << gates::X(k29) << gates::T(k29);
             p.fusion();
             const std::vector<QGate> fused = p.gate_operations(false);
             ASSERT_EQ(fused.size(), 1u);
             EXPECT_EQ(fused[0].qubits(), std::vector<size_t>{k29});
             const Eigen::MatrixXcd expected = gates::T(0).matrix(true) * gates::X(0).matrix(true) *
                                               gates::H(0).matrix(true);
             EXPECT_TRUE(fused[0].matrix(true).isApprox(expected, 1e-12));
         }},
        {"circuit fusion with qubit 2^29",
         [] {
             QCircuit c;
             c << gates::H(k29) << gates::CNOT(k29, 2) << gates::H(2);
             QCircuit small;
             small << gates::H(1) << gates::CNOT(1, 0) << gates::H(0);
             c.fusion();
             small.fusion();
             ASSERT_EQ(c.ops.size(), small.ops.size());
             EXPECT_EQ(c.qubits(), (std::vector<size_t>{2, k29}));
             EXPECT_TRUE(c.gate_operations(false)[0].matrix(true).isApprox(small.gate_operations(false)[0].matrix(true),
                                                                           1e-12));
         }},
        {"circuit remap by position with qubit 2^30",
         [] {
             QCircuit nested;
             nested << gates::H(k30);
             QCircuit c;
             c << gates::CNOT(k30, 3) << nested << gates::X(3);
             c.remap({7, 9});
             QCircuit expected;
             expected << gates::CNOT(9, 7) << gates::H(9) << gates::X(7);
             EXPECT_EQ(c.velmirir(3), expected.velmirir(3));
         }},
        {"program remap by position with qubit and classical bit 2^30",
         [] {
             QProg p;
             p << gates::H(k30) << gates::CNOT(k30, 3) << QMeasure(k30, CBit(k30)) << QMeasure(3, CBit(1));
             p.remap({7, 9}, {4, 2});
             QProg expected;
             expected << gates::H(9) << gates::CNOT(9, 7) << QMeasure(9, CBit(2)) << QMeasure(7, CBit(4));
             EXPECT_EQ(p.velmirir(3), expected.velmirir(3));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(IndexLimits, RegistersOfNQubitsAreBoundedBeforeAnythingIsAllocated)
{
    // QCircuit(n) and QProg(n) list qubits 0 .. n-1 in a register sized by int: a larger
    // n once wrapped (2^62 + 3 became a register of 3 qubits, its reserve of 100·n
    // operations wrapping to 300). Every n is now refused or taken whole, and the room
    // reserved for operations stays bounded.
    const auto above = [](const char* operation, size_t n) {
        return std::string(operation) + ": a register of " + std::to_string(n) +
               " qubits is above the largest register of 2147483647 qubits";
    };
    const size_t refused[] = {size_t{1} << 62, (size_t{1} << 62) + 3, (size_t{1} << 32) + 3,
                              static_cast<size_t>(INT_MAX) + 1, kNoRegister};
    for (const size_t n : refused) {
        SCOPED_TRACE(n);
        expect_throw_message<std::out_of_range>([n] { QCircuit c(n); }, above("QCircuit::QCircuit", n));
        expect_throw_message<std::out_of_range>([n] { QProg p(n); }, above("QProg::QProg", n));
    }

    struct Taken {
        size_t n;
        size_t reserved;
    };
    for (const Taken& t : {Taken{0, 0}, Taken{3, 300}, Taken{1024, 102400}, Taken{1000000, 102400}}) {
        SCOPED_TRACE(t.n);
        const QCircuit c(t.n);
        const QProg p(t.n);
        for (const QuantumRegister* reg : {&c.qubit_register, &p.qubit_register}) {
            EXPECT_EQ(reg->size, t.n);
            ASSERT_EQ(reg->qubits.size(), t.n);
            if (t.n != 0) {
                EXPECT_EQ(reg->qubits.back(), t.n - 1);
            }
        }
        EXPECT_GE(c.ops.capacity(), t.reserved);
        EXPECT_LE(c.ops.capacity(), 102400u);
    }

    // At the int bound the list of 2^31 - 1 qubits is checked against memory first, with
    // what its first listing holds beside it: a copy of the list and a bit per qubit.
    const size_t largest = INT_MAX;
    const size_t table = (largest + 63) / 64 * 8;
    if (2 * largest * sizeof(size_t) + table > memory_limit_bytes()) {
        const std::string needs = " needs " + std::to_string(2 * largest * sizeof(size_t) + table) +
                                  " bytes (2 lists of " + std::to_string(largest) +
                                  " qubit numbers of 8 bytes and a membership table of " + std::to_string(table) +
                                  " bytes), more than the " + std::to_string(memory_limit_bytes()) +
                                  " bytes of memory of this machine";
        expect_throw_message<std::length_error>([&] { QCircuit c(largest); },
                                                "QCircuit::QCircuit: a register of 2147483647 qubits" + needs);
        expect_throw_message<std::length_error>([&] { QProg p(largest); },
                                                "QProg::QProg: a register of 2147483647 qubits" + needs);
    }
}
