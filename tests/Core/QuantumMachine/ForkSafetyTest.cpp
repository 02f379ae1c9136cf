// A child that fork() makes while other threads use the library's process-wide
// locks gets every one of them free and what it guards whole, so its own calls run to
// the end instead of waiting for ever on an owner the child does not have.

#include "Core/QuantumMachine/ForkSafety.h"

#include "Core/QuantumCircuit/NameGenerator.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumCircuit/QuantumRegister.h"
#include "Core/QuantumMachine/QResult.h"
#include "ThreadLimits.h"
#include "Transpiler/PassRegistry.h"
#include "Transpiler/TranspilerThreadBudget.h"
#include "Visualization/WriteQCircuitTextFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using Korvex3::testing::forked_status;

namespace fork_safety_test {

/// Long enough for a child that waits for ever to show it; a child that runs ends at once.
constexpr double kChildSeconds = 30.0;

/// One use of each process-wide lock: the name counters, the shot counts, the pass
/// table, the thread budget and the refresh of circuits' caches.
void use_every_process_lock()
{
    Korvex3::NameGenerator::generate("ForkSafety");
    Korvex3::QCircuit circuit;
    circuit << Korvex3::gates::H(0);
    (void)circuit.qubits();
    Korvex3::QResult result;
    result.cbit_values[0] = true;
    result.store_measure_result();
    Korvex3::make_pass(Korvex3::PassRole::INIT, "fork", 0);
    const Korvex3::TranspilerThreadBudget::Lease lease = Korvex3::TranspilerThreadBudget::instance().try_acquire(1);
}

/// The process's picture file made on a pipe that nobody reads until `drain`: a
/// picture larger than the pipe holds keeps its writer inside `write`, holding the
/// file's lock, for as long as the test wants. This test program makes the picture
/// file nowhere else.
class PicturePipe {
public:
    PicturePipe()
    {
        const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                           ("fork_safety_pictures_" + std::to_string(::getpid()));
        std::filesystem::remove(path);
        if (::mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        // A reader first, so that opening the pipe to write does not wait for one.
        m_reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        m_file = &WriteQCircuitTextFile::get_instance(path.string());
        std::filesystem::remove(path);
    }
    ~PicturePipe() { ::close(m_reader); }

    WriteQCircuitTextFile& file() { return *m_file; }
    size_t capacity() const { return static_cast<size_t>(::fcntl(m_reader, F_GETPIPE_SZ)); }

    /// Waits until a writer has put bytes in the pipe: it holds the file's lock from
    /// before its first byte.
    void wait_for_bytes() const
    {
        int queued = 0;
        while (::ioctl(m_reader, FIONREAD, &queued) == 0 && queued == 0)
            std::this_thread::yield();
    }

    /// Reads the pipe empty until `done()` and nothing is left.
    void drain(const std::function<bool()>& done) const
    {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(m_reader, buffer, sizeof buffer);
            if (got > 0)
                continue;
            if (done())
                return;
            std::this_thread::yield();
        }
    }

private:
    int m_reader = -1;
    WriteQCircuitTextFile* m_file = nullptr;
};

PicturePipe& picture_pipe()
{
    static PicturePipe pipe;
    return pipe;
}

/// Another thread's making of `slow_table` runs its argument, once, as the table is made.
std::function<void()> g_slow_table_inside;

/// A table made on first use that takes as long as the test wants to make.
const int& slow_table()
{
    static const int table = (g_slow_table_inside(), 7);
    return table;
}

} // namespace fork_safety_test

TEST(ForkSafety, OnlyForkedChildrenAreMarked)
{
    EXPECT_FALSE(Korvex3::in_forked_child());
    EXPECT_EQ(forked_status([] { return Korvex3::in_forked_child() ? 0 : 1; }, fork_safety_test::kChildSeconds), 0);
    EXPECT_FALSE(Korvex3::in_forked_child()) << "the parent is not marked by its fork";
}

// The fork waits for a thread that holds a process-wide lock, or makes a table made
// once, so the child gets the lock free and the table whole.
TEST(ForkSafety, ChildrenGetALockAnotherThreadHeld)
{
    struct Case {
        const char* lock;
        /// Runs its argument while it holds the lock.
        std::function<void(const std::function<void()>&)> holding;
        std::function<int()> child;
    };
    const Case cases[] = {
        {"the name counters",
         [](const std::function<void()>& inside) {
             const std::lock_guard<std::mutex> hold(Korvex3::NameGenerator::mutex_);
             inside();
         },
         [] {
             const std::string name = Korvex3::NameGenerator::generate("ForkSafety");
             return name.rfind("ForkSafety_", 0) == 0 ? 0 : 2;
         }},
        {"the refresh of circuits' caches",
         [](const std::function<void()>& inside) {
             const Korvex3::CacheRefreshLock hold;
             inside();
         },
         [] {
             Korvex3::QCircuit circuit;
             circuit << Korvex3::gates::H(3);
             return circuit.qubits() == std::vector<size_t>{3} ? 0 : 2;
         }},
        {"the picture file",
         [](const std::function<void()>& inside) {
             fork_safety_test::PicturePipe& pipe = fork_safety_test::picture_pipe();
             std::atomic<bool> written{false};
             std::thread writer([&] {
                 pipe.file().write(std::string(4 * pipe.capacity(), 'x'));
                 written.store(true);
             });
             pipe.wait_for_bytes();
             inside();
             pipe.drain([&] { return written.load(); });
             writer.join();
         },
         [] {
             WriteQCircuitTextFile& file = fork_safety_test::picture_pipe().file();
             const int before = file.picture_count();
             file.write("child");
             return file.picture_count() == before + 1 ? 0 : 2;
         }},
        {"a table made on first use",
         [](const std::function<void()>& inside) {
             fork_safety_test::g_slow_table_inside = inside;
             Korvex3::make_before_fork([] { fork_safety_test::slow_table(); });
             fork_safety_test::slow_table();
         },
         [] { return fork_safety_test::slow_table() == 7 ? 0 : 2; }},
    };
    for (const Case& c : cases) {
        std::atomic<bool> held{false};
        std::thread holder([&] {
            c.holding([&] {
                held.store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            });
        });
        while (!held.load())
            std::this_thread::yield();
        const int status = forked_status(c.child, fork_safety_test::kChildSeconds);
        holder.join();
        EXPECT_EQ(status, 0) << "the child waited for ever on " << c.lock;
    }
}

// Children forked while other threads take and give back every process-wide lock of
// the library, over and over, use each of them at once.
TEST(ForkSafety, ChildrenForkedWhileOtherThreadsUseTheLocksRun)
{
    const std::vector<int> statuses = Korvex3::testing::forked_statuses_beside(
        3, fork_safety_test::use_every_process_lock, 20,
        [] {
            fork_safety_test::use_every_process_lock();
            return 0;
        },
        fork_safety_test::kChildSeconds, std::chrono::milliseconds(2));
    for (size_t child = 0; child < statuses.size(); ++child)
        EXPECT_EQ(statuses[child], 0) << "child " << child << " (" << Korvex3::testing::kChildHung
                                      << ": it waited for ever)";
}
