// Registers whose state cannot fit in memory are refused up front with the
// bytes they need, by the state-vector and matrix-product stores alike.

#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/MPSQVM/QStateMPS.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "MachineTestUtil.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace {

/// The tail every refusal ends with, on this machine.
std::string memory_tail()
{
    const uint64_t addressable = static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
    return ", more than the " + std::to_string(std::min(physical_memory_bytes(), addressable)) +
           " bytes of memory of this machine";
}

} // namespace

TEST(StateMemory, PhysicalMemoryIsKnownHere)
{
    const uint64_t bytes = physical_memory_bytes();
    EXPECT_GT(bytes, uint64_t{1} << 26);
    EXPECT_LT(bytes, uint64_t{1} << 60);
}

TEST(StateMemory, RefusalsSayWhatTheStateNeeds)
{
    struct Case {
        const char* what;
        size_t qubits, amplitude_bytes, copies;
        std::string message;
    };
    const Case cases[] = {
        {"double amplitudes", 50, 16, 1,
         "f: a state of 50 qubits needs 18014398509481984 bytes (2^50 amplitudes of 16 bytes)"},
        {"several copies", 45, 16, 3,
         "f: a state of 45 qubits needs 1688849860263936 bytes (3 copies of 2^45 amplitudes of 16 bytes)"},
        {"past every address space", 64, 8, 1, "f: a state of 64 qubits needs more than 2^64 bytes (2^64 amplitudes "
                                               "of 8 bytes)"},
        {"count of qubits of a wrapped index", std::numeric_limits<size_t>::max(), 16, 1,
         "f: a state of 18446744073709551615 qubits needs more than 2^64 bytes (2^18446744073709551615 amplitudes of "
         "16 bytes)"},
        {"product past 128 bits", 63, 16, std::numeric_limits<size_t>::max(),
         "f: a state of 63 qubits needs more than 2^128 bytes (18446744073709551615 copies of 2^63 amplitudes of 16 "
         "bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_throw_message<std::length_error>(
            [&] { require_state_vector_memory("f", c.qubits, c.amplitude_bytes, c.copies); },
            c.message + memory_tail());
    }
    EXPECT_NO_THROW(require_state_vector_memory("f", 20, 16, 4));
    expect_throw_message<std::length_error>(
        [] { require_chain_memory("g", uint64_t{1} << 40, 1024); },
        "g: a chain of 1099511627776 qubits needs at least 1125899906842624 bytes (1099511627776 sites of 1024 "
        "bytes)" + memory_tail());
    EXPECT_NO_THROW(require_chain_memory("g", 1000, 1024));
}

TEST(StateMemory, StateVectorMachineRefusesBeforeRunning)
{
    for (const size_t qubit : {size_t{49}, size_t{1} << 40}) {
        CPUQVM<double> machine;
        QProg prog;
        prog << gates::H(0) << gates::X(qubit) << measure(qubit, 0);
        try {
            machine.run(prog, 10, NoiseModel());
            ADD_FAILURE() << "a register of " << qubit + 1 << " qubits ran";
        } catch (const std::length_error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("run: a state of " + std::to_string(qubit + 1) + " qubits needs ", 0), 0u) << text;
        }
        EXPECT_EQ(machine.result().shots, 0u);
    }
    CPUQVM<float> single;
    QProg wide;
    wide << gates::X(50);
    expect_throw_message<std::length_error>(
        [&] { single.run(wide, 1, NoiseModel()); },
        "run: a state of 51 qubits needs 18014398509481984 bytes (2^51 amplitudes of 8 bytes)" + memory_tail());
}

TEST(StateMemory, IndexWithoutRegisterIsRefusedByARun)
{
    CPUQVM<double> machine;
    QProg prog;
    prog << gates::H(0) << measure(std::numeric_limits<size_t>::max(), 0);
    EXPECT_THROW(machine.run(prog, 1, NoiseModel()), std::out_of_range);
}

TEST(StateMemory, StoresRefuseUnfittingRegisters)
{
    QStateCPU<double> store;
    expect_throw_message<std::length_error>(
        [&] { store.init_state(47, {}, true); },
        "init_state: a state of 47 qubits needs 2251799813685248 bytes (2^47 amplitudes of 16 bytes)" +
            memory_tail());
    EXPECT_EQ(store.qubits_num(), 0u);

    QStateMPS chain;
    chain.init_state(0, 0, 3);
    const size_t huge = size_t{1} << 50;
    try {
        chain.init_state(0, 0, huge);
        ADD_FAILURE() << "a chain of 2^50 sites was built";
    } catch (const std::length_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("init_state: a chain of 1125899906842624 qubits needs at least ", 0), 0u)
            << e.what();
    }
    // The refused call left the chain of three sites as it was.
    EXPECT_EQ(chain.qubits_num, 3u);
    EXPECT_EQ(chain.site_tensors.size(), 3u);
}
