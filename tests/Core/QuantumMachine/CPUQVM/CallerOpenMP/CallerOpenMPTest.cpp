// This program is built as a caller that keeps Eigen's parallel products on, as one
// compiled by hand with OpenMP does: the library's target passes
// EIGEN_DONT_PARALLELIZE to every program it links, which this one takes back.
#undef EIGEN_DONT_PARALLELIZE

// The caller's own OpenMP work between two calls of the library: a region of its own,
// or an Eigen product that runs on a team. Either is smaller than the library's pool,
// so the runtime ends the threads it leaves over; under a limit at the threads then
// left, the library's next call keeps to the pool the runtime holds and gives the
// state of a run without the limit, where it used to end the process in the runtime.

#include "Core/QuantumMachine/CPUQVM/EntangledStates.h"
#include "TestHelpers.h"
#include "ThreadLimits.h"

#include <Eigen/Core>
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if !defined(EIGEN_HAS_OPENMP)
#error "this program must build Eigen's products to run on OpenMP teams"
#endif

namespace caller_openmp_test {

using cd = std::complex<double>;
using Korvex3::testing::kSanitizedBuild;

/// Sized so that the kernels' loops run on teams; smaller under the sanitizers.
const size_t kQubits = kSanitizedBuild ? 16 : 18;

/// Runs of each case.
constexpr int kRuns = 5;

enum class Work { OwnRegion, EigenProduct };
enum class Limit { ControlGroup, UserProcesses };

/// The caller's own OpenMP work on the calling thread, on a team of two.
void callers_work(Work work)
{
    if (work == Work::OwnRegion) {
        std::atomic<int> seen{0};
#pragma omp parallel num_threads(2)
        seen.fetch_add(1);
        if (seen.load() < 1)
            std::_Exit(4);
        return;
    }
    // Eigen runs a product of this size on two threads.
    Eigen::MatrixXd a(48, 48);
    for (Eigen::Index i = 0; i < a.size(); ++i)
        a(i) = 1.0 / static_cast<double>(i + 1);
    const Eigen::MatrixXd product = a * a.transpose();
    if (!(product(0, 0) > 0.0))
        std::_Exit(4);
}

} // namespace caller_openmp_test

TEST(CallerOpenMP, CallersOwnTeamsLeaveThePoolTheLibraryCounts)
{
    namespace t = caller_openmp_test;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Korvex3::QCircuit c = Korvex3::testing::entangling_circuit(t::kQubits, true);
    const std::vector<t::cd> reference = Korvex3::testing::reference_of(c, t::kQubits);
    const Korvex3::testing::PidsGroup group(64);
    const std::string why_no_user = Korvex3::testing::why_privileges_cannot_drop();
    const Korvex3::testing::ScopedEnvironment threads("OMP_NUM_THREADS", "4");
    struct Case {
        const char* name;
        t::Work work;
        t::Limit limit;
    };
    const Case cases[] = {
        {"a region of two, pids.max at the thread count", t::Work::OwnRegion, t::Limit::ControlGroup},
        {"an Eigen product, pids.max at the thread count", t::Work::EigenProduct, t::Limit::ControlGroup},
        {"a region of two, RLIMIT_NPROC at the thread count", t::Work::OwnRegion, t::Limit::UserProcesses},
        {"an Eigen product, RLIMIT_NPROC at the thread count", t::Work::EigenProduct, t::Limit::UserProcesses},
    };
    int ran = 0;
    for (const Case& k : cases) {
        if (k.limit == t::Limit::ControlGroup ? !group.why_not().empty() : !why_no_user.empty())
            continue;
        ++ran;
        for (int run = 0; run < t::kRuns; ++run) {
            SCOPED_TRACE(std::string(k.name) + ", run " + std::to_string(run));
            const auto child = [&] {
                // A pool of up to four threads, then the caller's team of two.
                Korvex3::testing::evolved_from_zero(c, t::kQubits);
                const size_t before = Korvex3::testing::task_count();
                t::callers_work(k.work);
                // The runtime's ended threads go on their own time.
                const size_t left = std::min<size_t>(before, 2);
                Korvex3::testing::within_ten_seconds([&] { return Korvex3::testing::task_count() <= left; });
                if (k.limit == t::Limit::ControlGroup) {
                    if (!group.join() || !group.limit_to_current())
                        std::_Exit(3);
                } else {
                    const uint64_t limit = Korvex3::testing::task_count();
                    if (!Korvex3::testing::become_unprivileged_with_process_limit(limit))
                        std::_Exit(3);
                }
                const bool same = Korvex3::testing::evolved_from_zero(c, t::kQubits) == reference;
                std::fprintf(stderr, same ? "same state\n" : "another state\n");
                std::_Exit(same ? 0 : 2);
            };
            EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "same state");
        }
    }
    if (ran == 0)
        GTEST_SKIP() << group.why_not() << "; " << why_no_user;
}
