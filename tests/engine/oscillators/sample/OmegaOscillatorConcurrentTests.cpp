// The message thread edits the sample and changes the analysis while the audio thread plays the
// time-stretch player's notes: every change ends the voices under the layer's voice lock first,
// so no voice reads frames or an analysis that is being replaced.
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/oscillators/OscillatorTypes.h"
#include "engine/oscillators/sample/OmegaOscillator.h"
#include "engine/processing/Engine.h"
#include "engine/samples/SampleEditor.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "support/TempFolder.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace zeq;

TEST(OmegaOscillatorConcurrent, EditsAndNewAnalysesWhileNotesPlay)
{
    registerOscillatorTypes();
    juce::File folder = test::makeUniqueTempFolder("zeq-stretch-race");
    const std::string path = folder.getFullPathName().toStdString() + "/race.wav";
    {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr);
        std::vector<float> data(2 * 60000);
        for (int i = 0; i < 60000; ++i)
            data[2 * i] = data[2 * i + 1] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 180.0 * i / 48000.0));
        sf_writef_float(out, data.data(), 60000);
        sf_close(out);
    }

    constexpr unsigned frames = 128;
    Engine engine(String("Engine"));
    auto* program = new Program();
    engine.addElement(program);
    auto* layer = new Layer(String(""));
    program->addLayer(layer);
    auto* keygroup = new Keygroup(String(""));
    layer->addKeygroup(keygroup);
    auto* player = new OmegaOscillator();
    keygroup->setOscillator(player);
    player->loadSample(String(path.c_str()));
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

    SampleEditor& editor = SampleEditor::instance();
    for (int i = 0; i < 24; ++i)
    {
        SampleRef* reference = player->getSampleRef();
        ASSERT_NE(reference, nullptr);
        const std::uint32_t at = 1000u + static_cast<std::uint32_t>(i) * 700u;
        EXPECT_TRUE(editor.createCommand(reference, SampleEditor::deleteCommand, at, at + 400));
        if (i % 4 == 0)
            player->setBoolParameter(OmegaOscillator::soloModeId(), (i / 4) % 2 == 0);
        if (i % 6 == 0)
            player->setFloatParameter(OmegaOscillator::adaptiveWindowMillisId(), 20.0f + i);
        std::this_thread::yield();
    }
    rendering.store(false);
    audio.join();
    std::printf("%d blocks rendered, %d with sound, while the sample was edited 24 times\n", blocks.load(),
                sounding.load());
    EXPECT_GT(sounding.load(), 0);
    EXPECT_TRUE(finite.load());
    EXPECT_GE(blocks.load(), 200);
    ASSERT_NE(player->getAnalysis(), nullptr);
    EXPECT_EQ(player->getAnalysis()->source.frameCount, 60000u - 24u * 400u);
    engine.setBus(0, nullptr);
    folder.deleteRecursively();
}
