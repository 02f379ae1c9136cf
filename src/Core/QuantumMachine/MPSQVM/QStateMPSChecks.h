#pragma once
// Argument checks of the matrix-product-state store. Each runs before the
// chain, a caller's list or an output is touched, so a refused call leaves
// everything as it was. Qubit faults are refused as the state-vector store
// refuses them (its texts, an error report under the operation's name), with
// the operation and the offending value added to the message.

#include "Core/QuantumMachine/MPSQVM/QStateMPS.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace Korvex3::mps_checks {

/// Reports and throws "<function>: state is not initialized. ..." unless the
/// chain was built: at least one site, with both orderings and the bonds sized
/// for `qubits_num` (a default-constructed, moved-from or zero-qubit store has none).
void require_chain(const char* function, const QStateMPS& state);

/// What a qubit list may hold besides qubits of the chain.
enum class QubitList {
    /// The qubits of a gate: at least one, all different.
    Gate,
    /// The qubits a read-out is taken over: at least one, all different.
    Readout,
    /// Qubits measured one after another: any number, repeats allowed.
    Measured,
};

/// Reports and throws unless every listed qubit is below n and the list is as
/// `kind` asks.
void require_qubits(const char* function, const std::vector<size_t>& qubits, size_t n, QubitList kind);
void require_qubit(const char* function, size_t qubit, size_t n);

/// Throws `std::out_of_range` "<function>: site <s> is outside the chain of <n>
/// sites" for a site past the chain.
void require_site(const char* function, size_t site, size_t sites);
/// Both ends inside the chain, and `first` not past `last` (`std::invalid_argument`
/// "<function>: first site <f> is past last site <l>").
void require_site_range(const char* function, size_t first, size_t last, size_t sites);
/// Every listed site inside the chain; with `distinct`, at least one site and
/// no site twice (`std::invalid_argument`).
void require_sites(const char* function, const std::vector<size_t>& sites, size_t chain_sites, bool distinct);

/// Throws `std::runtime_error` "<function> requires a dxd matrix (d^2 elements),
/// got ..." unless the matrix acts on `qubits` qubits (d = 2^qubits). A flat
/// vector is read as d x d with d the integer part of the square root of its length.
void require_flat_matrix(const char* function, const std::vector<std::complex<double>>& flat, size_t qubits);
void require_matrix(const char* function, const MPSMatrix& m, size_t qubits);

/// Refuses, with the state-vector memory check, the contraction of `qubits`
/// neighbouring sites into one tensor (2^qubits entries) that cannot fit.
void require_contraction_memory(const char* function, size_t qubits);
/// Bytes a copy of the chain of `state` holds: its site tensors, bonds and orderings;
/// the largest uint64_t when they pass it.
uint64_t chain_bytes(const QStateMPS& state);
/// The contraction check, then the contraction with `copies` copies of the chain of
/// `state` held beside it: "<function>: a state of <k> qubits and <c> copies of the
/// chain needs <bytes> bytes (...)" when together they cannot fit.
void require_contraction_memory(const char* function, size_t qubits, const QStateMPS& state, size_t copies);
/// Refuses a dense 2^qubits x 2^qubits complex matrix (`what`: "a gate matrix",
/// "a density matrix") that cannot fit.
void require_square_matrix_memory(const char* function, const char* what, size_t qubits);
/// The square-matrix check of a density matrix on `qubits` qubits, then the matrix
/// with the gathered run of 2^qubits entries it is filled from, held together.
void require_density_matrix_memory(const char* function, size_t qubits);
/// Refuses a step that keeps a copy of the chain of `state` to roll back to when it
/// cannot fit beside the chain: "<function>: the chain and its copy to roll back to
/// needs <bytes> bytes (2 copies of the chain of <bytes> bytes)".
void require_rollback_memory(const char* function, const QStateMPS& state);
/// Refuses `table` held with `copies` copies of the chain of `state` when together they
/// cannot fit: "<function>: <what> and <c> copies of the chain needs <bytes> bytes (<shape>
/// and <c> copies of the chain of <bytes> bytes)". `describe()` gives the table's {what,
/// shape} and is called only for a refusal.
template <class Describe>
void require_chain_copies_memory(const char* function, const TableSize& table, const QStateMPS& state, size_t copies,
                                 Describe&& describe)
{
    const uint64_t chain = chain_bytes(state);
    const bool saturated = chain == std::numeric_limits<uint64_t>::max();
    require_tables_memory(function, {table, {chain, copies, 1, 0, saturated}}, [&] {
        const auto [what, shape] = describe();
        const std::string held = std::to_string(copies) + " copies of the chain";
        return std::pair<std::string, std::string>{what + " and " + held, shape + " and " + held + " of " +
                                                                              saturated_count_text(chain) + " bytes"};
    });
}

} // namespace Korvex3::mps_checks
