/*
 * Turns chip instruction JSON into programs. The input is either one array of single-key entry
 * objects or an array of such arrays, and each array yields one QProg. EntryReader checks each
 * entry and turns it into an InstructionRecord, numbering entries across all streams of the call.
 * build_program sorts each stream's records by timestamp and groups equal timestamps into steps.
 * It can fence consecutive steps with barriers and then emits each record's gates through
 * append_record.
 */
#include "Core/QuantumCircuit/ChipInstructionReader.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Korvex3 {

namespace {

constexpr double kPi = 3.141592653589793;
// The 32-bit limit is held in 64 bits so that a raw index plus the offset can be compared without
// overflow.
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
/// IDLE durations become unsigned 32-bit parameters.
constexpr double kDurationMax = 4294967295.0;

using Json = rapidjson::Value;

struct InstructionRecord {
    std::string name;
    std::vector<size_t> qubits;
    /// Filled by the three-element "Measure" form only.
    std::vector<size_t> cbits;
    std::vector<double> params;
    // The timestamp is taken from the last payload element of every gate form.
    int32_t timestamp = 0;
    /// Position among all entries of the call, for messages.
    size_t index = 0;
};

[[noreturn]] void fail_input()
{
    throw std::runtime_error("instruction_to_qprog: input must be a valid JSON array");
}

/// Reads the entries of the streams of one call, numbering them across streams.
class EntryReader {
public:
    explicit EntryReader(int qubit_offset) : m_qubit_offset(qubit_offset) {}

    InstructionRecord read(const Json& entry)
    {
        InstructionRecord record;
        // The index is set before any check so that failure messages cite the entry's position; it
        // advances only once the entry is fully read.
        record.index = m_next_index;
        if (!entry.IsObject() || entry.MemberCount() != 1)
            fail(record, "entry must be a single-key object");
        const auto& member = *entry.MemberBegin();
        record.name.assign(member.name.GetString(), member.name.GetStringLength());
        const Json& payload = member.value;
        if (!payload.IsArray())
            fail(record, "payload must be an array");
        const std::string& name = record.name;
        const rapidjson::SizeType length = payload.Size();

        // Each gate name fixes its payload length, and an unknown name fails once the branches are
        // exhausted.
        if (name == "CZ" || name == "MS") {
            if (length != 3)
                fail(record, "two-qubit payload must be [qubit0, qubit1, time]");
            record.qubits = {qubit(record, payload[0]), qubit(record, payload[1])};
        } else if (name == "RPhi") {
            if (length != 4)
                fail(record, "RPhi payload must be [qubit, phi_deg, theta_deg, time]");
            record.qubits = {qubit(record, payload[0])};
            // The payload gives φ before θ, both in degrees, so [0, 90, 180, 5] yields params {π,
            // π/2}.
            const double phi = radians(record, payload[1], "phi");
            const double theta = radians(record, payload[2], "theta");
            // RPHI parameters are θ, φ.
            record.params = {theta, phi};
        } else if (name == "ECHO") {
            if (length != 3)
                fail(record, "ECHO payload must be [qubit, param, time]");
            record.qubits = {qubit(record, payload[0])};
            record.params = {number(record, payload[1], "param")};
        } else if (name == "IDLE") {
            if (length != 3)
                fail(record, "IDLE payload must be [qubit, duration, time]");
            record.qubits = {qubit(record, payload[0])};
            const double duration = number(record, payload[1], "duration");
            if (duration < 0)
                fail(record, "IDLE duration must be non-negative");
            // The comparison uses the truncated value, so 4294967295.9 passes and is later
            // truncated to the bound. Negative durations were refused just before.
            if (std::trunc(duration) > kDurationMax)
                fail(record, "IDLE duration must fit a 32-bit unsigned integer");
            record.params = {duration};
        } else if (name == "Measure") {
            // The two-element form needs a qubit list; the three-element form takes one qubit and
            // one cbit. The cbit is read through qubit(), so it is range-checked and also shifted
            // by the offset.
            if ((length != 2 && length != 3) || (length == 2 && !payload[0].IsArray()))
                fail(record, "Measure payload must be [[qubits...], time] or [qubit, cbit, time]");
            if (length == 2) {
                for (const Json& q : payload[0].GetArray())
                    record.qubits.push_back(qubit(record, q));
            } else {
                record.qubits = {qubit(record, payload[0])};
                record.cbits = {qubit(record, payload[1])};
            }
        } else {
            fail(record, "unknown gate. supported=[RPhi,CZ,MS,ECHO,IDLE,Measure]");
        }

        // Every accepted form has at least two elements, so the payload's last index exists.
        const Json& time = payload[length - 1];
        if (!time.IsInt())
            fail(record, "timestamp must be an integer");
        record.timestamp = time.GetInt();
        ++m_next_index;
        return record;
    }

private:
    [[noreturn]] static void fail(const InstructionRecord& record, const std::string& detail)
    {
        std::string message = "instruction_to_qprog: invalid instruction at index " + std::to_string(record.index);
        if (!record.name.empty())
            message += " for gate " + record.name;
        throw std::runtime_error(message + ": " + detail);
    }

    /// A 32-bit integer literal plus the offset, summed in 64 bits.
    size_t qubit(const InstructionRecord& record, const Json& value) const
    {
        // IsInt holds only for values that fit a 32-bit int. For example, raw 5 with offset −10
        // sums to −5 and is refused.
        if (!value.IsInt())
            fail(record, "qubit index must be an integer");
        const int64_t raw = value.GetInt();
        const int64_t shifted = raw + m_qubit_offset;
        if (shifted < 0)
            fail(record, "normalized qubit index is negative. raw_qubit=" + std::to_string(raw) +
                             ", qubit_offset=" + std::to_string(m_qubit_offset));
        if (shifted > kIntMax)
            fail(record, "normalized qubit index is out of range. raw_qubit=" + std::to_string(raw) +
                             ", qubit_offset=" + std::to_string(m_qubit_offset));
        return static_cast<size_t>(shifted);
    }

    static double number(const InstructionRecord& record, const Json& value, const char* what)
    {
        if (!value.IsNumber())
            fail(record, std::string(what) + " must be numeric");
        // Integer literals are accepted here and converted to double.
        return value.GetDouble();
    }

    /// Degrees to radians; a value too large to convert is refused rather than
    /// becoming an infinite angle.
    static double radians(const InstructionRecord& record, const Json& value, const char* what)
    {
        // A huge degree value such as 1e308 overflows to infinity when multiplied by π, and is
        // refused.
        const double r = number(record, value, what) * kPi / 180.0;
        if (!std::isfinite(r))
            fail(record, std::string(what) + " is out of range");
        return r;
    }

    const int m_qubit_offset;
    size_t m_next_index = 0;
};

void append_record(QProg& prog, const InstructionRecord& record)
{
    const QGateImplementation& maker = QGateImplementation::getInstance();
    if (record.name == "Measure") {
        const size_t n = record.qubits.size();
        for (size_t j = 0; j < n; ++j)
            prog << QMeasure(record.qubits[j], CBit(record.cbits.empty() ? n - 1 - j : record.cbits[0]));
    } else if (record.name == "CZ" || record.name == "MS") {
        prog << maker.implement(record.name == "CZ" ? GateType::CZ : GateType::MS, record.qubits, {}, {});
    } else if (record.name == "RPhi") {
        prog << maker.implement(GateType::RPHI, record.qubits, {}, record.params);
    } else if (record.name == "ECHO") {
        prog << maker.implement(GateType::ECHO, record.qubits, {}, record.params);
    } else { // IDLE: a whole number of time units
        // A duration of 2.7 becomes an IDLE of 2.
        prog << maker.implement(GateType::IDLE, record.qubits, {}, {std::trunc(record.params[0])});
    }
}

QProg build_program(std::vector<InstructionRecord> records, bool insert_barriers)
{
    // Records are in index order, so a stable sort keeps each time step in input order.
    std::stable_sort(records.begin(), records.end(),
                     [](const InstructionRecord& a, const InstructionRecord& b) { return a.timestamp < b.timestamp; });
    QProg prog;
    std::set<size_t> previous_step;
    for (size_t begin = 0; begin < records.size();) {
        size_t end = begin;
        std::set<size_t> step;
        // step gathers the qubits of every record that shares the current timestamp.
        for (; end < records.size() && records[end].timestamp == records[begin].timestamp; ++end)
            step.insert(records[end].qubits.begin(), records[end].qubits.end());
        // A barrier goes before every step except the first and spans the qubits of the previous
        // and current steps, so steps on {0,1} and {1,2} get a barrier on 0, 1 and 2. None is
        // added when both steps touch no qubit.
        if (insert_barriers && begin > 0) {
            std::set<size_t> both = previous_step;
            both.insert(step.begin(), step.end());
            if (!both.empty())
                prog << gates::BARRIER({both.begin(), both.end()});
        }
        for (size_t i = begin; i < end; ++i)
            append_record(prog, records[i]);
        previous_step = std::move(step);
        begin = end;
    }
    return prog;
}

bool is_stream(const Json& value)
{
    // An empty array also counts as a stream, so "[]" yields a single empty program.
    return value.IsArray() &&
           std::all_of(value.Begin(), value.End(), [](const Json& entry) { return entry.IsObject(); });
}

} // namespace

std::vector<QProg> instructions_to_qprogs(const std::string& json, int qubit_offset, bool insert_barriers)
{
    // The iterative parser accepts the same text as the recursive one and keeps
    // its nesting stack on the heap, so deep nesting cannot exhaust the call stack.
    rapidjson::Document document;
    // Malformed text and a top level that is not an array are both reported by fail_input.
    document.Parse<rapidjson::kParseIterativeFlag>(json.c_str());
    if (document.HasParseError() || !document.IsArray())
        fail_input();

    // One reader serves every stream, so entry indices in messages keep counting across streams.
    EntryReader reader(qubit_offset);
    auto read_stream = [&reader, insert_barriers](const Json& stream) {
        std::vector<InstructionRecord> records;
        records.reserve(stream.Size());
        for (const Json& entry : stream.GetArray())
            records.push_back(reader.read(entry));
        return build_program(std::move(records), insert_barriers);
    };

    std::vector<QProg> programs;
    // When the top-level array is itself a stream, it is the only program; otherwise each element
    // must be a stream.
    if (is_stream(document)) {
        programs.push_back(read_stream(document));
        return programs;
    }
    for (rapidjson::SizeType j = 0; j < document.Size(); ++j) {
        // The message names the position of the first element that is not a stream.
        if (!is_stream(document[j]))
            throw std::runtime_error("instruction_to_qprog: stream at index " + std::to_string(j) +
                                     " must be an instruction array");
        programs.push_back(read_stream(document[j]));
    }
    return programs;
}

QProg instruction_to_qprog(const std::string& json, int qubit_offset, bool insert_barriers)
{
    std::vector<QProg> programs = instructions_to_qprogs(json, qubit_offset, insert_barriers);
    // The list is never empty here, because an empty top-level array is read as one stream, so
    // front() always exists.
    if (programs.size() > 1)
        throw std::runtime_error(
            "instruction_to_qprog: input contains multiple instruction streams; use instructions_to_qprogs");
    return std::move(programs.front());
}

} // namespace Korvex3
