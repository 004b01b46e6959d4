// The audio thread renders the echo while the host automates it (the sync switch among the
// values) and the editor keeps taking and dropping its display FIFO.
#include "engine/omblix/OmblixProcessor.h"
#include "engine/processing/ProcessingElement.h"
#include "support/EngineRenderThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using namespace zeq;

// Runs 2000 bursts of parameter changes against a live render thread, then checks that the state
// it left is sound. The fixed seed repeats the values from run to run, though not how the threads
// interleave.
TEST(OmblixConcurrent, RenderWhileTheHostAutomatesAndTheEditorSwapsItsFifo)
{
    zeqtest::EngineRenderThread audio;
    Engine engine{String("Engine")};
    auto* omblix = new OmblixProcessor();
    engine.addElement(omblix);
    engine.prepareTree(48000.0f, static_cast<int>(zeqtest::EngineRenderThread::frames));
    engine.setBus(0, &audio.bus);
    // Comes last in the setup: the tree is prepared and the bus attached before the thread is
    // given the engine.
    audio.setEngine(&engine);

    std::mt19937 generator(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const unsigned sync = ProcessingElement::syncToHostId();
    std::uint64_t popped = 0;
    std::vector<float> values(48000);
    for (int round = 0; round < 200; ++round)
    {
        // Taken anew each round, so the FIFO is handed out and let go 200 times while blocks are
        // being rendered.
        boost::shared_ptr<SignalMonitoringFIFO> fifo = omblix->getMonitoringFIFO();
        for (int k = 0; k < 10; ++k)
        {
            // As a host's automation arrives: queued, applied by the audio thread.
            omblix->changeBoolParameter(sync, unit(generator) < 0.5f, true);
            omblix->changeFloatParameter(omblixParameterId(omblixDelayParam(k % 4)), 0.01f + unit(generator),
                                         true);
            omblix->changeFloatParameter(omblixParameterId(omblixDelaySyncParam(k % 4)),
                                         1.0f + 15.0f * unit(generator), true);
            omblix->changeFloatParameter(omblixParameterId(OmblixParam::Mix), unit(generator), true);
            omblix->changeBoolParameter(omblixParameterId(OmblixParam::PingPongMode), unit(generator) < 0.5f,
                                        true);
            // Rounding can let a float distribution return 1.0 itself, which would give 4; the
            // remainder turns that into 0 and keeps the range at 0 to 3.
            omblix->changeIntParameter(omblixParameterId(OmblixParam::NoiseReductionEncoder),
                                       static_cast<int>(4.0f * unit(generator)) % 4, true);
            omblix->changeBoolParameter(omblixParameterId(OmblixParam::NoiseSync), unit(generator) < 0.5f,
                                        true);
            popped += fifo->popInto(values.data(), static_cast<std::uint32_t>(values.size()));
            std::this_thread::yield();
        }
        fifo.reset(); // the editor lets go; the audio thread may hold the last use
    }
    const int rendered = audio.renderedBlocks.load();
    // The thread has to stop before the render state and the bus are read below, because neither
    // read is synchronised with it.
    audio.stop();
    EXPECT_GT(rendered, 0);
    EXPECT_GT(popped, 0u);
    const OmblixProcessor::State& state = omblix->getRenderState();
    for (const OmblixChannel& m : state.channels)
        for (const TapeReadHead& head : m.readHeads)
        {
            // Whatever mix of free and synced delays was applied last, each head must end within
            // 0.01 to 4, with a small allowance for rounding.
            EXPECT_GE(head.getDelay(), 0.01 - 1e-9);
            EXPECT_LE(head.getDelay(), 4.0 + 1e-9);
        }
    float** channels = audio.bus.getChannels();
    ASSERT_NE(channels, nullptr);
    // A NaN or infinity that got into the feedback would keep circulating, so the last block is
    // enough to reveal it.
    for (int c = 0; c < 2; ++c)
        for (unsigned i = 0; i < zeqtest::EngineRenderThread::frames; ++i)
            ASSERT_TRUE(std::isfinite(channels[c][i])) << c << " " << i;
}
