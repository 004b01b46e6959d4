// Yelmor's editor in the host's window: a host change of the voice count redraws the voices
// picture on screen.

#include "TapeEditorHostRig.h"

namespace
{

// Host index of "Voices", and the voices picture in the window (the knob panel lies 45 down).
constexpr int voicesIndex = 29;
const juce::Rectangle<int> voicesArea(415, 45 + 76, 300, 102);

} // namespace

TEST_F(Vst3HostEditor, AHostVoiceCountRedrawsTheVoices)
{
    ASSERT_TRUE(zeqtest::screen::available());
    ASSERT_TRUE(show());
    auto* voices = instance->getParameters()[voicesIndex];
    ASSERT_EQ(voices->getName(64), "Voices");

    voices->setValueNotifyingHost(1.0f);
    run(300);
    const auto eight = pixels(voicesArea);
    ASSERT_FALSE(eight.empty());
    voices->setValueNotifyingHost(0.0f);
    bool redrawn = false;
    for (int i = 0; i < 40 && !redrawn; ++i)
    {
        run(50);
        redrawn = pixels(voicesArea) != eight;
    }
    EXPECT_TRUE(redrawn);
}
