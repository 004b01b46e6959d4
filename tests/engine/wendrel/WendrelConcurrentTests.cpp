#include "engine/wendrel/WendrelKernel.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace zeq;

// The audio thread renders and feeds the display while the message thread keeps replacing,
// reading and dropping the editor's FIFO and flipping the sync switch.
TEST(WendrelMonitorConcurrent, RenderWhileTheEditorSwapsItsFifo)
{
    WendrelStateData state;
    state.prepareChannels(48000.0, 64, 1);
    state.setWowMod(1.0f);
    WendrelKernelFields fields;
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> blocks{0};

    std::thread audio(
        [&]
        {
            ScratchArena arena(64 * 1024);
            TransportInfo transport;
            std::vector<float> buffer(64, 0.1f);
            float* channels[1] = {buffer.data()};
            while (!done.load())
            {
                runWendrelKernel(fields, 48000.0f, transport, arena, state, 64, channels, 1);
                blocks.fetch_add(1);
            }
        });

    std::uint64_t popped = 0;
    std::vector<float> values(4096);
    float position = 0.0f;
    for (int round = 0; round < 300; ++round)
    {
        auto fifo = boost::make_shared<SignalMonitoringFIFO>();
        fifo->resize(4096);
        fields.monitor.set(fifo);
        for (int k = 0; k < 20; ++k)
        {
            popped += fifo->popInto(values.data(), static_cast<std::uint32_t>(values.size()));
            position += fields.flangePosition.load();
            fields.syncToHost.store((k & 1) != 0);
            std::this_thread::yield();
        }
        if (round % 2 == 0)
            fields.monitor.clear();
        fifo.reset(); // the editor lets go; the audio thread may hold the last use
    }
    // A FIFO held while blocks go by receives them.
    auto last = boost::make_shared<SignalMonitoringFIFO>();
    last->resize(4096);
    fields.monitor.set(last);
    const std::uint64_t before = blocks.load();
    while (blocks.load() < before + 10)
        std::this_thread::yield();
    done = true;
    audio.join();
    EXPECT_GE(last->available(), 9u * 64u);
    EXPECT_TRUE(std::isfinite(position));
    RecordProperty("popped", static_cast<int>(popped));
}
