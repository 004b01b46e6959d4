/*
 * Puts a time limit on each test whose name marks it as threaded; when it runs out, the stacks and
 * held critical sections go to stderr and the process exits with code 3. A test listener arms and
 * disarms one shared state, on which a detached thread sleeps until the deadline. For the dump
 * that thread signals the others one by one, each printing its own stack, then prints a table the
 * threads keep up to date as they enter and leave sections, and last runs gdb. Text goes out
 * through plain write calls, since a hung thread may hold the locks of the standard streams.
 */
#include "Watchdog.h"

#include "utils/platform/CriticalSection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zeqtest
{

namespace
{

// ----- output that is safe inside a signal handler ---------------------------------------------

void put(const char* text) noexcept
{
    // One write may take only part of the text, so the loop goes on with what is left; an error
    // drops the rest quietly.
    std::size_t left = std::strlen(text);
    while (left > 0)
    {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

void putNumber(unsigned long long value, unsigned base = 10) noexcept
{
    // Digits are filled in from the back, as the lowest comes first: 255 in base 16 gives f, then
    // f again. Checking the value after the first digit lets 0 print as "0". A 64-bit value needs
    // at most 20 decimal digits, so the buffer has room.
    char digits[32];
    int i = 31;
    digits[i] = '\0';
    do
    {
        const unsigned d = static_cast<unsigned>(value % base);
        digits[--i] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value != 0 && i > 0);
    put(digits + i);
}

void putPointer(const void* p) noexcept
{
    put("0x");
    putNumber(reinterpret_cast<std::uintptr_t>(p), 16);
}

// The kernel's thread number, which is what /proc/self/task lists and tgkill expects; a pthread_t
// would fit neither.
pid_t threadId() noexcept
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The first line of a file of /proc, its newline dropped; empty when it cannot be read.
void readLine(const char* path, char* out, std::size_t size) noexcept
{
    // Emptied first, so callers can print the buffer whether or not the file could be read.
    out[0] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const ssize_t n = ::read(fd, out, size - 1);
    ::close(fd);
    if (n <= 0)
        return;
    out[n] = '\0';
    if (char* end = std::strchr(out, '\n'))
        *end = '\0';
}

void taskPath(char* out, std::size_t size, pid_t tid, const char* leaf) noexcept
{
    std::snprintf(out, size, "/proc/self/task/%d/%s", static_cast<int>(tid), leaf);
}

// ----- critical sections held, thread by thread ---------------------------------------------------

constexpr int sectionThreads = 256;
constexpr int sectionsPerThread = 32;

// One thread's row; tid 0 marks it free. Only the owning thread changes a taken row, while the
// dump reads it from another, hence the atomics. depth may exceed the number of slots, and then
// only the outermost sections are named.
struct HeldSections
{
    std::atomic<pid_t> tid{0};
    std::atomic<int> depth{0};
    std::atomic<const void*> held[sectionsPerThread];
};

// Fixed in size, so that recording an entry needs neither memory nor a lock of its own.
HeldSections heldTable[sectionThreads];
std::atomic<int> unrecordedEntries{0};

// Threads hold a row of the table only while they hold a section: rows of threads that come and
// go are taken again.
class SectionRecord final : public zeq::CriticalSectionWatch
{
public:
    void entered(const zeq::CriticalSection* section) noexcept override
    {
        HeldSections* row = mine();
        if (row == nullptr)
        {
            unrecordedEntries.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const int d = row->depth.load(std::memory_order_relaxed);
        if (d < sectionsPerThread)
            row->held[d].store(section, std::memory_order_relaxed);
        // Stored after the slot, with release order, so a dump that reads this depth also sees the
        // pointer below it.
        row->depth.store(d + 1, std::memory_order_release);
    }

    void leaving(const zeq::CriticalSection* section) noexcept override
    {
        // No row means this thread's entry was not recorded, for instance because the table was
        // full, so there is nothing to take out.
        HeldSections* row = current;
        if (row == nullptr)
            return;
        int d = row->depth.load(std::memory_order_relaxed);
        if (d <= 0)
            return;
        // Sections are mostly left in the reverse order of entry; one left out of turn is taken
        // from its place.
        const int top = std::min(d, sectionsPerThread) - 1;
        // With A, B and C held, leaving B moves C into its slot and leaves A, C with depth 2. A
        // section entered beyond the last slot is not found; only the depth falls, which keeps the
        // count right.
        for (int i = top; i >= 0; --i)
            if (row->held[i].load(std::memory_order_relaxed) == section)
            {
                for (int k = i; k < top; ++k)
                    row->held[k].store(row->held[k + 1].load(std::memory_order_relaxed),
                                       std::memory_order_relaxed);
                break;
            }
        --d;
        row->depth.store(d, std::memory_order_release);
        // The row is free for other threads once tid is 0, so this thread must forget it and claim
        // one anew at its next entry.
        if (d == 0)
        {
            row->tid.store(0, std::memory_order_release);
            current = nullptr;
        }
    }

private:
    static HeldSections* mine() noexcept
    {
        // The table is searched only for a thread's outermost entry; nested ones reuse the row
        // found then.
        if (current != nullptr)
            return current;
        const pid_t tid = threadId();
        for (HeldSections& row : heldTable)
        {
            // Reset for each row, because a failed exchange writes the row's present owner into
            // it. The exchange itself keeps two threads from claiming the same row.
            pid_t free = 0;
            if (row.tid.compare_exchange_strong(free, tid, std::memory_order_acq_rel))
            {
                row.depth.store(0, std::memory_order_relaxed);
                current = &row;
                return current;
            }
        }
        return nullptr;
    }

    static thread_local HeldSections* current;
};

thread_local HeldSections* SectionRecord::current = nullptr;

SectionRecord sectionRecord;

// "== thread <tid> (<name>" and the given ending, from a signal handler too.
void putThreadHeading(pid_t tid, const char* ending) noexcept
{
    char path[64];
    char name[64];
    taskPath(path, sizeof path, tid, "comm");
    readLine(path, name, sizeof name);
    put("\n== thread ");
    putNumber(static_cast<unsigned long long>(tid));
    put(" (");
    put(name);
    put(ending);
}

void putHeldSections() noexcept
{
    put("\n== critical sections held ==\n");
    bool any = false;
    for (const HeldSections& row : heldTable)
    {
        // Rows are read while other threads may still run, so a busy thread's line can be out of
        // date; threads stuck in a deadlock no longer change theirs.
        const pid_t tid = row.tid.load(std::memory_order_acquire);
        const int depth = row.depth.load(std::memory_order_acquire);
        if (tid == 0 || depth <= 0)
            continue;
        any = true;
        put("thread ");
        putNumber(static_cast<unsigned long long>(tid));
        put(" holds");
        for (int i = 0; i < std::min(depth, sectionsPerThread); ++i)
        {
            put(" ");
            putPointer(row.held[i].load(std::memory_order_relaxed));
        }
        if (depth > sectionsPerThread)
            put(" ...");
        put(" (outermost first)\n");
    }
    if (!any)
        put("none\n");
    // Tells the reader that the list may lack a holder. The count runs over the whole process, not
    // just the hung test.
    if (const int lost = unrecordedEntries.load(); lost > 0)
    {
        put("(entries of ");
        putNumber(static_cast<unsigned long long>(lost));
        put(" sections found the table full)\n");
    }
}

// ----- every thread's stack -----------------------------------------------------------------------

std::atomic<pid_t> answered{0};

// Runs as the signal handler on the thread whose stack is wanted. errno is put back because the
// interrupted code may be just about to read it.
void writeOwnStack(int) noexcept
{
    const int savedErrno = errno;
    const pid_t tid = threadId();
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    putThreadHeading(tid, ") ==\n");
    ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
    // Set only after the whole stack is written: the watchdog signals the next thread on seeing
    // it, which keeps the stacks from mixing.
    answered.store(tid, std::memory_order_release);
    errno = savedErrno;
}

// A function, since SIGRTMIN is no compile-time constant in glibc.
int stackSignal() noexcept
{
    return SIGRTMIN + 4;
}

void sleepMs(long ms) noexcept
{
    // 1500 ms becomes 1 s and 500000000 ns. A sleep cut short by a signal is not resumed.
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&t, nullptr);
}

// What the kernel says of a thread that did not write its stack: its state and the call it
// waits in.
void putTaskState(pid_t tid) noexcept
{
    // All of this comes from /proc, so the thread itself need not run or cooperate.
    char path[64];
    char line[256];
    taskPath(path, sizeof path, tid, "stat");
    readLine(path, line, sizeof line);
    put("   stat: ");
    put(line);
    taskPath(path, sizeof path, tid, "wchan");
    readLine(path, line, sizeof line);
    put("\n   waits in: ");
    put(line[0] != '\0' ? line : "?");
    taskPath(path, sizeof path, tid, "syscall");
    readLine(path, line, sizeof line);
    put("\n   system call: ");
    put(line[0] != '\0' ? line : "?");
    put("\n");
}

// Must match the records getdents64 fills in. The name runs on past its one declared character, so
// the step to the next record is reclen, never the size of this struct.
struct LinuxDirent64
{
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// Signals each thread in turn and waits for it to write its stack. Returns the number that did
// not answer (a thread a race checker holds back, one stopped in the kernel for good).
int signalEveryThread() noexcept
{
    // SA_RESTART lets system calls that can be restarted go on after the handler, so the dump
    // disturbs the waiting threads as little as possible.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = writeOwnStack;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(stackSignal(), &action, nullptr);

    const pid_t self = threadId();
    const pid_t pid = ::getpid();
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
    {
        put("watchdog: /proc/self/task cannot be read\n");
        return 0;
    }
    int silent = 0;
    int spent = 0; // milliseconds waited for answers
    alignas(8) char buffer[4096];
    for (;;)
    {
        // Read by system call into a stack buffer, because opendir allocates and a hung thread may
        // hold the heap's lock.
        const long got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (long at = 0; at < got;)
        {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
            at += entry->reclen;
            // The entries "." and ".." turn into 0 and are passed over, as is the calling thread.
            const pid_t tid = static_cast<pid_t>(std::atol(entry->name));
            if (tid <= 0 || tid == self)
                continue;
            // Cleared before the signal goes out. An answer that comes late from an earlier thread
            // carries that thread's number and is not mistaken for this one's.
            answered.store(0, std::memory_order_release);
            // This fails for a thread that ended since the directory was read; it is not counted
            // as silent.
            if (::syscall(SYS_tgkill, pid, tid, stackSignal()) != 0)
                continue;
            // A second for each thread, fifteen for all: with the debugger's minute after them the
            // dump ends well inside ctest's time-out.
            const int limit = std::min(1000, std::max(10, 15000 - spent));
            // With 14500 ms spent the limit is 500 ms; from 15000 ms on each further thread still
            // gets 10 ms, so one that can answer at once is not lost.
            int waited = 0;
            while (answered.load(std::memory_order_acquire) != tid && waited < limit)
            {
                sleepMs(1);
                ++waited;
            }
            spent += waited;
            if (answered.load(std::memory_order_acquire) != tid)
            {
                ++silent;
                putThreadHeading(tid, ") did not write its stack ==\n");
                putTaskState(tid);
            }
        }
    }
    ::close(dir);
    return silent;
}

// The debugger's view of every thread, when one is at hand; bounded so that the watchdog's
// bound and this one stay below ctest's time-out.
void debuggerStacks(int silent) noexcept
{
    // gdb runs as a child and attaches to its parent, which Linux's Yama module can refuse; the
    // prctl call below allows it.
    const char* gdb = "/usr/bin/gdb";
    if (::access(gdb, X_OK) != 0)
    {
        if (silent > 0)
            put("(no debugger at /usr/bin/gdb for the threads that did not answer)\n");
        return;
    }
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    char pid[32];
    std::snprintf(pid, sizeof pid, "%d", static_cast<int>(::getpid()));
    // Writable arrays, because posix_spawn takes char* arguments. -nx keeps the user's gdb
    // settings out and -batch makes gdb leave after the command.
    char arg0[] = "gdb", nx[] = "-nx", batch[] = "-batch", p[] = "-p", ex[] = "-ex",
         command[] = "thread apply all bt 30";
    char* argv[] = {arg0, nx, batch, p, pid, ex, command, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // gdb prints to its standard output; sent to stderr, it lands behind the rest of the dump.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t child = 0;
    put("\n== the debugger's view ==\n");
    if (::posix_spawn(&child, gdb, &actions, nullptr, argv, environ) != 0)
    {
        posix_spawn_file_actions_destroy(&actions);
        put("(the debugger did not start)\n");
        return;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Polled every 10 ms rather than waited for, so a gdb that hangs itself can be killed and
    // reaped after about a minute.
    for (int waited = 0; waited < 60000; waited += 10)
    {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return;
        sleepMs(10);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    put("(the debugger was stopped after 60 s)\n");
}

// ----- the watch ----------------------------------------------------------------------------------

struct Watch
{
    // Guards every field below; changed is signalled whenever armed or generation changes.
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    // Raised by each arm and each disarm. If one test ends and the next is armed before the watch
    // thread wakes, armed is true again and only this number shows that the old deadline is void.
    std::uint64_t generation = 0;
    std::chrono::steady_clock::time_point deadline;
    double seconds = 0.0;
    char name[512] = {};
    bool started = false;
};

Watch& watch()
{
    static Watch* w = new Watch; // never destroyed: its thread outlives static destruction
    return *w;
}

// Leaves by _exit, which skips exit handlers and static destructors: those could wait for the very
// threads that hang.
[[noreturn]] void fail(const char* name, double seconds)
{
    put("\n\nwatchdog: ");
    put(name);
    put(" still runs after ");
    putNumber(static_cast<unsigned long long>(seconds));
    put(" s: the stacks of every thread follow, then the test fails\n");
    Watchdog::dumpAllThreads(name);
    put("\nwatchdog: ");
    put(name);
    put(" FAILED (hung)\n");
    ::_exit(3);
}

void watchLoop()
{
    Watch& w = watch();
    std::unique_lock<std::mutex> g(w.lock);
    for (;;)
    {
        w.changed.wait(g, [&] { return w.armed; });
        const std::uint64_t generation = w.generation;
        const auto deadline = w.deadline;
        // True means the test ended or another took its place, so the thread goes back to waiting.
        // False means the deadline passed with the same test still armed.
        if (w.changed.wait_until(g, deadline, [&] { return !w.armed || w.generation != generation; }))
            continue;
        // Copied so the lock can be released before the dump, which takes long; a test ending
        // meanwhile is then not blocked in disarm. The process still exits, as fail does not
        // return.
        char name[sizeof w.name];
        std::memcpy(name, w.name, sizeof name);
        const double seconds = w.seconds;
        g.unlock();
        fail(name, seconds);
    }
}

// A bound of 0 leaves every test unwatched. Disarming after a test that was never armed does
// nothing.
class WatchListener : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo& info) override
    {
        const std::string name = std::string(info.test_suite_name()) + "." + info.name();
        const double seconds = Watchdog::boundSeconds();
        if (seconds > 0.0 && Watchdog::watches(name))
            Watchdog::arm(name, seconds);
    }
    void OnTestEnd(const testing::TestInfo&) override { Watchdog::disarm(); }
};

} // namespace

double Watchdog::boundSeconds()
{
    if (const char* text = std::getenv("ZEQ_TEST_WATCHDOG_SECONDS"); text != nullptr && *text != '\0')
    {
        // "0" is accepted and turns the watch off. Text without a leading number and negative
        // values fall back to the default, while "30s" counts as 30.
        char* end = nullptr;
        const double v = std::strtod(text, &end);
        if (end != text && v >= 0.0)
            return v;
    }
    return defaultBoundSeconds;
}

bool Watchdog::watches(const std::string& fullName)
{
    // Searched in suite and test name together, with case: PoolStress.Refill is watched for its
    // suite's name.
    static const std::regex threaded("Concurrent|Stress|Race|Threaded");
    return std::regex_search(fullName, threaded);
}

void Watchdog::arm(const std::string& name, double seconds)
{
    Watch& w = watch();
    std::lock_guard<std::mutex> g(w.lock);
    // The thread starts with the first watched test, so a run without one has no extra thread.
    // Checked under the lock, so there is only ever one.
    if (!w.started)
    {
        // The unwinder is loaded now, not first inside a signal handler.
        void* frames[4];
        ::backtrace(frames, 4);
        std::thread(watchLoop).detach();
        w.started = true;
    }
    watchCriticalSections();
    // A name longer than 511 characters is cut, not refused.
    std::snprintf(w.name, sizeof w.name, "%s", name.c_str());
    w.seconds = seconds;
    w.deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    w.armed = true;
    ++w.generation;
    w.changed.notify_all();
}

void Watchdog::disarm()
{
    Watch& w = watch();
    std::lock_guard<std::mutex> g(w.lock);
    if (!w.armed)
        return;
    w.armed = false;
    ++w.generation;
    w.changed.notify_all();
}

void Watchdog::dumpAllThreads(const char* reason)
{
    put("== stacks of every thread of process ");
    putNumber(static_cast<unsigned long long>(::getpid()));
    put(" (");
    put(reason);
    put("); written by watchdog thread ");
    putNumber(static_cast<unsigned long long>(threadId()));
    put(" ==\n");
    // The quick parts come first and gdb, which may take a minute, last, so they are already
    // written if the run is cut off meanwhile.
    const int silent = signalEveryThread();
    putHeldSections();
    // The stacks above name only exported functions; the debugger names every frame with its
    // line, and also shows threads that could not answer.
    const char* debugger = std::getenv("ZEQ_TEST_WATCHDOG_DEBUGGER");
    // Only the exact value "0" turns the debugger off; unset or anything else leaves it on.
    if (debugger == nullptr || std::strcmp(debugger, "0") != 0)
        debuggerStacks(silent);
}

void Watchdog::watchCriticalSections()
{
    // The record stays installed after the test. Arming again stores the same pointer, which
    // changes nothing.
    zeq::criticalSectionWatch.store(&sectionRecord, std::memory_order_release);
}

void installWatchdogListener()
{
    // The test framework's listener list takes ownership and deletes the listener.
    testing::UnitTest::GetInstance()->listeners().Append(new WatchListener);
}

} // namespace zeqtest
