#pragma once
/// Synthesis of any two-qubit unitary into one-qubit U4 gates and zero to three
/// CZ gates, the number chosen from the target's Weyl coordinates.

#include "Core/EigenLayout.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Transpiler/Decomposition/TwoQubitWeylDecomposition.h"

#include <Eigen/Core>

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korvex3 {

/// Result of a synthesis weighted by the fidelity of one CZ.
struct TwoQubitSynthesisResult {
    QCircuit circuit;
    /// Number k of CZ gates in `circuit` (0 to 3).
    uint64_t basis_count = 0;
    /// Trace fidelity F_k of the k-CZ form to the target, not weighted.
    double expected_trace_fidelity = 0;
    /// F_k·f^k for the basis fidelity f.
    double score = 0;
};

/// Target matrices follow the Weyl convention: index 2·s1 + s0, s0 the state of
/// qubits[0] and s1 that of qubits[1]. Immutable once built; every operation but
/// the constructor is const and may run on many threads at once.
class TwoQubitBasisDecomposer {
public:
    /// The process-wide instance, built on first use.
    static const TwoQubitBasisDecomposer& getInstance();

    /// Decomposes CZ once and precomputes the fixed parts of the circuits.
    TwoQubitBasisDecomposer();

    /// Fills the nineteen fixed 2×2 parts from `basis_decomposition`.
    void computeMatrices();

    /// Exact synthesis with the best number of CZ gates (ties go to fewer); a
    /// target off unitary by rounding is synthesised as its nearest unitary.
    /// std::invalid_argument for a target that is not 4×4 or not unitary (1e-6)
    /// and for a qubit list without exactly two distinct qubits.
    QCircuit decompose(const Eigen::MatrixXcd& target, const std::vector<size_t>& qubits) const;
    /// Synthesis with exactly `basis_count` CZ gates (an approximation when the
    /// target needs more); the checks of `decompose`, then "basis_count must be <= 3.".
    QCircuit decompose_with_basis_count(const Eigen::MatrixXcd& target, const std::vector<size_t>& qubits,
                                        uint64_t basis_count) const;
    /// Chooses k by F_k·f^k for the CZ fidelity f in [0, 1].
    TwoQubitSynthesisResult synthesize_with_basis_fidelity(const Eigen::Matrix4cd& target,
                                                           const std::vector<size_t>& qubits,
                                                           double basis_fidelity) const;

    /// Trace fidelities F_0..F_3 of the best k-CZ circuits (F_3 = 1).
    std::array<double, 4> basis_count_trace_fidelities(const Eigen::Matrix4cd& target) const;
    /// (F_0, f·F_1, f²·F_2, f³·F_3); f must be finite and in [0, 1].
    std::array<double, 4> basis_count_scores(const Eigen::Matrix4cd& target, double basis_fidelity) const;
    /// Traces t_0..t_3 whose fidelities (4 + |t|²)/20 are F_0..F_3.
    std::vector<std::complex<double>> traces(const TwoQubitWeylDecomposition& target) const;

    /// One-qubit parts of the k-CZ circuit in emission order: part 2i on
    /// qubits[0], part 2i+1 on qubits[1], a CZ after each pair but the last.
    std::vector<Eigen::Matrix2cd> decomp0(const TwoQubitWeylDecomposition& target, double unused = 0) const;
    std::vector<Eigen::Matrix2cd> decomp1(const TwoQubitWeylDecomposition& target) const;
    std::vector<Eigen::Matrix2cd> decomp2_supercontrolled(const TwoQubitWeylDecomposition& target) const;
    std::vector<Eigen::Matrix2cd> decomp3_supercontrolled(const TwoQubitWeylDecomposition& target) const;

    /// Weyl coordinates (a, b, c) of a 4×4 unitary, without specialisation.
    static std::array<double, 3> weyl_coordinates(const Eigen::Matrix4cd& m);
    /// The number of CZ gates `decompose` would use, from `weyl_coordinates`.
    uint64_t num_basis_gates(const Eigen::Matrix4cd& m) const;

    /// Decomposition of CZ on (0, 1).
    TwoQubitWeylDecomposition basis_decomposition;
    Eigen::Matrix2cd three_cz_l0, three_cz_r0, three_cz_l1, three_cz_r1a, three_cz_r1b, three_cz_l2a, three_cz_l2b,
        three_cz_r2a, three_cz_r2b, three_cz_l3, three_cz_r3;
    Eigen::Matrix2cd two_cz_l0, two_cz_r0, two_cz_l1a, two_cz_l1b, two_cz_r1a, two_cz_r1b, two_cz_l2, two_cz_r2;
    /// |a − π/4| < 1e-9 and |c| < 1e-9 for the basis; recorded for callers only.
    bool basis_is_supercontrolled = false;

private:
    QCircuit emit(const TwoQubitWeylDecomposition& target, const std::vector<size_t>& qubits, uint64_t k) const;
};

} // namespace Korvex3
