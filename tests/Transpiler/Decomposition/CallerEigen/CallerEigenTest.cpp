// This program is built as a caller that keeps Eigen's parallel products on, as one
// compiled by hand with OpenMP does: the library's target passes
// EIGEN_DONT_PARALLELIZE to every program it links, which this one takes back.
#undef EIGEN_DONT_PARALLELIZE

// The library's syntheses called from a program whose own instances of Eigen's
// products run on OpenMP teams: the library's calls keep to its own copies, so its
// gates do not depend on the team size and its teams keep to the limits on threads
// (those of the caller's copies ended the process in the OpenMP runtime).

#include "Transpiler/Decomposition/QSDecomposition.h"

#include "SynthesisTestSupport.h"
#include "TestHelpers.h"
#include "ThreadLimits.h"

#include <Eigen/Core>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#if !defined(EIGEN_HAS_OPENMP)
#error "this program must build Eigen's products to run on OpenMP teams"
#endif

using namespace Korvex3;
using namespace Korvex3::testing;

namespace caller_eigen_test {

/// Large enough that the library's products are worth a team to Eigen; smaller under
/// the sanitizers, though not 6 qubits, whose products Eigen keeps on one thread.
const size_t kQubits = kSanitizedBuild ? 7 : 8;

/// The reference gates' digest, passed by a test to its child processes.
constexpr const char* kReferenceVariable = "AK_TEST_CALLER_EIGEN_GATES";

/// The seeded unitary to synthesise: the Q of a Householder QR of a Gaussian matrix.
Eigen::MatrixXcd target()
{
    return random_unitary(Eigen::Index{1} << kQubits, 7);
}

/// Qubits 0 to n-1 in the order the synthesis reverses (qubit 0 most significant).
QCircuit synthesize(const Eigen::MatrixXcd& target)
{
    std::vector<size_t> qubits(kQubits);
    std::iota(qubits.begin(), qubits.end(), size_t{0});
    QSDecomposition qsd;
    return qsd.synthesize_qcircuit(target, qubits, DecompositionMode::QSD, false);
}

/// One line per expanded gate: name, type, targets, controls, dagger and the bits of
/// every parameter, so that lines compare equal only for the same gate bit for bit.
std::vector<std::string> gate_bits(const QCircuit& circuit)
{
    std::vector<std::string> lines;
    for (const QGate& gate : circuit.gate_operations(false)) {
        std::string line = fmt::format("{} {} on", gate.name(), static_cast<int>(gate.gate_type()));
        for (size_t q : gate.target_qubits())
            line += fmt::format(" {}", q);
        line += " if";
        for (size_t q : gate.control_qubits())
            line += fmt::format(" {}", q);
        if (gate.is_dagger())
            line += " dagger";
        for (double p : gate.parameters())
            line += fmt::format(" {:016x}", std::bit_cast<uint64_t>(p));
        lines.push_back(std::move(line));
    }
    return lines;
}

/// The gate count and a hash of every line, short enough for the environment.
std::string digest(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + '\n';
    return fmt::format("{} gates {:016x}", lines.size(), std::hash<std::string>{}(all));
}

/// The first gate where `got` differs from `reference`; empty when none does.
std::string first_difference(const std::vector<std::string>& got, const std::vector<std::string>& reference)
{
    for (size_t k = 0; k < got.size() && k < reference.size(); ++k)
        if (got[k] != reference[k])
            return fmt::format("gate {}: '{}', not '{}'", k, got[k], reference[k]);
    if (got.size() != reference.size())
        return fmt::format("{} gates, not {}", got.size(), reference.size());
    return "";
}

/// The gates of the target synthesised on the calling thread alone, without limits;
/// computed once per process.
const std::vector<std::string>& reference_gates()
{
    static const std::vector<std::string> gates = on_one_thread([] { return gate_bits(synthesize(target())); });
    return gates;
}

/// In a child process (a fresh run of this program) the digest its parent passed
/// down, so that the child starts no synthesis and no thread before its limit; in
/// the parent the digest of `reference_gates()`.
std::string reference_digest()
{
    if (const char* passed = std::getenv(kReferenceVariable))
        return passed;
    return digest(reference_gates());
}

/// In a child process: prepares the target on one thread, sets a limit with `limit`
/// (false: it could not), then synthesises on teams of four; expects status 0 and
/// "same gates" when the gates are the reference's bit for bit.
void expect_same_gates_in_child(const std::function<bool()>& limit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string reference = reference_digest();
    const ScopedEnvironment passed(kReferenceVariable, reference.c_str());
    const auto child = [&] {
        // On one thread: this program's own products would otherwise fill the pool
        // with team threads before the limit, and the synthesis would start none.
        const Eigen::MatrixXcd unitary = on_one_thread(target);
        if (!limit())
            std::_Exit(3);
        omp_set_num_threads(4);
        const std::string got = digest(gate_bits(synthesize(unitary)));
        std::fprintf(stderr, "%s: %s\n", got == reference ? "same gates" : "other gates", got.c_str());
        std::_Exit(got == reference ? 0 : 2);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "same gates");
}

} // namespace caller_eigen_test

TEST(CallerEigen, SynthesisGivesTheSameGatesAtAnyTeamSize)
{
    namespace t = caller_eigen_test;
    const int before = omp_get_max_threads();
    omp_set_num_threads(4);
    EXPECT_GT(Eigen::nbThreads(), 1) << "this program's products may run on teams";
    const Eigen::MatrixXcd a = random_unitary(128, 1);
    const Eigen::MatrixXcd b = random_unitary(128, 2);
    // On a thread of its own, whose pool starts empty: a product starts team threads.
    std::thread([&] {
        omp_set_num_threads(4);
        const size_t alone = task_count();
        const Eigen::MatrixXcd ab = a * b;
        EXPECT_GT(task_count(), alone) << "this program's product ran on the calling thread alone";
    }).join();

    // The reference gates are those synthesised on one thread.
    const Eigen::MatrixXcd target = t::target();
    const std::vector<std::string>& reference = t::reference_gates();
    for (const int threads : {2, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        omp_set_num_threads(threads);
        const QCircuit circuit = t::synthesize(target);
        EXPECT_EQ(t::first_difference(t::gate_bits(circuit), reference), "");
        if (threads != 4)
            continue;
        // U·T† through this program's own product is a global phase times the identity.
        // The list was reversed, so qubit 0 is the target's most significant bit.
        std::vector<size_t> reversed(t::kQubits);
        std::iota(reversed.rbegin(), reversed.rend(), size_t{0});
        const Eigen::MatrixXcd inverse = embed_in_order(target, reversed, t::kQubits).adjoint();
        const Eigen::MatrixXcd product = circuit.matrix() * inverse;
        const Complex phase = product(0, 0);
        EXPECT_NEAR(std::abs(phase), 1.0, 1e-9);
        EXPECT_LT((product - phase * Eigen::MatrixXcd::Identity(product.rows(), product.cols())).cwiseAbs().maxCoeff(),
                  1e-9);
    }
    omp_set_num_threads(before);
}

// OMP_STACKSIZE=1G under `ulimit -v 2000000`: two team threads' stacks do not fit.
TEST(CallerEigen, SynthesisKeepsToTheRuntimesStackSizeUnderAnAddressSpaceLimit)
{
    if (kSanitizedBuild)
        GTEST_SKIP() << "the sanitizers' shadow memory cannot run under an address-space limit";
    const ScopedEnvironment stack("OMP_STACKSIZE", "1G");
    caller_eigen_test::expect_same_gates_in_child([] {
        limit_address_space(uint64_t{2000000} << 10);
        return true;
    });
}

// A control group that leaves room for two threads besides the child's own.
TEST(CallerEigen, SynthesisKeepsToAControlGroupsThreadLimit)
{
    const PidsGroup group(3);
    if (!group.why_not().empty())
        GTEST_SKIP() << group.why_not();
    caller_eigen_test::expect_same_gates_in_child([&] { return group.join(); });
}

// RLIMIT_NPROC 2 for the unprivileged user the child becomes.
TEST(CallerEigen, SynthesisKeepsToTheUsersProcessLimit)
{
    if (const std::string why = why_privileges_cannot_drop(); !why.empty())
        GTEST_SKIP() << why;
    caller_eigen_test::expect_same_gates_in_child([] { return become_unprivileged_with_process_limit(2); });
}
