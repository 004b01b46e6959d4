// What only Yelmor's built bundle shows a host: the voice count as a choice of seven, and the wow
// depth as the pitch swing it gives.

#include "TapeVst3Rig.h"
#include "YelmorExportedNames.h"

#include "products/Yelmor/YelmorRecord.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

TEST(YelmorBundle, ShowsTheVoiceCountAsAChoiceAndTheWowDepthInCents)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto p = tapevst3::load({zeq::yelmorRecord.name, ZEQ_YELMOR_VST3, 0}, 44100.0, 512);
    ASSERT_NE(p, nullptr);
    const auto& params = p->getParameters();
    ASSERT_EQ(params.size(), yelmortest::exportedCount + 1);
    EXPECT_EQ(params[yelmortest::voicesIndex]->getName(100), "Voices");
    EXPECT_EQ(params[yelmortest::voicesIndex]->getNumSteps(), 7);
    EXPECT_EQ(params[yelmortest::wowModIndex]->getName(100), "Wow Depth");
    EXPECT_TRUE(params[yelmortest::wowModIndex]->getCurrentValueAsText().contains("cts"));
}
