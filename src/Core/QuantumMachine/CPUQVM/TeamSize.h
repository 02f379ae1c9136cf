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
// `team_size()` and opens it with `run_team`: the threads the calling thread's pool
// lacks are counted against the limits (`ThreadRoom.h`) and started once before the
// region that grows the pool; where none can start, the work runs on the calling
// thread.

#include <omp.h>

#include <cstdint>
#include <string_view>

namespace Korvex3::kernels {

/// Threads for a parallel region the calling thread opens now with `run_team` (at
/// least 1). The idle count is sampled from the system at most every
/// kTeamSampleSeconds and cached between; a pool that could not grow as asked is
/// not tried again before as long. 1 inside an active parallel region and while a
/// `SerialTeams` lives on the thread.
int team_size();

/// Notes that a region of `threads` threads has started with this thread as its
/// master: the threads its pool now holds. Teams of one leave the pool as it is.
void note_team_started(int threads) noexcept;

/// Runs `body()` on every thread of one OpenMP region of `team` threads (from
/// `team_size()`) and notes the team the runtime started. `body` must not throw.
template <class Body>
inline void run_team(int team, const Body& body)
{
#pragma omp parallel num_threads(team)
    {
        if (omp_get_thread_num() == 0)
            note_team_started(omp_get_num_threads());
        body();
    }
}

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
