#pragma once
// Limits on the threads a test's child process may start, as shared machines and
// containers set them: a control group with a thread limit, the per-user process
// limit of an unprivileged user and the OpenMP runtime's stack size; and a count
// of this process's threads while a call runs.

#include "Core/QuantumMachine/ControlGroups.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Korvex3::testing {

/// Sets an environment variable until destroyed, then restores what it held. For the
/// variables a child process reads as it starts: death tests in the "threadsafe"
/// style run a fresh copy of the test program, whose OpenMP runtime reads them.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        if (const char* before = std::getenv(name))
            m_before = before;
        setenv(name, value, 1);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        if (m_before)
            setenv(m_name.c_str(), m_before->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_before;
};

/// Runs `call` with the calling thread's OpenMP limit at 1, so it starts no team
/// thread: a reference computed so in a child process leaves the child's pool empty
/// for the limits it sets afterwards.
template <class Call>
auto on_one_thread(const Call& call)
{
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    auto result = call();
    omp_set_num_threads(before);
    return result;
}

/// A group of this process's thread-limit hierarchy with `pids.max` set to `max`, for
/// child processes to join; removed when destroyed (once no process is left in it). `why_not()` tells why it could not
/// be made (the hierarchy is missing or not writable here), empty when it was.
class PidsGroup {
public:
    explicit PidsGroup(uint64_t max)
    {
        namespace fs = std::filesystem;
        for (const control_groups::GroupDirectory& g : control_groups::group_directories("/", "pids")) {
            // Named by the test program that made it and the limit: the child process of
            // a death test makes its own copy of the object and finds the directory its
            // parent made, while test programs running side by side keep apart.
            std::error_code error;
            const fs::path dir = g.group / ("ak_test_threads_" + owner() + "_" + std::to_string(max));
            fs::create_directory(dir, error);
            if (error)
                continue;
            if (g.version2)
                std::ofstream(g.group / "cgroup.subtree_control") << "+pids";
            std::ofstream limit(dir / "pids.max");
            limit << max << std::flush;
            if (limit && fs::exists(dir / "pids.max")) {
                m_dir = dir;
                return;
            }
            fs::remove(dir, error);
        }
        m_why_not = "no control group with a thread limit can be made here (not root, or no pids controller)";
    }
    PidsGroup(const PidsGroup&) = delete;
    PidsGroup& operator=(const PidsGroup&) = delete;
    ~PidsGroup()
    {
        std::error_code error;
        if (!m_dir.empty())
            std::filesystem::remove(m_dir, error);
    }

    const std::string& why_not() const { return m_why_not; }

    /// Moves the calling process into the group; false when it cannot.
    bool join() const
    {
        std::ofstream procs(m_dir / "cgroup.procs");
        procs << getpid() << std::flush;
        return static_cast<bool>(procs);
    }

    /// Lowers the group's limit to the threads in it now, so no other can start; false
    /// when it cannot.
    bool limit_to_current() const
    {
        const uint64_t current = control_groups::read_count(m_dir / "pids.current");
        if (current == control_groups::kUnlimited)
            return false;
        std::ofstream limit(m_dir / "pids.max");
        limit << current << std::flush;
        return static_cast<bool>(limit);
    }

private:
    /// The process id of the test program, passed to its death-test children (fresh
    /// runs of the program) through the environment they inherit.
    static std::string owner()
    {
        static constexpr const char* kVariable = "AK_TEST_THREAD_GROUP_OWNER";
        if (const char* inherited = std::getenv(kVariable))
            return inherited;
        const std::string self = std::to_string(getpid());
        setenv(kVariable, self.c_str(), 1);
        return self;
    }

    std::filesystem::path m_dir;
    std::string m_why_not;
};

/// Lowers RLIMIT_NPROC to `limit` and drops to an unprivileged user of this process's
/// own: the user id kFirstOwnUser plus the process id, which no account and no other
/// live process holds. The limit counts every thread of the user on the machine, so a
/// user shared with other tests (as "nobody") lets tests that run at once take each
/// other's room. False when a step fails. For child processes: nothing restores the user.
inline bool become_unprivileged_with_process_limit(uint64_t limit)
{
    constexpr uid_t kFirstOwnUser = 2'000'000'000;
    const uid_t own = kFirstOwnUser + static_cast<uid_t>(getpid());
    const rlimit lowered{limit, limit};
    return setrlimit(RLIMIT_NPROC, &lowered) == 0 && setgroups(0, nullptr) == 0 && setgid(own) == 0 &&
           setuid(own) == 0 && getuid() == own;
}

/// Why this process cannot drop to an unprivileged user under a process limit, tried
/// in a forked child; empty when it can.
inline std::string why_privileges_cannot_drop()
{
    if (geteuid() != 0)
        return "the test runs as a user who cannot change to another";
    const pid_t child = fork();
    if (child < 0)
        return "no child process could start";
    if (child == 0)
        _exit(become_unprivileged_with_process_limit(64) ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "no unprivileged user can be taken here";
}

/// Until `done()` or 10 seconds have passed; whether `done()` held. For what other
/// threads bring about on their own time, as the runtime ending threads it let go.
template <class Done>
bool within_ten_seconds(const Done& done)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// What `forked_status` returns for a child that was still running at its time limit.
inline constexpr int kChildHung = -1;

/// Forks a child of this process that runs `child()` and ends with the status it
/// returns, and waits for it at most `seconds`: its exit status; kChildHung when it
/// had not ended by then (it is killed), 128 plus the signal when one ended it.
template <class Child>
int forked_status(const Child& child, double seconds)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -2;
    if (pid == 0)
        _exit(child());
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return kChildHung;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// The `forked_status` of each of `children` children forked one after another,
/// `pause` apart, that run `child()`, while `threads` other threads of this process run
/// `work()` over and over. The first fork waits until each has run it once: a thread's
/// first allocations take allocator locks that the sanitizers' allocator does not hold
/// over a fork, so a child forked then could wait on one for ever.
template <class Work, class Child>
std::vector<int> forked_statuses_beside(int threads, const Work& work, int children, const Child& child, double seconds,
                                        std::chrono::milliseconds pause)
{
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> others;
    for (int t = 0; t < threads; ++t)
        others.emplace_back([&] {
            work();
            started.fetch_add(1);
            while (!stop.load(std::memory_order_relaxed))
                work();
        });
    while (started.load() < threads)
        std::this_thread::yield();
    std::vector<int> statuses;
    for (int c = 0; c < children; ++c) {
        statuses.push_back(forked_status(child, seconds));
        std::this_thread::sleep_for(pause);
    }
    stop.store(true);
    for (std::thread& other : others)
        other.join();
    return statuses;
}

/// The `forked_status` of a child that runs `child()`, forked while another thread is
/// inside `enter(wait)` at its call of `wait()`; that thread leaves once the child has
/// ended. For what a thread the child lacks held at the fork.
template <class Enter, class Child>
int forked_status_while_inside(const Enter& enter, const Child& child, double seconds)
{
    std::atomic<bool> inside{false}, leave{false};
    std::thread holder([&] {
        enter([&] {
            inside.store(true);
            while (!leave.load())
                std::this_thread::yield();
        });
    });
    while (!inside.load())
        std::this_thread::yield();
    const int status = forked_status(child, seconds);
    leave.store(true);
    holder.join();
    return status;
}

/// This process's threads now: its entries under /proc/self/task.
inline size_t task_count()
{
    std::error_code error;
    size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        ++count;
    return count;
}

/// Counts this process's threads on a thread of its own while it lives; `most()` is
/// the largest count seen, the counting thread included.
class TaskCountSampler {
public:
    TaskCountSampler()
        : m_thread([this] {
              while (!m_stop.load()) {
                  m_most.store(std::max(m_most.load(), task_count()));
                  std::this_thread::sleep_for(std::chrono::microseconds(50));
              }
          })
    {
    }
    TaskCountSampler(const TaskCountSampler&) = delete;
    TaskCountSampler& operator=(const TaskCountSampler&) = delete;
    ~TaskCountSampler() { stop(); }

    /// The largest count seen; stops the counting first.
    size_t most()
    {
        stop();
        return m_most.load();
    }

private:
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_most{0};
    std::thread m_thread;
};

} // namespace Korvex3::testing
