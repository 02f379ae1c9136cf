#include "TeamSize.h"

#include "Core/QuantumMachine/ThreadRoom.h"

#include <fcntl.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

namespace Korvex3::kernels {

namespace {

/// One sample of the processor table and of this process's own time.
struct Sample {
    double wall = 0.0;      ///< seconds on the steady clock
    double busy = 0.0;      ///< processor-seconds of every process
    double own = 0.0;       ///< processor-seconds of this process
    bool valid = false;
};

double now_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Sample take_sample()
{
    Sample s;
    s.wall = now_seconds();
    const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return s;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    uint64_t busy = 0, total = 0;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (got <= 0 || ticks <= 0 || !parse_cpu_ticks(std::string_view(buffer, static_cast<size_t>(got)), busy, total))
        return s;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    s.busy = static_cast<double>(busy) / static_cast<double>(ticks);
    s.own = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    s.valid = true;
    return s;
}

struct TeamState {
    std::mutex lock;
    Sample last;
    std::atomic<double> next_sample{0.0};
    std::atomic<double> others{0.0};
};

TeamState& team_state()
{
    static TeamState state;
    return state;
}

/// This thread's OpenMP pool: the team of the last top-level region of more than
/// one thread it opened, itself included. The runtime keeps those threads between
/// regions, ends the extra ones when a smaller team follows and starts new ones (or
/// ends the process) when a larger one does; teams of one leave the pool as it is.
thread_local int t_pool = 1;
/// The pool is not grown again before this time once it could not grow as asked, or
/// a region came out smaller than granted: every try reads the limits and starts
/// threads, and the limits seldom move faster than the load is sampled.
thread_local double t_no_growth_until = 0.0;
/// The same for the teams of regions nested in an enclosing one, which the runtime
/// starts anew for each region: until then they run on the calling thread.
thread_local double t_no_nested_team_until = 0.0;
/// The `SerialTeams` alive on this thread.
thread_local int t_serial = 0;

/// The threads a region on this thread finds started: its pool at the top level,
/// itself alone in a region nested in an enclosing one.
int threads_at_hand(bool nested)
{
    return nested ? 1 : t_pool;
}

/// The time before which teams that could not start as asked are not tried again.
double& no_growth_until(bool nested)
{
    return nested ? t_no_nested_team_until : t_no_growth_until;
}

/// The process's lock of thread starts. Recursive: a thread that starts threads of
/// its own may open a region meanwhile.
std::recursive_mutex& thread_start_mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

} // namespace

bool parse_cpu_ticks(std::string_view text, uint64_t& busy, uint64_t& total)
{
    if (text.size() < 4 || text.substr(0, 3) != "cpu" || (text[3] != ' ' && text[3] != '\t'))
        return false;
    size_t at = 3;
    uint64_t counts[8] = {};
    int found = 0;
    while (found < 8) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        if (at >= text.size() || text[at] < '0' || text[at] > '9')
            break;
        uint64_t v = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (__builtin_mul_overflow(v, uint64_t{10}, &v) ||
                __builtin_add_overflow(v, static_cast<uint64_t>(text[at] - '0'), &v))
                return false;
            ++at;
        }
        counts[found++] = v;
    }
    if (found < 4)
        return false;
    uint64_t b = 0, t = 0;
    for (int i = 0; i < found; ++i) {
        if (__builtin_add_overflow(t, counts[i], &t))
            return false;
        if (i != 3 && i != 4 && __builtin_add_overflow(b, counts[i], &b))
            return false;
    }
    busy = b;
    total = t;
    return true;
}

int team_for_load(int limit, int processors, double others)
{
    const int cap = std::max(1, std::min(limit, processors));
    if (!(others > 0.0))
        return cap;
    const double idle = static_cast<double>(processors) - others;
    const int free = static_cast<int>(std::floor(idle + 0.5));
    return std::clamp(free, 1, cap);
}

TeamGrant team_size(int most)
{
    if (t_serial != 0 || most <= 1 || omp_in_parallel())
        return 1;
    TeamState& state = team_state();
    const double now = now_seconds();
    if (now >= state.next_sample.load(std::memory_order_relaxed)) {
        std::unique_lock<std::mutex> guard(state.lock, std::try_to_lock);
        if (guard.owns_lock() && now >= state.next_sample.load(std::memory_order_relaxed)) {
            const Sample s = take_sample();
            if (s.valid && state.last.valid && s.wall > state.last.wall) {
                const double others = ((s.busy - state.last.busy) - (s.own - state.last.own)) / (s.wall - state.last.wall);
                state.others.store(std::max(0.0, others), std::memory_order_relaxed);
            }
            state.last = s;
            state.next_sample.store(now + kTeamSampleSeconds, std::memory_order_relaxed);
        }
    }
    const int limit = std::min(omp_get_max_threads(), omp_get_thread_limit());
    const int wanted =
        std::min(most, team_for_load(limit, omp_get_num_procs(), state.others.load(std::memory_order_relaxed)));
    // In a region nested in an enclosing one (a caller's region of one thread) the
    // runtime starts every team anew: nothing of the pool is kept for it.
    const bool nested = omp_get_level() > 0;
    const int kept = threads_at_hand(nested);
    if (wanted <= kept)
        return wanted;
    if (now < no_growth_until(nested))
        return kept;
    // The threads the region would start: as many as the limits leave room for, then
    // confirmed by starting them, so the region never asks the runtime for one that
    // cannot start. The lock keeps other threads' starts out until the region has
    // started them.
    TeamGrant grant(kept);
    grant.m_starts = std::unique_lock<std::recursive_mutex>(thread_start_mutex());
    int counted = 0;
    try {
        counted = static_cast<int>(counted_thread_room(openmp_thread_bytes(), static_cast<uint64_t>(wanted - kept)));
    } catch (...) {
        // The limits could not be read (no memory left to read them): no new thread.
    }
    grant.m_threads = kept + confirm_thread_starts(counted, openmp_stack_bytes());
    if (grant.m_threads < wanted)
        no_growth_until(nested) = now_seconds() + kTeamSampleSeconds;
    if (grant.m_threads == kept)
        grant.m_starts.unlock();
    return grant;
}

void TeamGrant::before_region()
{
    m_nested = omp_get_level() > 0;
    if (m_threads > threads_at_hand(m_nested) && !m_starts.owns_lock())
        m_starts = std::unique_lock<std::recursive_mutex>(thread_start_mutex());
}

void TeamGrant::started(int threads) noexcept
{
    if (threads > 1) {
        // The runtime gave fewer than granted (its dynamic adjustment, a thread limit).
        if (threads < m_threads)
            no_growth_until(m_nested) = now_seconds() + kTeamSampleSeconds;
        if (!m_nested)
            t_pool = threads;
    }
    if (m_starts.owns_lock())
        m_starts.unlock();
}

ThreadStartLock::ThreadStartLock() : m_lock(thread_start_mutex()) {}

ThreadStartLock::~ThreadStartLock() = default;

SerialTeams::SerialTeams()
{
    ++t_serial;
}

SerialTeams::~SerialTeams()
{
    --t_serial;
}

} // namespace Korvex3::kernels
