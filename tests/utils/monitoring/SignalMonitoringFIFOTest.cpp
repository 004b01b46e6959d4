#include "utils/monitoring/SignalMonitoringFIFO.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

using zeq::SignalMonitoringFIFO;

namespace
{
std::vector<float> ramp(int from, int to)
{
    std::vector<float> v;
    for (int i = from; i <= to; ++i)
        v.push_back(float(i));
    return v;
}

std::vector<float> pop(SignalMonitoringFIFO& f, uint32_t n)
{
    std::vector<float> out(n, -1.0f);
    out.resize(f.popInto(out.data(), n));
    return out;
}
} // namespace

TEST(SignalMonitoringFIFO, PushThenPopInOrder)
{
    SignalMonitoringFIFO f;
    f.resize(8);
    const auto in = ramp(1, 3);
    f.push(in.data(), 3);
    EXPECT_EQ(f.available(), 3u);
    EXPECT_EQ(pop(f, 3), in);
    EXPECT_EQ(f.available(), 0u);
}

TEST(SignalMonitoringFIFO, OverflowKeepsNewestCapacityMinusOne)
{
    SignalMonitoringFIFO f;
    f.resize(8);
    const auto in = ramp(1, 10);
    f.push(in.data(), 10);
    EXPECT_EQ(f.available(), 7u);
    EXPECT_EQ(pop(f, 7), ramp(4, 10));
}

TEST(SignalMonitoringFIFO, WrapAcrossEndOfStorage)
{
    SignalMonitoringFIFO f;
    f.resize(8);
    auto a = ramp(1, 6);
    f.push(a.data(), 6);
    EXPECT_EQ(pop(f, 6), a);
    auto b = ramp(7, 11); // slots 6, 7, 0, 1, 2
    f.push(b.data(), 5);
    EXPECT_EQ(f.available(), 5u);
    EXPECT_EQ(pop(f, 5), b);
}

TEST(SignalMonitoringFIFO, PushLongerThanStorageRunsSeveralRounds)
{
    SignalMonitoringFIFO f;
    f.resize(8);
    auto in = ramp(1, 29);
    f.push(in.data(), uint32_t(in.size()));
    EXPECT_EQ(f.available(), 7u);
    EXPECT_EQ(pop(f, 7), ramp(23, 29));
}

TEST(SignalMonitoringFIFO, PushConstantMatchesPush)
{
    SignalMonitoringFIFO a, b;
    a.resize(8);
    b.resize(8);
    std::vector<float> same(11, 0.5f);
    a.push(same.data(), 11);
    b.pushConstant(0.5f, 11);
    EXPECT_EQ(a.available(), b.available());
    EXPECT_EQ(pop(a, 7), pop(b, 7));
}

TEST(SignalMonitoringFIFO, ResizeEmptiesAndKeepsSlots)
{
    SignalMonitoringFIFO f;
    f.resize(8);
    auto in = ramp(1, 5);
    f.push(in.data(), 5);
    f.resize(16);
    EXPECT_EQ(f.capacity(), 16u);
    EXPECT_EQ(f.available(), 0u);
    // Existing slots keep their values; new ones read 0.
    std::vector<float> latest(16);
    f.peekLatest(latest.data(), 16);
    EXPECT_EQ(latest[0], 1.0f);
    EXPECT_EQ(latest[4], 5.0f);
    EXPECT_EQ(latest[8], 0.0f);
}

TEST(SignalMonitoringFIFO, PeekLatestLeavesIndices)
{
    SignalMonitoringFIFO f;
    f.resize(8);
    auto in = ramp(1, 5);
    f.push(in.data(), 5);
    std::vector<float> out(3);
    EXPECT_EQ(f.peekLatest(out.data(), 3), 3u);
    EXPECT_EQ(out, ramp(3, 5));
    EXPECT_EQ(f.available(), 5u);
}

TEST(SignalMonitoringFIFO, PopNeverReturnsMoreThanAvailable)
{
    SignalMonitoringFIFO f;
    f.resize(8);
    auto in = ramp(1, 2);
    f.push(in.data(), 2);
    std::vector<float> out(6, -1.0f);
    EXPECT_EQ(f.popInto(out.data(), 6), 2u);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 0, 0, 0, 0}));
    EXPECT_EQ(f.available(), 0u);
    // A later push is still read in order: the read index did not run past
    // the write index.
    f.push(in.data(), 2);
    EXPECT_EQ(pop(f, 2), in);
}

TEST(SignalMonitoringFIFO, ClearZeroesEverything)
{
    SignalMonitoringFIFO f;
    f.resize(4);
    auto in = ramp(1, 3);
    f.push(in.data(), 3);
    f.clear();
    EXPECT_EQ(f.available(), 0u);
    std::vector<float> out(4, -1.0f);
    f.peekLatest(out.data(), 4);
    EXPECT_EQ(out, std::vector<float>(4, 0.0f));
}

TEST(SignalMonitoringFIFO, UnsizedAnswersZeroAndDoesNothing)
{
    SignalMonitoringFIFO f;
    float v[3] = {1, 2, 3};
    f.push(v, 3);
    f.pushConstant(1.0f, 3);
    EXPECT_EQ(f.available(), 0u);
    EXPECT_EQ(f.popInto(v, 3), 0u);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(f.peekLatest(v, 3), 0u);
}

TEST(SignalMonitoringFIFO, CapacityOneHoldsNothing)
{
    SignalMonitoringFIFO f;
    f.resize(1);
    float v = 1.0f;
    f.push(&v, 1);
    EXPECT_EQ(f.available(), 0u);
}

// The audio thread pushes and, between blocks, re-prepares (resize) while
// the message thread drains in chunks. Under overflow a reader may see
// stale or lost values, but only values that were pushed, never more than
// were available, and nothing races.
TEST(SignalMonitoringFIFOStress, PushPopAndResizeFromTwoThreads)
{
    constexpr int blocksPerRound = 50, blockSize = 64;
    SignalMonitoringFIFO f;
    f.resize(480);
    std::atomic<bool> done{false};
    std::atomic<long> popped{0};
    std::thread reader(
        [&]
        {
            std::vector<float> chunk(48);
            while (!done.load())
            {
                const uint32_t n = f.popInto(chunk.data(), 48);
                ASSERT_LE(n, 48u);
                for (uint32_t i = 0; i < n; ++i)
                {
                    ASSERT_GE(chunk[i], 0.0f);
                    ASSERT_LT(chunk[i], float(blocksPerRound * blockSize));
                    ASSERT_EQ(chunk[i], float(int(chunk[i])));
                }
                popped.fetch_add(n);
            }
        });
    std::vector<float> block(blockSize);
    for (int round = 0; round < 200; ++round)
    {
        float v = 0.0f;
        for (int b = 0; b < blocksPerRound; ++b)
        {
            for (auto& x : block)
                x = v++;
            f.push(block.data(), blockSize);
            if (b % 10 == 0)
                std::this_thread::yield();
        }
        f.resize(round % 2 ? 480 : 960);
    }
    // Let the reader take something before stopping, whatever the scheduling.
    for (int i = 0; i < 5000 && popped.load() == 0; ++i)
    {
        f.push(block.data(), blockSize);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done.store(true);
    reader.join();
    EXPECT_GT(popped.load(), 0);
}
