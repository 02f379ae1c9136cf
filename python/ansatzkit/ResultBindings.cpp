// The four gradient result containers. Records are moved into their Python
// objects by the gradient methods; `at` of a batch hands out a copy.
#include "Docstrings.h"
#include "ModuleApi.h"
#include "ResultText.h"

#include "Variational/GradientResults.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

namespace Korvex3::python {

using AnsatzKitResult::ResGradients;
using AnsatzKitResult::ResGradientsAndExpectation;
using AnsatzKitResult::ResN;

// Registers the single gradient record and its batch. The record's __str__ uses gradients_text
// with the header, while the batch's __str__ uses batch_text, which prints each element without a
// header.
void register_gradient_results(py::module_& m)
{
    // The two at overloads are tried in registration order. A Python list converts to
    // std::vector<size_t> and reaches the multi-index form. A plain int fails that conversion and
    // reaches the flat form, so r.at([1, 2]) and r.at(5) pick different C++ overloads.
    py::class_<ResGradients>(m, "ResGradients", docs::res_gradients_class)
        .def(
            "at", [](const ResGradients& r, const std::vector<size_t>& idx_s) { return r.at(idx_s); },
            py::arg("idx_s"), docs::res_gradients_at_multi)
        .def(
            "at", [](const ResGradients& r, size_t idx) { return r.at(idx); }, py::arg("idx"),
            docs::res_gradients_at_flat)
        .def(
            "gradients", [](const ResGradients& r) { return r.gradients(); }, docs::res_gradients_gradients)
        .def("__str__", [](const ResGradients& r) { return gradients_text(r, true); })
        .def(
            "__len__", [](const ResGradients& r) { return r.size(); }, docs::res_gradients_len);

    // Because the batch's at returns its own ResGradients, that record stays usable after the
    // batch object is collected. data returns by value through an auto-deduced lambda, so Python
    // receives a converted copy of what b.data() gives.
    py::class_<ResN<ResGradients>>(m, "ResNGradients", docs::resn_gradients_class)
        .def("__str__", [](const ResN<ResGradients>& b) { return batch_text(b); })
        .def(
            "__len__", [](const ResN<ResGradients>& b) { return b.size(); }, docs::resn_gradients_len)
        .def(
            "at", [](const ResN<ResGradients>& b, size_t idx) { return ResGradients(b.at(idx)); }, py::arg("idx"),
            docs::resn_gradients_at)
        .def(
            "data", [](const ResN<ResGradients>& b) { return b.data(); }, docs::resn_gradients_data);
}

// Registers the records that also carry an expectation value, following the same pattern. Their
// gradients and at bindings reuse the ResGradients docstrings.
void register_gradient_and_expectation_results(py::module_& m)
{
    using Record = ResGradientsAndExpectation;
    // __str__ passes with_header=true, so the text starts with (gradient and expectation), which
    // batch_text does not add to its elements.
    py::class_<Record>(m, "ResGradientsAndExpectation", docs::res_gae_class)
        .def("__str__", [](const Record& r) { return gradients_and_expectation_text(r, true); })
        .def(
            "data", [](const Record& r) { return r.data(); }, docs::res_gae_data)
        .def(
            "expectation_val", [](const Record& r) { return r.expectation_val(); }, docs::res_gae_expectation_val)
        .def(
            "gradients", [](const Record& r) { return r.gradients(); }, docs::res_gradients_gradients)
        .def(
            "at", [](const Record& r, const std::vector<size_t>& idx_s) { return r.at(idx_s); }, py::arg("idx_s"),
            docs::res_gradients_at_multi)
        .def(
            "at", [](const Record& r, size_t idx) { return r.at(idx); }, py::arg("idx"), docs::res_gradients_at_flat);

    // at constructs a separate Record from the batch element, and the multi-index at is offered
    // only on the record, not on the batch.
    py::class_<ResN<Record>>(m, "ResNResGradientsAndExpectation", docs::resn_gae_class)
        .def(
            "at", [](const ResN<Record>& b, size_t idx) { return Record(b.at(idx)); }, py::arg("idx"),
            docs::resn_gae_at)
        .def("__str__", [](const ResN<Record>& b) { return batch_text(b); })
        .def(
            "__len__", [](const ResN<Record>& b) { return b.size(); }, docs::resn_gae_len)
        .def(
            "data", [](const ResN<Record>& b) { return b.data(); }, docs::resn_gae_data);
}

} // namespace Korvex3::python
