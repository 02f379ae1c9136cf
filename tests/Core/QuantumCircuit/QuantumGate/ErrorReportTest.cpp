/*
 * Tests for the error-report helpers. They cover base-name extraction from paths, the stderr line
 * of file, line, function and message written before a reported throw, the variant that throws a
 * chosen exception type, and out_of_range throws carrying fixed standard-library texts.
 */
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "TestHelpers.h"

using namespace Korvex3;
using Korvex3::testing::expect_reported_throw;
using Korvex3::testing::expect_throw_message;

TEST(ErrorReport, BaseFileName)
{
    struct Case { const char* path; const char* expected; };
    // The base name starts after the last '/', or after the last backslash when there is no '/'; a
    // trailing separator leaves an empty name.
    const Case cases[] = {
        {"dir/sub/file.cpp", "file.cpp"},
        {"dir\\file.cpp", "file.cpp"},
        {"a\\b/c\\d.cpp", "c\\d.cpp"},   // the last '/' decides even with a later backslash
        {"dir/", ""},
        {"file.cpp", "file.cpp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get_base_file_name(c.path), c.expected) << c.path;
}

TEST(ErrorReport, LineHoldsFileLineFunctionAndMessage)
{
    ::testing::internal::CaptureStderr();
    // The macro sits two lines below, and the reported line must match where it is written.
    const int line = __LINE__ + 2;
    try {
        KORVEX_REPORT_THROW("Oracle gate arg error.");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Oracle gate arg error.");
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Inside a test body the reported function name is TestBody.
    EXPECT_EQ(err, "ErrorReportTest.cpp " + std::to_string(line) + " TestBody Oracle gate arg error.\n");
}

TEST(ErrorReport, OtherExceptionType)
{
    // From inside a lambda the reported function is operator().
    expect_reported_throw<std::invalid_argument>(
        [] { KORVEX_REPORT_THROW_AS(std::invalid_argument, "bad"); }, "operator()", "bad");
}

TEST(ErrorReport, PinnedStandardLibraryTexts)
{
    struct Case { StdLibText text; const char* message; };
    // Each selector throws out_of_range with a fixed text matching the given message.
    const Case cases[] = {
        {StdLibText::Vector, "vector"},
        {StdLibText::MapAt, "map::at:  key not found"},
        {StdLibText::UnorderedMapAt, "unordered_map::at: key not found"},
        {StdLibText::BitsetSet, "bitset set argument out of range"},
    };
    for (const auto& c : cases)
        expect_throw_message<std::out_of_range>([&] { throw_std_out_of_range(c.text); }, c.message);
}
