#pragma once
/// The steps of the ansatzkit module body, one per class (or group of small
/// classes), each in its own source file so that the heavy engine headers are
/// compiled only where a class needs them.

namespace pybind11 {
class module_;
}

namespace Korvex3::python {

/// The module body: the module docstring, then the nine classes in their fixed order.
void register_module_api(pybind11::module_& m);

void register_parameter(pybind11::module_& m);
/// `ResGradients` and `ResNGradients`.
void register_gradient_results(pybind11::module_& m);
/// `DiffMethod` and its exported value.
void register_diff_method(pybind11::module_& m);
/// `ResGradientsAndExpectation` and `ResNResGradientsAndExpectation`.
void register_gradient_and_expectation_results(pybind11::module_& m);
void register_ansatzkit(pybind11::module_& m);
void register_vqc_result(pybind11::module_& m);
void register_param_expression(pybind11::module_& m);

} // namespace Korvex3::python
