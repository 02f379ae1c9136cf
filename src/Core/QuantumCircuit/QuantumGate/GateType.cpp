/*
 * Keeps the name tables of gate kinds. One list of kind and name pairs feeds two maps built at
 * static initialization, kind to name and name to kind, the second also accepting "RPhi" for RPHI.
 * The single and double tests classify a kind by its position in the GateType declaration order,
 * and gate_type_name looks a kind up through checked_map_at.
 */
#include "Core/QuantumCircuit/QuantumGate/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QuantumGate/NoiseOperatorNames.h"
#include "Core/QuantumMachine/ForkSafety.h"

#include <utility>
#include <vector>

namespace Korvex3 {

namespace {

const std::vector<std::pair<GateType, const char*>>& named_kinds()
{
    // A function-local static, so it exists whenever a builder below asks for it, whatever the
    // order of static initialization.
    static const std::vector<std::pair<GateType, const char*>> list = {
        {GATE_NOP, "GATE_NOP"}, {GATE_UNDEFINED, "GATE_UNDEFINED"},
        {P0, "P0"}, {P1, "P1"}, {I, "I"}, {X, "X"}, {Y, "Y"}, {Z, "Z"},
        {X1, "X1"}, {Y1, "Y1"}, {Z1, "Z1"}, {H, "H"}, {T, "T"}, {S, "S"},
        {P, "P"}, {RX, "RX"}, {RY, "RY"}, {RZ, "RZ"}, {RPHI, "RPHI"},
        {U1, "U1"}, {U2, "U2"}, {U3, "U3"}, {U4, "U4"}, {P00, "P00"}, {P11, "P11"},
        {CNOT, "CNOT"}, {CZ, "CZ"}, {CU, "CU"}, {CP, "CP"}, {MS, "MS"},
        {RYY, "RYY"}, {RXX, "RXX"}, {RZZ, "RZZ"}, {RZX, "RZX"},
        {ISWAP, "ISWAP"}, {SQISWAP, "SQISWAP"}, {SWAP, "SWAP"},
        {ORACLE, "ORACLE"}, {TOFFOLI, "TOFFOLI"},
        {BARRIER, "BARRIER"}, {Measure, "Measure"}, {ECHO, "ECHO"}, {IDLE, "IDLE"},
    };
    return list;
}

// Made before every fork, so that no child finds it half made.
[[maybe_unused]] const bool g_gate_names_made_before_fork = make_before_fork([] { named_kinds(); });

std::map<GateType, std::string> build_type_names()
{
    std::map<GateType, std::string> table;
    // emplace keeps the first entry for a key, so for a kind listed twice the earlier name would
    // win.
    for (const auto& [kind, name] : named_kinds())
        table.emplace(kind, name);
    return table;
}

std::map<std::string, GateType> build_name_types()
{
    std::map<std::string, GateType> table;
    for (const auto& [kind, name] : named_kinds())
        table.emplace(name, kind);
    // An extra spelling for parsing only: both "RPHI" and "RPhi" map to RPHI, while
    // gate_type_names still gives "RPHI".
    table.emplace("RPhi", RPHI);
    return table;
}

} // namespace

const std::map<GateType, std::string> gate_type_names = build_type_names();
const std::map<std::string, GateType> gate_name_types = build_name_types();

const std::map<int32_t, std::string> noise_operator_names = {
    {0, "BITFLIP_KRAUS_OPERATOR"},
    {1, "BIT_PHASE_FLIP_OPRATOR"},
    {2, "DAMPING_KRAUS_OPERATOR"},
    {3, "DECOHERENCE_KRAUS_OPERATOR"},
    {4, "DEPHASING_KRAUS_OPERATOR"},
    {5, "DEPOLARIZING_KRAUS_OPERATOR"},
    {6, "PHASE_DAMPING_OPRATOR"},
};

bool is_single_gate(GateType type)
{
    // Relies on the GateType declaration order: reordering the enumerators changes which kinds
    // count as single.
    return (type >= I && type <= S) || (type >= P && type <= U4);
}

bool is_double_gate(GateType type)
{
    // Every kind declared from CNOT through SWAP counts as a two-qubit gate.
    return type >= CNOT && type <= SWAP;
}

const std::string& gate_type_name(GateType type)
{
    return checked_map_at(gate_type_names, type);
}

} // namespace Korvex3
