#pragma once
/// Reading chip instruction JSON (the format of ChipInstructionWriter.h) back
/// into programs, one per instruction stream.

#include "Core/QuantumCircuit/QProg.h"

#include <string>
#include <vector>

namespace Korvex3 {

/// One program per stream of `json`: the text is one stream (an array of
/// single-key objects) or an array of streams. Entries go into the program in
/// timestamp order (equal times in input order); `qubit_offset` is added to
/// every qubit and classical bit read; with `insert_barriers` a BARRIER over the
/// qubits of two consecutive time steps stands between them. A "Measure" list of
/// n qubits measures its j-th qubit into classical bit n-1-j. Throws
/// `std::runtime_error` naming the failing entry's index (counted across streams).
std::vector<QProg> instructions_to_qprogs(const std::string& json, int qubit_offset, bool insert_barriers);

/// The program of a text holding exactly one stream; see `instructions_to_qprogs`.
QProg instruction_to_qprog(const std::string& json, int qubit_offset, bool insert_barriers);

} // namespace Korvex3
