#pragma once
/// The standard one-qubit errors users register in a noise model. Kraus
/// matrices are stored so that the simulators, which read entry (r, c) at
/// index c·2 + r, apply the intended operators.

#include "Core/Noise/QuantumError.h"

namespace Korvex3 {

// Every factory refuses its parameters before building anything, with
// std::invalid_argument naming the parameter: a probability outside [0, 1]
// (NaN and infinities included), a non-finite or non-positive time constant,
// a negative or non-finite time.

/// X with probability p, else nothing; Pauli form with its Kraus companion.
QuantumError pauli_x_error(double p);
/// Y with probability p, else nothing; Pauli form with its Kraus companion.
QuantumError pauli_y_error(double p);
/// Z with probability p, else nothing; Pauli form with its Kraus companion.
QuantumError pauli_z_error(double p);
/// X, Y and Z each with probability p/4; Pauli form with its Kraus companion.
QuantumError depolarizing_error(double p);
/// Decay |1⟩ → |0⟩ with probability gamma; Kraus form.
QuantumError amplitude_damping_error(double gamma);
/// Phase damping lambda, as the Z error of probability (1 − √(1 − lambda))/2.
QuantumError phase_damping_error(double lambda);
/// Relaxation (T1) and dephasing (T2) over `time_param`, in the unit of T1 and T2;
/// requires T1 > 0, T2 > 0, time_param >= 0 and T2 <= 2·T1 (else `std::runtime_error`) and
/// finite values (else `std::invalid_argument`).
QuantumError decoherence_error(double T1, double T2, double time_param);

} // namespace Korvex3
