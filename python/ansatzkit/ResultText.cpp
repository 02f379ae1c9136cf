/*
 * Builds the __str__ texts of gradient records and batches in an ostringstream. write_gradients
 * prints each gradient keyed by the multi-index that m_dims_info gives for its flat position.
 * write_gradients_and_expectation puts the expectation value before that. The four public
 * functions add the optional header or, for batches, a bracketed comma-separated list of element
 * texts, each without a header.
 */
#include "ResultText.h"

#include <sstream>

namespace Korvex3::python {
namespace {

// Works for any record with gradients() and m_dims_info. Commas go only between entries, so two
// gradients with indices [0] and [1] print as {Parameter.at([0]):g0,Parameter.at([1]):g1}, and no
// gradients print as {}.
template <class Record>
void write_gradients(std::ostream& out, const Record& record)
{
    out << "{";
    const auto& values = record.gradients();
    for (size_t i = 0; i < values.size(); ++i) {
        out << "Parameter.at([";
        const auto idx = record.m_dims_info.Nd_idx(i);
        for (size_t k = 0; k < idx.size(); ++k)
            out << (k ? "," : "") << idx[k];
        out << "]):" << values[i];
        if (i + 1 < values.size())
            out << ",";
    }
    out << "}";
}

void write_gradients_and_expectation(std::ostream& out, const AnsatzKitResult::ResGradientsAndExpectation& record)
{
    out << "{\"expectation\":" << record.expectation_val() << ",\"gradients\":";
    write_gradients(out, record);
    out << "}";
}

} // namespace

std::string gradients_text(const AnsatzKitResult::ResGradients& record, bool with_header)
{
    std::ostringstream out;
    if (with_header)
        out << "{gradient(double):";
    write_gradients(out, record);
    if (with_header)
        out << "}";
    return out.str();
}

std::string gradients_and_expectation_text(const AnsatzKitResult::ResGradientsAndExpectation& record,
                                           bool with_header)
{
    std::ostringstream out;
    // The prefix has no separator, so the text reads (gradient and
    // expectation){"expectation":e,"gradients":{...}}.
    if (with_header)
        out << "(gradient and expectation)";
    write_gradients_and_expectation(out, record);
    return out.str();
}

std::string batch_text(const AnsatzKitResult::ResN<AnsatzKitResult::ResGradients>& batch)
{
    std::ostringstream out;
    // An empty batch gives (gradient(double)):[], and two records give [{...},{...}] with only the
    // comma between them.
    out << "(gradient(double)):[";
    for (size_t i = 0; i < batch.size(); ++i) {
        out << (i ? "," : "");
        write_gradients(out, batch.at(i));
    }
    out << "]";
    return out.str();
}

std::string batch_text(const AnsatzKitResult::ResN<AnsatzKitResult::ResGradientsAndExpectation>& batch)
{
    std::ostringstream out;
    out << "((gradient and expectation)):[";
    for (size_t i = 0; i < batch.size(); ++i) {
        out << (i ? "," : "");
        write_gradients_and_expectation(out, batch.at(i));
    }
    out << "]";
    return out.str();
}

} // namespace Korvex3::python
