#include "utils/platform/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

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

} // namespace
