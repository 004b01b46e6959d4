// Connections naming the per-voice sources are made on the message thread while the
// audio thread plays voices that read them and glide: the sources are made under the
// containers' locks, which the render only tries.

#include "VoiceSourceProbe.h"

#include "engine/processing/Engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

namespace
{

using namespace zeq;
using namespace zeq::synthtest;

// The calling thread adds connections while a second thread renders, and the source counts are
// read only after that thread has ended.
TEST(VoiceSourcesConcurrent, ConnectionsMadeWhileVoicesRender)
{
    registerSynthTypes();
    constexpr unsigned frames = 64;
    Engine engine(String("Engine"));
    auto* program = new Program();
    engine.addElement(program);
    auto* layer = new Layer(String(""));
    program->addLayer(layer);
    layer->setIntParameter(Layer::playModeId(), Layer::PolyPortamento);
    auto* keygroup = new Keygroup(String(""));
    layer->addKeygroup(keygroup);
    keygroup->setOscillator(new DcOscillator(0.25f, 2));
    auto* envelope = new TestEnvelope(String("Env"));
    // Four blocks of release keep released voices sounding beside those started after them.
    envelope->releaseFrames = 4 * frames;
    keygroup->addControlSignalSource(envelope);
    keygroup->addConnection(connectionTo(BasicSynthElement::gainId(), "Env"), false);
    program->initialize();

    float left[frames] = {}, right[frames] = {};
    float* pointers[2] = {left, right};
    Bus out(Bus::mainOut, 2, frames, pointers);
    engine.setBus(0, &out);
    engine.prepareTree(48000.0f, frames);

    std::vector<String> names;
    keygroup->collectControlSignalSourceNames(names);
    // Needs at least 128 names in the list. The source count checked at the end is taken from what
    // is left here.
    names.erase(names.begin(), names.begin() + 128);

    std::atomic<bool> rendering{true};
    std::atomic<bool> finite{true};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            RenderContext context;
            context.setSampleRate(48000.0f);
            // Runs on to 200 blocks even when the connections are finished sooner, which the block
            // count at the end relies on.
            for (int block = 0; rendering.load() || block < 200; ++block)
            {
                EngineEventList events(context.getBlockArena());
                // Keys cycle through 48 to 71. The note-off below goes to the key started five
                // blocks earlier: block 5 starts 53 and releases 48.
                const int key = 48 + block % 24;
                events.push_back(fromMidi(static_cast<std::uint64_t>(block % 7), NoteOnEvent, -1, -1, key,
                                          1 + block % 127));
                events.push_back(
                    fromMidi(static_cast<std::uint64_t>(block % 13), NoteOffEvent, -1, -1, key - 5, block % 100));
                engine.handleEventBlock(context, events, frames);
                out.setChannelPointers(pointers);
                out.prepare(nullptr, frames);
                engine.render(context, frames);
                // The flag only ever goes from true to false, so one bad sample in one block is
                // enough to fail the test.
                for (unsigned i = 0; i < frames; ++i)
                    if (!std::isfinite(left[i]) || !std::isfinite(right[i]) || std::fabs(left[i]) > 64.0f)
                        finite.store(false);
                context.endBlock(frames);
                blocks.fetch_add(1);
            }
        });

    // Indexed by name plus round, so a name alternates between the two targets: the first gets pan
    // in round 0 and gain in round 1.
    const unsigned targets[] = {BasicSynthElement::panId(), BasicSynthElement::gainId()};
    int made = 0;
    for (int round = 0; round < 4; ++round)
        for (std::size_t i = 0; i < names.size(); ++i)
        {
            ConnectionRequest request = connectionTo(targets[(i + static_cast<std::size_t>(round)) % 2],
                                                     names[i].c_str(), 0.01f);
            request.name = String("R%1").arg(made++);
            keygroup->addConnection(request, true);
            // Every fourth name also moves the glide time, between 0.001 and 0.05. Round 1 with i
            // = 4 gives 1 + 11, so 0.012.
            if (i % 4 == 0)
                layer->changeFloatParameter(
                    Layer::portamentoTimeId(), 0.001f * static_cast<float>(1 + (round * 7 + static_cast<int>(i)) % 50),
                    true);
            std::this_thread::yield();
        }
    // The thread uses this function's locals by reference, so it must be joined before they go
    // away.
    rendering.store(false);
    audio.join();
    std::printf("%d blocks rendered while %d connections were made\n", blocks.load(), made);
    EXPECT_TRUE(finite.load());
    EXPECT_GE(blocks.load(), 200);
    // Each name made its source once.
    EXPECT_EQ(program->getControlSignalSources().size(), names.size() - 1);
    // Four rounds used each name four times, yet the counts match a single making.
    EXPECT_EQ(layer->getControlSignalSources().size(), 2u);
    // The bus is a local declared after the engine and destroyed before it, so it is detached
    // first.
    engine.setBus(0, nullptr);
}

} // namespace
