#include "Core/QuantumMachine/ThreadRoom.h"

#include "ControlGroups.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Korvex3 {

namespace {

using control_groups::kUnlimited;
using control_groups::parse_count;

/// Blanks as the runtime's reader takes them: those of the C locale, in which the
/// runtime reads its environment.
bool is_blank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/// Whether new threads can have stacks of `bytes`: the runtime passes over a size
/// its threads cannot be given.
bool valid_stack(uint64_t bytes)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    const bool ok = pthread_attr_setstacksize(&attr, static_cast<size_t>(bytes)) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

uint64_t default_stack_bytes()
{
    size_t stack = 0;
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    }
    return stack != 0 ? stack : size_t{8} << 20;
}

/// The text of a small file of /proc, read with plain reads; empty when it cannot be read.
std::string read_small_file(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

/// The value of `name` in the environment now; empty where it is not set.
std::optional<std::string_view> loaded_environment_value(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string_view>(value) : std::nullopt;
}

uint64_t read_openmp_stack_bytes()
{
    // The runtime read its environment as it loaded, which may have been before this
    // library, and the environment may have changed in between (an interpreter's
    // environment, another module that loaded the runtime): the larger of the stacks
    // that the environment at this load and the one the process started with give.
    const uint64_t at_load =
        openmp_stack_bytes_for(loaded_environment_value("OMP_STACKSIZE"), loaded_environment_value("GOMP_STACKSIZE"));
    const std::string started = read_small_file("/proc/self/environ");
    const uint64_t at_start = openmp_stack_bytes_for(environment_value(started, "OMP_STACKSIZE"),
                                                     environment_value(started, "GOMP_STACKSIZE"));
    return std::max(at_load, at_start);
}

// Read while the library loads: a later change of the environment changes neither
// this nor the runtime's reading.
[[maybe_unused]] const uint64_t g_stack_read_at_load = openmp_stack_bytes();

/// Threads the group in `dir` leaves by its own limit.
uint64_t group_thread_room(const std::filesystem::path& dir)
{
    const uint64_t limit = control_groups::read_count(dir / "pids.max");
    if (limit == kUnlimited)
        return kUnlimited;
    const uint64_t current = control_groups::read_count(dir / "pids.current");
    if (current == kUnlimited)
        return limit;
    return limit > current ? limit - current : 0;
}

/// What follows `key` and `mark` in the first entry of `text` that starts so, the
/// entries each ended by `end` (the last one may lack it); empty where none does.
std::optional<std::string_view> keyed_entry(std::string_view text, char end, std::string_view key, char mark)
{
    for (size_t at = 0; at < text.size();) {
        size_t stop = text.find(end, at);
        if (stop == std::string_view::npos)
            stop = text.size();
        const std::string_view entry = text.substr(at, stop - at);
        if (entry.size() > key.size() && entry.substr(0, key.size()) == key && entry[key.size()] == mark)
            return entry.substr(key.size() + 1);
        at = stop + 1;
    }
    return std::nullopt;
}

/// The first field after "<key>:" on a line of a /proc status text, or empty.
std::string_view status_field(std::string_view text, std::string_view key)
{
    const std::string_view rest = keyed_entry(text, '\n', key, ':').value_or(std::string_view());
    size_t first = 0;
    while (first < rest.size() && is_blank(rest[first]))
        ++first;
    size_t last = first;
    while (last < rest.size() && !is_blank(rest[last]))
        ++last;
    return rest.substr(first, last - first);
}

/// Whether this process holds a capability that lifts the per-user process limit.
bool exempt_from_process_limit()
{
    constexpr uint64_t kSysAdmin = uint64_t{1} << 21;
    constexpr uint64_t kSysResource = uint64_t{1} << 24;
    const std::optional<uint64_t> caps = parse_count(status_field(read_small_file("/proc/self/status"), "CapEff"), 16);
    return caps && (*caps & (kSysAdmin | kSysResource)) != 0;
}

/// Starts a test still allows; negative without a cap.
std::atomic<int> g_start_cap{-1};

/// RLIMIT_NPROC where it binds this process; the largest uint64_t where it does not.
uint64_t binding_process_limit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnlimited;
    if (getuid() == 0 || exempt_from_process_limit())
        return kUnlimited;
    return limit.rlim_cur;
}

/// The threads of the whole system, from /proc/loadavg ("... running/total last-pid");
/// the largest uint64_t when it cannot be read.
uint64_t system_thread_count()
{
    const std::string text = read_small_file("/proc/loadavg");
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return kUnlimited;
    const size_t end = text.find_first_of(" \n", slash);
    return parse_count(std::string_view(text).substr(slash + 1, end == std::string::npos ? end : end - slash - 1))
        .value_or(kUnlimited);
}

/// What the per-user process limit `limit` (the largest uint64_t: none) leaves the
/// real user of this process.
uint64_t user_room_under(uint64_t limit)
{
    if (limit == kUnlimited)
        return kUnlimited;
    const uint64_t used = user_thread_count(getuid());
    return limit > used ? limit - used : 0;
}

/// Where every probe thread waits until all have started.
struct ProbeGate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
};

struct Probe {
    ProbeGate* gate = nullptr;
    pid_t tid = 0;
};

void* probe_main(void* argument)
{
    Probe& probe = *static_cast<Probe*>(argument);
    probe.tid = gettid();
    std::unique_lock<std::mutex> hold(probe.gate->lock);
    probe.gate->opened.wait(hold, [&probe] { return probe.gate->open; });
    return nullptr;
}

/// Waits, a bounded time, until the system has let the ended threads go: a joined
/// thread still counts against the limits until its last step of ending, and its
/// entry under /proc/self/task goes with that step.
void wait_until_released(const std::vector<Probe>& probes, int started) noexcept
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    auto pause = std::chrono::microseconds(10);
    for (int i = 0; i < started;) {
        char entry[48];
        std::snprintf(entry, sizeof entry, "/proc/self/task/%d", static_cast<int>(probes[static_cast<size_t>(i)].tid));
        if (probes[static_cast<size_t>(i)].tid == 0 || ::access(entry, F_OK) != 0) {
            ++i;
            continue;
        }
        if (std::chrono::steady_clock::now() >= give_up)
            return;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
}

} // namespace

std::optional<uint64_t> parse_stack_size(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && is_blank(text[at]))
        ++at;
    // An optional sign, as strtoul reads it: a negative count wraps modulo 2^64.
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    const size_t digits = at;
    uint64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
            __builtin_add_overflow(value, static_cast<uint64_t>(text[at] - '0'), &value))
            return std::nullopt;
        ++at;
    }
    if (at == digits)
        return std::nullopt;
    if (negative)
        value = uint64_t{0} - value;
    while (at < text.size() && is_blank(text[at]))
        ++at;
    unsigned shift = 10;
    if (at < text.size()) {
        switch (text[at]) {
        case 'b':
        case 'B':
            shift = 0;
            break;
        case 'k':
        case 'K':
            shift = 10;
            break;
        case 'm':
        case 'M':
            shift = 20;
            break;
        case 'g':
        case 'G':
            shift = 30;
            break;
        default:
            return std::nullopt;
        }
        ++at;
        while (at < text.size() && is_blank(text[at]))
            ++at;
        if (at != text.size())
            return std::nullopt;
    }
    if (shift != 0 && (value >> (64 - shift)) != 0)
        return std::nullopt;
    return value << shift;
}

std::optional<std::string_view> environment_value(std::string_view block, std::string_view name)
{
    return keyed_entry(block, '\0', name, '=');
}

uint64_t openmp_stack_bytes_for(std::optional<std::string_view> omp, std::optional<std::string_view> gomp)
{
    // The first variable that reads as a size decides, even where threads cannot have
    // stacks of that size: the runtime then keeps its default.
    std::optional<uint64_t> bytes = omp ? parse_stack_size(*omp) : std::nullopt;
    if (!bytes && gomp)
        bytes = parse_stack_size(*gomp);
    return bytes && valid_stack(*bytes) ? *bytes : default_stack_bytes();
}

uint64_t openmp_stack_bytes()
{
    static const uint64_t bytes = read_openmp_stack_bytes();
    return bytes;
}

uint64_t openmp_thread_bytes()
{
    return saturating_sum(openmp_stack_bytes(), size_t{1} << 20);
}

uint64_t cgroup_thread_room(const std::string& root)
{
    uint64_t least = kUnlimited;
    for (const control_groups::GroupDirectory& g : control_groups::group_directories(root, "pids"))
        least = std::min(least, control_groups::least_upwards(g, group_thread_room));
    return least;
}

uint64_t status_threads_of(std::string_view status, uid_t uid)
{
    const std::optional<uint64_t> real = parse_count(status_field(status, "Uid"));
    const std::optional<uint64_t> threads = parse_count(status_field(status, "Threads"));
    return real && threads && *real == uid ? *threads : 0;
}

uint64_t user_thread_count(uid_t uid, const std::string& root)
{
    const std::string proc = (std::filesystem::path(root) / "proc").string();
    DIR* dir = ::opendir(proc.c_str());
    if (dir == nullptr)
        return 0;
    uint64_t count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!parse_count(entry->d_name))
            continue;
        // A process that ends while it is read is simply not counted.
        count = saturating_sum(count, status_threads_of(read_small_file(proc + "/" + entry->d_name + "/status"), uid));
    }
    ::closedir(dir);
    return count;
}

uint64_t user_thread_room()
{
    return user_room_under(binding_process_limit());
}

uint64_t threads_within_room(uint64_t room_bytes, uint64_t thread_bytes)
{
    return room_bytes == kUnlimited || thread_bytes == 0 ? kUnlimited : room_bytes / thread_bytes;
}

uint64_t counted_thread_room(uint64_t thread_bytes, uint64_t wanted)
{
    // Team threads keep their stacks while the process lives: they take no more than
    // half of the address-space room, so the work they run keeps the other half.
    const uint64_t room = address_space_room_bytes();
    uint64_t threads = std::min(wanted, threads_within_room(room == kUnlimited ? room : room / 2, thread_bytes));
    threads = std::min(threads, cgroup_thread_room());
    if (threads == 0)
        return 0;
    // The user's threads are counted by reading every process's status. The system's
    // threads, read at once, are at least as many: below the limit with these, the
    // user is too.
    const uint64_t limit = binding_process_limit();
    if (limit == kUnlimited || saturating_sum(system_thread_count(), threads) <= limit)
        return threads;
    return std::min(threads, user_room_under(limit));
}

int confirm_thread_starts(int count, uint64_t stack_bytes) noexcept
{
    const int cap = g_start_cap.load();
    if (cap >= 0)
        count = std::min(count, cap);
    if (count <= 0)
        return 0;
    ProbeGate gate;
    std::vector<Probe> probes;
    std::vector<pthread_t> threads;
    pthread_attr_t attr;
    try {
        probes.assign(static_cast<size_t>(count), Probe{&gate, 0});
        threads.resize(static_cast<size_t>(count));
    } catch (...) {
        // No memory for the bookkeeping: no thread is confirmed.
        return 0;
    }
    if (pthread_attr_init(&attr) != 0)
        return 0;
    pthread_attr_setstacksize(&attr, static_cast<size_t>(stack_bytes));
    int started = 0;
    while (started < count && pthread_create(&threads[static_cast<size_t>(started)], &attr, probe_main,
                                             &probes[static_cast<size_t>(started)]) == 0)
        ++started;
    pthread_attr_destroy(&attr);
    {
        const std::lock_guard<std::mutex> hold(gate.lock);
        gate.open = true;
    }
    gate.opened.notify_all();
    for (int i = 0; i < started; ++i)
        pthread_join(threads[static_cast<size_t>(i)], nullptr);
    wait_until_released(probes, started);
    if (cap >= 0)
        g_start_cap.fetch_sub(started);
    return started;
}

ScopedThreadStartCap::ScopedThreadStartCap(int allowed)
{
    g_start_cap.store(std::max(allowed, 0));
}

ScopedThreadStartCap::~ScopedThreadStartCap()
{
    g_start_cap.store(-1);
}

} // namespace Korvex3
