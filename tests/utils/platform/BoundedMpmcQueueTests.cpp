#include "utils/platform/BoundedMpmcQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{

TEST(BoundedMpmcQueue, FifoAndFullAndEmpty)
{
    zeq::BoundedMpmcQueue<int, 8> q;
    int out = -1;
    EXPECT_FALSE(q.tryPop(out));
    for (int round = 0; round < 3; ++round) // wraps the ring several times
    {
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(q.tryPush(i + round * 10));
        EXPECT_FALSE(q.tryPush(99)); // the ninth is refused
        for (int i = 0; i < 8; ++i)
        {
            ASSERT_TRUE(q.tryPop(out));
            EXPECT_EQ(out, i + round * 10);
        }
        EXPECT_FALSE(q.tryPop(out));
    }
}

TEST(BoundedMpmcQueue, PopReleasesTheSlotValue)
{
    zeq::BoundedMpmcQueue<std::shared_ptr<int>, 2> q;
    auto p = std::make_shared<int>(3);
    ASSERT_TRUE(q.tryPush(std::shared_ptr<int>(p)));
    EXPECT_EQ(p.use_count(), 2);
    std::shared_ptr<int> out;
    ASSERT_TRUE(q.tryPop(out));
    out.reset();
    EXPECT_EQ(p.use_count(), 1); // nothing left behind in the ring
}

TEST(BoundedMpmcQueueConcurrent, ProducersAndConsumersLoseNothing)
{
    constexpr int producers = 3, consumers = 2, perProducer = 30000;
    zeq::BoundedMpmcQueue<int, 1024> q;
    std::atomic<int> done{0};
    std::vector<std::atomic<int>> seen(producers * perProducer);
    std::atomic<long> popped{0};
    std::vector<std::thread> pool;
    for (int p = 0; p < producers; ++p)
        pool.emplace_back(
            [&, p]
            {
                for (int i = 0; i < perProducer; ++i)
                    while (!q.tryPush(p * perProducer + i))
                        std::this_thread::yield();
                done.fetch_add(1);
            });
    for (int c = 0; c < consumers; ++c)
        pool.emplace_back(
            [&]
            {
                int last[producers];
                for (int& l : last)
                    l = -1;
                int v;
                while (popped.load() < producers * perProducer)
                {
                    if (!q.tryPop(v))
                    {
                        std::this_thread::yield();
                        continue;
                    }
                    seen[static_cast<size_t>(v)].fetch_add(1);
                    // One consumer sees each producer's items in that producer's order.
                    EXPECT_GT(v % perProducer, last[v / perProducer]);
                    last[v / perProducer] = v % perProducer;
                    popped.fetch_add(1);
                }
            });
    for (auto& t : pool)
        t.join();
    for (auto& s : seen)
        ASSERT_EQ(s.load(), 1);
}

} // namespace
