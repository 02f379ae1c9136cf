// Reading a 10^5-line VelmirIR program: the whole program constructor, the
// compile alone (scanner, parser, collector, no import into a program), the
// compile of 10^5 custom gate calls, and the scanner alone. The counter
// "lines_per_s" is printed beside the goal of 10^6 lines per second
// ("goal_lines_per_s"): parsing must never be the bottleneck of a run.

#include "Compiler/Compiler.h"
#include "Core/QuantumCircuit/QProg.h"

#include <benchmark/benchmark.h>

#include <random>
#include <sstream>
#include <string>

using namespace Korvex3;

namespace {

constexpr size_t kLines = 100000;
constexpr double kGoalLinesPerSecond = 1e6;

/// A fixed program of `lines` lines: declarations, then a seeded mix of gate
/// statements with and without angles, two-qubit gates and measurements.
const std::string& program_text()
{
    static const std::string text = [] {
        std::mt19937_64 rng(20240601);
        std::uniform_int_distribution<int> qubit(0, 15);
        std::uniform_int_distribution<int> pick(0, 7);
        std::ostringstream out;
        out << "QINIT 16\nCREG 16\n";
        for (size_t line = 2; line < kLines; ++line) {
            const int a = qubit(rng);
            const int b = (a + 1 + qubit(rng) % 15) % 16;
            switch (pick(rng)) {
            case 0: out << "H q[" << a << "]\n"; break;
            case 1: out << "RX q[" << a << "],(0.25)\n"; break;
            case 2: out << "CNOT q[" << a << "],q[" << b << "]\n"; break;
            case 3: out << "U3 q[" << a << "],(0.5,-0.25,1.125)\n"; break;
            case 4: out << "CR q[" << a << "],q[" << b << "],(PI/4)\n"; break;
            case 5: out << "RZ q[" << a << "],(-1.57079633)\n"; break;
            case 6: out << "MEASURE q[" << a << "],c[" << a << "]\n"; break;
            default: out << "T q[" << a << "]\n"; break;
            }
        }
        return out.str();
    }();
    return text;
}

/// `kLines` lines: two custom gate definitions, then seeded calls of them
/// (each expands to two gates), so the cost of a call shows.
const std::string& custom_call_text()
{
    static const std::string text = [] {
        std::mt19937_64 rng(20240602);
        std::uniform_int_distribution<int> qubit(0, 15);
        std::ostringstream out;
        out << "QINIT 16\nCREG 16\nQGATE Bell a,b\nH a\nCNOT a,b\nENDQGATE\n"
            << "QGATE Rot a,(t)\nRX a,(t)\nRZ a,(t/2)\nENDQGATE\n";
        for (size_t line = 10; line < kLines; ++line) {
            const int a = qubit(rng);
            const int b = (a + 1 + qubit(rng) % 15) % 16;
            if (line % 2 == 0)
                out << "Bell q[" << a << "],q[" << b << "]\n";
            else
                out << "Rot q[" << a << "],(0.25)\n";
        }
        return out.str();
    }();
    return text;
}

void report(benchmark::State& state)
{
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(kLines) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["goal_lines_per_s"] = kGoalLinesPerSecond;
}

void BM_QProgFromText(benchmark::State& state)
{
    const std::string& text = program_text();
    for (auto _ : state) {
        QProg program(text, false);
        benchmark::DoNotOptimize(program.ops.data());
    }
    report(state);
}
BENCHMARK(BM_QProgFromText)->Unit(benchmark::kMillisecond);

/// Scan, parse and collect `text`, without building the program.
void compile_each_iteration(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        Compiler compiler(std::make_shared<std::istringstream>(text),
                          make_debug_call_tree("Korvex3::Compiler::construct qprog from ir"));
        benchmark::DoNotOptimize(compiler.parser->collector.get_nodes().data());
    }
    report(state);
}

void BM_CompileOnly(benchmark::State& state)
{
    compile_each_iteration(state, program_text());
}
BENCHMARK(BM_CompileOnly)->Unit(benchmark::kMillisecond);

void BM_CustomGateCalls(benchmark::State& state)
{
    compile_each_iteration(state, custom_call_text());
}
BENCHMARK(BM_CustomGateCalls)->Unit(benchmark::kMillisecond);

void BM_ScanOnly(benchmark::State& state)
{
    const std::string& text = program_text();
    CompilerVelmirIR::VelmirIRTokenHelper helper;
    for (auto _ : state) {
        CompilerVelmirIR::VelmirIRScanner scanner(std::make_shared<std::istringstream>(text), helper.kindStrings,
                                                  nullptr);
        size_t tokens = 0;
        while (scanner.next().kind != CompilerParser::Token::Kind::Eof)
            ++tokens;
        benchmark::DoNotOptimize(tokens);
    }
    report(state);
}
BENCHMARK(BM_ScanOnly)->Unit(benchmark::kMillisecond);

} // namespace
