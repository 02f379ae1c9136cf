#pragma once
// fork() copies the calling thread alone. Whatever the others held comes into the
// child as it was: the OpenMP runtime's pool of the forking thread names threads the
// child lacks, and a lock another thread held has no owner left to give it back, so
// the child would wait for either for ever.

#include <mutex>

namespace Korvex3 {

/// True in a process that fork() made from one with the library loaded, and in the
/// children it forks in turn: their parallel teams run on the calling thread alone.
bool in_forked_child() noexcept;

/// Holds `lock` over every later fork() of the process: it is taken before the fork
/// and given back after it, in the parent and in the child, so the child gets it free
/// and what it guards whole. For process-wide locks that live as long as the process
/// and are never held while another of them is taken.
void hold_over_fork(std::mutex& lock);

/// Runs `make` before every later fork() of the process, ahead of the held locks.
/// `make` touches state the library makes once, on first use (a table, a singleton),
/// so the child gets it whole: where another thread is making it at the fork, the
/// fork waits for it to be done, as it waits for a held lock. Once made, `make` costs
/// a check. A `make` that throws leaves the state to its first use, as before.
/// Returns true, for the namespace-scope constant that registers `make` as the
/// library loads.
bool make_before_fork(void (*make)());

} // namespace Korvex3
