// The message thread swaps a keygroup's oscillators while the audio thread renders its voices:
// every change goes under the layer's voice lock, which the render only tries, so no voice ever
// renders an oscillator that is being taken out.
#include "SynthTestSupport.h"

#include "engine/processing/Engine.h"
#include "engine/synth/MinBlepGenerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

namespace
{

using namespace zeq;
using namespace zeq::synthtest;

// The keygroup is built and the engine prepared before the audio thread starts, so the race covers
// swapping alone. The audio thread makes no test assertions: it reports through the atomics, which
// the main thread checks after the join.
TEST(SynthConcurrent, KeygroupOscillatorSwappedWhileItsVoicesRender)
{
    registerSynthTypes();
    constexpr unsigned frames = 64;
    Engine engine(String("Engine"));
    auto* program = new Program();
    engine.addElement(program);
    auto* layer = new Layer(String(""));
    program->addLayer(layer);
    auto* keygroup = new Keygroup(String(""));
    layer->addKeygroup(keygroup);
    keygroup->setOscillator(new MinBlepGenerator());
    auto* envelope = new TestEnvelope(String("Env"));
    // The release is 4 * 64 = 256 frames, so a released note has a tail that spans several blocks
    // and can meet a swap.
    envelope->releaseFrames = 4 * frames;
    keygroup->addControlSignalSource(envelope);
    keygroup->addConnection(connectionTo(BasicSynthElement::gainId(), "Env"), false);
    program->initialize();

    float left[frames] = {}, right[frames] = {};
    float* pointers[2] = {left, right};
    Bus out(Bus::mainOut, 2, frames, pointers);
    engine.setBus(0, &out);
    engine.prepareTree(48000.0f, frames);

    std::atomic<bool> rendering{true};
    std::atomic<bool> finite{true};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            RenderContext context;
            context.setSampleRate(48000.0f);
            // Stopping needs both conditions: even if all 150 swaps finish early, the loop goes on
            // to block 200, which the count checked at the end relies on.
            for (int block = 0; rendering.load() || block < 200; ++block)
            {
                EngineEventList events(context.getBlockArena());
                // Keys run from 48 to 71 and wrap. The note-off below names the key started five
                // blocks earlier: block 10 starts 58 and releases 53, so several notes overlap.
                const int key = 48 + block % 24;
                events.push_back(
                    fromMidi(static_cast<std::uint64_t>(block % 7), NoteOnEvent, -1, -1, key, 100));
                events.push_back(
                    fromMidi(static_cast<std::uint64_t>(block % 13), NoteOffEvent, -1, -1, key - 5, 0));
                engine.handleEventBlock(context, events, frames);
                out.setChannelPointers(pointers);
                out.prepare(nullptr, frames);
                engine.render(context, frames);
                for (unsigned i = 0; i < frames; ++i)
                    if (!std::isfinite(left[i]) || !std::isfinite(right[i]) || std::fabs(left[i]) > 64.0f)
                        finite.store(false);
                context.endBlock(frames);
                blocks.fetch_add(1);
            }
        });

    for (int i = 0; i < 150; ++i)
    {
        auto* generator = new MinBlepGenerator();
        generator->setIntParameter(MinBlepGenerator::waveformId(), 1 + i % 6);
        keygroup->setOscillator(generator);
        // An extra oscillator joins on every third pass: at i = 0 it is removed at once, at i = 3
        // it is left in.
        if (i % 3 == 0)
        {
            auto* extra = new DcOscillator(0.1f, 1 + static_cast<unsigned>(i % 2));
            keygroup->addOscillator(extra);
            if (i % 2 == 0)
                keygroup->removeOscillator(extra);
        }
        if (i % 10 == 0)
        {
            // These two calls are made under the voice lock, taken here for both together.
            // setOscillator above has already put in a generator, so front() has an element to
            // return.
            ScopedCriticalSection guard(keygroup->getOscillators().front()->getVoiceLock());
            keygroup->stopVoices();
            keygroup->refreshOutputBus();
        }
        std::this_thread::yield();
    }
    rendering.store(false);
    audio.join();
    std::printf("%d blocks rendered while 150 oscillators were swapped in\n", blocks.load());
    EXPECT_TRUE(finite.load());
    EXPECT_GE(blocks.load(), 200);
    EXPECT_EQ(keygroup->getOscillators().size() >= 1, true);
    // The bus and its buffers are locals declared after the engine and are destroyed before it, so
    // the engine must let go of the bus first.
    engine.setBus(0, nullptr);
}

} // namespace
