/*
 * A program is a list of element variants (gates, circuits, Karus nodes, measurements and nested
 * programs) with lazily filled qubit and classical-bit caches. Each append only clears the caches'
 * complete flags, and qubits(), cbits() and their counts rescan on demand under CacheRefreshLock.
 * Nested programs are walked from explicit stacks or by detail::walk_nested_lists rather than by
 * recursion here. Flattening expands circuits into gates and splices plain nested programs in
 * place, while QIF and QWHILE programs stay as nested elements whose bodies are flattened one by
 * one.
 */
#include "Core/QuantumCircuit/QProg.h"

#include "Core/QuantumCircuit/NameGenerator.h"
#include "Core/QuantumCircuit/NestedLists.h"
#include "Core/QuantumCircuit/Overloaded.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <unordered_set>
#include <utility>

namespace Korvex3 {

// The default program reserves nothing: a program element is several hundred bytes,
// and most programs (branch bodies, temporaries) hold a handful of elements.
QProg::QProg() : name(NameGenerator::generate("QProg")) {}

// Delegating first gives the generated name; the register is then replaced outright by the one for
// the first n qubits.
QProg::QProg(size_t n) : QProg()
{
    qubit_register = register_of_first_qubits("QProg::QProg", n);
}

QProg::QProg(const QCircuit& circuit) : QProg()
{
    // The circuit is kept whole as one element; operations() and flatten() later expand it into
    // its gates.
    ops.emplace_back(std::in_place_type<QCircuit>, circuit);
}

// Copies everything but the element list, including the name, so a copy shares its source's name.
// flatten relies on this to keep a branch's conditions or a loop's condition while rebuilding its
// bodies.
QProg::QProg(const QProg& other, WithoutOperations)
    : qubit_register(copy_of_cache(other.qubit_register)),
      cbit_cache(copy_of_cache(other.cbit_cache)),
      name(other.name),
      duration(other.duration),
      kind(other.kind),
      branch_data(other.branch_data),
      loop_condition(other.loop_condition),
      has_control_flow(other.has_control_flow)
{
}

QProg::QProg(const QProg& other) : QProg(other, WithoutOperations{})
{
    // The factory copies a nested program without its list, the same shape as this constructor's
    // first step, so the nested lists are filled by copy_nested_lists rather than by recursive
    // copy construction.
    detail::copy_nested_lists(other, *this, [](const QProg& nested) { return QProg(nested, WithoutOperations{}); });
}

QProg::QProg(QProg&&) noexcept = default;

QProg& QProg::operator=(const QProg& other)
{
    // Builds the full copy before move-assigning it, so a copy that throws leaves this program
    // unchanged.
    if (this != &other)
        *this = QProg(other);
    return *this;
}

QProg& QProg::operator=(QProg&&) noexcept = default;

QProg::~QProg()
{
    detail::release_nested_lists<QProg>(ops);
}

// Only the flags are cleared: ops_scanned and the cached qubits stay, so the next qubit scan
// resumes at the first element not yet merged instead of starting over.
void QProg::mark_stale()
{
    qubit_register.complete = false;
    cbit_cache.complete = false;
}

QProg& QProg::operator<<(const QGate& gate)
{
    ops.emplace_back(std::in_place_type<QGate>, gate);
    mark_stale();
    return *this;
}

QProg& QProg::operator<<(const QCircuit& circuit)
{
    ops.emplace_back(std::in_place_type<QCircuit>, circuit);
    mark_stale();
    return *this;
}

QProg& QProg::operator<<(const Karus& karus)
{
    ops.emplace_back(std::in_place_type<Karus>, karus);
    mark_stale();
    return *this;
}

QProg& QProg::operator<<(const QMeasure& measure)
{
    ops.emplace_back(std::in_place_type<QMeasure>, measure);
    mark_stale();
    return *this;
}

// The flag is read before emplace_back, which may reallocate ops and so invalidate prog when it is
// one of this program's own elements. The flag is only ever raised here, never cleared.
QProg& QProg::operator<<(const QProg& prog)
{
    const bool control_flow = prog.has_control_flow;
    ops.emplace_back(std::in_place_type<QProg>, prog);
    if (control_flow)
        has_control_flow = true;
    mark_stale();
    return *this;
}

void QProg::reserve(size_t n)
{
    ops.reserve(n);
}

// Resets ops_scanned to 0 so the next qubit scan starts from the first element; name, kind, branch
// data, loop condition and has_control_flow are kept.
void QProg::clear()
{
    ops.clear();
    qubit_register.qubits.clear();
    qubit_register.size = 0;
    qubit_register.complete = false;
    qubit_register.ops_scanned = 0;
    cbit_cache.cbits.clear();
    cbit_cache.complete = false;
}

// Nested programs whose caches are stale are scanned first, from a work list rather than
// by recursion; each keeps its own refreshed cache, as its `qubits` or `cbits` would.
void QProg::scan_qubits() const
{
    // Double-checked: a cheap test without the lock, then again under it, since another thread may
    // have completed the scan while this one waited.
    if (qubit_register.complete)
        return;
    const CacheRefreshLock lock;
    if (qubit_register.complete)
        return;

    struct Scan {
        // The merge starts from the register as it stands and next from ops_scanned, so only
        // elements appended since the last complete scan are merged.
        explicit Scan(const QProg& p) : prog(&p), merge(p.qubit_register), next(p.qubit_register.ops_scanned) {}
        const QProg* prog;
        QuantumRegister::Merger merge;
        size_t next;
    };
    std::vector<Scan> stack;
    stack.emplace_back(*this);
    while (!stack.empty()) {
        // top is used only until the next push onto stack, which may reallocate it; each push is
        // followed at once by continue.
        Scan& top = stack.back();
        const std::vector<QProgOperation>& list = top.prog->ops;
        if (top.next >= list.size()) {
            // Every field before the flag: a copy that reads the flag set copies the
            // register without the lock.
            top.prog->qubit_register.ops_scanned = list.size();
            top.prog->qubit_register.complete = true;
            stack.pop_back();
            continue;
        }
        const QProgOperation& op = list[top.next];
        // A stale nested program is scanned first and next is not advanced, so on return the same
        // element is seen again and its qubits() call below finds the flag set and returns before
        // taking the lock.
        if (const QProg* nested = std::get_if<QProg>(&op); nested && !nested->qubit_register.complete) {
            stack.emplace_back(*nested);
            continue;
        }
        std::visit([&top](const auto& element) { top.merge.add(element.qubits()); }, op);
        ++top.next;
    }
}

void QProg::scan_cbits() const
{
    if (cbit_cache.complete)
        return;
    const CacheRefreshLock lock;
    if (cbit_cache.complete)
        return;
    // Each program being scanned keeps the bits it holds in a set beside its list, so
    // a scan stays linear in the bits listed however many are distinct.
    struct Scan {
        // seen starts from the bits already cached while next starts at 0: the whole list is
        // rescanned, and bits found before are skipped rather than listed twice.
        explicit Scan(const QProg* p) : prog(p), seen(p->cbit_cache.cbits.begin(), p->cbit_cache.cbits.end()) {}
        const QProg* prog;
        size_t next = 0;
        std::unordered_set<size_t> seen;
    };
    std::vector<Scan> stack;
    stack.emplace_back(this);
    while (!stack.empty()) {
        Scan& top = stack.back();
        const QProg* prog = top.prog;
        if (top.next == prog->ops.size()) {
            prog->cbit_cache.complete = true;
            stack.pop_back();
            continue;
        }
        const QProgOperation& op = prog->ops[top.next];
        const QProg* nested = std::get_if<QProg>(&op);
        if (nested && !nested->cbit_cache.complete) {
            stack.emplace_back(nested);
            continue;
        }
        ++top.next;
        // Bits go into the cache of the program whose list is being scanned, not the root's, so
        // each nested program ends with its own list and its parent copies that list in order.
        std::vector<size_t>& cached = prog->cbit_cache.cbits;
        const auto add = [&top, &cached](size_t b) {
            if (top.seen.insert(b).second)
                cached.push_back(b);
        };
        // Only measurements and nested programs contribute bits, in first-seen order: measurements
        // into bits 2, 0, 2 give [2, 0], not a sorted list.
        if (const QMeasure* m = std::get_if<QMeasure>(&op))
            add(m->get_cbit().cbit_index);
        else if (nested)
            for (size_t b : nested->cbit_cache.cbits)
                add(b);
        else if (op.valueless_by_exception())
            throw std::bad_variant_access();
    }
}

std::vector<size_t> QProg::qubits() const
{
    scan_qubits();
    return qubit_register.qubits;
}

size_t QProg::qubits_num() const
{
    scan_qubits();
    return qubit_register.size;
}

std::vector<size_t> QProg::cbits() const
{
    scan_cbits();
    return cbit_cache.cbits;
}

size_t QProg::cbits_num() const
{
    scan_cbits();
    // The size follows the largest index, not the number of distinct bits: bits 0 and 5 give
    // register_size_for(5, ...), and no bits give 0.
    if (cbit_cache.cbits.empty())
        return 0;
    return register_size_for(*std::max_element(cbit_cache.cbits.begin(), cbit_cache.cbits.end()), "classical bit");
}

namespace {

bool is_control_flow_kind(QProgType kind)
{
    // Only QIF and QWHILE programs count as control flow; every other kind is treated as a plain
    // program and spliced.
    return kind == QIF_PROG || kind == QWHILE_PROG;
}

void append_circuit_gates(const QCircuit& circuit, std::vector<QProgOperation>& out)
{
    for (auto& gate : circuit.gate_operations(false))
        out.emplace_back(std::in_place_type<QGate>, std::move(gate));
}

// Returning a nested program's list has the walk visit its elements in that program's place;
// returning nullptr means the element was handled here.
void append_operations(const QProg& prog, std::vector<QProgOperation>& out)
{
    // Plain type tests rather than a visitor: copying the element inside a visitor
    // measured several per cent slower on gate-only programs, which every noisy shot copies.
    detail::walk_nested_lists(prog.ops, [&](const QProgOperation& op) -> const std::vector<QProgOperation>* {
        const QProg* nested = std::get_if<QProg>(&op);
        if (const QCircuit* circuit = std::get_if<QCircuit>(&op)) {
            append_circuit_gates(*circuit, out);
        } else if (nested && !is_control_flow_kind(nested->kind)) {
            return &nested->ops;
        } else if (op.valueless_by_exception()) {
            throw std::bad_variant_access();
        } else { // gates, Kraus nodes, measurements and control flow stay whole
            // A control-flow program is copied whole, bodies unflattened, unlike in
            // flatten_elements.
            out.push_back(op);
        }
        return nullptr;
    });
}

void append_gates(const std::vector<QProgOperation>& ops, bool only_two_qubit, std::vector<QGate>& out)
{
    using List = const std::vector<QProgOperation>*;
    // Descends into every nested program, including branch and loop bodies, so the gates of all
    // branches appear in sequence whatever their conditions.
    detail::walk_nested_lists(ops, [&](const QProgOperation& op) {
        return std::visit(overloaded{
                              [&](const QGate& gate) -> List {
                                  if (!only_two_qubit || gate.qubits_num() == 2)
                                      out.push_back(gate);
                                  return nullptr;
                              },
                              [&](const QCircuit& circuit) -> List {
                                  auto gates = circuit.gate_operations(only_two_qubit);
                                  std::move(gates.begin(), gates.end(), std::back_inserter(out));
                                  return nullptr;
                              },
                              [](const QProg& nested) -> List { return &nested.ops; },
                              // Kraus nodes and measurements hold no gate.
                              [](const auto&) -> List { return nullptr; },
                          },
                          op);
    });
}

void append_measures(const std::vector<QProgOperation>& ops, std::vector<std::pair<size_t, CBit>>& out)
{
    detail::walk_nested_lists(ops, [&](const QProgOperation& op) -> const std::vector<QProgOperation>* {
        if (const QMeasure* m = std::get_if<QMeasure>(&op))
            out.emplace_back(m->get_qubit(), m->get_cbit());
        else if (const QProg* p = std::get_if<QProg>(&op))
            return &p->ops;
        return nullptr;
    });
}

} // namespace

std::vector<QProgOperation> QProg::operations() const
{
    // A branch or loop program's list holds its bodies, which are returned unchanged.
    if (is_control_flow_kind(kind))
        return ops;
    std::vector<QProgOperation> out;
    // A lower bound only: each circuit may expand into many gates.
    out.reserve(ops.size());
    append_operations(*this, out);
    return out;
}

// One walk serves both flatten forms. A frame is a source list and where its flattened
// elements go; in a body list (that of a branch or loop program) every element is a body
// and becomes its own flattened program. Results are built in place, nested frames on top
// of the stack, so a frame's output list never grows while a frame above points into it.
void QProg::flatten_elements(const std::vector<QProgOperation>& source, bool bodies, std::vector<QProgOperation>& out,
                             bool& control_flow)
{
    struct Frame {
        const std::vector<QProgOperation>* source;
        size_t next;
        std::vector<QProgOperation>* out;
        bool* control_flow;
        bool bodies;
    };
    // A branch or loop program keeps all but its bodies; a plain one starts afresh, under a new name.
    const auto start = [](const QProg& prog) {
        return is_control_flow_kind(prog.kind) ? QProg(prog, WithoutOperations{}) : QProg();
    };
    std::vector<Frame> stack{{&source, 0, &out, &control_flow, bodies}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.source->size()) {
            stack.pop_back();
            continue;
        }
        // next is advanced before any push, so when this frame is on top again it continues with
        // the following element.
        const QProgOperation& op = (*frame.source)[frame.next++];
        if (frame.bodies) {
            // Throws bad_variant_access if a body list holds anything other than a program.
            const QProg& body = std::get<QProg>(op);
            QProg& flat = std::get<QProg>(frame.out->emplace_back(std::in_place_type<QProg>, start(body)));
            // The body's own kind decides whether its list holds further bodies: a body that is
            // itself a QIF or QWHILE program.
            stack.push_back({&body.ops, 0, &flat.ops, &flat.has_control_flow, is_control_flow_kind(body.kind)});
            continue;
        }
        const QProg* nested = std::get_if<QProg>(&op);
        if (const QCircuit* circuit = std::get_if<QCircuit>(&op)) {
            append_circuit_gates(*circuit, *frame.out);
        } else if (nested && is_control_flow_kind(nested->kind)) {
            // The enclosing flag copies the nested program's flag rather than being set outright.
            if (nested->has_control_flow)
                *frame.control_flow = true;
            QProg& flat = std::get<QProg>(frame.out->emplace_back(std::in_place_type<QProg>, start(*nested)));
            stack.push_back({&nested->ops, 0, &flat.ops, &flat.has_control_flow, true});
        } else if (nested) {
            // A plain nested program shares the current output list and flag, so its elements land
            // where it stood.
            stack.push_back({&nested->ops, 0, frame.out, frame.control_flow, false});
        } else if (op.valueless_by_exception()) {
            throw std::bad_variant_access();
        } else {
            frame.out->push_back(op);
        }
    }
}

std::vector<QProgOperation> QProg::flatten_operations() const
{
    std::vector<QProgOperation> out;
    out.reserve(ops.size());
    bool control_flow = false;
    flatten_elements(ops, false, out, control_flow);
    return out;
}

QProg QProg::flatten() const
{
    // A control-flow root keeps its metadata and name; each element of its list is a body
    // flattened into its own program.
    if (is_control_flow_kind(kind)) {
        QProg result(*this, WithoutOperations{});
        result.ops.reserve(ops.size());
        flatten_elements(ops, true, result.ops, result.has_control_flow);
        return result;
    }
    // A plain root gets a new name. For [A, circuit{B, C}, plain[D, QIF]] the result is [A, B, C,
    // D, QIF'], with QIF' holding flattened bodies.
    QProg result;
    flatten_elements(ops, false, result.ops, result.has_control_flow);
    return result;
}

std::vector<QGate> QProg::gate_operations(bool only_two_qubit) const
{
    std::vector<QGate> out;
    append_gates(ops, only_two_qubit, out);
    return out;
}

QCircuit QProg::to_circuit() const
{
    // The circuit holds the gates of every branch and loop body in order; measurements and Karus
    // nodes are dropped.
    QCircuit circuit;
    for (auto& gate : gate_operations(false))
        circuit << std::move(gate);
    return circuit;
}

std::vector<QProgOperation> QProg::get_measure_nodes() const
{
    std::vector<QProgOperation> out;
    // Only the top-level list is searched; measurements inside nested programs are not returned,
    // unlike get_measure_qubits_cbits.
    for (const auto& op : ops)
        if (std::holds_alternative<QMeasure>(op))
            out.push_back(op);
    return out;
}

std::vector<std::pair<size_t, CBit>> QProg::get_measure_qubits_cbits() const
{
    std::vector<std::pair<size_t, CBit>> out;
    append_measures(ops, out);
    return out;
}

std::vector<size_t> QProg::measure_qubits() const
{
    // The set sorts and removes duplicates, top level only: measurements on qubits 3, 1, 3 give
    // [1, 3].
    std::set<size_t> found;
    for (const auto& op : ops)
        if (const QMeasure* m = std::get_if<QMeasure>(&op))
            found.insert(m->get_qubit());
    return {found.begin(), found.end()};
}

std::vector<size_t> QProg::measure_cbits() const
{
    // As measure_qubits, by classical-bit index: bits 4, 0, 4 give [0, 4].
    std::set<size_t> found;
    for (const auto& op : ops)
        if (const QMeasure* m = std::get_if<QMeasure>(&op))
            found.insert(m->get_cbit().cbit_index);
    return {found.begin(), found.end()};
}

} // namespace Korvex3
