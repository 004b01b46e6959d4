/*
 * Runs a sliced loop's exports against live rendering, then plays one voice of such a loop through
 * a whole program. In the first test a second thread renders block after block while the test
 * thread calls exportAudio and exportMidi on the same player. The stop flag and the block count
 * are atomics, and the plain peak value is read only once that thread has been joined. The second
 * test leaves the block loop to VoiceHarness and looks at the peaks it recorded.
 */
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "SlicePlayerFixtures.h"
#include "support/VoiceHarness.h"
#include "utils/render/Bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace zeq;
using namespace slicetest;

TEST(ZozuDozConcurrent, ExportsRunWhileVoicesRenderTheSameLoop)
{
    Folder folder;
    const std::string file = folder.loop("race.wav", 88200, 44100, 2);
    auto program = std::make_unique<Program>();
    auto* layer = new Layer(String(""));
    program->addLayer(layer);
    auto* keygroup = new Keygroup(String(""));
    layer->addKeygroup(keygroup);
    auto* player = new ZozuDozOscillator();
    keygroup->setOscillator(player);
    player->loadSample(String(file.c_str()));
    ASSERT_TRUE(player->isReady());
    player->setIntParameter(ZozuDozOscillator::syncModeId(), 1);
    program->initialize();

    constexpr unsigned span = 256;
    std::vector<float> left(span), right(span);
    float* pointers[2] = {left.data(), right.data()};
    Bus out(Bus::mainOut, 2, span, pointers);
    program->setBus(0, &out);
    program->prepareTree(44100.0f, static_cast<int>(span));

    std::atomic<bool> done{false};
    std::atomic<long> blocks{0};
    float peak = 0.0f;
    // At least eight blocks are rendered even when the exports finish first: 8 * 256 = 2048
    // frames, about 46 ms at 44.1 kHz.
    std::thread audio(
        [&]
        {
            RenderContext context;
            context.setSampleRate(44100.0f);
            // Renders on until the exports are over; each block changes the host tempo, so the
            // voices rewrite the Loop's slices all the while.
            for (long b = 0; !done.load() || b < 8; ++b)
            {
                EngineEventList events(context.getBlockArena());
                // A new note every 64 blocks, on keys 60 to 63 in turn: block 0 plays 60, block 64
                // plays 61, block 256 plays 60 again. No note off is sent.
                if (b % 64 == 0)
                    events.push_back(fromMidi(0, NoteOnEvent, -1, -1, 60 + static_cast<int>(b / 64 % 4), 100));
                context.transport.tempo = b % 2 == 0 ? 100.0f : 140.0f;
                program->handleEventBlock(context, events, span);
                out.setChannelPointers(pointers);
                out.prepare(nullptr, span);
                program->render(context, span);
                for (float v : left)
                    peak = std::max(peak, std::fabs(v));
                context.endBlock(span);
                blocks.fetch_add(1);
            }
        });
    const std::string audioFile = folder.path("export.wav");
    const std::string midiFile = folder.path("export.mid");
    // Each round writes to the same two paths, so the file read at the end is the one from the
    // last round.
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE(player->exportAudio(String(audioFile.c_str())));
        EXPECT_TRUE(player->exportMidi(String(midiFile.c_str()), 36));
    }
    done.store(true);
    audio.join();
    // The bus is a local declared after the program and so is destroyed before it. Detaching it,
    // once the audio thread no longer renders, leaves the program without a pointer to a dead bus.
    program->setBus(0, nullptr);
    std::printf("%ld blocks rendered during the exports\n", blocks.load());
    EXPECT_GT(peak, 0.05f);
    SF_INFO info;
    const std::vector<float> exported = readWav(audioFile, info);
    EXPECT_EQ(info.channels, 2);
    EXPECT_GT(info.frames, 0);
}

TEST(ZozuDozVoices, AVoiceInAProgramTakesItsRendererFromTheVoiceArena)
{
    Folder folder;
    const std::string file = folder.loop("program.wav", 88200);
    auto* player = new ZozuDozOscillator();
    player->loadSample(String(file.c_str()));
    ASSERT_TRUE(player->isReady());
    player->setIntParameter(ZozuDozOscillator::syncModeId(), 0);
    // The detected tempo is handed back as the tempo setting, so the beats stay where the file has
    // them, 22050 frames apart. The second one falls before the release at frame 40000.
    player->setFloatParameter(ZozuDozOscillator::tempoId(), player->getTempo());
    zeqtest::VoiceScript script;
    script.span = 128;
    script.maxFrames = 44100;
    script.releaseAt = 40000;
    zeqtest::VoiceHarness harness(44100.0f);
    const zeqtest::VoiceRun run = harness.playInProgram(player, script);
    // The loop sounds: its first beat click, on both sides of the mono oscillator's pan.
    EXPECT_GT(run.peak(0), 0.1f);
    EXPECT_GT(run.peak(1), 0.1f);
    EXPECT_GT(run.peak(0, 22050), 0.1f);
}
