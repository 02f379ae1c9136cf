/*
 * Builds and transforms quantum circuits made of gates and nested circuits. Instead of rewriting
 * elements, a circuit records control segments and dagger runs that say which controls and which
 * inversion apply to which stretch of its stored elements. gate_operations and
 * effective_operations apply that bookkeeping when read, while control_in_place and
 * dagger_in_place only update it. The qubit register is a cache marked stale on each append and
 * rebuilt lazily. Copying, destruction and gate expansion of nested circuits use heap work lists,
 * so nesting depth does not grow the stack.
 */
#include "Core/QuantumCircuit/QCircuit.h"

#include "Core/QuantumCircuit/NameGenerator.h"
#include "Core/QuantumCircuit/NestedLists.h"
#include "Core/QuantumCircuit/Overloaded.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace Korvex3 {

namespace {

/// The most qubits `QCircuit(n)` reserves room for: the room is a hint, not a size.
constexpr size_t kReservedQubits = 1024;

// Controls applied to a circuit as a whole reach every gate it holds but a barrier:
// a barrier only fences its qubits and takes no controls.
void add_circuit_controls(QGate& gate, const std::vector<size_t>& controls)
{
    // Controls from a circuit as a whole reach every gate it holds except a barrier, which only
    // fences its qubits.
    if (gate.gate_type() != BARRIER)
        gate.add_control_in_place(controls);
}

void add_circuit_controls(QCircuit& circuit, const std::vector<size_t>& controls)
{
    circuit.add_control_in_place(controls);
}

} // namespace

QCircuit::QCircuit() : name(NameGenerator::generate("QCircuit")) {}

QCircuit::QCircuit(size_t n) : QCircuit()
{
    QuantumRegister first_qubits = register_of_first_qubits("QCircuit::QCircuit", n);
    // Room for 100 elements per qubit, with the qubit count capped: n = 4 reserves 400, and n =
    // 5000 reserves 102400.
    ops.reserve(100 * std::min(n, kReservedQubits));
    qubit_register = std::move(first_qubits);
}

QCircuit::QCircuit(const QCircuit& other, WithoutOperations)
    : dagger_runs(other.dagger_runs),
      qubit_register(copy_of_cache(other.qubit_register)),
      name(other.name),
      control_segments(other.control_segments),
      ops_at_last_dagger(other.ops_at_last_dagger)
{
}

QCircuit::QCircuit(const QCircuit& other) : QCircuit(other, WithoutOperations{})
{
    // Nested circuits are made as shells without elements and filled from the work list in
    // copy_nested_lists.
    detail::copy_nested_lists(other, *this,
                              [](const QCircuit& nested) { return QCircuit(nested, WithoutOperations{}); });
}

QCircuit::QCircuit(QCircuit&&) noexcept = default;

QCircuit& QCircuit::operator=(const QCircuit& other)
{
    // The copy is complete before anything is moved into *this, so a throwing copy leaves *this
    // unchanged.
    if (this != &other)
        *this = QCircuit(other);
    return *this;
}

QCircuit& QCircuit::operator=(QCircuit&&) noexcept = default;

QCircuit::~QCircuit()
{
    // Nested element lists are freed one at a time so destructors do not nest.
    detail::release_nested_lists<QCircuit>(ops);
}

QCircuit& QCircuit::operator<<(QGate gate)
{
    ops.emplace_back(std::in_place_type<QGate>, std::move(gate));
    // Any append makes the cached qubit list stale. It is rebuilt on the next qubits() or
    // target_qubits() call.
    qubit_register.complete = false;
    return *this;
}

QCircuit& QCircuit::operator<<(QCircuit circuit)
{
    ops.emplace_back(std::in_place_type<QCircuit>, std::move(circuit));
    qubit_register.complete = false;
    return *this;
}

// Nested circuits whose register is stale are refreshed first, from a work list rather
// than by recursion; each keeps its own refreshed register, as its `qubits` would.
void QCircuit::refresh_register() const
{
    if (qubit_register.complete)
        return;
    const CacheRefreshLock lock;
    // The flag is checked again under the lock because another thread may have finished the
    // refresh while this one waited.
    if (qubit_register.complete)
        return;

    struct Scan {
        explicit Scan(const QCircuit& c) : circuit(&c), merge(c.qubit_register) {}
        const QCircuit* circuit;
        QuantumRegister::Merger merge;
        size_t next = 0;
    };
    std::vector<Scan> stack;
    stack.emplace_back(*this);
    while (!stack.empty()) {
        Scan& top = stack.back();
        if (top.next == top.circuit->ops.size()) {
            top.circuit->qubit_register.complete = true;
            stack.pop_back();
            continue;
        }
        const CircuitOperation& op = top.circuit->ops[top.next];
        // A stale nested circuit gets its own frame and `top.next` is not advanced. When that
        // frame finishes, the same element is read again, now complete. The `top` reference is not
        // reused after the push.
        if (const QCircuit* nested = std::get_if<QCircuit>(&op); nested && !nested->qubit_register.complete) {
            stack.emplace_back(*nested);
            continue;
        }
        // For a nested circuit this merges its full qubit list, its controls included.
        std::visit([&top](const auto& element) { top.merge.add(element.qubits()); }, op);
        ++top.next;
    }
}

std::vector<size_t> QCircuit::control_qubits() const
{
    // control_in_place adds every new control to every existing segment, so the first segment
    // holds all controls added since it was opened.
    if (control_segments.empty())
        return {};
    return control_segments.front().controls;
}

std::vector<size_t> QCircuit::qubits() const
{
    refresh_register();
    // Controls come first, then the targets in the register's order.
    std::vector<size_t> result = control_qubits();
    result.insert(result.end(), qubit_register.qubits.begin(), qubit_register.qubits.end());
    return result;
}

std::vector<size_t> QCircuit::target_qubits() const
{
    refresh_register();
    return qubit_register.qubits;
}

namespace {

// One circuit being expanded: where its walk stands, and what to do with its gates once
// it is done (drop the controls it added to the inherited ones, reverse when daggered).
struct GateWalk {
    // run_end is the index one past the last element of the current dagger run.
    explicit GateWalk(const QCircuit& c) : circuit(&c), run_end(c.dagger_runs.empty() ? 0 : c.dagger_runs[0].count) {}
    const QCircuit* circuit;
    size_t next = 0;
    size_t segment = 0;
    size_t run = 0;
    size_t run_end;
    bool adds_controls = false;
    bool daggered = false;
    // `start` is where this circuit's gates begin in `out`, used to reverse them once the walk
    // ends.
    size_t start = 0;
};

// Writes a circuit's gates in application order, each carrying the controls inherited
// from the enclosing circuits. A daggered operation's gates are written, then their
// range is reversed and each dagger flag flipped: (U1 ... Uk)† = Uk† ... U1†. Nested
// circuits are entered from a work list, not by recursion.
void append_circuit_gates(const QCircuit& root, bool only_two_qubit, std::vector<QGate>& out)
{
    std::vector<const std::vector<size_t>*> inherited;
    std::vector<GateWalk> stack;
    stack.emplace_back(root);
    while (!stack.empty()) {
        GateWalk& walk = stack.back();
        const QCircuit& circuit = *walk.circuit;
        if (walk.next == circuit.ops.size()) {
            if (walk.adds_controls)
                inherited.pop_back();
            if (walk.daggered) {
                std::reverse(out.begin() + static_cast<std::ptrdiff_t>(walk.start), out.end());
                for (size_t k = walk.start; k < out.size(); ++k)
                    out[k].dagger_in_place();
            }
            stack.pop_back();
            continue;
        }

        const auto& segments = circuit.control_segments;
        const auto& runs = circuit.dagger_runs;
        const size_t i = walk.next++;
        // A segment at position p covers elements before p. Element i is therefore under the first
        // segment whose position exceeds i, and under none past the last one.
        while (walk.segment < segments.size() && segments[walk.segment].position <= i)
            ++walk.segment;
        // Runs cover consecutive stretches. With runs {2,true}, {3,false}, elements 0 and 1 are
        // daggered and elements 2 to 4 are not. Elements past every run are not daggered.
        while (walk.run < runs.size() && i >= walk.run_end) {
            ++walk.run;
            if (walk.run < runs.size())
                walk.run_end += runs[walk.run].count;
        }
        const std::vector<size_t>* controls = walk.segment < segments.size() ? &segments[walk.segment].controls
                                                                             : nullptr;
        const bool daggered = walk.run < runs.size() && runs[walk.run].dagger;

        if (const QGate* gate = std::get_if<QGate>(&circuit.ops[i])) {
            QGate copy = *gate;
            if (controls)
                add_circuit_controls(copy, *controls);
            // Inherited controls are added innermost first, after this circuit's own segment.
            for (auto it = inherited.rbegin(); it != inherited.rend(); ++it)
                add_circuit_controls(copy, **it);
            if (daggered)
                copy.dagger_in_place();
            // The filter runs after the controls are added, so a one-qubit gate that gained one
            // control counts as a two-qubit gate.
            if (!only_two_qubit || copy.qubits_num() == 2)
                out.push_back(std::move(copy));
        } else {
            GateWalk nested(std::get<QCircuit>(circuit.ops[i]));
            nested.adds_controls = controls != nullptr;
            nested.daggered = daggered;
            nested.start = out.size();
            if (controls)
                inherited.push_back(controls);
            // `walk` may dangle after this push. Its `next` was already advanced above.
            stack.push_back(nested);
        }
    }
}

} // namespace

std::vector<QGate> QCircuit::gate_operations(bool only_two_qubit) const
{
    std::vector<QGate> out;
    out.reserve(ops.size());
    append_circuit_gates(*this, only_two_qubit, out);
    return out;
}

std::vector<CircuitOperation> QCircuit::effective_operations() const
{
    // Controls and daggers are applied only at this level. A nested circuit gets the segment's
    // controls through its own add_control_in_place and its dagger through dagger_in_place.
    std::vector<CircuitOperation> result = ops;

    size_t segment = 0;
    for (size_t i = 0; i < result.size(); ++i) {
        while (segment < control_segments.size() && control_segments[segment].position <= i)
            ++segment;
        // Once past the last segment, no later element has segment controls.
        if (segment == control_segments.size())
            break;
        const auto& controls = control_segments[segment].controls;
        std::visit([&controls](auto& element) { add_circuit_controls(element, controls); }, result[i]);
    }

    size_t start = 0;
    for (const auto& run : dagger_runs) {
        if (run.dagger) {
            // Elements outside every run, and run counts that reach past the list, are skipped.
            for (size_t i = start; i < start + run.count && i < result.size(); ++i)
                std::visit([](auto& element) { element.dagger_in_place(); }, result[i]);
        }
        start += run.count;
    }
    return result;
}

int QCircuit::num_2q_gate() const
{
    int count = 0;
    // This counts stored gates on two qubits at any depth, without the controls that segments
    // would add.
    detail::walk_nested_lists(ops, [&count](const CircuitOperation& op) -> const std::vector<CircuitOperation>* {
        if (const QCircuit* nested = std::get_if<QCircuit>(&op))
            return &nested->ops;
        count += std::get<QGate>(op).qubits_num() == 2 ? 1 : 0;
        return nullptr;
    });
    return count;
}

std::vector<std::vector<size_t>> QCircuit::get_qubits_of_gates() const
{
    std::vector<std::vector<size_t>> result;
    for (const auto& gate : gate_operations(false)) {
        const auto targets = gate.target_qubits();
        const auto controls = gate.control_qubits();
        // A one-control, one-target gate maps to target then control. CX with control 0 and target
        // 1 gives {1,0}.
        if (gate.qubits_num() == 1)
            result.push_back({targets[0]});
        else if (gate.qubits_num() == 2 && controls.empty())
            result.push_back({targets[0], targets[1]});
        else if (gate.qubits_num() == 2)
            result.push_back({targets[0], controls[0]});
        else
            throw std::runtime_error("QCircuit::get_qubits_of_gates not support circuits with more than two qubits");
    }
    return result;
}

void QCircuit::clear()
{
    ops.clear();
    control_segments.clear();
    dagger_runs.clear();
    qubit_register.qubits.clear();
    qubit_register.size = 0;
    qubit_register.complete = false;
    qubit_register.ops_scanned = 0;
    ops_at_last_dagger = 0;
}

void QCircuit::clear_control()
{
    // Only the segments are dropped. Controls already folded into elements by
    // fold_leading_segments stay on them.
    control_segments.clear();
}

// Segments that end before the last operation cover only a leading part of the list;
// reversing the list would move them onto other operations, so their controls are put
// onto the operations they cover first. Segments reaching the end cover everything and
// stay valid after the reversal.
void QCircuit::fold_leading_segments()
{
    const size_t n = ops.size();
    auto first_kept = std::find_if(control_segments.begin(), control_segments.end(),
                                   [n](const ControlSegment& s) { return s.position >= n; });
    if (first_kept == control_segments.begin())
        return;

    size_t segment = 0;
    const size_t folded = static_cast<size_t>(first_kept - control_segments.begin());
    // This is the same segment lookup as in effective_operations, restricted to the segments being
    // folded.
    for (size_t i = 0; i < n; ++i) {
        while (segment < folded && control_segments[segment].position <= i)
            ++segment;
        if (segment == folded)
            break;
        const auto& controls = control_segments[segment].controls;
        std::visit([&controls](auto& element) { add_circuit_controls(element, controls); }, ops[i]);
    }
    control_segments.erase(control_segments.begin(), first_kept);
    // The folded controls now sit in the elements, so the cached qubits must be rebuilt.
    qubit_register.complete = false;
}

QCircuit& QCircuit::dagger_in_place()
{
    // Example: 3 elements and no runs give runs [{3,true}] and a mark of 3. After appending 2
    // more, a second dagger flips the run to {3,false}, adds {2,true} and reverses the runs to
    // [{2,true},{3,false}]. The new elements then come first, inverted, and the first three return
    // to their original order uninverted.
    fold_leading_segments();
    for (auto& run : dagger_runs)
        run.dagger = !run.dagger;
    std::reverse(ops.begin(), ops.end());
    const size_t n = ops.size();
    // If nothing was appended since the last dagger, no empty run is recorded.
    if (n != ops_at_last_dagger)
        dagger_runs.push_back({n - ops_at_last_dagger, true});
    std::reverse(dagger_runs.begin(), dagger_runs.end());
    ops_at_last_dagger = n;
    return *this;
}

QCircuit QCircuit::dagger() const
{
    QCircuit copy(*this);
    copy.dagger_in_place();
    return copy;
}

QCircuit QCircuit::dagger_temp() const
{
    return dagger();
}

QCircuit& QCircuit::set_dagger(bool dagger)
{
    // false leaves the circuit as it is and does not undo an earlier dagger.
    if (dagger)
        dagger_in_place();
    return *this;
}

bool QCircuit::is_dagger(const size_t& index) const
{
    size_t end = 0;
    for (const auto& run : dagger_runs) {
        end += run.count;
        if (index < end)
            return run.dagger;
    }
    // An index past every run reads as not daggered.
    return false;
}

QCircuit& QCircuit::control_in_place(const std::vector<size_t>& controls)
{
    // Every qubit is checked before any is applied, so a refused call changes nothing.
    const std::vector<size_t> used = qubits();
    for (size_t q : controls) {
        if (std::find(used.begin(), used.end(), q) != used.end())
            throw std::runtime_error(fmt::format("You have set an illegal control qubit {}.", q));
    }
    const size_t n = ops.size();
    for (size_t q : controls) {
        // Each call opens at most one segment at the current size, and calls with no append in
        // between share it. Example: control {5} on 3 elements gives [{3,{5}}]. After 2 appends,
        // control {6} gives [{3,{5,6}},{5,{6}}], so elements 0 to 2 get 5 and 6, and elements 3
        // and 4 get 6.
        if (control_segments.empty() || control_segments.back().position != n)
            control_segments.push_back({n, {}});
        for (auto& segment : control_segments)
            segment.controls.push_back(q);
    }
    return *this;
}

QCircuit& QCircuit::add_control_in_place(const std::vector<size_t>& controls)
{
    return control_in_place(controls);
}

QCircuit QCircuit::control(const std::vector<size_t>& controls) const
{
    QCircuit copy(*this);
    copy.control_in_place(controls);
    return copy;
}

QCircuit QCircuit::control(size_t qubit) const
{
    // A single qubit is handled as a one-element list, with the same check on it.
    return control(std::vector<size_t>{qubit});
}

} // namespace Korvex3
