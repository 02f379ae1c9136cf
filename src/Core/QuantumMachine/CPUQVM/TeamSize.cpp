#include "TeamSize.h"

#include "Core/QuantumMachine/ForkSafety.h"
#include "Core/QuantumMachine/ThreadRoom.h"

#include <fcntl.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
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

} // namespace

/// The threads of one thread's OpenMP pool that the library knows alive: those of the
/// last top-level region of more than one thread it opened (the generation), less
/// those that have ended since. The runtime keeps a pool's threads between regions,
/// ends the extra ones when a smaller team follows, whoever opens it, and starts new
/// ones (or ends the process) when a larger one does; teams of one leave the pool as
/// it is. Shared with the pool's threads, which may outlive the thread.
struct PoolRecord {
    std::atomic<uint64_t> generation{0};
    /// The pool's threads of the current generation still alive, the owner not counted.
    std::atomic<int> members{0};
};

namespace {

/// A thread's place in the pool of the thread whose region it last ran for; it ends
/// with the thread, which tells the pool's record.
struct PoolSeat {
    std::shared_ptr<PoolRecord> record;
    uint64_t generation = 0;

    ~PoolSeat()
    {
        // A thread of an earlier generation was left over by the owner's own smaller
        // team, which the record already counts.
        if (record && record->generation.load(std::memory_order_acquire) == generation)
            record->members.fetch_sub(1, std::memory_order_acq_rel);
    }
};

/// The calling thread's own pool, made with its first team of more than one thread.
thread_local std::shared_ptr<PoolRecord> t_pool;
/// The calling thread's seat in another thread's pool.
thread_local PoolSeat t_seat;

/// The threads of the calling thread's pool the library knows alive, itself included.
int known_pool()
{
    return t_pool ? 1 + std::max(0, t_pool->members.load(std::memory_order_acquire)) : 1;
}

/// The threads the limits left new teams when last read (by a count, or with the load
/// sample), at most the whole team of that read; the largest uint64_t before any read.
std::atomic<uint64_t> g_room_last{UINT64_MAX};

/// Whether the room last read could not hold the whole of a team of `wanted`: the
/// threads of a pool that ended moments ago may still hold their slots (the pool's
/// record learns of an end only as it happens), and a region that counted on the pool
/// would ask the runtime for threads there is then no room for.
bool room_near(int wanted)
{
    return g_room_last.load(std::memory_order_relaxed) < static_cast<uint64_t>(wanted - 1);
}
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
    return nested ? 1 : known_pool();
}

/// The room for new threads of `thread_bytes` each, read now, at most `wanted`; 0 when
/// the limits cannot be read (no memory left to read them). Noted as the room last read.
uint64_t read_room(uint64_t thread_bytes, uint64_t wanted) noexcept
{
    uint64_t room = 0;
    try {
        room = counted_thread_room(thread_bytes, wanted);
    } catch (...) {
    }
    g_room_last.store(room, std::memory_order_relaxed);
    return room;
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
    if (in_forked_child() || t_serial != 0 || most <= 1 || omp_in_parallel())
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
            // The room too, so that a limit come near since the last count is seen.
            read_room(openmp_thread_bytes(), static_cast<uint64_t>(std::max(1, omp_get_num_procs() - 1)));
            state.next_sample.store(now + kTeamSampleSeconds, std::memory_order_relaxed);
        }
    }
    const int limit = std::min(omp_get_max_threads(), omp_get_thread_limit());
    const int wanted =
        std::min(most, team_for_load(limit, omp_get_num_procs(), state.others.load(std::memory_order_relaxed)));
    // In a region nested in an enclosing one (a caller's region of one thread) the
    // runtime starts every team anew: nothing of the pool is kept for it. Near the
    // limits, nothing of the pool is taken for granted either.
    const bool nested = omp_get_level() > 0;
    const int kept = room_near(wanted) ? 1 : threads_at_hand(nested);
    const auto sized = [](int threads) {
        TeamGrant grant(threads);
        grant.m_sized = true;
        return grant;
    };
    if (wanted <= kept)
        return sized(wanted);
    if (now < no_growth_until(nested))
        return sized(kept);
    // The threads the region would start: as many as the limits leave room for, then
    // confirmed by starting them, so the region never asks the runtime for one that
    // cannot start. The lock keeps other threads' starts out until the region has
    // started them. The room is read for the whole team, which tells whether it is near.
    TeamGrant grant = sized(kept);
    grant.m_starts = std::unique_lock<std::recursive_mutex>(thread_start_mutex());
    const uint64_t room = read_room(openmp_thread_bytes(), static_cast<uint64_t>(wanted - 1));
    const int counted = static_cast<int>(std::min(room, static_cast<uint64_t>(wanted - kept)));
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
    if (!m_nested && m_threads > 1) {
        if (!t_pool) {
            try {
                t_pool = std::make_shared<PoolRecord>();
            } catch (...) {
                // No memory for the record: the region runs on this thread.
                m_threads = 1;
                if (m_starts.owns_lock())
                    m_starts.unlock();
                return;
            }
        }
        m_pool = &t_pool;
        m_generation = t_pool->generation.load(std::memory_order_relaxed) + 1;
    }
    const int at_hand = threads_at_hand(m_nested);
    if (m_threads > at_hand && !m_starts.owns_lock()) {
        // Threads of the pool ended since the team was sized: it keeps to those left,
        // rather than have the runtime start threads nobody counted.
        if (m_sized)
            m_threads = at_hand;
        else
            m_starts = std::unique_lock<std::recursive_mutex>(thread_start_mutex());
    }
}

void TeamGrant::started(int threads) noexcept
{
    if (threads > 1) {
        // The runtime gave fewer than granted (its dynamic adjustment, a thread limit).
        if (threads < m_threads)
            no_growth_until(m_nested) = now_seconds() + kTeamSampleSeconds;
        if (m_pool != nullptr) {
            PoolRecord& pool = **m_pool;
            pool.generation.store(m_generation, std::memory_order_release);
            pool.members.store(threads - 1, std::memory_order_release);
        }
    }
    if (m_starts.owns_lock())
        m_starts.unlock();
}

void TeamGrant::joined() const noexcept
{
    if (m_pool == nullptr)
        return;
    PoolSeat& seat = t_seat;
    if (seat.record.get() != m_pool->get())
        seat.record = *m_pool;
    seat.generation = m_generation;
}

ThreadStartLock::ThreadStartLock()
{
    // A forked child counts no team, and the lock may have been held by a thread it lacks.
    if (!in_forked_child())
        m_lock = std::unique_lock<std::recursive_mutex>(thread_start_mutex());
}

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
