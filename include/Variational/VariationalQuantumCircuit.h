#pragma once
/// A parameterised circuit and its use: one shared parameter tensor naming
/// the variables, one template holding the gates, one adjoint engine. Binds
/// caller arrays of values to give concrete circuits in batches, or the
/// gradient of an expectation value with respect to every tensor element.

#include "Variational/AnsatzKitResultOld.h"
#include "Variational/AnsatzKitTemplate.h"
#include "Variational/GradientResults.h"
#include "Variational/ParamExpression.h"
#include "Variational/ReverseEstimatorGradient.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace Korvex3 {

class Hamiltonian;
class PauliOperator;
class QCircuit;
class QGate;

/// How gradients are computed; adjoint differentiation is the only method.
enum DiffMethod : uint32_t {
    ADJOINT_DIFF = 1,
};

class VariationalQuantumCircuit {
public:
    using ParamExpression = VQCParamSystem::ParamExpression;
    using ExpressionPairs = std::vector<std::tuple<ParamExpression, ParamExpression>>;

    /// A new empty tensor and an empty template bound to it.
    explicit VariationalQuantumCircuit(bool pre_split = false);
    /// Shares the tensor and the template with `other`.
    VariationalQuantumCircuit(const VariationalQuantumCircuit& other) = default;
    /// Takes the tensor, the template and the engine along. The circuit left
    /// behind refuses every operation with a std::runtime_error naming it;
    /// `parameter` and `ansatz_template` give null pointers.
    VariationalQuantumCircuit(VariationalQuantumCircuit&&) noexcept = default;

    // Building.

    VariationalQuantumCircuit& operator<<(const QGate& gate);
    VariationalQuantumCircuit& operator<<(const QCircuit& circuit);
    /// The gate's tensor, when it has one, must be this circuit's.
    VariationalQuantumCircuit& operator<<(const VariationalQuantumGate& gate);
    /// Appends every gate of `sub`, each element index of `sub`'s tensor
    /// mapped to one of this circuit's tensor. The map is checked first.
    VariationalQuantumCircuit& append(const VariationalQuantumCircuit& sub,
                                      const std::unordered_map<size_t, size_t>& sub_to_self);
    /// The same with the map given as (sub's placeholder, this circuit's
    /// placeholder) pairs, which must cover every element of `sub`.
    VariationalQuantumCircuit& append(const VariationalQuantumCircuit& sub, const ExpressionPairs& pairs);

    // Parameters.

    void set_Param(const std::vector<size_t>& dims);
    void set_Param(const std::vector<size_t>& dims, const std::vector<std::string>& dim_labels);
    /// Placeholder of the element carrying `label`.
    ParamExpression Param(const std::string& label) const;
    /// Placeholder of the element at `idx`, which is given the label.
    ParamExpression Param(const std::vector<size_t>& idx, const std::string& label);
    /// Placeholder of the element at `idx`.
    ParamExpression Param(const std::vector<size_t>& idx) const;
    std::vector<size_t> get_Param_dims() const;
    /// Number of tensor elements.
    size_t mutable_parameter_total() const;
    std::shared_ptr<Parameter> parameter() const { return m_parameter; }
    std::shared_ptr<AnsatzKitTemplate> ansatz_template() const { return m_template; }
    /// Every qubit the gates use, ascending.
    std::vector<size_t> qubits() const;

    // Use. `data` holds row-major values; it is bound, never copied.

    /// One circuit per parameter set: the leading data dimensions beyond the
    /// tensor's count the sets, the trailing ones must hold exactly the
    /// tensor's element count. Returns the number of batch dimensions.
    size_t generate_qcircuit(const double* data, const std::vector<size_t>& data_dims, std::vector<QCircuit>& out);
    /// The generated circuits with the batch shape ([1] for a single set).
    AnsatzKitResultOld apply_params(const double* data, const std::vector<size_t>& data_dims);
    AnsatzKitResultOld operator()(const double* data, const std::vector<size_t>& data_dims);

    /// Gradients for one set of `mutable_parameter_total()` values.
    AnsatzKitResult::ResGradients get_gradients(const double* data, const PauliOperator& op, DiffMethod method);
    /// One record per group of `mutable_parameter_total()` values.
    AnsatzKitResult::ResN<AnsatzKitResult::ResGradients>
    get_gradients(const double* data, const PauliOperator& op, size_t group_total, DiffMethod method);
    AnsatzKitResult::ResGradientsAndExpectation get_gradients_and_expectation(const double* data,
                                                                             const PauliOperator& op,
                                                                             DiffMethod method);
    AnsatzKitResult::ResN<AnsatzKitResult::ResGradientsAndExpectation>
    get_gradients_and_expectation(const double* data, const PauliOperator& op, size_t group_total,
                                  DiffMethod method);

    AnsatzKitResult::ResGradients get_gradients(const double* data, const Hamiltonian& h, DiffMethod method);
    AnsatzKitResult::ResN<AnsatzKitResult::ResGradients>
    get_gradients(const double* data, const Hamiltonian& h, size_t group_total, DiffMethod method);
    AnsatzKitResult::ResGradientsAndExpectation get_gradients_and_expectation(const double* data,
                                                                             const Hamiltonian& h,
                                                                             DiffMethod method);
    AnsatzKitResult::ResN<AnsatzKitResult::ResGradientsAndExpectation>
    get_gradients_and_expectation(const double* data, const Hamiltonian& h, size_t group_total,
                                  DiffMethod method);

    /// Prints the template's text and a newline to standard output; returns the text.
    /// A text past the bound of written expressions is refused before anything is printed.
    std::string display_debug_info() const;
    std::string display_ansatz() const;

private:
    /// Refuses a circuit whose tensor and template were moved away.
    void require_not_moved_from(const char* operation, const char* which = "the circuit") const;
    /// Binds one set and runs the engine on the current segments.
    void run_engine(const double* data, const PauliOperator& op, bool with_expectation);

    std::shared_ptr<Parameter> m_parameter;
    std::shared_ptr<AnsatzKitTemplate> m_template;
    ReverseEstimatorGradient m_engine;
    uint64_t m_count = 1;
    bool m_pre_split = false;
};

} // namespace Korvex3
