// The loader thread loads samples and the editor edits them while the audio thread plays the
// granular players' notes: each swap of what the voices read ends the voices under the layer's
// voice lock first, so no voice reads a sample copy, marks or voicing that are being replaced.
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/oscillators/OscillatorTypes.h"
#include "engine/oscillators/granular/GranularOscillator.h"
#include "engine/oscillators/granular/MultiGrainOscillator.h"
#include "engine/oscillators/granular/PSOLAOscillator.h"
#include "engine/processing/Engine.h"
#include "engine/samples/SampleEditor.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "GranularTestSupport.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace zeq;

namespace
{

std::vector<float> stereoTone(double frequency, int frames)
{
    std::vector<float> v(2 * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[2 * i] = v[2 * i + 1] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * frequency * i / 48000.0));
    return v;
}

// Plays notes on the oscillator in a program on an audio thread while change() runs on this one.
void playWhile(SampleBasedOscillator* player, const std::string& first, const std::function<void()>& change,
               int& soundingBlocks)
{
    constexpr unsigned frames = 128;
    Engine engine(String("Engine"));
    auto* program = new Program();
    engine.addElement(program);
    auto* layer = new Layer(String(""));
    program->addLayer(layer);
    auto* keygroup = new Keygroup(String(""));
    layer->addKeygroup(keygroup);
    keygroup->setOscillator(player);
    player->loadSample(String(first.c_str()));
    program->initialize();

    float left[frames] = {}, right[frames] = {};
    float* pointers[2] = {left, right};
    Bus out(Bus::mainOut, 2, frames, pointers);
    engine.setBus(0, &out);
    engine.prepareTree(48000.0f, frames);
    ASSERT_TRUE(player->isReady());

    std::atomic<bool> rendering{true};
    std::atomic<bool> finite{true};
    std::atomic<int> blocks{0};
    std::atomic<int> sounding{0};
    std::thread audio(
        [&]
        {
            RenderContext context;
            context.setSampleRate(48000.0f);
            for (int block = 0; rendering.load() || block < 200; ++block)
            {
                EngineEventList events(context.getBlockArena());
                const int key = 48 + block % 24;
                events.push_back(fromMidi(static_cast<std::uint64_t>(block % 7), NoteOnEvent, -1, -1, key, 100));
                events.push_back(
                    fromMidi(static_cast<std::uint64_t>(block % 13), NoteOffEvent, -1, -1, key - 5, 0));
                engine.handleEventBlock(context, events, frames);
                out.setChannelPointers(pointers);
                out.prepare(nullptr, frames);
                engine.render(context, frames);
                bool heard = false;
                for (unsigned i = 0; i < frames; ++i)
                {
                    if (!std::isfinite(left[i]) || !std::isfinite(right[i]) || std::fabs(left[i]) > 64.0f)
                        finite.store(false);
                    heard = heard || std::fabs(left[i]) > 0.01f;
                }
                if (heard)
                    sounding.fetch_add(1);
                context.endBlock(frames);
                blocks.fetch_add(1);
            }
        });
    change();
    rendering.store(false);
    audio.join();
    soundingBlocks = sounding.load();
    std::printf("%d blocks rendered, %d with sound\n", blocks.load(), sounding.load());
    EXPECT_TRUE(finite.load());
    EXPECT_GE(blocks.load(), 200);
    engine.setBus(0, nullptr);
}

} // namespace

TEST(GranularConcurrent, LoadsAndEditsWhileNotesPlay)
{
    registerOscillatorTypes();
    granulartest::Folder folder;
    const std::string a = folder.wav("a.wav", stereoTone(220.0, 48000), 2, 48000);
    const std::string b = folder.wav("b.wav", stereoTone(330.0, 30000), 2, 48000);
    auto* player = new GranularOscillator();
    // Grains from the middle of the sample sound from a voice's first block on (from the start,
    // the first grains would read mostly before the sample and stay quiet).
    player->setFloatParameter(GranularOscillator::positionId(), 0.5f);
    int sounding = 0;
    playWhile(
        player, a,
        [&]
        {
            SampleEditor& editor = SampleEditor::instance();
            for (int i = 0; i < 16; ++i)
            {
                if (i % 4 == 3)
                    player->loadSample(String((i % 8 == 3 ? b : a).c_str()));
                SampleRef* reference = player->getSampleRef();
                ASSERT_NE(reference, nullptr);
                const std::uint32_t at = 1000u + static_cast<std::uint32_t>(i) * 500u;
                EXPECT_TRUE(editor.createCommand(reference, SampleEditor::deleteCommand, at, at + 300));
                std::this_thread::yield();
            }
            // The copy follows the edited sample (the player goes with the program afterwards).
            EXPECT_EQ(player->getCopyFrames(), static_cast<int>(player->getSampleRef()->getInfo().frames));
            EXPECT_EQ(static_cast<std::size_t>(player->getCopyFrames()) * 2u, player->getSampleCopy().size());
        },
        sounding);
    EXPECT_GT(sounding, 0);
}

TEST(GranularConcurrent, PitchSynchronousLoadsWhileNotesPlay)
{
    registerOscillatorTypes();
    granulartest::Folder folder;
    const std::string a = folder.wav("a.wav", stereoTone(220.0, 24000), 2, 48000);
    const std::string b = folder.wav("b.wav", stereoTone(150.0, 12000), 2, 48000);
    auto* player = new PSOLAOscillator();
    int sounding = 0;
    playWhile(
        player, a,
        [&]
        {
            for (int i = 0; i < 8; ++i)
            {
                player->loadSample(String((i % 2 == 0 ? b : a).c_str()));
                std::this_thread::yield();
            }
            EXPECT_GE(player->getMarks().size(), 3u);
            EXPECT_EQ(player->getCopyFrames(), 24000);
        },
        sounding);
    EXPECT_GT(sounding, 0);
}

TEST(GranularConcurrent, MultiGrainEditsAndLoadsWhileNotesPlay)
{
    registerOscillatorTypes();
    granulartest::Folder folder;
    const std::string a = folder.wav("a.wav", stereoTone(220.0, 48000), 2, 48000);
    const std::string b = folder.wav("b.wav", stereoTone(330.0, 30000), 2, 48000);
    auto* player = new MultiGrainOscillator();
    player->setFloatParameter(MultiGrainOscillator::positionId(), 0.5f);
    player->setIntParameter(MultiGrainOscillator::numVoicesId(), 4);
    // Streams 25 ms apart read a 220 Hz tone 5.5 periods apart: in and out of phase in pairs,
    // four streams cancel to silence until edits shift the sample. 37 ms keeps them apart.
    player->setFloatParameter(MultiGrainOscillator::positionSpreadId(), 37.0f);
    player->setFloatParameter(MultiGrainOscillator::grainSizeId(), 20.0f);
    int sounding = 0;
    playWhile(
        player, a,
        [&]
        {
            SampleEditor& editor = SampleEditor::instance();
            for (int i = 0; i < 16; ++i)
            {
                if (i % 4 == 3)
                    player->loadSample(String((i % 8 == 3 ? b : a).c_str()));
                SampleRef* reference = player->getSampleRef();
                ASSERT_NE(reference, nullptr);
                const std::uint32_t at = 1000u + static_cast<std::uint32_t>(i) * 500u;
                EXPECT_TRUE(editor.createCommand(reference, SampleEditor::deleteCommand, at, at + 300));
                std::this_thread::yield();
            }
            EXPECT_EQ(player->getCopyFrames(), static_cast<int>(player->getSampleRef()->getInfo().frames));
            EXPECT_EQ(static_cast<std::size_t>(player->getCopyFrames()) * 2u, player->getSampleCopy().size());
        },
        sounding);
    EXPECT_GT(sounding, 0);
}
