/*
 * Tests WriteQCircuitTextFile, which appends circuit pictures to one text file. Each picture ends
 * with a newline, and a separator numbered from 0 goes before every picture after the first. A
 * path that cannot be opened reports one stderr line per write and counts nothing. Pictures
 * written from several threads must each arrive whole. get_instance returns a single process-wide
 * object whose file is named by the first call, and DrawPicture::present writes through that
 * object.
 */
#include "PictureTestUtil.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Visualization/WriteQCircuitTextFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace picture_file_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed afterwards.
class PictureFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep concurrent runs and separate tests out of each
        // other's files.
        dir_ = fs::temp_directory_path() /
               ("picture_file_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static std::string read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
};

// Separator n comes after picture n, so its number is the count of pictures already written minus
// one.
std::string separator(unsigned number)
{
    return "\n\n\n//-----------------------  QCircuit_" + std::to_string(number) +
           " END -----------------------\n\n\n";
}

TEST_F(PictureFileTest, PicturesAfterTheFirstFollowASeparator)
{
    {
        // The expected output lacks this text, so the writer replaces earlier contents rather than
        // appending to them.
        std::ofstream old(path("pictures.txt"));
        old << "stale content";
    }
    WriteQCircuitTextFile file(path("pictures.txt"));
    file.write("first");
    file.write("second");
    file.write("third");
    EXPECT_EQ(file.picture_count(), 3);
    EXPECT_EQ(read(path("pictures.txt")), "first\n" + separator(0) + "second\n" + separator(1) + "third\n");
}

TEST_F(PictureFileTest, UnopenableFileReportsEveryWriteAndCountsNothing)
{
    // The parent folder does not exist, so the file cannot be opened.
    const std::string name = path("missing/pictures.txt");
    WriteQCircuitTextFile file(name);
    for (int k = 0; k < 2; ++k) {
        ::testing::internal::CaptureStderr();
        file.write("picture");
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string tail = " write Can NOT open the output file: " + name + "\n";
        // Only the end of the message is fixed, and it must be preceded by at least one character.
        EXPECT_TRUE(err.size() > tail.size() && err.compare(err.size() - tail.size(), tail.size(), tail) == 0)
            << err;
        // The only line break is the last character, so each failed write prints exactly one line.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line per write";
    }
    EXPECT_EQ(file.picture_count(), 0);
    // A failed open creates no file.
    EXPECT_FALSE(fs::exists(name));
}

TEST_F(PictureFileTest, PicturesFromSeveralThreadsStayWhole)
{
    constexpr int kThreads = 4;
    constexpr int kPictures = 25;
    WriteQCircuitTextFile file(path("threads.txt"));
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // The threads capture the file by reference, which is why they are joined before the test
        // leaves scope.
        writers.emplace_back([&file, t] {
            for (int k = 0; k < kPictures; ++k)
                file.write("\nthread " + std::to_string(t) + "\npicture " + std::to_string(k) + "\nend");
        });
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(file.picture_count(), kThreads * kPictures);

    // Every picture sits whole between two separators.
    const std::string text = read(path("threads.txt"));
    std::vector<std::string> pictures;
    size_t start = 0;
    // The text is split on separators looked up in order 0, 1, 2 and so on. This confirms that
    // numbering follows the write count even when writes come from several threads.
    for (unsigned n = 0;; ++n) {
        const size_t at = text.find(separator(n), start);
        // When no next separator exists, the rest of the text forms the last picture.
        pictures.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            break;
        start = at + separator(n).size();
    }
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kThreads * kPictures));
    for (const auto& picture : pictures) {
        // Each piece must start with a header and end with "\nend" plus the newline the writer
        // adds. A picture cut by another thread's output fails one of these checks.
        ASSERT_EQ(picture.rfind("\nthread ", 0), 0u) << picture;
        EXPECT_EQ(picture.substr(picture.size() - 5), "\nend\n") << picture;
    }
}

TEST_F(PictureFileTest, OneProcessWideFileNamedByTheFirstCaller)
{
    WriteQCircuitTextFile& first = WriteQCircuitTextFile::get_instance(path("shared.txt"));
    // The second path is ignored because the instance already exists.
    WriteQCircuitTextFile& second = WriteQCircuitTextFile::get_instance(path("other.txt"));
    EXPECT_EQ(&first, &second);

    // The picture is a single layer holding an H gate on qubit 0.
    Korvex3::DrawPicture picture(Korvex3::QProg(), Korvex3::PictureLayers{{Korvex3::QProgOperation(
                                                       Korvex3::gates::H(0))}},
                                 {}, 0);
    std::vector<size_t> qubits{0};
    std::vector<size_t> cbits;
    picture.init(qubits, cbits);
    picture.draw_by_layer();
    // The path given to present is not used; the returned text goes to the file chosen by the
    // first get_instance call.
    const std::string text = picture.present(path("third.txt"));
    EXPECT_EQ(read(path("shared.txt")), text + "\n");
    EXPECT_FALSE(fs::exists(path("other.txt")));
    EXPECT_FALSE(fs::exists(path("third.txt")));
}

} // namespace picture_file_test
