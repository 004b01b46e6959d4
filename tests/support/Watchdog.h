#pragma once

#include <string>

namespace zeqtest
{

// A bound on a test's run. Past it the watchdog writes, to standard error, the stack of every
// thread of the process and the critical sections each holds, then ends the process with a
// failure: a hang leaves its cause in the log instead of a time-out.
//
// TestMain arms it for every test whose full name names Concurrent, Stress, Race or Threaded;
// ZEQ_TEST_WATCHDOG_SECONDS sets the bound (defaultBoundSeconds otherwise), 0 turns it off.
class Watchdog
{
public:
    // Well below ctest's 300 s time-out, and far above what any of these tests takes on a loaded
    // machine under a sanitizer.
    static constexpr double defaultBoundSeconds = 200.0;

    // The bound in force: the environment's, or the default.
    static double boundSeconds();
    // Whether a test of this full name ("Suite.Name", with any prefix or suffix) is watched.
    static bool watches(const std::string& fullName);

    // Starts watching the named test for seconds (the watchdog's thread is made at the first
    // call); ends the watch of any previous test.
    static void arm(const std::string& name, double seconds);
    static void disarm();

    // Writes every thread's stack and held sections now, as a bound passed would.
    static void dumpAllThreads(const char* reason);

    // Installs the record of held critical sections (idempotent).
    static void watchCriticalSections();
};

// A gtest listener that arms the watchdog around each watched test.
void installWatchdogListener();

} // namespace zeqtest
