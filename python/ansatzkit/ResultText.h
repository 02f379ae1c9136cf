#pragma once
/// Text forms of the gradient result records and batches, as `__str__` shows
/// them: compact, without blanks or line breaks, doubles with six significant
/// digits.

#include "Variational/GradientResults.h"

#include <string>

namespace Korvex3::python {

/// {Parameter.at([i]):g,...}, wrapped as {gradient(double):{...}} with the header.
std::string gradients_text(const AnsatzKitResult::ResGradients& record, bool with_header);
/// {"expectation":e,"gradients":{...}}, prefixed by (gradient and expectation) with the header.
std::string gradients_and_expectation_text(const AnsatzKitResult::ResGradientsAndExpectation& record,
                                           bool with_header);
/// (gradient(double)):[{...},{...}]
std::string batch_text(const AnsatzKitResult::ResN<AnsatzKitResult::ResGradients>& batch);
/// ((gradient and expectation)):[{...},{...}]
std::string batch_text(const AnsatzKitResult::ResN<AnsatzKitResult::ResGradientsAndExpectation>& batch);

} // namespace Korvex3::python
