#pragma once
// Small helpers shared by the tests: exact exception texts and the
// function/message part of error-report lines.

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Korvex3::testing {

/// True in the AddressSanitizer build, where every step is several times slower: tests
/// shrink their largest cases there, keeping the paths they take.
inline constexpr bool kSanitizedBuild =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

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

} // namespace Korvex3::testing
