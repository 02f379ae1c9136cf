#pragma once
/// Gate kinds and their name tables: the one enumeration by which every
/// gate, circuit, simulator, noise and transpiler routine names gates.

#include <cstdint>
#include <map>
#include <string>

namespace Korvex3 {

/// Gate kind. Values 14 and 40 to 54 have no name; the basis translation
/// writes 40 to 54 into controlled one-qubit gates (see the `CONTROLLED_*` names).
enum GateType : int32_t {
    GATE_NOP = 0,
    GATE_UNDEFINED = 1,
    P0 = 2,
    P1 = 3,
    I = 4,
    X = 5,
    Y = 6,
    Z = 7,
    X1 = 8,
    Y1 = 9,
    Z1 = 10,
    H = 11,
    T = 12,
    S = 13,
    GATE_KIND_14 = 14,
    P = 15,
    RX = 16,
    RY = 17,
    RZ = 18,
    RPHI = 19,
    U1 = 20,
    U2 = 21,
    U3 = 22,
    U4 = 23,
    P00 = 24,
    P11 = 25,
    CNOT = 26,
    CZ = 27,
    CU = 28,
    CP = 29,
    MS = 30,
    RYY = 31,
    RXX = 32,
    RZZ = 33,
    RZX = 34,
    ISWAP = 35,
    SQISWAP = 36,
    SWAP = 37,
    ORACLE = 38,
    TOFFOLI = 39,
    CONTROLLED_Y = 40,
    CONTROLLED_X1 = 41,
    CONTROLLED_Y1 = 42,
    CONTROLLED_Z1 = 43,
    CONTROLLED_H = 44,
    CONTROLLED_T = 45,
    CONTROLLED_S = 46,
    CONTROLLED_KIND_14 = 47,
    CONTROLLED_RX = 48,
    CONTROLLED_RY = 49,
    CONTROLLED_RZ = 50,
    CONTROLLED_RPHI = 51,
    CONTROLLED_U1 = 52,
    CONTROLLED_U2 = 53,
    CONTROLLED_U3 = 54,
    BARRIER = 55,
    Measure = 56,
    ECHO = 57,
    IDLE = 58,
};

/// Kind to name: 43 entries, one per named kind.
extern const std::map<GateType, std::string> gate_type_names;

/// Name to kind: the inverse of `gate_type_names` plus the alias "RPhi" for RPHI.
extern const std::map<std::string, GateType> gate_name_types;

/// True exactly for the one-qubit unitary kinds I..S and P..U4.
bool is_single_gate(GateType type);

/// True exactly for the two-qubit kinds CNOT..SWAP.
bool is_double_gate(GateType type);

/// The name of a named kind; throws `std::out_of_range` "map::at:  key not found" otherwise.
const std::string& gate_type_name(GateType type);

} // namespace Korvex3
