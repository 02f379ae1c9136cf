#pragma once
// How many threads a parallel region of the library starts: the OpenMP limit,
// at most one per processor, no more than the processors that other processes
// left idle lately, and no more than the environment can give. A team larger than
// the free processors waits at every join for a thread the scheduler has put
// aside, which on a busy machine costs far more than the loop itself; loop results
// never depend on the size.
//
// The OpenMP runtime ends the process when it cannot start a team thread, so every
// region of the library, Eigen's products included, takes its team from
// `team_size()` and opens it with `run_team`: the threads a region would start
// (those the calling thread's pool lacks; every thread but the caller in a region
// nested in an enclosing one) are counted against the limits (`ThreadRoom.h`) and
// started once before it; where none can start, the work runs on the calling
// thread. The count, the confirming starts and the start of the region happen
// under one process-wide lock, which the library's own thread starts take too, so
// no other thread of the process takes the room between them.
//
// The pool is the runtime's, not the library's: any region the thread opens, the
// caller's own or another library's, ends the threads a smaller team leaves over.
// The library learns of those ends from the threads themselves; while they are still
// ending it cannot, so where the room last read could not hold the whole team, no
// thread of the pool is taken for granted and the whole team is counted. In a child
// that fork() made, the pool names threads the child does not have: every region
// there runs on the calling thread alone.

#include <omp.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

namespace Korvex3::kernels {

/// What the library knows of one thread's pool; shared with the pool's threads.
struct PoolRecord;

/// The team of one parallel region the calling thread opens next with `run_team`.
/// A grant from `team_size()` whose region starts threads holds the process's lock
/// of thread starts from the count until `run_team` has started them; a grant made
/// from a count takes that lock as its region opens, where the region starts threads.
class TeamGrant {
public:
    /// A team of `threads` that the caller fixed (1: the calling thread alone).
    TeamGrant(int threads) : m_threads(threads) {}
    TeamGrant(TeamGrant&&) noexcept = default;
    TeamGrant& operator=(TeamGrant&&) noexcept = default;

    int size() const { return m_threads; }
    /// The size, for a bound read ahead of a region: a grant read so ends with its
    /// expression, and the region sizes its team again.
    operator int() const { return m_threads; }

    /// For `run_team`, right before the region opens.
    void before_region();
    /// For `run_team`, on the region's first thread once the runtime has started its
    /// `threads`: notes the pool they leave and lets the lock go.
    void started(int threads) noexcept;
    /// For `run_team`, on each of the region's other threads: notes it as a thread of
    /// the calling thread's pool, whose end the pool's record then learns of.
    void joined() const noexcept;

private:
    friend TeamGrant team_size(int most);

    int m_threads;
    /// Sized by `team_size()` rather than fixed by the caller.
    bool m_sized = false;
    /// The region is nested in an enclosing one: the runtime starts its team anew and
    /// ends it after, leaving the calling thread's pool as it was.
    bool m_nested = false;
    /// The calling thread's pool record and the generation this region gives it, for
    /// a top-level region of more than one thread.
    const std::shared_ptr<PoolRecord>* m_pool = nullptr;
    uint64_t m_generation = 0;
    std::unique_lock<std::recursive_mutex> m_starts;
};

/// The team for a parallel region the calling thread opens now with `run_team`: at
/// least 1, at most `most`. The idle count is sampled from the system at most every
/// kTeamSampleSeconds and cached between; threads that could not start as asked are
/// not tried again before as long. 1 inside an active parallel region, while a
/// `SerialTeams` lives on the thread, and in a process that fork() made.
TeamGrant team_size(int most = INT_MAX);

/// Runs `body()` on every thread of one OpenMP region of the `team` from
/// `team_size()` and notes the team the runtime started. `body` must not throw.
template <class Body>
inline void run_team(TeamGrant team, const Body& body)
{
    team.before_region();
#pragma omp parallel num_threads(team.size())
    {
        if (omp_get_thread_num() == 0)
            team.started(omp_get_num_threads());
        else
            team.joined();
        body();
    }
}

/// The first exception thrown on any thread of one `run_team` region, which may not
/// let it leave: kept by the thread that caught it, thrown again on the calling
/// thread once the region has ended. Atomic, so it takes no lock: the runtime's
/// critical sections share one lock of the process, which a fork can leave held.
class TeamFailure {
public:
    /// In a catch block: keeps the exception in flight unless one is kept already.
    void keep() noexcept
    {
        if (!m_failed.exchange(true))
            m_error = std::current_exception();
    }
    /// Whether a thread has failed, for the others to stop early.
    bool failed() const noexcept { return m_failed.load(std::memory_order_relaxed); }
    /// After the region, on the calling thread: throws the kept exception, if any.
    void rethrow() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    std::atomic<bool> m_failed{false};
    std::exception_ptr m_error;
};

/// While one lives, the calling thread holds the process's lock of thread starts:
/// the library's own threads (`std::thread`, `std::async`) start under it, so they
/// never take room a team has counted and not yet started. In a process that fork()
/// made, which counts no team, it holds nothing.
class ThreadStartLock {
public:
    ThreadStartLock();
    ThreadStartLock(const ThreadStartLock&) = delete;
    ThreadStartLock& operator=(const ThreadStartLock&) = delete;
    ~ThreadStartLock();

private:
    std::unique_lock<std::recursive_mutex> m_lock;
};

/// While one lives, `team_size()` on the thread that made it is 1: the thread is a
/// worker of a parallel region of the library's own (transpiler workers, column
/// tasks), which already keeps the machine busy.
class SerialTeams {
public:
    SerialTeams();
    SerialTeams(const SerialTeams&) = delete;
    SerialTeams& operator=(const SerialTeams&) = delete;
    ~SerialTeams();
};

inline constexpr double kTeamSampleSeconds = 0.1;

/// Ticks of all processors from the text of the system's processor table:
/// its first line, "cpu" and then at least four counts (user, nice, system,
/// idle, then optionally iowait, irq, softirq, steal). `busy` is every count
/// but idle and iowait, `total` all of them. False, leaving both alone, when
/// the text does not start with such a line or a count overflows.
bool parse_cpu_ticks(std::string_view text, uint64_t& busy, uint64_t& total);

/// The team for `limit` threads when `others` processors' worth of work of
/// other processes ran over the last sample on `processors` processors.
int team_for_load(int limit, int processors, double others);

} // namespace Korvex3::kernels
