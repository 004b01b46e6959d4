#include "engine/yelmor/YelmorKernel.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace zeq;

// The audio thread renders the chorus and feeds the voices display while the message thread
// keeps replacing, reading and dropping the editor's FIFO.
TEST(YelmorMonitorConcurrent, RenderWhileTheEditorSwapsItsFifo)
{
    YelmorStateData state;
    state.prepareChannels(48000.0, 64, 2);
    state.resetChannels();
    state.setWowMod(1.0f);
    TapeKernelFields fields;
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> blocks{0};

    std::thread audio(
        [&]
        {
            ScratchArena arena(64 * 1024);
            std::vector<float> left(64, 0.1f), right(64, -0.1f);
            float* channels[2] = {left.data(), right.data()};
            while (!done.load())
            {
                runYelmorKernel(fields, 48000.0f, arena, state, 64, channels, 2);
                blocks.fetch_add(1);
            }
        });

    std::uint64_t popped = 0;
    std::vector<float> values(4096);
    for (int round = 0; round < 300; ++round)
    {
        auto fifo = boost::make_shared<SignalMonitoringFIFO>();
        fifo->resize(4096);
        fields.monitor.set(fifo);
        for (int k = 0; k < 20; ++k)
        {
            popped += fifo->popInto(values.data(), static_cast<std::uint32_t>(values.size()));
            std::this_thread::yield();
        }
        if (round % 2 == 0)
            fields.monitor.clear();
        fifo.reset(); // the editor lets go; the audio thread may hold the last use
    }
    // A FIFO held while blocks go by receives one value per frame.
    auto last = boost::make_shared<SignalMonitoringFIFO>();
    last->resize(4096);
    fields.monitor.set(last);
    const std::uint64_t before = blocks.load();
    while (blocks.load() < before + 10)
        std::this_thread::yield();
    done = true;
    audio.join();
    EXPECT_GE(last->available(), 9u * 64u);
    std::vector<float> trace(last->available());
    last->popInto(trace.data(), static_cast<std::uint32_t>(trace.size()));
    for (float x : trace)
        ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 0.3f + 1e-6f);
    RecordProperty("popped", static_cast<int>(popped));
}
