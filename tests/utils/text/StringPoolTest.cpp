#include "utils/text/StringPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using zeq::PooledString;
using zeq::String;
using zeq::StringPool;

TEST(StringPool, InterningSharesOneEntry)
{
    EXPECT_TRUE(zeq::initStringPool());
    const size_t before = StringPool::entryCount();
    PooledString a = StringPool::intern("PoolTest.Same");
    PooledString b = StringPool::intern(String("PoolTest.Same"));
    EXPECT_EQ(a.entry(), b.entry());
    EXPECT_TRUE(a == b);
    EXPECT_EQ(StringPool::usesOf(a), 2);
    EXPECT_EQ(StringPool::holdersOf(a), 1);
    EXPECT_EQ(StringPool::entryCount(), before + 1);
    EXPECT_EQ(a.text(), "PoolTest.Same");
    EXPECT_STREQ(b.c_str(), "PoolTest.Same");

    PooledString other = StringPool::intern("PoolTest.Other");
    EXPECT_FALSE(other == a);
    EXPECT_EQ(StringPool::entryCount(), before + 2);
}

TEST(StringPool, NullAndEmptyAreOneKey)
{
    PooledString n = StringPool::intern(String());
    PooledString e = StringPool::intern(String(""));
    EXPECT_EQ(n.entry(), e.entry());
    EXPECT_TRUE(n.text().isEmpty());
}

TEST(StringPool, ReleasingTheLastHandleRemovesTheEntry)
{
    const size_t before = StringPool::entryCount();
    PooledString a = StringPool::intern("PoolTest.Release");
    EXPECT_EQ(StringPool::entryCount(), before + 1);
    PooledString copy = a;
    EXPECT_EQ(StringPool::usesOf(a), 2);
    StringPool::release(a);
    EXPECT_TRUE(a.isNull());
    StringPool::release(a); // a null handle is ignored
    EXPECT_EQ(StringPool::entryCount(), before + 1);
    EXPECT_EQ(copy.text(), "PoolTest.Release");
    EXPECT_EQ(StringPool::usesOf(copy), 1);
    StringPool::release(copy);
    EXPECT_EQ(StringPool::entryCount(), before);

    PooledString again = StringPool::intern("PoolTest.Release");
    EXPECT_EQ(StringPool::usesOf(again), 1);
    EXPECT_EQ(StringPool::holdersOf(again), 1);
    EXPECT_EQ(StringPool::entryCount(), before + 1);
}

TEST(StringPool, HandleCopyMoveAndAssignment)
{
    const size_t before = StringPool::entryCount();
    {
        PooledString a("PoolTest.Handles");
        PooledString b;
        EXPECT_TRUE(b.isNull());
        EXPECT_TRUE(b.text().isNull());
        b = a;
        EXPECT_EQ(StringPool::usesOf(a), 2);
        b = b;
        EXPECT_EQ(StringPool::usesOf(a), 2);
        PooledString c(std::move(b));
        EXPECT_TRUE(b.isNull());
        EXPECT_EQ(StringPool::usesOf(a), 2);
        PooledString d("PoolTest.Handles2");
        d = std::move(c); // releases Handles2
        EXPECT_EQ(StringPool::usesOf(a), 2);
        EXPECT_EQ(StringPool::entryCount(), before + 1);
        d = PooledString();
        EXPECT_EQ(StringPool::usesOf(a), 1);
        const String& asText = a;
        EXPECT_EQ(asText, "PoolTest.Handles");
    }
    EXPECT_EQ(StringPool::entryCount(), before);
}

// One thread keeps releasing the last handle of a text while another interns
// the same text: the entry is never lost while in use and never leaks.
TEST(StringPoolConcurrent, ReleaseRacesWithIntern)
{
    const size_t before = StringPool::entryCount();
    const String name("PoolTest.Race");
    constexpr int rounds = 20000;
    std::atomic<bool> failed{false};
    std::atomic<int> go{0};
    auto worker = [&]
    {
        go.fetch_add(1);
        while (go.load() < 2)
        {
        }
        for (int i = 0; i < rounds; ++i)
        {
            PooledString h = StringPool::intern(name);
            if (h.text() != "PoolTest.Race" || StringPool::usesOf(h) < 1)
                failed = true;
            PooledString copy = h;
            if (copy.entry() != h.entry())
                failed = true;
        }
    };
    std::thread t1(worker);
    std::thread t2(worker);
    t1.join();
    t2.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(StringPool::entryCount(), before);

    PooledString last = StringPool::intern(name);
    EXPECT_EQ(StringPool::usesOf(last), 1);
    EXPECT_EQ(StringPool::holdersOf(last), 1);
}

// Many threads intern, copy, compare and release a small set of names; every
// handle must see its own text, equal names one entry, and nothing may remain.
TEST(StringPoolStress, ManyThreadsInternAndRelease)
{
    const size_t before = StringPool::entryCount();
    constexpr int threadCount = 8;
    constexpr int rounds = 4000;
    std::vector<String> names;
    for (int i = 0; i < 6; ++i)
        names.push_back(String("PoolStress.%1").arg(i));
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                std::vector<PooledString> held;
                for (int i = 0; i < rounds; ++i)
                {
                    const String& name = names[static_cast<size_t>((i + t) % 6)];
                    PooledString h = StringPool::intern(name);
                    if (h.text() != name)
                        failed = true;
                    PooledString again = StringPool::intern(name);
                    if (!(again == h))
                        failed = true;
                    if ((i % 3) == 0)
                        held.push_back(h);
                    if (held.size() > 4)
                        held.erase(held.begin());
                }
            });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(StringPool::entryCount(), before);
}
