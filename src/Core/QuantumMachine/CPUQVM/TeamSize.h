#pragma once
// How many threads a parallel loop of the simulator starts: the OpenMP limit,
// at most one per processor, no more than the processors that other processes
// left idle lately, and no more than the address-space limit leaves room to
// start (the OpenMP runtime ends the process when a thread cannot start). A team larger than the free processors waits
// at every join for a thread the scheduler has put aside, which on a busy machine costs far more than the loop itself;
// loop results never depend on the size.

#include <cstdint>
#include <string_view>

namespace Korvex3::kernels {

/// Threads for the next parallel loop (at least 1). The idle count is sampled
/// from the system at most every kTeamSampleSeconds and cached between.
int team_size();

inline constexpr double kTeamSampleSeconds = 0.1;

/// Ticks of all processors from the text of the system's processor table:
/// its first line, "cpu" and then at least four counts (user, nice, system,
/// idle, then optionally iowait, irq, softirq, steal). `busy` is every count
/// but idle and iowait, `total` all of them. False, leaving both alone, when
/// the text does not start with such a line or a count overflows.
bool parse_cpu_ticks(std::string_view text, uint64_t& busy, uint64_t& total);

/// `team` lowered to the calling thread and as many more as `room` bytes of
/// address space hold at `thread_bytes` each.
int team_within_room(int team, uint64_t room, uint64_t thread_bytes);

/// The team for `limit` threads when `others` processors' worth of work of
/// other processes ran over the last sample on `processors` processors.
int team_for_load(int limit, int processors, double others);

} // namespace Korvex3::kernels
