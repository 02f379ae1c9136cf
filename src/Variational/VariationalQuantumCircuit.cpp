/*
 * Ties a parameter tensor, a gate template and a reverse-mode gradient engine into one variational
 * circuit, with all three sharing the same Parameter object. Gates and sub-circuits are appended
 * to the template, and Param hands out expressions that point into the tensor by index or label.
 * Each run first binds data to the tensor. Then either the template is turned into concrete
 * circuits, one per parameter set, or the engine is split and run against a Pauli operator, after
 * which gradients and the expectation are read back from the tensor. Public operations first check
 * that the object still owns its tensor and template.
 */
#include "Variational/VariationalQuantumCircuit.h"

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Hamiltonian/Hamiltonian.h"
#include "Hamiltonian/PauliOperator.h"

#include <fmt/format.h>

#include <iostream>
#include <limits>
#include <stdexcept>

namespace Korvex3 {

namespace {

using VQCParamSystem::ParamExpression;
using VQCParamSystem::ParamPlaceholder;

/// Product of `dims[begin, end)`, refused when it would not fit in size_t.
size_t checked_product(const std::vector<size_t>& dims, size_t begin, size_t end)
{
    // Example: dims {4,2,3} with begin 1 and end 3 give 6. An empty range gives 1, and any zero
    // dimension makes the result 0. The zero test keeps the overflow check from dividing by zero.
    size_t product = 1;
    for (size_t k = begin; k < end; ++k) {
        if (dims[k] != 0 && product > std::numeric_limits<size_t>::max() / dims[k])
            throw std::runtime_error("AnsatzKit : the data dimensions hold more values than can be addressed");
        product *= dims[k];
    }
    return product;
}

/// Refuses `groups` records of `total` gradients each that cannot fit: a count
/// of groups asks for them whatever the data holds (nothing, for an empty tensor).
template <class Record>
void require_records_memory(const char* function, size_t groups, size_t total)
{
    require_tables_memory(function, fmt::format("a batch of {} gradient records", groups),
                          {{groups, total, sizeof(double), sizeof(Record)}},
                          fmt::format("{} records of {} gradients", groups, total));
}

template <class Record>
Record make_record(const Parameter& parameter)
{
    Record record;
    // This is read right after an engine run, because the tensor holds only the latest run's
    // values.
    record.m_gradient_vals = parameter.gradients();
    record.m_dims_info.set_dim_size_s({1});
    // Only record types that have an m_expectation_val member get the expectation copied, so this
    // one helper serves both the gradient-only and the gradient-and-expectation records.
    if constexpr (requires { record.m_expectation_val; })
        record.m_expectation_val = parameter.expectation_val();
    return record;
}

} // namespace

VariationalQuantumCircuit::VariationalQuantumCircuit(bool pre_split)
    : m_parameter(std::make_shared<Parameter>()), m_template(std::make_shared<AnsatzKitTemplate>()),
      m_pre_split(pre_split)
{
    // The template must know the tensor before the engine is built on the two, so that all three
    // refer to the same Parameter.
    m_template->set_parameter(m_parameter);
    m_engine = ReverseEstimatorGradient(m_template, m_parameter);
}

void VariationalQuantumCircuit::require_not_moved_from(const char* operation, const char* which) const
{
    // A move takes the tensor and the template along; what is left has
    // neither, and no operation can be carried out on it.
    if (!m_parameter || !m_template)
        throw std::runtime_error(std::string("VariationalQuantumCircuit::") + operation + " : " + which +
                                 " was moved from and holds no parameters or gates");
}

VariationalQuantumCircuit& VariationalQuantumCircuit::operator<<(const QGate& gate)
{
    // Each insertion goes to the template and returns the circuit, so that insertions can be
    // chained.
    require_not_moved_from("operator<<");
    m_template->append(gate);
    return *this;
}

VariationalQuantumCircuit& VariationalQuantumCircuit::operator<<(const QCircuit& circuit)
{
    require_not_moved_from("operator<<");
    m_template->append(circuit);
    return *this;
}

VariationalQuantumCircuit& VariationalQuantumCircuit::operator<<(const VariationalQuantumGate& gate)
{
    require_not_moved_from("operator<<");
    m_template->append(gate);
    return *this;
}

VariationalQuantumCircuit& VariationalQuantumCircuit::append(const VariationalQuantumCircuit& sub,
                                                             const std::unordered_map<size_t, size_t>& sub_to_self)
{
    require_not_moved_from("append");
    sub.require_not_moved_from("append", "the circuit to append");
    // Each map entry sends a sub placeholder index to one of this circuit's, and both must be
    // below their tensor's size. With 3 and 5 placeholders, {2 -> 4} passes and {3 -> 0} throws.
    // Entries need not cover every sub placeholder here.
    const size_t sub_total = sub.mutable_parameter_total();
    const size_t self_total = mutable_parameter_total();
    for (const auto& [from, to] : sub_to_self)
        if (from >= sub_total || to >= self_total)
            throw std::runtime_error("AnsatzKit.append : the dict for mapping placeholders of self and subvqc are invalid.");
    // A snapshot, so appending a circuit to itself adds each present gate once.
    const std::vector<VariationalQuantumGate> gates = sub.m_template->vqgates();
    for (const VariationalQuantumGate& gate : gates)
        m_template->append(gate.another_object(m_parameter, sub_to_self));
    return *this;
}

VariationalQuantumCircuit& VariationalQuantumCircuit::append(const VariationalQuantumCircuit& sub,
                                                             const ExpressionPairs& pairs)
{
    require_not_moved_from("append");
    sub.require_not_moved_from("append", "the circuit to append");
    std::unordered_map<size_t, size_t> sub_to_self;
    // Each pair must hold a single placeholder on each side, with the left one drawn from `sub`
    // and the right one from this circuit.
    for (const auto& [from, to] : pairs) {
        if (!from.is_variable() || !to.is_variable())
            throw std::runtime_error("AnsatzKit.append : the placeholders' map of self and subvqc are invalid. Here, "
                                     "each ParamExpression object should just have only one placeholder ");
        if (from.parameter() != sub.m_parameter || to.parameter() != m_parameter)
            throw std::runtime_error(
                "AnsatzKit.append : the placeholders' map of self and subvqc are invalid.parameters of self and subvqc "
                "are error. ParamExpression object with one subvqc's placeholder should be at left, and "
                "ParamExpression object with one self's placeholder should be at right");
        // A repeated left placeholder overwrites its earlier target, so it counts only once in the
        // coverage check below.
        sub_to_self[from.placeholder_idx()] = to.placeholder_idx();
    }
    // Every placeholder of `sub` must be mapped. With 3 sub placeholders, pairs naming only 0 and
    // 2 give a map of size 2 and are refused.
    if (sub_to_self.size() != sub.mutable_parameter_total())
        throw std::runtime_error("AnsatzKit.append : the placeholders' map of self and subvqc are invalid. Should set "
                                 "all placeholders of subvqc");
    return append(sub, sub_to_self);
}

void VariationalQuantumCircuit::set_Param(const std::vector<size_t>& dims)
{
    require_not_moved_from("set_Param");
    // The shape set here decides how many placeholders Param can address and how generate_qcircuit
    // splits its data.
    m_parameter->set_dims_info(dims);
}

void VariationalQuantumCircuit::set_Param(const std::vector<size_t>& dims, const std::vector<std::string>& dim_labels)
{
    require_not_moved_from("set_Param");
    m_parameter->set_dims_info(dims, dim_labels);
}

ParamExpression VariationalQuantumCircuit::Param(const std::string& label) const
{
    require_not_moved_from("Param");
    return ParamExpression(ParamPlaceholder{m_parameter, m_parameter->pos_at(label)});
}

ParamExpression VariationalQuantumCircuit::Param(const std::vector<size_t>& idx, const std::string& label)
{
    require_not_moved_from("Param");
    // The tensor's index error is rethrown as a runtime_error. The label-only overload above does
    // no such translation.
    try {
        return ParamExpression(ParamPlaceholder{m_parameter, m_parameter->pos_at(idx, label)});
    } catch (const IndexOutOfBoundsException&) {
        throw std::runtime_error("AnsatzKit Param: index out of bounds");
    }
}

ParamExpression VariationalQuantumCircuit::Param(const std::vector<size_t>& idx) const
{
    require_not_moved_from("Param");
    try {
        return ParamExpression(ParamPlaceholder{m_parameter, m_parameter->pos_at(idx)});
    } catch (const IndexOutOfBoundsException&) {
        throw std::runtime_error("AnsatzKit Param: index out of bounds");
    }
}

std::vector<size_t> VariationalQuantumCircuit::get_Param_dims() const
{
    require_not_moved_from("get_Param_dims");
    return m_parameter->dims();
}

size_t VariationalQuantumCircuit::mutable_parameter_total() const
{
    require_not_moved_from("mutable_parameter_total");
    return m_parameter->size();
}

std::vector<size_t> VariationalQuantumCircuit::qubits() const
{
    require_not_moved_from("qubits");
    return m_template->qubits();
}

size_t VariationalQuantumCircuit::generate_qcircuit(const double* data, const std::vector<size_t>& data_dims,
                                                    std::vector<QCircuit>& out)
{
    require_not_moved_from("generate_qcircuit");
    // The data's trailing dimensions are the tensor's shape, and the leading ones index parameter
    // sets. Example: a 2x3 tensor (6 placeholders) with data_dims {4,2,3} gives batch_dims 1, sets
    // 4 and per_set 6, and set i starts at data + i*6. With data_dims {2,3}, batch_dims is 0 and
    // the empty product gives one set.
    const size_t tensor_dims = m_parameter->dims_total();
    if (data_dims.size() < tensor_dims)
        throw_std_out_of_range(StdLibText::Vector);
    const size_t batch_dims = data_dims.size() - tensor_dims;
    const size_t sets = checked_product(data_dims, 0, batch_dims);
    // Each set is read as the tensor's element count: data shaped otherwise
    // would be read past its end or misaligned between sets.
    const size_t per_set = checked_product(data_dims, batch_dims, data_dims.size());
    const size_t total = mutable_parameter_total();
    // A tensor without a shape is left to the binding, which refuses it.
    if (tensor_dims != 0 && per_set != total)
        throw std::runtime_error("AnsatzKit.generate_qcircuit : each parameter set of the data holds " +
                                 std::to_string(per_set) + " values but the circuit has " + std::to_string(total) +
                                 " parameters");

    // Each set becomes a circuit of every gate of the template, so a few values a
    // set can ask for far more than the data holds: refused from the counts.
    const size_t gates = m_template->size();
    require_tables_memory("AnsatzKit.generate_qcircuit", fmt::format("a batch of {} circuits", sets),
                          {{sets, gates, sizeof(QGate), sizeof(QCircuit)}},
                          fmt::format("{} circuits of {} gates", sets, gates));
    std::vector<QCircuit> made(sets);
    for (size_t i = 0; i < sets; ++i) {
        // Binding must come before the conversion, because the template reads the bound values.
        // Afterwards the tensor stays bound to the last set.
        m_parameter->bind_data(data + i * total);
        m_template->to_qcircuit_by_reset(made[i], false);
    }
    // `out` is replaced only after every circuit is built, so a throw leaves it as it was.
    out = std::move(made);
    // The caller uses this count of batch dimensions to rebuild the batch shape from data_dims.
    return batch_dims;
}

AnsatzKitResultOld VariationalQuantumCircuit::apply_params(const double* data, const std::vector<size_t>& data_dims)
{
    require_not_moved_from("apply_params");
    std::vector<QCircuit> circuits;
    const size_t batch_dims = generate_qcircuit(data, data_dims, circuits);
    std::vector<size_t> batch_shape(data_dims.begin(), data_dims.begin() + static_cast<std::ptrdiff_t>(batch_dims));
    // With no batch dimensions, the single circuit is given the shape {1}.
    if (batch_shape.empty())
        batch_shape = {1};
    AnsatzKitResultOld result;
    result.set_data(std::move(circuits), batch_shape);
    return result;
}

AnsatzKitResultOld VariationalQuantumCircuit::operator()(const double* data, const std::vector<size_t>& data_dims)
{
    require_not_moved_from("operator()");
    return apply_params(data, data_dims);
}

void VariationalQuantumCircuit::run_engine(const double* data, const PauliOperator& op, bool with_expectation)
{
    // This has no moved-from check of its own; the public group methods perform it before calling
    // here.
    m_parameter->bind_data(data);
    m_engine.run_unique(op, with_expectation);
}

AnsatzKitResult::ResGradients VariationalQuantumCircuit::get_gradients(const double* data, const PauliOperator& op,
                                                                       DiffMethod)
{
    require_not_moved_from("get_gradients");
    // The data is bound before the engine runs, because the run reads the tensor's values and the
    // gradients are then read back from the same tensor.
    m_parameter->bind_data(data);
    m_engine.split();
    m_engine.run_unique(op, false);
    return make_record<AnsatzKitResult::ResGradients>(*m_parameter);
}

AnsatzKitResult::ResN<AnsatzKitResult::ResGradients>
VariationalQuantumCircuit::get_gradients(const double* data, const PauliOperator& op, size_t group_total, DiffMethod)
{
    require_not_moved_from("get_gradients");
    const size_t total = mutable_parameter_total();
    // This check comes before split or any run. A group_total of 0 passes and returns an empty
    // result.
    require_records_memory<AnsatzKitResult::ResGradients>("AnsatzKit.get_gradients", group_total, total);
    // split is done once for all groups, and each group then only rebinds and reruns.
    m_engine.split();
    AnsatzKitResult::ResN<AnsatzKitResult::ResGradients> out;
    out.m_results.reserve(group_total);
    for (size_t g = 0; g < group_total; ++g) {
        // Group g reads the `total` values starting at data + g*total. With 6 placeholders, for
        // example, group 2 starts at data + 12.
        run_engine(data + g * total, op, false);
        // The record must be taken now, before the next group's run replaces the tensor's
        // gradients.
        out.m_results.push_back(make_record<AnsatzKitResult::ResGradients>(*m_parameter));
    }
    return out;
}

AnsatzKitResult::ResGradientsAndExpectation
VariationalQuantumCircuit::get_gradients_and_expectation(const double* data, const PauliOperator& op, DiffMethod)
{
    require_not_moved_from("get_gradients_and_expectation");
    m_parameter->bind_data(data);
    m_engine.split();
    m_engine.run_unique(op, true);
    return make_record<AnsatzKitResult::ResGradientsAndExpectation>(*m_parameter);
}

AnsatzKitResult::ResN<AnsatzKitResult::ResGradientsAndExpectation>
VariationalQuantumCircuit::get_gradients_and_expectation(const double* data, const PauliOperator& op,
                                                         size_t group_total, DiffMethod)
{
    require_not_moved_from("get_gradients_and_expectation");
    const size_t total = mutable_parameter_total();
    require_records_memory<AnsatzKitResult::ResGradientsAndExpectation>("AnsatzKit.get_gradients_and_expectation",
                                                                        group_total, total);
    // Same flow as the gradient-only batch, except that each run also asks for the expectation,
    // which make_record copies into its record.
    m_engine.split();
    AnsatzKitResult::ResN<AnsatzKitResult::ResGradientsAndExpectation> out;
    out.m_results.reserve(group_total);
    for (size_t g = 0; g < group_total; ++g) {
        run_engine(data + g * total, op, true);
        out.m_results.push_back(make_record<AnsatzKitResult::ResGradientsAndExpectation>(*m_parameter));
    }
    return out;
}

AnsatzKitResult::ResGradients VariationalQuantumCircuit::get_gradients(const double* data, const Hamiltonian& h,
                                                                       DiffMethod method)
{
    // The Hamiltonian overloads reduce the Hamiltonian to its Pauli operator and forward the call,
    // so the moved-from check happens in the overload they reach.
    return get_gradients(data, h.paulis(), method);
}

AnsatzKitResult::ResN<AnsatzKitResult::ResGradients>
VariationalQuantumCircuit::get_gradients(const double* data, const Hamiltonian& h, size_t group_total,
                                         DiffMethod method)
{
    return get_gradients(data, h.paulis(), group_total, method);
}

AnsatzKitResult::ResGradientsAndExpectation
VariationalQuantumCircuit::get_gradients_and_expectation(const double* data, const Hamiltonian& h, DiffMethod method)
{
    return get_gradients_and_expectation(data, h.paulis(), method);
}

AnsatzKitResult::ResN<AnsatzKitResult::ResGradientsAndExpectation>
VariationalQuantumCircuit::get_gradients_and_expectation(const double* data, const Hamiltonian& h,
                                                         size_t group_total, DiffMethod method)
{
    return get_gradients_and_expectation(data, h.paulis(), group_total, method);
}

std::string VariationalQuantumCircuit::display_debug_info() const
{
    require_not_moved_from("display_debug_info");
    const std::string text = m_template->to_string();
    // The text is both printed to standard output and returned.
    std::cout << text << std::endl;
    return text;
}

std::string VariationalQuantumCircuit::display_ansatz() const
{
    require_not_moved_from("display_ansatz");
    return display_debug_info();
}

} // namespace Korvex3
