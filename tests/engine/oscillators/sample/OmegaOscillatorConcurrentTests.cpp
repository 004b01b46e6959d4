// The message thread edits the sample and changes the analysis while the audio thread plays the
// time-stretch player's notes: an edit ends the voices under the layer's voice lock first, so no
// voice reads frames that moved; a new analysis is swapped in under that lock, each sounding
// note playing on with the analysis it began with, which is kept until the note gives it back.
#include "../NotesWhileChanging.h"
#include "engine/oscillators/OscillatorTypes.h"
#include "engine/oscillators/sample/OmegaOscillator.h"
#include "engine/samples/SampleEditor.h"
#include "support/FloatWav.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace zeq;

TEST(OmegaOscillatorConcurrent, EditsAndNewAnalysesWhileNotesPlay)
{
    registerOscillatorTypes();
    juce::File folder = test::makeUniqueTempFolder("zeq-stretch-race");
    const std::string path = folder.getFullPathName().toStdString() + "/race.wav";
    ASSERT_TRUE(zeqtest::writeSoundFile(
        path, 2,
        zeqtest::framesOf(2, 60000, [](int, int i)
                          { return static_cast<float>(0.4 * std::sin(2.0 * M_PI * 180.0 * i / 48000.0)); }),
        48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));

    auto* player = new OmegaOscillator();
    const osctest::NotesPlayed played = osctest::playNotesWhile(
        player, path,
        [&]
        {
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
        },
        [&]
        {
            ASSERT_NE(player->getAnalysis(), nullptr);
            EXPECT_EQ(player->getAnalysis()->source.frameCount, 60000u - 24u * 400u);
        });
    std::printf("while the sample was edited 24 times\n");
    EXPECT_GT(played.soundingAfter, 0);
    EXPECT_TRUE(played.finite);
    EXPECT_GE(played.blocks, 200);
    folder.deleteRecursively();
}
