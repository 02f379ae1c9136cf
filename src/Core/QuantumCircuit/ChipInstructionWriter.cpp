#include "Core/QuantumCircuit/ChipInstructionWriter.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Transpiler/VirtualZ.h"

#include <fmt/format.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace Korvex3 {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();

/// "[a,b,...], size=n" with at most eight entries shown.
template <class T>
std::string list_text(const std::vector<T>& items)
{
    constexpr size_t shown = 8;
    std::string text = "[";
    for (size_t i = 0; i < items.size() && i < shown; ++i)
        text += (i ? "," : "") + fmt::format("{}", items[i]);
    if (items.size() > shown)
        text += ",...";
    return text + fmt::format("], size={}", items.size());
}

std::string kind_name(GateType kind)
{
    const auto it = gate_type_names.find(kind);
    return it != gate_type_names.end() ? it->second : fmt::format("unknown({})", static_cast<int>(kind));
}

/// The qubits and parameters a gate's entry reads. A gate made by hand may
/// lack them; the writer then refuses it like an unsupported gate.
bool has_operands(const QGate& gate)
{
    const size_t qubits = gate.qubits_num();
    const size_t params = gate.parameters().size();
    switch (gate.gate_type()) {
    case GateType::RPHI: return qubits >= 1 && params >= 2;
    case GateType::ECHO: return qubits >= 1;
    case GateType::IDLE: return qubits >= 1 && params >= 1;
    case GateType::CZ:
    case GateType::MS: return qubits >= 2;
    default: return true;
    }
}

/// Kinds the chip executes, with no controls, and daggered only where the
/// inverse is written exactly: RPHI† is RPHI(−θ, φ); CZ, ECHO, IDLE and
/// BARRIER are their own inverses, MS is not.
bool is_writable(const QGate& gate)
{
    if (!gate.control_qubits().empty())
        return false;
    switch (gate.gate_type()) {
    case GateType::RPHI:
    case GateType::CZ:
    case GateType::ECHO:
    case GateType::IDLE:
    case GateType::BARRIER: return has_operands(gate);
    case GateType::MS: return !gate.is_dagger() && has_operands(gate);
    default: return false;
    }
}

[[noreturn]] void throw_unsupported_gate(const QGate& gate, bool group_scheduling)
{
    throw std::runtime_error(fmt::format(
        "to_instruction: unsupported gate in {}. gate={}, qubits={}, supported=[RPhi,CZ,MS,ECHO,IDLE,BARRIER,Measure].",
        group_scheduling ? "scheduling" : "layering", kind_name(gate.gate_type()), list_text(gate.qubits())));
}

[[noreturn]] void throw_non_finite(const QGate& gate)
{
    throw std::runtime_error(fmt::format("to_instruction: non-finite parameter. gate={}, qubits={}, params={}.",
                                         kind_name(gate.gate_type()), list_text(gate.qubits()),
                                         list_text(gate.parameters())));
}

/// The program with the phase compensation of the chip appended after every CZ.
QProg with_phase_compensation(const QProg& prog, const ChipBackend& backend, bool group_scheduling)
{
    QProg out;
    for (const QProgOperation& op : prog.flatten_operations()) {
        std::visit([&out](const auto& element) { out << element; }, op);
        const auto* gate = std::get_if<QGate>(&op);
        if (gate == nullptr || gate->gate_type() != GateType::CZ)
            continue;
        const std::vector<size_t> qubits = gate->qubits();
        if (qubits.size() < 2)
            throw_unsupported_gate(*gate, group_scheduling);
        const size_t lo = std::min(qubits[0], qubits[1]);
        const size_t hi = std::max(qubits[0], qubits[1]);
        // The first angle belongs to the first qubit of the key it is stored under.
        double on_lo = 0.0, on_hi = 0.0;
        if (const auto it = backend.phase_compensation.find({lo, hi}); it != backend.phase_compensation.end()) {
            on_lo = it->second.first;
            on_hi = it->second.second;
        } else if (const auto rit = backend.phase_compensation.find({hi, lo});
                   rit != backend.phase_compensation.end()) {
            on_lo = rit->second.second;
            on_hi = rit->second.first;
        } else {
            throw std::runtime_error(
                fmt::format("to_instruction: invalid compensate qubit pair {}, {}", qubits[0], qubits[1]));
        }
        out << gates::RZ(lo, on_lo) << gates::RZ(hi, on_hi);
    }
    return out;
}

struct InstructionLayer {
    /// Kind of the gate that created the layer, or of the last two-qubit gate
    /// scheduled into it.
    GateType kind = GateType::GATE_UNDEFINED;
    std::vector<const QGate*> gates;
    int group = -1;
    int duration = 0;
};

/// Places gates into time layers: a gate goes to the first layer at which all
/// its qubits are free.
class LayerPlacer {
public:
    LayerPlacer(const ChipBackend& backend, bool group_scheduling)
        : m_backend(backend), m_group_scheduling(group_scheduling)
    {
    }

    void place(const QGate& gate)
    {
        if (!is_writable(gate))
            throw_unsupported_gate(gate, m_group_scheduling);
        const std::vector<size_t> qubits = gate.qubits();
        switch (gate.gate_type()) {
        case GateType::BARRIER: {
            uint64_t aligned = 0;
            for (size_t q : qubits)
                aligned = std::max(aligned, m_next_layer[q]);
            for (size_t q : qubits)
                m_next_layer[q] = aligned;
            return;
        }
        case GateType::RPHI:
        case GateType::ECHO:
        case GateType::IDLE: {
            uint64_t& next = m_next_layer[qubits[0]];
            add_to_layer(next, gate, single_duration(gate));
            ++next;
            return;
        }
        default: // CZ, MS
            if (m_group_scheduling)
                schedule_pair(gate, qubits[0], qubits[1]);
            else
                layer_pair(gate, qubits[0], qubits[1]);
        }
    }

    const std::map<uint64_t, InstructionLayer>& layers() const { return m_layers; }

private:
    /// A duration as written: the cycles of an IDLE made by name saturate at the largest
    /// uint64_t (2^64 as a double), which is told as the bound it is.
    static std::string duration_text(double duration)
    {
        constexpr uint64_t largest = std::numeric_limits<uint64_t>::max();
        if (duration == static_cast<double>(largest))
            return saturated_count_text(largest);
        return fmt::format("{}", duration);
    }

    int single_duration(const QGate& gate) const
    {
        switch (gate.gate_type()) {
        case GateType::RPHI: return m_backend.single_gate_duration;
        case GateType::ECHO: return m_backend.echo_duration;
        default: {
            // IDLE carries its own duration, truncated toward zero.
            const double d = std::trunc(gate.parameters()[0]);
            if (!std::isfinite(d))
                throw_non_finite(gate);
            if (d < static_cast<double>(kIntMin) || d > static_cast<double>(kIntMax))
                throw std::runtime_error(
                    fmt::format("to_instruction: IDLE duration does not fit a 32-bit int. qubits={}, duration={}.",
                                list_text(gate.qubits()), duration_text(gate.parameters()[0])));
            return static_cast<int>(d);
        }
        }
    }

    InstructionLayer& add_to_layer(uint64_t index, const QGate& gate, int duration)
    {
        auto [it, created] = m_layers.try_emplace(index);
        InstructionLayer& layer = it->second;
        if (created)
            layer.kind = gate.gate_type();
        layer.gates.push_back(&gate);
        layer.duration = std::max(layer.duration, duration);
        return layer;
    }

    void layer_pair(const QGate& gate, size_t q0, size_t q1)
    {
        const uint64_t t = std::max(m_next_layer[q0], m_next_layer[q1]);
        add_to_layer(t, gate, m_backend.double_gate_duration);
        m_next_layer[q0] = m_next_layer[q1] = t + 1;
    }

    /// Two-qubit gates share a layer only when their pairs carry the same
    /// non-negative group; single-qubit gates join any layer.
    void schedule_pair(const QGate& gate, size_t first, size_t second)
    {
        const size_t a = std::min(first, second), b = std::max(first, second);
        uint64_t t = std::max(m_next_layer[a], m_next_layer[b]);
        int group = -1;
        if (const auto it = m_backend.pair_groups.find({a, b}); it != m_backend.pair_groups.end())
            group = it->second;
        else if (const auto rit = m_backend.pair_groups.find({b, a}); rit != m_backend.pair_groups.end())
            group = rit->second;
        for (auto it = m_layers.find(t); it != m_layers.end(); it = m_layers.find(t)) {
            const InstructionLayer& layer = it->second;
            const bool two_qubit_layer = layer.kind == GateType::CZ || layer.kind == GateType::MS;
            if (!two_qubit_layer || (group >= 0 && layer.group == group))
                break;
            ++t;
            m_next_layer[a] = m_next_layer[b] = t;
        }
        InstructionLayer& layer = add_to_layer(t, gate, m_backend.double_gate_duration);
        layer.group = group;
        layer.kind = gate.gate_type();
        m_next_layer[a] = m_next_layer[b] = t + 1;
    }

    const ChipBackend& m_backend;
    const bool m_group_scheduling;
    /// First free layer per qubit; a map so that a sparse high qubit number costs nothing.
    std::unordered_map<size_t, uint64_t> m_next_layer;
    std::map<uint64_t, InstructionLayer> m_layers;
};

/// Writes the entries of placed layers; every number is checked before it is
/// written, so the text is valid JSON that the reader takes back.
class InstructionWriter {
public:
    explicit InstructionWriter(int qubit_offset) : m_writer(m_buffer), m_qubit_offset(qubit_offset)
    {
        m_writer.StartArray();
    }

    void gate(const QGate& gate, int64_t time)
    {
        const std::vector<size_t> qubits = gate.qubits();
        const std::vector<double> params = gate.parameters();
        switch (gate.gate_type()) {
        case GateType::BARRIER: return;
        case GateType::RPHI: {
            // RPHI(θ, φ)† = RPHI(−θ, φ).
            const double theta = gate.is_dagger() ? -params[0] : params[0];
            const double phi_deg = degrees(params[1]), theta_deg = degrees(theta);
            if (!std::isfinite(phi_deg) || !std::isfinite(theta_deg))
                throw_non_finite(gate);
            begin_entry("RPhi", qubits[0]);
            m_writer.Double(phi_deg);
            m_writer.Double(theta_deg);
            break;
        }
        case GateType::ECHO: {
            const double param = params.empty() ? 0.0 : params[0];
            if (!std::isfinite(param))
                throw_non_finite(gate);
            begin_entry("ECHO", qubits[0]);
            m_writer.Double(param);
            break;
        }
        case GateType::IDLE:
            begin_entry("IDLE", qubits[0]);
            m_writer.Int(static_cast<int>(std::trunc(params[0])));
            break;
        default: // CZ, MS: the gate's own qubit order
            begin_entry(gate.gate_type() == GateType::CZ ? "CZ" : "MS", qubits[0]);
            m_writer.Int(written_qubit(qubits[1]));
        }
        m_writer.Int(static_cast<int>(time));
        m_writer.EndArray();
        m_writer.EndObject();
    }

    std::string finish(const std::vector<size_t>& measured, int64_t total_time)
    {
        m_writer.StartObject();
        m_writer.Key("Measure");
        m_writer.StartArray();
        m_writer.StartArray();
        for (size_t q : measured)
            m_writer.Int(written_qubit(q));
        m_writer.EndArray();
        m_writer.Int(static_cast<int>(total_time));
        m_writer.EndArray();
        m_writer.EndObject();
        m_writer.EndArray();
        return {m_buffer.GetString(), m_buffer.GetSize()};
    }

private:
    /// fmod(angle·180/π, 360) moved into [0, 360); −0 stays −0.
    static double degrees(double radians)
    {
        double r = std::fmod(radians * 180.0 / kPi, 360.0);
        if (r < 0)
            r += 360.0;
        return r;
    }

    /// The qubit plus the offset, refused when it leaves the 32-bit range of the
    /// format or is negative, which the reader refuses.
    int written_qubit(size_t qubit) const
    {
        const int64_t shifted = qubit <= static_cast<size_t>(kIntMax) ? static_cast<int64_t>(qubit) + m_qubit_offset
                                                                       : kIntMax + int64_t{1};
        if (shifted < 0 || shifted > kIntMax)
            throw std::runtime_error(fmt::format(
                "to_instruction: qubit index out of range. qubit={}, qubit_offset={}", qubit, m_qubit_offset));
        return static_cast<int>(shifted);
    }

    void begin_entry(const char* key, size_t qubit)
    {
        const int written = written_qubit(qubit);
        m_writer.StartObject();
        m_writer.Key(key);
        m_writer.StartArray();
        m_writer.Int(written);
    }

    rapidjson::StringBuffer m_buffer;
    rapidjson::Writer<rapidjson::StringBuffer> m_writer;
    const int m_qubit_offset;
};

} // namespace

std::string QProg::to_instruction(const ChipBackend& backend, int qubit_offset, bool group_scheduling,
                                  bool apply_virtual_z)
{
    // Only the rewriting makes new programs (and draws their names).
    std::optional<QProg> rewritten;
    if (apply_virtual_z && backend.phase_compensation.empty())
        rewritten = virtual_z(*this);
    else if (apply_virtual_z)
        rewritten = virtual_z(with_phase_compensation(*this, backend, group_scheduling));
    const QProg* prepared = rewritten ? &*rewritten : this;
    if (prepared->ops.empty() || prepared->qubits().empty()) {
        duration = 0;
        return "[]";
    }

    // The placed layers point into this list, which outlives them.
    const std::vector<QProgOperation> elements = prepared->flatten_operations();
    LayerPlacer placer(backend, group_scheduling);
    std::vector<std::pair<size_t, uint64_t>> measurements;
    for (const QProgOperation& op : elements) {
        if (const auto* measure = std::get_if<QMeasure>(&op))
            measurements.emplace_back(measure->get_qubit(), measure->get_cbit().cbit_index);
        else if (const auto* gate = std::get_if<QGate>(&op))
            placer.place(*gate);
        else
            throw std::runtime_error("to_instruction: unsupported operation node. supported nodes=[QGate,QMeasure].");
    }

    // Layer durations are never negative, so the total bounds every start time.
    int64_t total = 0;
    for (const auto& [index, layer] : placer.layers()) {
        total += layer.duration;
        if (total > kIntMax)
            throw std::runtime_error("to_instruction: total time exceeds the 32-bit range of the instruction format");
    }

    InstructionWriter writer(qubit_offset);
    int64_t time = 0;
    for (const auto& [index, layer] : placer.layers()) {
        for (const QGate* gate : layer.gates)
            writer.gate(*gate, time);
        time += layer.duration;
    }
    std::stable_sort(measurements.begin(), measurements.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<size_t> measured;
    measured.reserve(measurements.size());
    for (const auto& m : measurements)
        measured.push_back(m.first);
    std::string text = writer.finish(measured, total);
    duration = static_cast<size_t>(total);
    return text;
}

} // namespace Korvex3
