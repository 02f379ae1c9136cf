#pragma once
/// The VelmirIR scanner: the generic lexer with the language's keyword table
/// and the choice of recogniser by the current byte.

#include "Compiler/Scanner.h"

namespace Korvex3::CompilerVelmirIR {

class VelmirIRScanner : public CompilerParser::Scanner {
public:
    /// Reads the first byte and fills the keyword table.
    VelmirIRScanner(std::shared_ptr<std::istream> input, std::shared_ptr<CompilerParser::KindStrings> kindStrings,
                    std::shared_ptr<DebugCallTree> debugCallTree);

    /// Enters the 68 keyword texts with their kinds (case-sensitive).
    void prepare_scanner_class();

    /// The next token after blanks and comments: a directive token, a name, a
    /// number (also for "." or "-" directly followed by a digit: "a-1" is a
    /// and -1), a string, or punctuation; Eof at the end, again and again.
    CompilerParser::Token next() override;

    std::shared_ptr<CompilerParser::KindStrings> token_helper;
    std::shared_ptr<DebugCallTree> debug_tree;
};

} // namespace Korvex3::CompilerVelmirIR
