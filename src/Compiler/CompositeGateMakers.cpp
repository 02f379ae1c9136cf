/*
 * Registers gate makers for composite gates, each of which expands into a run of other gates. A
 * static row table gives each composite its alias names, the least qubit and parameter counts it
 * reads, and an expand function. Registration wraps each row in a maker that checks those counts
 * and then runs expand with a Step bound to the same table, and stores one copy under every alias.
 * Each Step looks up its gate by name only when it runs. So plain gates, and composites used
 * inside others such as C3X inside C4X, must be in the table by then, not at registration.
 */
#include "Compiler/CompositeGateMakers.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/ForkSafety.h"

#include <numbers>
#include <string>
#include <vector>

namespace Korvex3::KorvexCompiler {

namespace {

using Qubits = std::vector<size_t>;
using Params = std::vector<double>;

constexpr double pi = std::numbers::pi;
constexpr double half_pi = pi / 2;
constexpr double quarter_pi = pi / 4;
constexpr double eighth_pi = pi / 8;

/// Runs one step: the maker registered under `name` when the step runs.
struct Step {
    // Held by reference, so the table must outlive every maker that builds a Step on it.
    GateMakerTable& table;

    void operator()(const char* name, const Qubits& qubits, const Params& params) const
    {
        // The lookup is repeated on every call, so whichever maker the table holds under that name
        // at that moment is used, including one replaced after registration.
        checked_unordered_at(table, std::string(name))(qubits, params);
    }
};

/// One composite gate: its names, the counts tested before the first step,
/// and its steps (which may read that many qubits and parameters, no more).
struct CompositeRow {
    std::vector<std::string> names;
    // Compared with the qubit count before expand runs; a call may pass more, and rows that hand q
    // on whole, as SX does, forward the extras to the inner gate.
    size_t qubits_needed;
    // Same rule for parameters: CU3 needs three, so a call with two is refused before any step
    // runs.
    size_t params_needed;
    // The captureless lambdas in the row table convert to this plain function pointer.
    void (*expand)(const Step& step, const Qubits& q, const Params& p);
};

/// The 14 steps of the XX−YY and XX+YY interactions exp(−iθ/4 (XX ∓ YY)),
/// conjugated by RZ(β) on q1, with θ = p0 and β = p1. They differ only in the
/// two RY angles that the middle CNOT pair turns into the interaction.
void xx_yy_steps(const Step& step, const Qubits& q, const Params& p, double ry_q0, double ry_q1)
{
    step("RZ", {q[1]}, {-p[1]});
    // RZ(−π/2), SX, RZ(π/2) on q0 and S on q1 change basis before the CNOT pair; from SDG onward
    // the same steps are undone in reverse order.
    step("RZ", {q[0]}, {-half_pi});
    step("SX", {q[0]}, {});
    step("RZ", {q[0]}, {half_pi});
    step("S", {q[1]}, {});
    step("CNOT", {q[0], q[1]}, {});
    // Only these two angles vary: XXMinusYY passes (θ/2, −θ/2) and XXPlusYY passes (−θ/2, −θ/2),
    // so θ = π gives (π/2, −π/2) and (−π/2, −π/2).
    step("RY", {q[0]}, {ry_q0});
    step("RY", {q[1]}, {ry_q1});
    step("CNOT", {q[0], q[1]}, {});
    step("SDG", {q[1]}, {});
    step("RZ", {q[0]}, {-half_pi});
    step("SXDG", {q[0]}, {});
    step("RZ", {q[0]}, {half_pi});
    step("RZ", {q[1]}, {p[1]});
}

/// Multi-controlled X^(1/2) of q3 by q0, q1, q2, through controlled phases of ±π/8 in Gray-code order.
void c3sqrtx_steps(const Step& step, const Qubits& q)
{
    // H on both sides of the controlled phase turns it into a controlled rotation about X on q3;
    // seven such rotations of ±π/8 are applied.
    const auto phase = [&](size_t control, double angle) {
        step("H", {q[3]}, {});
        step("CP", {q[control], q[3]}, {angle});
        step("H", {q[3]}, {});
    };
    phase(0, eighth_pi);
    // The CNOTs change which parity of the controls sits on the control qubit between rotations,
    // so the signed rotations together act only when all three controls are 1.
    step("CNOT", {q[0], q[1]}, {});
    phase(1, -eighth_pi);
    step("CNOT", {q[0], q[1]}, {});
    phase(1, eighth_pi);
    step("CNOT", {q[1], q[2]}, {});
    phase(2, -eighth_pi);
    step("CNOT", {q[0], q[2]}, {});
    phase(2, eighth_pi);
    step("CNOT", {q[1], q[2]}, {});
    phase(2, -eighth_pi);
    step("CNOT", {q[0], q[2]}, {});
    phase(2, eighth_pi);
}

// The steps between the two H gates on q3 apply P(±π/8) to each qubit and to parities that the
// CNOTs gather on q1, q2 and q3. Together they give a phase of π only when all four qubits are 1,
// and the H pair turns that phase into an X on q3.
void c3x_steps(const Step& step, const Qubits& q)
{
    const auto phase = [&](size_t qubit, double angle) { step("P", {q[qubit]}, {angle}); };
    const auto cnot = [&](size_t control, size_t target) { step("CNOT", {q[control], q[target]}, {}); };
    step("H", {q[3]}, {});
    // Each of the four qubits first gets P(π/8) on its own.
    phase(0, eighth_pi);
    phase(1, eighth_pi);
    phase(2, eighth_pi);
    phase(3, eighth_pi);
    cnot(0, 1);
    phase(1, -eighth_pi);
    cnot(0, 1);
    cnot(1, 2);
    phase(2, -eighth_pi);
    cnot(0, 2);
    phase(2, eighth_pi);
    cnot(1, 2);
    phase(2, -eighth_pi);
    cnot(0, 2);
    cnot(2, 3);
    phase(3, -eighth_pi);
    cnot(1, 3);
    phase(3, eighth_pi);
    cnot(2, 3);
    phase(3, -eighth_pi);
    cnot(0, 3);
    phase(3, eighth_pi);
    cnot(2, 3);
    phase(3, -eighth_pi);
    cnot(1, 3);
    phase(3, eighth_pi);
    cnot(2, 3);
    phase(3, -eighth_pi);
    cnot(0, 3);
    step("H", {q[3]}, {});
}

void rc3x_steps(const Step& step, const Qubits& q)
{
    const auto phase = [&](double angle) { step("P", {q[3]}, {angle}); };
    const auto cnot = [&](size_t control) { step("CNOT", {q[control], q[3]}, {}); };
    // U2(0, π) acts as H on q3.
    const auto hadamard = [&] { step("U2", {q[3]}, {0.0, pi}); };
    hadamard();
    phase(quarter_pi);
    cnot(2);
    phase(-quarter_pi);
    hadamard();
    cnot(0);
    phase(quarter_pi);
    cnot(1);
    phase(-quarter_pi);
    cnot(0);
    phase(quarter_pi);
    cnot(1);
    phase(-quarter_pi);
    hadamard();
    phase(quarter_pi);
    cnot(2);
    phase(-quarter_pi);
    hadamard();
}

const std::vector<CompositeRow>& composite_rows()
{
    // Built on first call and kept for the program's life, so the pointers that makers hold to its
    // rows stay valid.
    static const std::vector<CompositeRow> rows = {
        {{"SX", "sx"}, 1, 0,
         [](const Step& step, const Qubits& q, const Params& p) {
             // The whole q and p are passed on, so extra qubits or parameters reach SDG and H
             // unchanged; SXDG, V and W do the same.
             step("SDG", q, p);
             step("H", q, p);
             step("SDG", q, p);
         }},
        {{"SXDG", "SXdg", "sxdg"}, 1, 0,
         [](const Step& step, const Qubits& q, const Params& p) {
             step("S", q, p);
             step("H", q, p);
             step("S", q, p);
         }},
        {{"DCX", "dcx"}, 2, 0,
         [](const Step& step, const Qubits& q, const Params& p) {
             // Two CNOTs in opposite directions.
             step("CNOT", {q[0], q[1]}, p);
             step("CNOT", {q[1], q[0]}, p);
         }},
        // Controlled S is the phase gate of π/2 on the pair.
        {{"CS", "cs"}, 2, 0, [](const Step& step, const Qubits& q, const Params&) { step("CP", {q[0], q[1]}, {half_pi}); }},
        {{"CSDG", "CSdg", "csdg"}, 2, 0,
         [](const Step& step, const Qubits& q, const Params&) { step("CP", {q[0], q[1]}, {-half_pi}); }},
        {{"CSX", "csx"}, 2, 0,
         [](const Step& step, const Qubits& q, const Params& p) {
             // H around the controlled π/2 phase on q1 gives a controlled square root of X.
             step("H", {q[1]}, p);
             step("CP", {q[0], q[1]}, {half_pi});
             step("H", {q[1]}, p);
         }},
        {{"CCZ", "ccz"}, 3, 0,
         [](const Step& step, const Qubits& q, const Params& p) {
             // H on the target turns the Toffoli's X into Z; the Toffoli maker receives all of q.
             step("H", {q[2]}, p);
             step("TOFFOLI", q, p);
             step("H", {q[2]}, p);
         }},
        {{"ECR", "ecr"}, 2, 0,
         [](const Step& step, const Qubits& q, const Params& p) {
             step("RZX", q, {quarter_pi});
             step("X", {q[0]}, p);
             step("RZX", q, {-quarter_pi});
         }},
        {{"R", "r"}, 1, 2,
         [](const Step& step, const Qubits& q, const Params& p) {
             // R(θ, φ) becomes U3(θ, φ − π/2, π/2 − φ); with φ = 0 that is U3(θ, −π/2, π/2).
             step("U3", q, {p[0], p[1] - half_pi, half_pi - p[1]});
         }},
        {{"XXMinusYY", "xx_minus_yy"}, 2, 2,
         [](const Step& step, const Qubits& q, const Params& p) {
             xx_yy_steps(step, q, p, p[0] * 0.5, p[0] * -0.5);
         }},
        {{"XXPlusYY", "xx_plus_yy"}, 2, 2,
         [](const Step& step, const Qubits& q, const Params& p) {
             xx_yy_steps(step, q, p, p[0] * -0.5, p[0] * -0.5);
         }},
        {{"V", "v"}, 1, 0,
         [](const Step& step, const Qubits& q, const Params& p) {
             step("SDG", q, p);
             step("H", q, p);
         }},
        {{"W", "w"}, 1, 0,
         [](const Step& step, const Qubits& q, const Params& p) {
             step("H", q, p);
             step("S", q, p);
         }},
        {{"CH", "ch"}, 2, 0,
         [](const Step& step, const Qubits& q, const Params& p) {
             step("H", {q[1]}, p);
             step("SDG", {q[1]}, p);
             step("CNOT", {q[0], q[1]}, p);
             step("H", {q[1]}, p);
             step("T", {q[1]}, p);
             step("CNOT", {q[0], q[1]}, p);
             step("T", {q[1]}, p);
             step("H", {q[1]}, p);
             step("S", {q[1]}, p);
             step("X", {q[1]}, p);
             step("S", {q[0]}, p);
         }},
        {{"CY", "cy"}, 2, 0,
         [](const Step& step, const Qubits& q, const Params& p) {
             step("SDG", {q[1]}, p);
             step("CNOT", {q[0], q[1]}, p);
             step("S", {q[1]}, p);
         }},
        {{"CSWAP", "cswap"}, 3, 0,
         [](const Step& step, const Qubits& q, const Params& p) {
             step("CNOT", {q[2], q[1]}, p);
             step("TOFFOLI", {q[0], q[1], q[2]}, p);
             step("CNOT", {q[2], q[1]}, p);
         }},
        {{"CU3", "cu3"}, 2, 3,
         [](const Step& step, const Qubits& q, const Params& p) {
             // With θ = p0, φ = p1, λ = p2, the control gets (λ+φ)/2 and the target (λ−φ)/2; with
             // φ = λ = 0 both phases are 0 and the target sees only U3(−θ/2, 0, 0) and U3(θ/2, 0,
             // 0) around the CNOTs.
             step("P", {q[0]}, {(p[2] + p[1]) * 0.5});
             step("P", {q[1]}, {(p[2] - p[1]) * 0.5});
             step("CNOT", {q[0], q[1]}, {});
             step("U3", {q[1]}, {p[0] * -0.5, 0.0, (p[1] + p[2]) * -0.5});
             step("CNOT", {q[0], q[1]}, {});
             step("U3", {q[1]}, {p[0] * 0.5, p[1], 0.0});
         }},
        {{"RCCX", "rccx"}, 3, 0,
         [](const Step& step, const Qubits& q, const Params&) {
             const auto phase = [&](double angle) { step("P", {q[2]}, {angle}); };
             const auto cnot = [&](size_t control) { step("CNOT", {q[control], q[2]}, {}); };
             // U2(0, π) acts as H on q2, and a second one closes the run.
             step("U2", {q[2]}, {0.0, pi});
             phase(quarter_pi);
             cnot(1);
             phase(-quarter_pi);
             cnot(0);
             phase(quarter_pi);
             cnot(1);
             phase(-quarter_pi);
             step("U2", {q[2]}, {0.0, pi});
         }},
        {{"RC3X", "rc3x"}, 4, 0, [](const Step& step, const Qubits& q, const Params&) { rc3x_steps(step, q); }},
        {{"C3SQRTX", "c3sqrtx"}, 4, 0, [](const Step& step, const Qubits& q, const Params&) { c3sqrtx_steps(step, q); }},
        {{"C3X", "c3x"}, 4, 0, [](const Step& step, const Qubits& q, const Params&) { c3x_steps(step, q); }},
        {{"C4X", "c4x"}, 5, 0,
         [](const Step& step, const Qubits& q, const Params&) {
             // q0 to q3 are the controls and q4 the target; C3X and C3SQRTX are rows of this same
             // table, reached through it when the steps run.
             const Qubits controls = {q[0], q[1], q[2], q[3]};
             step("H", {q[4]}, {});
             step("CP", {q[3], q[4]}, {half_pi});
             step("H", {q[4]}, {});
             step("C3X", controls, {});
             step("H", {q[4]}, {});
             step("CP", {q[3], q[4]}, {-half_pi});
             step("H", {q[4]}, {});
             step("C3X", controls, {});
             // C3SQRTX gets q4 as its fourth qubit, the one its steps treat as target.
             step("C3SQRTX", {q[0], q[1], q[2], q[4]}, {});
         }},
        {{"TDG", "tdg", "Tdg"}, 1, 0,
         [](const Step& step, const Qubits& q, const Params&) { step("P", q, {-quarter_pi}); }},
    };
    return rows;
}

// Made before every fork, so that no child finds it half made.
[[maybe_unused]] const bool g_composite_rows_made_before_fork = make_before_fork([] { composite_rows(); });

} // namespace

void register_composite_gate_makers(GateMakerTable& table)
{
    for (const CompositeRow& row : composite_rows()) {
        // Points into the static row vector, which is never changed after it is built.
        const CompositeRow* composite = &row;
        // The maker keeps only this pointer, so table must outlive every maker registered here.
        GateMakerTable* steps_table = &table;
        const GateMaker maker = [composite, steps_table](const Qubits& qubits, const Params& params) {
            // Counts first, so a refused statement appends nothing.
            if (qubits.size() < composite->qubits_needed || params.size() < composite->params_needed)
                throw_std_out_of_range(StdLibText::Vector);
            // expand receives the full qubits and params, not trimmed to the counts.
            composite->expand(Step{*steps_table}, qubits, params);
        };
        // Every alias gets a copy of the same maker; insert_or_assign replaces any maker already
        // under that name, so these rows win over earlier registrations of the same names.
        for (const std::string& name : row.names)
            table.insert_or_assign(name, maker);
    }
}

} // namespace Korvex3::KorvexCompiler
