// AnsatzKit: the variational circuit. The methods check what this module owns
// (parameter counts, Param indices and labels), convert arrays, make one
// engine call and hand the result to Python.
#include "Docstrings.h"
#include "ModuleApi.h"
#include "ParamArrays.h"

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Hamiltonian/Hamiltonian.h"
#include "Variational/VariationalQuantumCircuit.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace py = pybind11;

namespace Korvex3::python {
namespace {

using VQC = VariationalQuantumCircuit;
using VQCParamSystem::ParamExpression;
using ExpressionPairs = std::vector<std::tuple<ParamExpression, ParamExpression>>;

/// The messages of one gradient method.
struct GradientTexts {
    // Message thrown as `std::runtime_error` when the array's element count differs from groups ×
    // the circuit's mutable parameter total.
    const char* count;
    // Text given to Python's `warnings.warn` when the array has more than one dimension; the call
    // still goes ahead.
    const char* layout;
};

constexpr GradientTexts gradients_texts{
    "AnsatzKit.get_gradients : total of params should be same with total of parameter which self used.",
    "AnsatzKit.get_gradients : The input parameter A is not a one-dimensional array.                         The "
    "elements of A will be processed in row-major order."};
constexpr GradientTexts gradients_and_expectation_texts{
    "AnsatzKit.get_gradients_and_expectation : total of params should be same with total of parameter which self "
    "used.",
    "AnsatzKit.get_gradients_and_expectation : The input parameter A is not a one-dimensional array.               "
    "          The elements of A will be processed in row-major order."};

/// The checks shared by every gradient method, then the engine call. `groups`
/// is 1 for the single-set forms.
template <class Call>
auto run_gradient_method(VQC& vqc, const ParamArray& params, size_t groups, const GradientTexts& texts, Call&& call)
{
    // Example: 3 groups of a circuit with 4 mutable parameters gives 12, so an array of exactly 12
    // values passes. When `checked_product` reports failure, the call is refused with the count
    // message, as for a size mismatch.
    size_t expected = 0;
    if (!checked_product(groups, vqc.mutable_parameter_total(), expected)
        || static_cast<size_t>(params.size()) != expected)
        throw std::runtime_error(texts.count);
    // Only a warning: a multi-dimensional array is read through the same flat pointer as a
    // one-dimensional one.
    if (params.ndim() > 1)
        py::module_::import("warnings").attr("warn")(texts.layout);
    // The guard is built before the engine call and destroyed when the method returns or the call
    // throws.
    OwnedBindingGuard guard(vqc.parameter());
    // The engine call receives the pointer from `aligned_values`; its return value is handed to
    // Python unchanged.
    return call(aligned_values(params));
}

// Returns the same circuit, so under `reference_internal` Python gets back `self` and can chain `a
// << g1 << g2`.
VQC& lshift_gate(VQC& vqc, const QGate& gate)
{
    return vqc << gate;
}

VQC& lshift_circuit(VQC& vqc, const QCircuit& circuit)
{
    return vqc << circuit;
}

VQC& lshift_variational_gate(VQC& vqc, const VariationalQuantumGate& gate)
{
    return vqc << gate;
}

/// "[a, b, ...]" of a shape.
std::string shape_text(const std::vector<size_t>& shape)
{
    // Example: {2, 3} becomes "[2, 3]", and an empty shape becomes "[]".
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

AnsatzKitResultOld call_with_params(VQC& vqc, const ParamArray& params)
{
    // The shape of `params` is needed both for the checks and for the engine call.
    const std::vector<size_t> shape = array_shape(params);
    const std::vector<size_t> dims = vqc.get_Param_dims();
    // The parameter's dimensions come last, after any batch dimensions; with
    // fewer, say which were expected (IndexError, as the engine raised before).
    if (shape.size() < dims.size())
        throw std::out_of_range("AnsatzKit.__call__ : expected params with the parameter's dimensions " +
                                shape_text(dims) + " last (after any batch dimensions), got dimensions " +
                                shape_text(shape));
    // The array must hold whole parameter sets, so the engine never reads past it.
    size_t sets = 1;
    // Once any product fails, `fits` stays false and `&&` skips the remaining products.
    bool fits = true;
    // Multiplies only the leading batch dimensions. Example: shape {5, 2, 3} with dims {2, 3}
    // visits only i = 0, so sets = 5. With 6 mutable parameters, expected = 30, which matches an
    // array of 30 values.
    for (size_t i = 0; i + dims.size() < shape.size(); ++i)
        fits = fits && checked_product(sets, shape[i], sets);
    size_t expected = 0;
    fits = fits && checked_product(sets, vqc.mutable_parameter_total(), expected);
    if (!fits || static_cast<size_t>(params.size()) != expected)
        throw std::runtime_error(
            "AnsatzKit.__call__ : total of params should be same with total of parameter which self used.");
    OwnedBindingGuard guard(vqc.parameter());
    // The engine receives the full shape, batch dimensions included, beside the flat values.
    return vqc.apply_params(aligned_values(params), shape);
}

// Returns the circuit itself, so the binding's `reference_internal` hands `self` back to Python.
VQC& append_circuit(VQC& vqc, const VQC& sub_vqc, const ExpressionPairs& placeholder_map)
{
    return vqc.append(sub_vqc, placeholder_map);
}

void set_param_with_labels(VQC& vqc, const std::vector<size_t>& dim_size_s, const std::vector<std::string>& dim_label_s)
{
    vqc.set_Param(dim_size_s, dim_label_s);
    // Runs after `set_Param`, so it acts on the parameter as just reshaped. The labelled form
    // forgets owned values, while the unlabelled form in `set_param` widens them.
    forget_owned_values(vqc.parameter());
}

void set_param(VQC& vqc, const std::vector<size_t>& dim_size_s)
{
    vqc.set_Param(dim_size_s);
    widen_owned_values(vqc.parameter());
}

void check_param_idxs(const VQC& vqc, const std::vector<size_t>& idxs)
{
    // An empty index list is refused before its length is compared with the dimensions.
    if (idxs.empty())
        throw std::runtime_error("Error. AnsatzKit.Param : idxs shouldn't be without data.");
    const std::vector<size_t> dims = vqc.get_Param_dims();
    // Each dimension needs exactly one index.
    if (idxs.size() != dims.size())
        throw std::runtime_error("Error. AnsatzKit.Param : the dims of idxs should be same with the parameter.");
    // Each index must be strictly below its dimension. Example: dims {2, 3} with idxs {1, 3} pass
    // i = 0 and fail at i = 1, giving "the 1th idx out of the range of the parameter's 1th dim".
    for (size_t i = 0; i < idxs.size(); ++i)
        if (idxs[i] >= dims[i]) {
            const std::string n = std::to_string(i);
            throw std::runtime_error("Error. AnsatzKit.Param : the " + n + "th idx out of the range of the parameter's "
                                     + n + "th dim .Please check.");
        }
}

ParamExpression param_with_label(VQC& vqc, const std::vector<size_t>& idxs, const std::string& label)
{
    check_param_idxs(vqc, idxs);
    // The label is checked only after the indices pass, so bad indices are reported first.
    if (label.empty())
        throw std::runtime_error(
            "Error. AnsatzKit.Param : Can't set '' as label to a data element in the parameter");
    return vqc.Param(idxs, label);
}

ParamExpression param_at(VQC& vqc, const std::vector<size_t>& idxs)
{
    check_param_idxs(vqc, idxs);
    return vqc.Param(idxs);
}

ParamExpression param_by_label(VQC& vqc, const std::string& label)
{
    // Any `std::exception` from the lookup is replaced by a `runtime_error` naming the label, and
    // the engine's own message is dropped.
    try {
        return vqc.Param(label);
    } catch (const std::exception&) {
        throw std::runtime_error("Error. AnsatzKit.Param : not found a data with label '" + label
                                 + "' in the parameter");
    }
}

} // namespace

void register_ansatzkit(py::module_& m)
{
    // Methods returning the circuit give back a reference to the existing Python object and keep
    // it alive while the result lives, instead of copying it.
    const auto self_view = py::return_value_policy::reference_internal;
    // Overloads of one name are tried in registration order, and the first whose arguments convert
    // is used. This applies to the three `__lshift__` forms, the two `set_Param` forms and the
    // three `Param` forms.
    py::class_<VQC>(m, "AnsatzKit", docs::ansatzkit_class)
        .def(py::init<bool>(), py::arg("pre_split") = true, docs::ansatzkit_init)
        .def("__lshift__", &lshift_gate, py::arg("qgate"), self_view, docs::ansatzkit_lshift_qgate)
        .def("__lshift__", &lshift_circuit, py::arg("qcircuit"), self_view, docs::ansatzkit_lshift_qcircuit)
        .def("__lshift__", &lshift_variational_gate, py::arg("vqgate"), self_view, docs::ansatzkit_lshift_vqgate)
        .def("__call__", &call_with_params, py::arg("params"), docs::ansatzkit_call)
        .def("append", &append_circuit, py::arg("sub_vqc"), py::arg("placeholder_map"), self_view,
             docs::ansatzkit_append)
        .def(
            "get_gradients",
            [](VQC& vqc, const ParamArray& params, const Hamiltonian& observable, DiffMethod diff_method) {
                // The single-set form checks against one group, so the array must hold exactly one
                // value per mutable parameter.
                return run_gradient_method(vqc, params, 1, gradients_texts, [&](const double* data) {
                    return vqc.get_gradients(data, observable, diff_method);
                });
            },
            py::arg("params"), py::arg("observable"), py::arg("diff_method"), docs::ansatzkit_get_gradients)
        .def(
            "get_gradients",
            [](VQC& vqc, const ParamArray& params, const Hamiltonian& observable, size_t param_group_total,
               DiffMethod diff_method) {
                // `param_group_total` serves both as the multiplier in the count check and as an
                // argument to the engine.
                return run_gradient_method(vqc, params, param_group_total, gradients_texts, [&](const double* data) {
                    return vqc.get_gradients(data, observable, param_group_total, diff_method);
                });
            },
            py::arg("params"), py::arg("observable"), py::arg("param_group_total"), py::arg("diff_method"),
            docs::ansatzkit_get_gradients_groups)
        .def(
            "get_gradients_and_expectation",
            [](VQC& vqc, const ParamArray& params, const Hamiltonian& observable, DiffMethod diff_method) {
                return run_gradient_method(vqc, params, 1, gradients_and_expectation_texts, [&](const double* data) {
                    return vqc.get_gradients_and_expectation(data, observable, diff_method);
                });
            },
            py::arg("params"), py::arg("observable"), py::arg("diff_method"), docs::ansatzkit_get_gae)
        .def(
            "get_gradients_and_expectation",
            [](VQC& vqc, const ParamArray& params, const Hamiltonian& observable, size_t param_group_total,
               DiffMethod diff_method) {
                // Checks and warnings are as for `get_gradients`, but with messages naming
                // `get_gradients_and_expectation`.
                return run_gradient_method(
                    vqc, params, param_group_total, gradients_and_expectation_texts, [&](const double* data) {
                        return vqc.get_gradients_and_expectation(data, observable, param_group_total, diff_method);
                    });
            },
            py::arg("params"), py::arg("observable"), py::arg("param_group_total"), py::arg("diff_method"),
            docs::ansatzkit_get_gae_groups)
        .def("display_ansatz", &VQC::display_ansatz, docs::ansatzkit_display_ansatz)
        .def("get_Param_dims", &VQC::get_Param_dims, docs::ansatzkit_get_param_dims)
        .def("set_Param", &set_param_with_labels, py::arg("dim_size_s"), py::arg("dim_label_s"),
             docs::ansatzkit_set_param_labels)
        .def("set_Param", &set_param, py::arg("dim_size_s"), docs::ansatzkit_set_param)
        .def("Param", &param_with_label, py::arg("idxs"), py::arg("emement_label"), docs::ansatzkit_param_idxs_label)
        .def("Param", &param_at, py::arg("idxs"), docs::ansatzkit_param_idxs)
        .def("Param", &param_by_label, py::arg("emement_label"), docs::ansatzkit_param_label)
        .def("mutable_parameter_total", &VQC::mutable_parameter_total, docs::ansatzkit_mutable_parameter_total)
        .def("qubits", &VQC::qubits, docs::ansatzkit_qubits);
}

} // namespace Korvex3::python
