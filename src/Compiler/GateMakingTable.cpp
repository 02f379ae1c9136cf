/*
 * Builds the table that turns a gate name into a maker, which appends the matching gate node to
 * the innermost open node list. Each static row gives a plain gate's accepted spellings, the name
 * passed to `create_gate` and the minimum qubit and parameter counts. `prepare_gate_making_table`
 * installs one closure per row under every spelling and then lets the composite makers register.
 * Those closures keep pointers into the static rows and into the caller's node-list stack.
 * `supported_gate_names_of` reports the table's keys plus the barrier spellings, and
 * `gate_type_by_name` maps a name to its `GateType`; both static tables are built before any fork.
 */
#include "Compiler/GateMakingTable.h"
#include "Compiler/CompositeGateMakers.h"
#include "Core/QuantumCircuit/QuantumGate/CreateGate.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/ForkSafety.h"

#include <numbers>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace Korvex3::KorvexCompiler {

namespace {

/// What a plain maker hands to `create_gate`, and how much it reads first.
struct PlainGate {
    // The name handed to `create_gate`, which need not match the statement's spelling: the SDG row
    // builds a P gate.
    const char* gate_name;
    // Minimum counts only: `make_plain` refuses fewer, and any extra qubits or parameters reach
    // `create_gate` as given.
    size_t qubits_read;
    size_t params_read;
    /// When set, the statement's parameters are replaced by this one value.
    std::optional<double> fixed_param = std::nullopt;
};

// Every spelling in `names` is bound to the same maker, so "cx" and "CNOT" build the same gate.
struct PlainRow {
    std::vector<std::string> names;
    PlainGate gate;
};

/// The makers point into these rows, which live as long as the process.
const std::vector<PlainRow>& plain_rows()
{
    // Function-local static, built once on first call; the vector must never change afterwards,
    // because every maker holds a pointer to a row's `gate`.
    static const std::vector<PlainRow> rows = {
        {{"I", "i", "id", "U0", "u0"}, {"I", 1, 0}},
        {{"H", "h"}, {"H", 1, 0}},
        {{"X", "x"}, {"X", 1, 0}},
        {{"X1", "x1"}, {"X1", 1, 0}},
        {{"Y", "y"}, {"Y", 1, 0}},
        {{"Y1", "y1"}, {"Y1", 1, 0}},
        {{"Z", "z"}, {"Z", 1, 0}},
        {{"Z1", "z1"}, {"Z1", 1, 0}},
        {{"S", "s"}, {"S", 1, 0}},
        {{"T", "t"}, {"T", 1, 0}},
        {{"SDG", "sdg", "Sdg"}, {"P", 1, 0, -std::numbers::pi / 2}},
        {{"P", "p", "phase", "PHASE"}, {"P", 1, 1}},
        {{"RX", "rx"}, {"RX", 1, 1}},
        {{"RY", "ry"}, {"RY", 1, 1}},
        {{"RZ", "rz"}, {"RZ", 1, 1}},
        {{"U1", "u1"}, {"U1", 1, 1}},
        {{"U2", "u2"}, {"U2", 1, 2}},
        {{"RPHI", "RPhi"}, {"RPHI", 1, 2}},
        {{"U3", "u3"}, {"U3", 1, 3}},
        {{"U4", "u4"}, {"U4", 1, 4}},
        // ECHO reads its duration when one is given and takes 0 otherwise.
        {{"ECHO"}, {"ECHO", 1, 0}},
        {{"IDLE"}, {"IDLE", 1, 1}},
        {{"CNOT", "cnot", "CX", "cx"}, {"CNOT", 2, 0}},
        {{"CZ", "cz"}, {"CZ", 2, 0}},
        {{"SWAP", "swap"}, {"SWAP", 2, 0}},
        {{"ISWAP", "iswap"}, {"ISWAP", 2, 0}},
        {{"SQISWAP"}, {"SQISWAP", 2, 0}},
        {{"CP", "cp", "CU1", "cu1", "cphase", "CPHASE", "CR", "cr"}, {"CP", 2, 1}},
        {{"CU", "cu"}, {"CU", 2, 4}},
        {{"RXX", "rxx"}, {"RXX", 2, 1}},
        {{"RYY", "ryy"}, {"RYY", 2, 1}},
        {{"RZZ", "rzz"}, {"RZZ", 2, 1}},
        {{"RZX", "rzx"}, {"RZX", 2, 1}},
        {{"CRX", "crx"}, {"CRX", 2, 1}},
        {{"CRY", "cry"}, {"CRY", 2, 1}},
        {{"CRZ", "crz"}, {"CRZ", 2, 1}},
        {{"TOFFOLI", "toffoli", "CCX", "ccx"}, {"TOFFOLI", 3, 0}},
    };
    return rows;
}

// Made before every fork, so that no child finds it half made.
[[maybe_unused]] const bool g_plain_rows_made_before_fork = make_before_fork([] { plain_rows(); });

// Checks the counts and the stack, then builds the gate. A fixed parameter replaces whatever the
// statement gave, so SDG on qubit 2 with no parameters becomes `create_gate("P", {2}, {-pi/2})`.
void make_plain(const PlainGate& gate, NodeListStack& block_stack, const std::vector<size_t>& qubits,
                const std::vector<double>& params)
{
    // Counts first: `create_gate` would refuse a short list too, but with its own text.
    if (qubits.size() < gate.qubits_read || (!gate.fixed_param && params.size() < gate.params_read))
        throw_std_out_of_range(StdLibText::Vector);
    // A maker called while no block is open has nowhere to put its gate.
    if (block_stack.empty())
        throw std::logic_error("gate maker: no open node list");
    QGate made = gate.fixed_param ? create_gate(gate.gate_name, qubits, {*gate.fixed_param})
                                  : create_gate(gate.gate_name, qubits, params);
    // `back()` is the innermost open block, so gates inside a DAGGER or CONTROL body land in that
    // block's list.
    block_stack.back().emplace_back(std::move(made));
}

} // namespace

// Rows are installed in order with `insert_or_assign`, so if a name appears twice the later row's
// maker wins.
void prepare_gate_making_table(GateMakerTable& table, NodeListStack& block_stack)
{
    for (const PlainRow& row : plain_rows()) {
        // Both pointers are captured raw: the rows are static, but `block_stack` must outlive
        // every maker stored in `table`.
        const PlainGate* gate = &row.gate;
        NodeListStack* stack = &block_stack;
        const GateMaker maker = [gate, stack](const std::vector<size_t>& qubits, const std::vector<double>& params) {
            make_plain(*gate, *stack, qubits, params);
        };
        for (const std::string& name : row.names)
            table.insert_or_assign(name, maker);
    }
    // Registered last, so a composite maker replaces any plain maker that shares its name.
    register_composite_gate_makers(table);
}

// The set is sorted and drops duplicates; the barrier names are added although no maker for them
// is installed here.
std::set<std::string> supported_gate_names_of(const GateMakerTable& table)
{
    std::set<std::string> names = {"BARRIER", "barrier"};
    for (const auto& entry : table)
        names.insert(entry.first);
    return names;
}

GateType gate_type_by_name(const std::string& name)
{
    // Keys are case-sensitive: "rphi" has its own entry and maps to RPHI, while "h" has none and
    // falls back to GATE_NOP.
    static const std::unordered_map<std::string_view, GateType> kinds = {
        {"GATE_NOP", GATE_NOP},
        {"GATE_UNDEFINED", GATE_UNDEFINED},
        {"P0", P0},
        {"P1", P1},
        {"I", I},
        {"X", X},
        {"Y", Y},
        {"Z", Z},
        {"X1", X1},
        {"Y1", Y1},
        {"Z1", Z1},
        {"H", H},
        {"T", T},
        {"S", S},
        {"P", P},
        {"RX", RX},
        {"RY", RY},
        {"RZ", RZ},
        {"RPHI", RPHI},
        {"RPhi", RPHI},
        {"rphi", RPHI},
        {"U1", U1},
        {"U2", U2},
        {"U3", U3},
        {"U4", U4},
        {"P00", P00},
        {"P11", P11},
        {"CNOT", CNOT},
        {"CZ", CZ},
        {"CU", CU},
        {"CP", CP},
        {"RYY", RYY},
        {"RXX", RXX},
        {"RZZ", RZZ},
        {"RZX", RZX},
        {"ISWAP", ISWAP},
        {"SQISWAP", SQISWAP},
        {"SWAP", SWAP},
        {"ORACLE", ORACLE},
        {"TOFFOLI", TOFFOLI},
        {"CRX", CONTROLLED_RX},
        {"CRY", CONTROLLED_RY},
        {"CRZ", CONTROLLED_RZ},
        {"BARRIER", BARRIER},
        {"IDLE", IDLE},
    };
    const auto found = kinds.find(name);
    // An unknown name gives GATE_NOP, the same result as the name "GATE_NOP", so a caller cannot
    // tell the two apart from the result.
    return found == kinds.end() ? GATE_NOP : found->second;
}

// Made before every fork, so that no child finds it half made.
[[maybe_unused]] const bool g_gate_kinds_made_before_fork = make_before_fork([] { gate_type_by_name("I"); });

} // namespace Korvex3::KorvexCompiler
