#pragma once
// Allocation-free entry points behind the public matrix functions, so a
// gate's own parameters and qubits reach the matrix code without copies.

#include "Core/QuantumCircuit/QuantumGate/GateType.h"

#include <Eigen/Core>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace Korvex3::detail {

/// Builders of the ten one-parameter kinds, indexed by kind value (null elsewhere).
using OneArgTable = std::array<Eigen::MatrixXcd (*)(double), 59>;
OneArgTable make_one_arg_table();

/// The builder of `type` from `table` applied to `theta`; a missing entry is
/// reported under `function`.
Eigen::MatrixXcd one_arg_matrix(const OneArgTable& table, GateType type, double theta, const char* file, int line,
                                const char* function);

/// Reports under `function` and throws when `params` is shorter than `type` reads.
void check_parameter_count(GateType type, std::span<const double> params, const char* file, int line,
                           const char* function);

/// The matrix of a kind that reads nothing of the qubit order (the constant kinds
/// but CNOT and TOFFOLI, and RPHI, U2, U3, U4); nullopt for every other kind.
/// `params` must hold what the kind reads.
std::optional<Eigen::MatrixXcd> order_free_matrix(GateType type, std::span<const double> params);

/// `get_unitary_matrix` over a view of the parameters.
Eigen::MatrixXcd unitary_matrix(GateType type, std::span<const double> params);

/// `get_unitary_matrix_order` over the gate's parts; `oracle` is the stored
/// matrix of an ORACLE gate (read only for that kind).
Eigen::MatrixXcd unitary_matrix_order(GateType type, const std::vector<size_t>& targets,
                                      std::span<const double> params, const Eigen::MatrixXcd& oracle);

/// The argument checks of `get_multi_controlled_unitary`, reported under its name.
void check_multi_controlled_args(const Eigen::MatrixXcd& u, const std::vector<size_t>& controls,
                                 const std::vector<size_t>& targets);

/// `get_multi_controlled_unitary` without the checks.
Eigen::MatrixXcd embed_under_controls(const Eigen::MatrixXcd& u, const std::vector<size_t>& controls,
                                      const std::vector<size_t>& targets);

} // namespace Korvex3::detail
