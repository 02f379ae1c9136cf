#pragma once
/// Adjoint differentiation of ⟨ψ|H|ψ⟩ over a circuit template: one forward
/// run, then one backward sweep over the template cut into segments, each
/// ending at a gate with mutable parameters. Gradients land in the shared
/// parameter tensor, through each segment's angle expression.

#include "Variational/AnsatzKitTemplate.h"
#include "Variational/ParamExpression.h"

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Korvex3 {

class PauliOperator;

/// One piece of the template: its gates, and a copy of the angle expression
/// of the parameterised gate that ends it (the last segment also holds the
/// gates behind that gate). Its template knows the elements and qubits of its
/// own gates only, so the segments together cost memory linear in the gates.
struct GradientSegment {
    VQCParamSystem::ParamExpression expression;
    AnsatzKitTemplate segment_template;
};

class ReverseEstimatorGradient {
public:
    ReverseEstimatorGradient();
    /// Shares the owning circuit's template and tensor.
    ReverseEstimatorGradient(std::shared_ptr<AnsatzKitTemplate> circuit_template,
                             std::shared_ptr<Parameter> parameter);
    /// Segments copied deeply; template and tensor shared.
    ReverseEstimatorGradient(const ReverseEstimatorGradient&) = default;
    ReverseEstimatorGradient& operator=(const ReverseEstimatorGradient&) = default;
    /// Leaves the source without pointers and segments.
    ReverseEstimatorGradient(ReverseEstimatorGradient&& other) noexcept;
    ReverseEstimatorGradient& operator=(ReverseEstimatorGradient&& other) noexcept;

    /// Cuts the template's current gate list into segments anew.
    void split();
    /// Adds the gradient of Re⟨ψ|H|ψ⟩ for every tensor element into the
    /// tensor (and the value itself when `with_expectation`). Expects `split`
    /// after the last template change and bound data. H acting on a qubit
    /// beyond the circuit's state is refused before anything is added.
    void run_unique(const PauliOperator& hamiltonian, bool with_expectation);
    /// Does nothing.
    void run_unique_V2(const PauliOperator& hamiltonian);
    /// out += op · state (out resized to the state's length).
    void evolve_by_operator(const PauliOperator& op, const std::vector<std::complex<double>>& state,
                            std::vector<std::complex<double>>& out);

    const std::vector<GradientSegment>& segments() const { return m_segments; }
    std::shared_ptr<AnsatzKitTemplate> circuit_template() const { return m_circuit_template; }
    std::shared_ptr<Parameter> parameter() const { return m_parameter; }
    bool fresh() const { return m_fresh; }

private:
    std::string m_backend = "CPU";
    std::string m_label;
    int32_t m_mode = 0;
    std::unordered_set<std::string> m_gate_names{"rx", "ry", "rz", "cp", "crx", "cry", "crz"};
    std::shared_ptr<AnsatzKitTemplate> m_circuit_template;
    std::vector<GradientSegment> m_segments;
    std::shared_ptr<Parameter> m_parameter;
    bool m_fresh = true;
    uint64_t m_word = 0;
};

/// Rows of complex gradients with a text dump.
class EstimatorGradientResult {
public:
    std::vector<std::vector<std::complex<double>>> m_gradients;

    std::vector<std::vector<double>> real_gradients() const;
    std::vector<std::vector<double>> imag_gradients() const;
    /// Writes the rows to standard output: real parts for "REAL", imaginary
    /// parts for "IMAG", "(re,im)" otherwise.
    void show_data(std::string mode) const;
};

} // namespace Korvex3
