// The loader thread loads samples and the editor edits them while the audio thread plays the
// granular players' notes: each swap of what the voices read ends the voices under the layer's
// voice lock first, so no voice reads a sample copy, marks or voicing that are being replaced.
#include "../NotesWhileChanging.h"
#include "GranularTestSupport.h"
#include "engine/oscillators/OscillatorTypes.h"
#include "engine/oscillators/granular/GranularOscillator.h"
#include "engine/oscillators/granular/MultiGrainOscillator.h"
#include "engine/oscillators/granular/PSOLAOscillator.h"
#include "engine/samples/SampleEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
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

// Plays notes while change() runs: every block finite; soundingBlocks counts the blocks that
// sounded once the changes were done.
void playWhile(SampleBasedOscillator* player, const std::string& first, const std::function<void()>& change,
               int& soundingBlocks)
{
    const osctest::NotesPlayed played = osctest::playNotesWhile(player, first, change);
    soundingBlocks = played.soundingAfter;
    EXPECT_TRUE(played.finite);
    EXPECT_GE(played.blocks, 200);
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
