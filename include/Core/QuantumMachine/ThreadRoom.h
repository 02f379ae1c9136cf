#pragma once
/// Checks of the threads the environment can still give, for the parallel teams:
/// the OpenMP runtime ends the process when it cannot start a team thread, so a
/// team never asks it for a thread these checks do not leave room for.
///
/// The room is the least of what half the room under the address-space limit leaves
/// for the stacks the runtime gives its threads, what the control group's thread limit (`pids.max`)
/// leaves, and what the per-user limit of processes (`RLIMIT_NPROC`) leaves where it
/// binds. A start the counts allow can still fail (another process may take the last
/// slot), so the threads a team lacks are then confirmed by starting them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace Korvex3 {

/// The bytes of a stack size as the OpenMP runtime reads `OMP_STACKSIZE`: blanks, a
/// decimal count with an optional sign as `strtoul` reads it (a negative count wraps
/// modulo 2^64), then optionally a unit B, K, M or G (either case) and blanks; a bare
/// count is in KiB. Blanks are those of the C locale. Empty for any other text, or
/// when the count or the bytes pass 64 bits.
std::optional<uint64_t> parse_stack_size(std::string_view text);

/// The value of the variable `name` in an environment block as /proc/<pid>/environ
/// holds it ("NAME=value" entries, each ended by a NUL): the first entry's, or empty
/// where none names it.
std::optional<std::string_view> environment_value(std::string_view block, std::string_view name);

/// The stack the OpenMP runtime gives each thread it starts when its environment holds
/// `omp` for `OMP_STACKSIZE` and `gomp` for `GOMP_STACKSIZE` (empty: not set): the
/// first that reads as a size decides; a size threads cannot have (below the smallest
/// stack) leaves the default stack of new threads, as does no size at all.
uint64_t openmp_stack_bytes_for(std::optional<std::string_view> omp, std::optional<std::string_view> gomp);

/// The stack the OpenMP runtime gives each thread it starts, read once as the library
/// loads: the runtime read its environment when it loaded, which may be before this
/// library and after a change of the environment, so the larger of the stacks that
/// the environment the process started with and the one at this load give.
uint64_t openmp_stack_bytes();

/// Address space one more team thread takes: its stack, and a margin for its guard
/// page, its thread-local data and the runtime's own.
uint64_t openmp_thread_bytes();

/// The threads the thread limit of this process's control group leaves, as seen under
/// the file-system root `root` ("/" for this system): the least `pids.max` less
/// `pids.current` of its group and of the groups above it (version 2, and version 1's
/// pids controller), 0 where a group is at its limit; the largest uint64_t where no
/// limit is set or none can be read. A limit whose count cannot be read is taken whole.
uint64_t cgroup_thread_room(const std::string& root = "/");

/// The threads a process's status text (/proc/<pid>/status) counts for the real user
/// `uid`: its "Threads:" count when its "Uid:" line names `uid` first; 0 for another
/// user or a text that does not read so.
uint64_t status_threads_of(std::string_view status, uid_t uid);

/// The threads, of every process under the file-system root `root`, whose real user
/// is `uid`: what the per-user process limit counts.
uint64_t user_thread_count(uid_t uid, const std::string& root = "/");

/// The threads the per-user process limit (`RLIMIT_NPROC`) leaves the real user of
/// this process: the limit less `user_thread_count`, 0 at the limit; the largest
/// uint64_t where the limit does not bind (none set, the root user, or a process
/// holding CAP_SYS_ADMIN or CAP_SYS_RESOURCE).
uint64_t user_thread_room();

/// How many threads of `thread_bytes` each `room_bytes` of address space hold; the
/// largest uint64_t without a limit (`room_bytes` the largest uint64_t) or for threads
/// of no bytes.
uint64_t threads_within_room(uint64_t room_bytes, uint64_t thread_bytes);

/// How many of `wanted` more threads of `thread_bytes` of address space each the limits
/// above leave room for: the least of `wanted`, half the address-space room over
/// `thread_bytes` (the threads keep their stacks while the process lives; the work
/// keeps the other half), the control group's room and the per-user room (counted only
/// where the system's threads and these would come near the per-user limit).
uint64_t counted_thread_room(uint64_t thread_bytes, uint64_t wanted);

/// Starts up to `count` threads with stacks of `stack_bytes`, all alive at once, then
/// ends them and waits until the system has let them go (so the slots they held are
/// free again); returns how many started. Never throws: a start that fails ends the
/// attempt.
int confirm_thread_starts(int count, uint64_t stack_bytes) noexcept;

/// For tests: while one lives, the calls of `confirm_thread_starts` start no more than
/// `allowed` threads in all, as when another process took the remaining slots between
/// the counts and the start. Guards must not overlap.
class ScopedThreadStartCap {
public:
    explicit ScopedThreadStartCap(int allowed);
    ScopedThreadStartCap(const ScopedThreadStartCap&) = delete;
    ScopedThreadStartCap& operator=(const ScopedThreadStartCap&) = delete;
    ~ScopedThreadStartCap();
};

} // namespace Korvex3
