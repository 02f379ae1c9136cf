// Pauli operator text forms: the plain text constructor and the dict-string
// reader must refuse bad text with an exception and never misbehave.
#include "Hamiltonian/PauliOperator.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        Korvex3::PauliOperator op(text);
        (void)op.to_string_with_I(false);
    } catch (const std::exception&) {
    }
    try {
        Korvex3::PauliOperator op = Korvex3::PauliOperator::from_dict_str(text);
        (void)op.data_dict_str(true, true);
    } catch (const std::exception&) {
    }
    return 0;
}
