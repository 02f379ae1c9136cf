// VelmirIR program text: the program text constructor must accept a program
// or refuse the text with an exception, never crash, hang or misbehave; a
// read program must also survive being written and read again.
//
// Texts whose work grows beyond the text itself are skipped: registers above
// 16 qubits (a bare q stands for every qubit) and custom gates nested so that
// their expansion could pass 10^5 gates (each level multiplies; the reader's
// own bound is far higher).
#include "Compiler/CompilerError.h"
#include "Compiler/VelmirIRScanner.h"
#include "Compiler/VelmirIRTokenHelper.h"
#include "Core/QuantumCircuit/QProg.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using Korvex3::CompilerParser::Token;

bool bounded_work(const std::string& text)
{
    static const Korvex3::CompilerVelmirIR::VelmirIRTokenHelper helper;
    Korvex3::CompilerVelmirIR::VelmirIRScanner scanner(std::make_shared<std::istringstream>(text),
                                                       helper.kindStrings, nullptr);
    size_t tokens = 0;
    size_t definitions = 0;
    Token::Kind previous = Token::Kind::None;
    try {
        for (Token token = scanner.next(); token.kind != Token::Kind::Eof; token = scanner.next()) {
            ++tokens;
            if (token.kind == Token::Kind::QGATE)
                ++definitions;
            const bool register_size = previous == Token::Kind::QINIT || previous == Token::Kind::CREG;
            if (register_size && token.kind == Token::Kind::IntegerLiteral && token.intValue > 16)
                return false;
            previous = token.kind;
        }
    } catch (const std::exception&) {
        return true; // the reader meets the same failure
    }
    const double levels = static_cast<double>(definitions + 1);
    return std::pow(static_cast<double>(tokens) / levels, levels) <= 1e5;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader reports to the standard streams; libFuzzer and the sanitizers write to the descriptors.
    std::cout.rdbuf(nullptr);
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!bounded_work(text))
        return 0;
    try {
        Korvex3::QProg program(text, false);
        const std::string written = program.velmirir(8);
        Korvex3::QProg again(written, false);
        (void)again.velmirir(8);
    } catch (const std::exception&) {
    } catch (const char*) {
    }
    return 0;
}
