#pragma once
/// Chip instruction JSON, written by `QProg::to_instruction` (declared with
/// the program) and read back by `instructions_to_qprogs`.
///
/// The text is one compact JSON array of single-key objects, gate entries in
/// time-layer order, closed by one "Measure" entry:
///   {"RPhi":[qubit, phi_deg, theta_deg, time]}   angles in [0, 360)
///   {"CZ":[q0, q1, time]}   {"MS":[q0, q1, time]}
///   {"ECHO":[qubit, parameter, time]}   {"IDLE":[qubit, duration, time]}
///   {"Measure":[[qubits by ascending classical bit], total time]}
/// Times are the start times of the layers, in the chip description's unit;
/// qubits and times are 32-bit ints. BARRIER gates only align layers. A program
/// without operations or qubits is "[]".

#include "Core/QuantumCircuit/QProg.h"
#include "Transpiler/ChipBackend.h"
