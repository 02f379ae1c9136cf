#pragma once
// Small helpers shared by the tests: exact exception texts and the
// function/message part of error-report lines.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace Korvex3::testing {

/// True in the AddressSanitizer build, where every step is several times slower: tests
/// shrink their largest cases there, keeping the paths they take.
inline constexpr bool kSanitizedBuild =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

/// What `call(t)` gives on each of `threads` threads, all started before any calls it,
/// so that the calls meet.
template <class Call>
auto results_at_once(int threads, const Call& call)
{
    std::vector<decltype(call(0))> results(static_cast<size_t>(threads));
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads)
                std::this_thread::yield();
            results[static_cast<size_t>(t)] = call(t);
        });
    for (std::thread& worker : workers)
        worker.join();
    return results;
}

/// Runs `fn`, expects it to throw exactly `E` (or a subclass) with `what()` equal to `message`.
template <class E>
void expect_throw_message(const std::function<void()>& fn, const std::string& message)
{
    try {
        fn();
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
        return;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "threw another exception type: " << e.what();
        return;
    }
    ADD_FAILURE() << "did not throw; expected: " << message;
}

/// Runs `fn`, captures standard error, and expects `E` with `message` plus a
/// report line "<file> <line> <function> <message>" (file and line not pinned).
template <class E>
void expect_reported_throw(const std::function<void()>& fn, const std::string& function, const std::string& message)
{
    ::testing::internal::CaptureStderr();
    expect_throw_message<E>(fn, message);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string tail = " " + function + " " + message + "\n";
    EXPECT_TRUE(err.size() >= tail.size() && err.find(tail) != std::string::npos)
        << "report line missing; stderr was: " << err;
}

/// Limits the address space of this process to `bytes` (RLIMIT_AS); ends the process
/// with status 3 when it cannot. For the child processes of the memory tests only.
inline void limit_address_space(uint64_t bytes)
{
    const rlimit lowered{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &lowered) != 0)
        std::_Exit(3);
}

/// Limits the address space of this process to what it has mapped now and `room`
/// bytes more; ends the process with status 3 when it cannot.
inline void limit_address_space_to_mapped_and(uint64_t room)
{
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    limit_address_space(pages * static_cast<uint64_t>(sysconf(_SC_PAGE_SIZE)) + room);
}

/// Runs `call` in a child process, a fresh run of this test program (so no thread or
/// allocator state of this one is carried), and expects it to be refused with
/// `std::length_error` "<prefix>... bytes ..., more than the <n> bytes of memory of this
/// machine", n at most `at_most`. `call` may lower the child's limits first.
inline void expect_memory_refusal_in_child(const std::function<void()>& call, const std::string& prefix,
                                           uint64_t at_most)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [&] {
        try {
            call();
        } catch (const std::length_error& e) {
            const std::string text = e.what();
            std::fprintf(stderr, "refused: %s\n", text.c_str());
            const std::string tail = " bytes of memory of this machine";
            const std::string limit = ", more than the ";
            const size_t at = text.rfind(limit);
            const bool named = text.rfind(prefix, 0) == 0 && text.find(" bytes") != std::string::npos;
            const bool told = at != std::string::npos && text.size() > tail.size() &&
                              text.compare(text.size() - tail.size(), tail.size(), tail) == 0 &&
                              std::stoull(text.substr(at + limit.size())) <= at_most;
            std::_Exit(named && told ? 0 : 2);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "other exception: %s\n", e.what());
            std::_Exit(4);
        }
        std::fprintf(stderr, "not refused\n");
        std::_Exit(5);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "refused: ");
}

/// Runs `prepare`, then `call` `calls` times, in a child process, a fresh run of this test
/// program (so no thread or allocator state of this one is carried), and expects every
/// call to throw one of `E...` (or a subclass) and the child to end normally: an abort
/// (std::terminate) or any other signal fails the test. `prepare` may lower the child's
/// limits.
template <class... E>
void expect_throw_in_child(const std::function<void()>& prepare, const std::function<void()>& call, int calls)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [&] {
        prepare();
        for (int k = 0; k < calls; ++k) {
            try {
                call();
            } catch (const std::exception& e) {
                const bool expected = (... || (dynamic_cast<const E*>(&e) != nullptr));
                std::fprintf(stderr, "call %d threw %s: %s\n", k, expected ? "as expected" : "another type", e.what());
                if (!expected)
                    std::_Exit(4);
                continue;
            }
            std::fprintf(stderr, "call %d did not throw\n", k);
            std::_Exit(5);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

} // namespace Korvex3::testing
