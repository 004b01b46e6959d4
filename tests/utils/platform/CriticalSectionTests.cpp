#include "utils/platform/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

bool tryFromOtherThread(zeq::CriticalSection& cs)
{
    return std::async(std::launch::async,
                      [&]
                      {
                          const bool ok = cs.tryEnter();
                          if (ok)
                              cs.exit();
                          return ok;
                      })
        .get();
}

TEST(CriticalSection, IsRecursiveAndTryEnterSucceedsForOwner)
{
    zeq::CriticalSection cs;
    cs.enter();
    EXPECT_TRUE(cs.tryEnter());
    cs.enter();
    EXPECT_FALSE(tryFromOtherThread(cs));
    cs.exit();
    cs.exit();
    EXPECT_FALSE(tryFromOtherThread(cs)); // still held once
    cs.exit();
    EXPECT_TRUE(tryFromOtherThread(cs));
}

TEST(CriticalSection, ScopedLockLeavesOnDestructionAndIgnoresNull)
{
    zeq::CriticalSection cs;
    {
        zeq::ScopedCriticalSection lock(cs);
        EXPECT_FALSE(tryFromOtherThread(cs));
    }
    EXPECT_TRUE(tryFromOtherThread(cs));
    {
        zeq::ScopedCriticalSection nothing(nullptr);
    }
    EXPECT_TRUE(tryFromOtherThread(cs));
}

TEST(CriticalSection, ScopedTryLockLeavesOnlyWhenEntered)
{
    zeq::CriticalSection cs;
    {
        zeq::ScopedTryLock t(cs);
        EXPECT_TRUE(t.isEntered());
        zeq::ScopedTryLock nested(cs); // owner re-entry
        EXPECT_TRUE(nested.isEntered());
    }
    EXPECT_TRUE(tryFromOtherThread(cs));

    // Held by another thread: the try fails and its destructor must not release the
    // other thread's hold.
    std::promise<void> held, release;
    std::thread owner(
        [&]
        {
            cs.enter();
            held.set_value();
            release.get_future().wait();
            cs.exit();
        });
    held.get_future().wait();
    {
        zeq::ScopedTryLock t(&cs);
        EXPECT_FALSE(t.isEntered());
        EXPECT_FALSE(static_cast<bool>(t));
    }
    EXPECT_FALSE(tryFromOtherThread(cs));
    release.set_value();
    owner.join();
    EXPECT_TRUE(tryFromOtherThread(cs));

    zeq::ScopedTryLock none(nullptr);
    EXPECT_FALSE(none.isEntered());
}

TEST(CriticalSectionConcurrent, ExcludesOtherThreads)
{
    zeq::CriticalSection cs;
    long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    auto work = [&]
    {
        for (int i = 0; i < 20000; ++i)
        {
            if ((i & 1) != 0)
            {
                zeq::ScopedCriticalSection lock(cs);
                zeq::ScopedCriticalSection again(cs);
                if (inside.fetch_add(1) != 0)
                    overlap = true;
                ++counter;
                inside.fetch_sub(1);
            }
            else
            {
                zeq::ScopedTryLock lock(cs);
                if (lock)
                {
                    if (inside.fetch_add(1) != 0)
                        overlap = true;
                    ++counter;
                    inside.fetch_sub(1);
                }
            }
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_GE(counter, 30000); // every blocking entry counted
}

// The test above made to hang, kept out of the suite: run it by hand
// (--gtest_also_run_disabled_tests, ZEQ_TEST_WATCHDOG_SECONDS=5) to see the watchdog print every
// thread's stack and the sections each holds. Two workers take the two sections in opposite
// orders, each waiting inside its first for the other to be inside its own.
TEST(CriticalSectionConcurrent, DISABLED_HungCopyOfExcludesOtherThreads)
{
    zeq::CriticalSection first, second;
    std::atomic<int> inside{0};
    auto work = [&](zeq::CriticalSection& mine, zeq::CriticalSection& theirs)
    {
        zeq::ScopedCriticalSection lock(mine);
        inside.fetch_add(1);
        while (inside.load() < 2)
            std::this_thread::yield();
        zeq::ScopedCriticalSection again(theirs);
    };
    std::thread a([&] { work(first, second); }), b([&] { work(second, first); });
    a.join();
    b.join();
}

// The hung copy, run in a process of its own with a short bound: the watchdog writes a stack for
// each of its threads (the test's and its two workers, and any of the runtime's), by the thread
// itself or, for one a race checker holds back inside its lock, by the debugger; the section each
// worker holds; and the process fails.
TEST(WatchdogThreaded, AHungTestPrintsEveryThreadsStackAndTheSectionsHeldThenFails)
{
    char log[] = "/tmp/zeq-watchdog-XXXXXX";
    const int fd = ::mkstemp(log);
    ASSERT_GE(fd, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::setenv("ZEQ_TEST_WATCHDOG_SECONDS", "1", 1);
        ::execl("/proc/self/exe", "hung", "--gtest_also_run_disabled_tests",
                "--gtest_filter=CriticalSectionConcurrent.DISABLED_HungCopyOfExcludesOtherThreads",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fd);
    // A bound only against a watchdog that never fires.
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 120000 && ended == 0; waited += 10)
    {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0)
    {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the hung test was not ended by its watchdog";
    }
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(log);
    const std::string out = text.str();
    std::printf("%s\n", out.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    EXPECT_NE(out.find("still runs after 1 s"), std::string::npos);
    int stacks = 0, holders = 0;
    for (std::size_t at = out.find("\n== thread "); at != std::string::npos;
         at = out.find("\n== thread ", at + 1))
        ++stacks;
    for (std::size_t at = out.find(" holds 0x"); at != std::string::npos; at = out.find(" holds 0x", at + 1))
        ++holders;
    EXPECT_GE(stacks, 3) << "the test's thread and its two workers";
    EXPECT_EQ(holders, 2) << "each worker holds its first section";
    if (out.find("did not write its stack") != std::string::npos)
        EXPECT_TRUE(out.find("== the debugger's view ==") != std::string::npos ||
                    out.find("no debugger") != std::string::npos);
    EXPECT_NE(out.find("FAILED (hung)"), std::string::npos);
}

} // namespace
