// DAGGER and CONTROL blocks, QIF ... QENDIF and QWHILE ... QENDWHILE.

#include "Compiler/IRQProgNodeCollectorParser.h"

#include <set>
#include <stdexcept>

namespace Korvex3::CompilerVelmirIR {

using CompilerParser::Token;
using K = Token::Kind;

/// Counts one open block statement for as long as it lives; too deep a
/// nesting is refused at the block's keyword.
class BlockDepthGuard {
public:
    // The depth is checked before it is counted. If reporting the error leaves the constructor by
    // an exception, the destructor never runs, and since nothing was added the count stays
    // balanced.
    explicit BlockDepthGuard(IRQProgNodeCollectorParser& parser) : parser_(parser)
    {
        if (parser_.block_depth >= kMaxStatementNesting)
            parser_.error(parser_.currentRef(), "Statement nesting too deep");
        ++parser_.block_depth;
    }
    // Runs however the block's parse ends, including by an exception, so a failed nested statement
    // leaves the depth as it was before it.
    ~BlockDepthGuard() { --parser_.block_depth; }
    BlockDepthGuard(const BlockDepthGuard&) = delete;
    BlockDepthGuard& operator=(const BlockDepthGuard&) = delete;

private:
    // Held by reference: a guard must not outlive the parser it counts against.
    IRQProgNodeCollectorParser& parser_;
};

namespace {

// Callback for `parse_body` in DAGGER and CONTROL bodies, which gather their nodes through the
// collector's block calls instead.
void ignore_position(size_t) {}

// Moves every node from index `first` to the end into `node.body`, keeping their order; the
// moved-from entries stay in `nodes` for the caller to pop.
template <class Node>
void move_nodes_into(std::vector<QProgNode>& nodes, size_t first, Node& node)
{
    for (size_t i = first; i < nodes.size(); ++i) {
        if (nodes[i].valueless_by_exception())
            throw std::runtime_error("IRQProgNodeCollectorParser::parse_qif_branch_operations!!!");
        node.body.push_back(std::move(nodes[i]));
    }
}

} // namespace

// Accepts either a braced body or a body ended by `closer`; with braces the closing keyword is
// neither needed nor consumed. With no `missing_closer` text, a missing closer is reported by
// `consume` itself.
void IRQProgNodeCollectorParser::parse_block_body(Token::Kind closer, const char* missing_closer)
{
    if (currentKind() == K::LBrace) {
        scan();
        parse_body({K::RBrace}, ignore_position);
        consume(K::RBrace);
        return;
    }
    parse_body({closer}, ignore_position);
    if (missing_closer && currentKind() != closer)
        throw std::runtime_error(missing_closer);
    consume(closer);
}

// The guard is built before the keyword is consumed, so a too-deep error points at DAGGER. The
// block ends with no controls and the dagger flag set.
bool IRQProgNodeCollectorParser::parse_dagger_statement()
{
    const BlockDepthGuard depth(*this);
    consume(K::DAGGER);
    collector.start_add_block_qprog_nodes();
    parse_block_body(K::ENDDAGGER, "Error: IRQProgNodeCollectorParser::parse_dagger_statement.");
    collector.end_add_block_qprog_nodes({}, true);
    return true;
}

// The control list is read before the block opens, so its expressions are never collected as nodes
// of the block.
bool IRQProgNodeCollectorParser::parse_control_statement()
{
    const BlockDepthGuard depth(*this);
    consume(K::CONTROL);
    const std::vector<size_t> controls = parse_controlbit_list();
    collector.start_add_block_qprog_nodes();
    parse_block_body(K::ENDCONTROL, nullptr);
    collector.end_add_block_qprog_nodes(controls, false);
    return true;
}

// Items are either `q[...]` or a bare expression read as unsigned. The set removes duplicates and
// sorts, so "q[3], 1, q[1]" gives {1, 3}.
std::vector<size_t> IRQProgNodeCollectorParser::parse_controlbit_list()
{
    std::set<size_t> controls;
    auto read_item = [&] {
        if (currentKind() == K::Q)
            controls.insert(parse_qbit_index());
        else
            controls.insert(parseExpression()->getUInt());
    };
    read_item();
    while (currentKind() == K::Comma) {
        scan();
        read_item();
    }
    return {controls.begin(), controls.end()};
}

// A bare `c` gives no index, first or later in the list: "c[0], c, c[2]" gives {0, 2}, and a lone
// "c" gives an empty list. The keyword text is not used.
std::vector<size_t> IRQProgNodeCollectorParser::parse_condition_expression(const std::string& /*keyword*/)
{
    std::vector<size_t> bits;
    consume(K::C);
    if (currentKind() != K::LBracket)
        return bits;
    bits.push_back(parse_index());
    while (currentKind() == K::Comma) {
        scan();
        consume(K::C);
        if (currentKind() == K::LBracket)
            bits.push_back(parse_index());
    }
    return bits;
}

// Moves the branch's nodes, from `first` on, into its body, then pops the collector back to its
// size at `first` so they are not also emitted at the outer level.
void IRQProgNodeCollectorParser::parse_branch_operations(QIFNode& node, size_t first)
{
    std::vector<QProgNode>& nodes = collector.get_nodes();
    move_nodes_into(nodes, first, node);
    while (nodes.size() > first)
        collector.pop_nodes();
}

void IRQProgNodeCollectorParser::parse_branch_operations(QWhileNode& node, size_t first)
{
    std::vector<QProgNode>& nodes = collector.get_nodes();
    move_nodes_into(nodes, first, node);
    while (nodes.size() > first)
        collector.pop_nodes();
}

// Main, QELSEIF and QELSE parts are marked with kinds 1, 3 and 2. Each later branch is appended to
// `node.branches` in source order, and its body is gathered by the same callback.
bool IRQProgNodeCollectorParser::parse_qif_statement()
{
    const BlockDepthGuard depth(*this);
    const Token keyword = expect(K::QIF);
    QIFNode node;
    node.kind = 1;
    node.cbits = parse_condition_expression(CompilerParser::describeToken(keyword, kindStrings()));
    parse_body({K::QENDIF, K::QELSEIF, K::QELSE}, [&](size_t first) { parse_branch_operations(node, first); });
    while (currentKind() == K::QELSEIF) {
        const Token branch_keyword = expect(K::QELSEIF);
        QIFNode branch;
        branch.kind = 3;
        branch.cbits = parse_condition_expression(CompilerParser::describeToken(branch_keyword, kindStrings()));
        parse_body({K::QENDIF, K::QELSEIF, K::QELSE},
                   [&](size_t first) { parse_branch_operations(branch, first); });
        node.branches.push_back(std::move(branch));
    }
    if (currentKind() == K::QELSE) {
        consume(K::QELSE);
        QIFNode branch;
        branch.kind = 2;
        // A QELSEIF or a second QELSE after QELSE closes nothing and is refused here.
        parse_body({K::QENDIF}, [&](size_t first) { parse_branch_operations(branch, first); });
        node.branches.push_back(std::move(branch));
    }
    // The whole chain, main part and branches, goes to the collector once, after QENDIF.
    consume(K::QENDIF);
    collector.add_qif_literal(node);
    return true;
}

// The loop body is gathered like a QIF branch, and the finished node goes to the collector only
// after QENDWHILE.
bool IRQProgNodeCollectorParser::parse_qwhile_statement()
{
    const BlockDepthGuard depth(*this);
    const Token keyword = expect(K::QWHILE);
    QWhileNode node;
    node.cbits = parse_condition_expression(CompilerParser::describeToken(keyword, kindStrings()));
    parse_body({K::QENDWHILE}, [&](size_t first) { parse_branch_operations(node, first); });
    consume(K::QENDWHILE);
    collector.add_qwhile_literal(node);
    return true;
}

// A closer or end of input reaching here matches no open block. For any other token this returns
// true without consuming it, so true does not mean a statement was read.
bool IRQProgNodeCollectorParser::try_parse_block_statement()
{
    switch (currentKind()) {
    case K::ENDDAGGER:
    case K::ENDCONTROL:
    case K::QENDIF:
    case K::QENDWHILE:
    case K::RBrace:
    case K::Eof:
        throw std::runtime_error(stray_closer_message(currentRef()));
    case K::DAGGER:
        return parse_dagger_statement();
    case K::CONTROL:
        return parse_control_statement();
    case K::QIF:
        return parse_qif_statement();
    case K::QWHILE:
        return parse_qwhile_statement();
    default:
        return true;
    }
}

} // namespace Korvex3::CompilerVelmirIR
