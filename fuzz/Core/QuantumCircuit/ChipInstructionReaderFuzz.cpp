// Chip instruction JSON: the reader must refuse bad text with
// std::runtime_error and never misbehave; whatever it reads must write back
// (or be refused by the writer with std::runtime_error), and what the writer
// writes must read again.
#include "Core/QuantumCircuit/ChipInstructionReader.h"
#include "Core/QuantumCircuit/ChipInstructionWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace {

/// Program caches grow with the highest qubit number, so only programs on
/// small qubit numbers are written back.
bool has_small_qubits(const Korvex3::QProg& prog)
{
    for (const Korvex3::QProgOperation& op : prog.ops) {
        const std::vector<size_t> qubits = std::visit([](const auto& element) { return element.qubits(); }, op);
        if (std::any_of(qubits.begin(), qubits.end(), [](size_t q) { return q > 4096; }))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<Korvex3::QProg> programs;
    try {
        programs = Korvex3::instructions_to_qprogs(text, 0, size % 2 == 1);
    } catch (const std::runtime_error&) {
        return 0;
    }

    Korvex3::ChipBackend chip;
    chip.echo_duration = 3;
    chip.single_gate_duration = 20;
    chip.double_gate_duration = 40;
    chip.pair_groups = {{{0, 1}, 1}, {{2, 3}, 1}, {{1, 2}, 2}};
    for (Korvex3::QProg& prog : programs) {
        if (!has_small_qubits(prog))
            continue;
        std::string json;
        try {
            json = prog.to_instruction(chip, 0, size % 3 == 0, false);
        } catch (const std::runtime_error&) {
            continue;
        }
        // Any exception here is a finding: the writer's text must read back.
        (void)Korvex3::instruction_to_qprog(json, 0, false);
    }
    return 0;
}
