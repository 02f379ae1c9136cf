/*
 * Holds the argument and memory checks the matrix-product-state store runs before it changes
 * anything. Chain, qubit and site checks throw under the operation's name. Qubit and site lists go
 * through the shared store_checks fault finder. Matrix checks compare a side against 2^qubits,
 * with sides only below 2^32. Memory checks size dense tables together with copies of the chain,
 * whose bytes chain_bytes sums in a wide count and saturates.
 */
#include "QStateMPSChecks.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Core/QuantumMachine/StoreChecks.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace Korvex3::mps_checks {

namespace {

using store_checks::QubitFault;

/// Matrix side 2^qubits, or 0 when no matrix of that side can exist.
size_t side_of(size_t qubits)
{
    // The cap keeps the side and its square, at most 2^62, within 64 bits: 3 qubits give 8, and 32
    // or more give 0.
    return qubits < 32 ? size_t{1} << qubits : 0;
}

[[noreturn]] void refuse_matrix(const char* function, size_t qubits, const std::string& got)
{
    const size_t d = side_of(qubits);
    // With no side to print, the message states it as 2^q x 2^q instead.
    if (d == 0)
        throw std::runtime_error(
            fmt::format("{} requires a 2^{} x 2^{} matrix, got {}", function, qubits, qubits, got));
    throw std::runtime_error(
        fmt::format("{} requires a {}x{} matrix ({} elements), got {}", function, d, d, d * d, got));
}

} // namespace

void require_chain(const char* function, const QStateMPS& state)
{
    const size_t n = state.qubits_num;
    // n > 0 is tested first, so n - 1 cannot wrap for an empty store. The sites and both orderings
    // must number n, and the bonds n-1.
    const bool built = n > 0 && state.site_tensors.size() == n && state.qubit_ordering.size() == n &&
                       state.qubit_location.size() == n && state.lambdas.size() == n - 1;
    if (!built)
        report_and_throw(__FILE__, __LINE__, function,
                         fmt::format("{}: {} qubits_num={}, sites={}", function, store_checks::kNoAmplitudes, n,
                                     state.site_tensors.size()));
}

namespace {

void require_qubit_list(const char* function, const size_t* qubits, size_t k, size_t n, QubitList kind)
{
    const bool measured = kind == QubitList::Measured;
    // Both flags are set only for Measured, the kind whose list may be empty and repeat qubits.
    // Gate and Readout differ only in the text for an empty list.
    const QubitFault fault = store_checks::find_qubit_fault(qubits, k, n, measured, measured);
    switch (fault.kind) {
    case QubitFault::None:
        return;
    case QubitFault::Empty:
        report_and_throw(__FILE__, __LINE__, function,
                         kind == QubitList::Gate ? fmt::format("{}: {}", function, store_checks::kNoTargets)
                                                 : fmt::format("{}: no qubit is listed.", function));
    case QubitFault::OutOfRange:
        report_and_throw(__FILE__, __LINE__, function,
                         fmt::format("{}: {} qubit={}, qubits_num={}", function, store_checks::kQubitOutOfRange,
                                     qubits[fault.position], n));
    case QubitFault::Repeated:
        report_and_throw(
            __FILE__, __LINE__, function,
            fmt::format("{}: {} qubit={}", function, store_checks::kRepeatedQubits, qubits[fault.position]));
    }
}

} // namespace

void require_qubits(const char* function, const std::vector<size_t>& qubits, size_t n, QubitList kind)
{
    require_qubit_list(function, qubits.data(), qubits.size(), n, kind);
}

void require_qubit(const char* function, size_t qubit, size_t n)
{
    // This is a one-element Gate list, so only an out-of-range qubit can be refused.
    require_qubit_list(function, &qubit, 1, n, QubitList::Gate);
}

void require_site(const char* function, size_t site, size_t sites)
{
    if (site >= sites)
        throw std::out_of_range(fmt::format("{}: site {} is outside the chain of {} sites", function, site, sites));
}

void require_site_range(const char* function, size_t first, size_t last, size_t sites)
{
    // Both ends are checked before their order, so an end outside the chain gives out_of_range
    // even when first is past last. first equal to last is a range of one site.
    require_site(function, first, sites);
    require_site(function, last, sites);
    if (first > last)
        throw std::invalid_argument(fmt::format("{}: first site {} is past last site {}", function, first, last));
}

void require_sites(const char* function, const std::vector<size_t>& sites, size_t chain_sites, bool distinct)
{
    // With distinct false both flags are set, so an empty list or a repeated site passes and only
    // the range is checked.
    const QubitFault fault = store_checks::find_qubit_fault(sites.data(), sites.size(), chain_sites, !distinct,
                                                            !distinct);
    switch (fault.kind) {
    case QubitFault::None:
        return;
    case QubitFault::Empty:
        throw std::invalid_argument(fmt::format("{}: no site is listed", function));
    case QubitFault::OutOfRange:
        // Delegates to require_site, so the exception type and message match the single-site
        // check.
        require_site(function, sites[fault.position], chain_sites);
        return;
    case QubitFault::Repeated:
        throw std::invalid_argument(fmt::format("{}: site {} is listed twice", function, sites[fault.position]));
    }
}

void require_flat_matrix(const char* function, const std::vector<std::complex<double>>& flat, size_t qubits)
{
    // The side flat_to_matrix reads: the integer part of the square root of the length.
    auto d = static_cast<size_t>(std::sqrt(static_cast<double>(flat.size())));
    // The double square root can be off by one for long vectors. The two loops settle d at the
    // largest value with d*d not above the length. For 20 elements d is 4, so a 2-qubit matrix
    // passes, and flat_to_matrix reads only the first 16 elements.
    while (d > 0 && d * d > flat.size())
        --d;
    while ((d + 1) * (d + 1) <= flat.size())
        ++d;
    // An empty vector gives d = 0 and is refused for any qubit count.
    if (d == 0 || d != side_of(qubits))
        refuse_matrix(function, qubits, fmt::format("{} elements", flat.size()));
}

void require_matrix(const char* function, const MPSMatrix& m, size_t qubits)
{
    const auto d = static_cast<Eigen::Index>(side_of(qubits));
    // From 32 qubits on the side is 0, so every matrix is refused.
    if (d == 0 || m.rows() != d || m.cols() != d)
        refuse_matrix(function, qubits, fmt::format("a {}x{} matrix", m.rows(), m.cols()));
}

namespace {

// Each entry of the contracted run is at least a 1x1 matrix: its header and a
// heap block the allocator rounds up to 32 bytes. Contracting site by site
// holds the finished run beside the previous one and its scaled copy, twice
// the entries in all (measured: 112 bytes per amplitude at the peak).
constexpr size_t kRunEntryBytes = sizeof(MPSMatrix) + 2 * sizeof(std::complex<double>);

} // namespace

void require_contraction_memory(const char* function, size_t qubits)
{
    // Passes the entry size and the factor 2 from the note above to the shared state-vector check.
    require_state_vector_memory(function, qubits, kRunEntryBytes, 2);
}

uint64_t chain_bytes(const QStateMPS& state)
{
    // Sums in a WideCount so the total does not wrap before the saturation below. Each matrix adds
    // its header plus one complex per entry, and each bond adds its header plus one double per
    // value.
    WideCount bytes = sizeof(QStateMPS);
    for (const MPS_Tensor& t : state.site_tensors) {
        bytes += sizeof(MPS_Tensor);
        for (const MPSMatrix& m : t.data)
            bytes += sizeof(MPSMatrix) + static_cast<WideCount>(m.size()) * sizeof(std::complex<double>);
    }
    for (const MPSBondValues& b : state.lambdas)
        bytes += sizeof(MPSBondValues) + static_cast<WideCount>(b.size()) * sizeof(double);
    bytes += static_cast<WideCount>(state.qubit_ordering.size() + state.qubit_location.size()) * sizeof(size_t);
    // What a machine holds is far below 2^64 bytes; the bound only keeps the sum exact.
    return bytes > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                        : static_cast<uint64_t>(bytes);
}

void require_contraction_memory(const char* function, size_t qubits, const QStateMPS& state, size_t copies)
{
    // The contraction is first checked on its own, so a run too large by itself gets that message
    // before the joint one.
    require_contraction_memory(function, qubits);
    const uint64_t chain = chain_bytes(state);
    // A chain's bytes saturate rather than wrap: told as a bound then.
    const bool saturated = chain == std::numeric_limits<uint64_t>::max();
    // Two tables are checked together: the run as 2^qubits entries of kRunEntryBytes held twice,
    // and the chain's bytes held copies times. The saturated flag tells the chain size as a bound.
    require_tables_memory(function, {{wide_power_of_two(qubits), 2, kRunEntryBytes}, {chain, copies, 1, 0, saturated}},
                          [&] {
                              // One copy reads "a copy of the chain"; more read "<copies> copies
                              // of the chain".
                              const std::string held = copies == 1 ? "a copy of the chain"
                                                                   : fmt::format("{} copies of the chain", copies);
                              return std::pair<std::string, std::string>{
                                  fmt::format("a state of {} qubits and {}", qubits, held),
                                  fmt::format("2 copies of 2^{} amplitudes of {} bytes and {} of {} bytes", qubits,
                                              kRunEntryBytes, held, saturated_count_text(chain))};
                          });
}

void require_density_matrix_memory(const char* function, size_t qubits)
{
    // The matrix is first checked alone, so an oversized matrix gets the plain square-matrix
    // message before the joint one.
    require_square_matrix_memory(function, "a density matrix", qubits);
    // The matrix is filled from the gathered run, which is held beside it.
    require_tables_memory(function,
                          {{wide_power_of_two(qubits), wide_power_of_two(qubits), sizeof(std::complex<double>)},
                           {wide_power_of_two(qubits), 1, kRunEntryBytes}},
                          [qubits] {
                              return std::pair<std::string, std::string>{
                                  fmt::format("a density matrix on {} qubits and its run", qubits),
                                  fmt::format("2^{0} x 2^{0} entries of {1} bytes and 2^{0} entries of {2} bytes",
                                              qubits, sizeof(std::complex<double>), kRunEntryBytes)};
                          });
}

void require_rollback_memory(const char* function, const QStateMPS& state)
{
    const uint64_t chain = chain_bytes(state);
    const bool saturated = chain == std::numeric_limits<uint64_t>::max();
    // The chain is counted twice: the live chain and the copy with_rollback keeps beside it.
    require_tables_memory(function, {{chain, 2, 1, 0, saturated}}, [chain] {
        return std::pair<std::string, std::string>{
            "the chain and its copy to roll back to",
            fmt::format("2 copies of the chain of {} bytes", saturated_count_text(chain))};
    });
}

void require_square_matrix_memory(const char* function, const char* what, size_t qubits)
{
    // Rows and columns apart, so 16 * 4^k bytes are counted exactly up to 2^128.
    const WideCount side = wide_power_of_two(qubits);
    require_tables_memory(function, {{side, side, sizeof(std::complex<double>)}}, [what, qubits] {
        return std::pair<std::string, std::string>{
            fmt::format("{} on {} qubits", what, qubits),
            fmt::format("2^{0} x 2^{0} entries of {1} bytes", qubits, sizeof(std::complex<double>))};
    });
}

} // namespace Korvex3::mps_checks
