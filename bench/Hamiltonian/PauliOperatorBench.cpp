// Building large operators: 10^4 terms by sums and products, the product of
// two 10^3-term operators, and 10^5 terms from their texts (the memory check of
// every term included).

#include "Hamiltonian/PauliOperator.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Korvex3;
using HamiltonianPauli::PauliTerm;
using C = std::complex<double>;

namespace {

std::string random_sparse_text(std::mt19937_64& rng, size_t n, size_t letters)
{
    std::uniform_int_distribution<size_t> qubit(0, n - 1);
    std::uniform_int_distribution<int> letter(1, 3);
    std::string text;
    for (size_t i = 0; i < letters; ++i) {
        text += "IXYZ"[letter(rng)];
        text += std::to_string(qubit(rng));
        text += ' ';
    }
    return text;
}

PauliOperator random_operator(size_t n, size_t terms, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    PauliOperator op;
    while (op.term_map().size() < terms)
        op.push_back(PauliTerm(random_sparse_text(rng, n, 4), C(u(rng), u(rng))));
    return op;
}

void BM_BuildBySumsAndProducts(benchmark::State& st)
{
    const size_t terms = static_cast<size_t>(st.range(0));
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::pair<PauliOperator, PauliOperator>> factors;
    for (size_t t = 0; t < terms; ++t)
        factors.emplace_back(PauliOperator(PauliTerm(random_sparse_text(rng, 24, 3), C(u(rng), 0))),
                             PauliOperator(PauliTerm(random_sparse_text(rng, 24, 3), C(u(rng), 0))));
    size_t built = 0;
    for (auto _ : st) {
        PauliOperator op;
        for (const auto& [a, b] : factors)
            op += a * b;
        built = op.term_map().size();
        benchmark::DoNotOptimize(op);
    }
    st.counters["terms"] = static_cast<double>(built);
}

void BM_ProductOfTwoOperators(benchmark::State& st)
{
    // On 16 qubits almost every product is a new string; on 8 most merge.
    const size_t terms = static_cast<size_t>(st.range(0));
    const size_t qubits = static_cast<size_t>(st.range(1));
    const PauliOperator a = random_operator(qubits, terms, 2);
    const PauliOperator b = random_operator(qubits, terms, 3);
    size_t built = 0;
    for (auto _ : st) {
        auto p = std::make_unique<PauliOperator>(a * b);
        built = p->term_map().size();
        benchmark::DoNotOptimize(p);
        st.PauseTiming(); // freeing the result is not part of the product
        p.reset();
        st.ResumeTiming();
    }
    st.counters["terms"] = static_cast<double>(built);
}

void BM_BuildFromTexts(benchmark::State& st)
{
    // Sparse texts of four letters on 40 qubits from a map, and dense labels of
    // 20 letters from lists: past the first few thousand terms every push is
    // judged against the memory beside the terms already held.
    const size_t terms = static_cast<size_t>(st.range(0));
    const bool dense = st.range(1) != 0;
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::unordered_map<std::string, C> map;
    std::vector<std::string> labels;
    std::vector<C> coefs;
    for (size_t t = 0; t < terms; ++t) {
        if (dense) {
            std::string label;
            for (size_t q = 0; q < 20; ++q)
                label += "IXYZ"[rng() % 4];
            labels.push_back(label);
            coefs.emplace_back(u(rng), 0.0);
        } else {
            map.emplace(random_sparse_text(rng, 40, 4), C(u(rng), 0.0));
        }
    }
    size_t built = 0;
    for (auto _ : st) {
        auto op = std::make_unique<PauliOperator>(dense ? PauliOperator(labels, coefs, true) : PauliOperator(map));
        built = op->term_map().size();
        benchmark::DoNotOptimize(op);
        st.PauseTiming(); // freeing the operator is not part of building it
        op.reset();
        st.ResumeTiming();
    }
    st.counters["terms"] = static_cast<double>(built);
}

} // namespace

// Comparing two equal operators of 60 terms (added in opposite orders), 10^4 times.
void BM_CompareEqualOperators(benchmark::State& state)
{
    const PauliOperator a = random_operator(20, 60, 7);
    PauliOperator b;
    const std::vector<PauliTerm> terms = a.terms();
    for (auto term = terms.rbegin(); term != terms.rend(); ++term)
        b.push_back(*term);
    for (auto _ : state)
        benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_CompareEqualOperators)->Iterations(10000);

BENCHMARK(BM_BuildFromTexts)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBySumsAndProducts)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductOfTwoOperators)->Args({1000, 8})->Args({1000, 16})->Unit(benchmark::kMillisecond);
