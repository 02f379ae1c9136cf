/*
 * Computes the amplitude of chosen basis states of the matrix-product-state chain. A state comes
 * as a bit string written with qubit 0 last. It can also come as index text that is parsed to a
 * 128-bit value and turned into such a string. Each read checks that the chain is built, copies
 * the site tensors with the bond values folded in, and multiplies the matrix each site holds for
 * its qubit's bit.
 */
#include "Core/QuantumMachine/MPSQVM/QStateMPS.h"

#include "Core/QuantumMachine/MPSQVM/QStateMPSChecks.h"

#include <stdexcept>
#include <string_view>

namespace Korvex3 {

namespace {

using Index128 = QStateMPS::Index128;

int digit_value(char c, unsigned base)
{
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    // A digit counts only when its value is below base, so '8' in base 8, or a letter outside base
    // 16, gives -1.
    return d >= 0 && static_cast<unsigned>(d) < base ? d : -1;
}

/// Reads an index text (decimal, 0x/0X hexadecimal, 0 octal, optional '+',
/// apostrophes as separators) over its whole length: any other character, a
/// NUL included, makes it unreadable. `overflow` tells whether the value wrapped.
bool parse_index(Index128& value, std::string_view text, bool& overflow)
{
    value = 0;
    overflow = false;
    const char* s = text.data();
    const char* const end = s + text.size();
    if (s != end && *s == '+')
        ++s;
    const size_t len = static_cast<size_t>(end - s);
    unsigned base = 10;
    // A 0 followed by an octal digit selects base 8 and skips only the 0, so "012" is 10. A 0x or
    // 0X prefix selects base 16 and skips both characters. Any other text stays decimal, so "09"
    // is 9.
    if (len >= 2 && s[0] == '0') {
        if (s[1] >= '0' && s[1] <= '7') {
            base = 8;
            s += 1;
        } else if (s[1] == 'x' || s[1] == 'X') {
            base = 16;
            s += 2;
        }
    }
    const Index128 limit = ~Index128{0};
    for (; s != end; ++s) {
        if (*s == '\'')
            continue;
        const int d = digit_value(*s, base);
        if (d < 0)
            return false;
        // Tests value * base + d > limit without computing it. The value still wraps and the loop
        // goes on, so every character is still checked.
        if (value > (limit - static_cast<Index128>(d)) / base)
            overflow = true;
        value = value * base + static_cast<Index128>(d);
    }
    return true;
}

} // namespace

bool QStateMPS::parse_index_string(Index128& value, const char* text)
{
    bool overflow = false;
    // Only whether the text is readable is returned; a wrapped value passes here.
    return parse_index(value, std::string_view(text), overflow);
}

std::string QStateMPS::index_to_bit_string(Index128 value, int count)
{
    std::string bits;
    if (count < 1)
        return bits;
    bits.reserve(static_cast<size_t>(count));
    for (int a = count; a >= 1; --a) {
        const int bit = a - 1;
        // String position 0 is bit count-1, so 5 with count 4 gives "0101". Bits from 128 on are
        // '0', because shifting a 128-bit value that far is not defined.
        bits.push_back(bit < 128 && ((value >> bit) & 1U) != 0 ? '1' : '0');
    }
    return bits;
}

std::complex<double> QStateMPS::amplitude_of(const std::vector<MPS_Tensor>& folded, const std::string& bits) const
{
    const std::string reversed(bits.rbegin(), bits.rend());
    MPSMatrix m = MPSMatrix::Identity(1, 1);
    for (size_t j = 0; j < folded.size(); ++j) {
        // Site j holds qubit qubit_ordering[j], whose value is at position
        // qubit_ordering[j] of the reversed string.
        const char c = reversed[qubit_ordering[j]];
        if (c != '0' && c != '1')
            throw std::runtime_error("pmeasure_bin_index str error");
        // The running product starts as 1x1, and each site's matrix for its bit is multiplied on
        // the right. The (0,0) entry of the last product is the amplitude.
        m = m * folded[j].data[c == '1' ? 1 : 0];
    }
    return m(0, 0);
}

namespace {

std::vector<MPS_Tensor> fold_bonds(const std::vector<MPS_Tensor>& sites, const std::vector<MPSBondValues>& bonds)
{
    // Works on a copy, so these const reads leave the stored chain as it was. The n-1 bonds go one
    // each to the first n-1 sites.
    std::vector<MPS_Tensor> folded = sites;
    if (folded.size() > 1)
        for (size_t s = 0; s + 1 < folded.size(); ++s)
            folded[s].handle_gamma_by_lambda(bonds[s], true, true);
    return folded;
}

} // namespace

std::complex<double> QStateMPS::pmeasure_bin_index(std::string bits) const
{
    mps_checks::require_chain(__func__, *this);
    if (bits.size() != site_tensors.size())
        throw std::runtime_error("pmeasure_bin_index str size error");
    return amplitude_of(fold_bonds(site_tensors, lambdas), bits);
}

std::vector<std::complex<double>> QStateMPS::pmeasure_bin_subset(const std::vector<std::string>& bits) const
{
    mps_checks::require_chain(__func__, *this);
    // Every string is size-checked before the chain is folded.
    for (const auto& b : bits)
        if (b.size() != site_tensors.size())
            throw std::runtime_error("pmeasure_bin_index str size error");
    // The chain is folded once and reused for every string.
    const std::vector<MPS_Tensor> folded = fold_bonds(site_tensors, lambdas);
    std::vector<std::complex<double>> out;
    out.reserve(bits.size());
    for (const auto& b : bits)
        out.push_back(amplitude_of(folded, b));
    return out;
}

std::string QStateMPS::index_text_to_bits(const std::string& text) const
{
    Index128 value = 0;
    bool overflow = false;
    // An unreadable or wrapped index names no basis state of its own; answering
    // with another state's amplitude would hide the mistake.
    if (!parse_index(value, text, overflow) || overflow)
        throw std::invalid_argument("pmeasure_dec_index: unreadable index text \"" + text + "\"");
    // The index must fit in qubits_num bits: with 3 qubits, 7 gives "111" and 8 is refused. From
    // 128 qubits on, every value fits, and the shift is skipped.
    if (qubits_num < 128 && (value >> qubits_num) != 0)
        throw std::out_of_range("pmeasure_dec_index: index " + text + " exceeds the register");
    return index_to_bit_string(value, static_cast<int>(qubits_num));
}

std::complex<double> QStateMPS::pmeasure_dec_index(std::string text) const
{
    mps_checks::require_chain(__func__, *this);
    return pmeasure_bin_index(index_text_to_bits(text));
}

std::vector<std::complex<double>> QStateMPS::pmeasure_dec_subset(const std::vector<std::string>& texts) const
{
    mps_checks::require_chain(__func__, *this);
    std::vector<std::string> bits;
    bits.reserve(texts.size());
    // All texts are converted before any amplitude, so one bad text throws with no work done.
    for (const auto& t : texts)
        bits.push_back(index_text_to_bits(t));
    return pmeasure_bin_subset(bits);
}

} // namespace Korvex3
