#include "host/plugin/HostCallGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using zeq::HostCallGuard;

TEST(HostCallGuard, WaitReturnsAtOnceWithNoCallInside)
{
    HostCallGuard guard;
    guard.waitForCallsInFlight();
    {
        HostCallGuard::Scope first(&guard);
        HostCallGuard::Scope second(&guard);
        EXPECT_EQ(guard.callsInFlight(), 2);
    }
    EXPECT_EQ(guard.callsInFlight(), 0);
    guard.waitForCallsInFlight();
    HostCallGuard::Scope none(nullptr); // no guard: nothing counted
    EXPECT_EQ(guard.callsInFlight(), 0);
}

TEST(HostCallGuard, WaitHoldsUntilACallThatBeganEarlierLeavesThreaded)
{
    HostCallGuard guard;
    std::atomic<bool> inside{false}, leave{false}, waited{false};
    std::thread call(
        [&]
        {
            HostCallGuard::Scope scope(&guard);
            inside = true;
            while (!leave)
                std::this_thread::yield();
        });
    while (!inside)
        std::this_thread::yield();
    std::thread waiter(
        [&]
        {
            guard.waitForCallsInFlight();
            waited = true;
        });
    // A call that begins after the wait started is not waited for.
    {
        HostCallGuard::Scope later(&guard);
        EXPECT_FALSE(waited.load());
    }
    EXPECT_FALSE(waited.load());
    leave = true;
    call.join();
    waiter.join();
    EXPECT_TRUE(waited.load());
}

// What the plug-in does with an engine: readers find the current object inside a scope; the
// replacing thread swaps it, waits, then frees the old one. Any reader still holding a freed
// object is what the sanitizers report.
TEST(HostCallGuard, ReplacementNeverFreesAnObjectACallStillUsesConcurrent)
{
    struct Target
    {
        std::atomic<int> uses{0};
        int value = 7;
    };
    HostCallGuard guard;
    std::atomic<Target*> current{new Target};
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back(
            [&]
            {
                while (!stop)
                {
                    HostCallGuard::Scope scope(&guard);
                    Target* target = current.load();
                    target->uses.fetch_add(1);
                    EXPECT_EQ(target->value, 7);
                    reads.fetch_add(1);
                }
            });
    while (reads.load() < 100)
        std::this_thread::yield();
    for (int round = 0; round < 2000; ++round)
    {
        Target* old = current.exchange(new Target);
        guard.waitForCallsInFlight();
        delete old;
    }
    stop = true;
    for (auto& r : readers)
        r.join();
    delete current.load();
    EXPECT_GE(reads.load(), 100);
}
