// The editor of a tape product's built bundle, opened by JUCE's VST3 host on a virtual X server:
// it opens at its size and again after closing, host parameter changes move its knobs on screen,
// and a drag on a knob reaches the host as one change gesture. Built for every product's bundle.

#include "TapeEditorHostRig.h"

#include <atomic>

namespace
{

// From the product's record: the host index of its input gain knob and the name the host shows
// for it; every tape product's window has that knob at the same place.
constexpr int inputGainIndex = ZEQ_EDITOR_INPUT_GAIN_INDEX;
constexpr int knobX = 76 + 22;
constexpr int knobY = 45 + 83 + 22;
const juce::Rectangle<int> knobArea(knobX - 22, knobY - 22, 44, 44);

struct GestureProbe : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }

    std::atomic<int> changes{0};
    std::atomic<int> begins{0};
    std::atomic<int> ends{0};
};

} // namespace

TEST_F(Vst3HostEditor, OpensAtItsSize)
{
    ASSERT_TRUE(instance->hasEditor());
    ASSERT_TRUE(show());
    EXPECT_EQ(editor->getWidth(), 1130);
    EXPECT_TRUE(editor->getHeight() == 435 || editor->getHeight() == 656) << editor->getHeight();
    // Closed and opened again.
    editor->removeFromDesktop();
    editor.reset();
    ASSERT_TRUE(show());
    EXPECT_EQ(editor->getWidth(), 1130);
}

TEST_F(Vst3HostEditor, HostChangesMoveTheKnobAndDragsAreGestures)
{
    ASSERT_TRUE(zeqtest::screen::available());
    ASSERT_TRUE(show());
    auto* gain = instance->getParameters()[inputGainIndex];
    ASSERT_EQ(gain->getName(64), ZEQ_EDITOR_INPUT_GAIN_NAME);

    // The host moves the knob: its picture changes on screen.
    gain->setValueNotifyingHost(0.5f);
    run(300);
    const auto before = pixels(knobArea);
    ASSERT_FALSE(before.empty());
    gain->setValueNotifyingHost(1.0f);
    bool moved = false;
    for (int i = 0; i < 40 && !moved; ++i)
    {
        run(50);
        moved = pixels(knobArea) != before;
    }
    EXPECT_TRUE(moved);

    // A drag down on the knob: one gesture, with value changes inside it.
    GestureProbe probe;
    gain->addListener(&probe);
    const auto origin = editor->getScreenPosition();
    zeqtest::screen::moveTo(origin.x + knobX, origin.y + knobY);
    run(100);
    zeqtest::screen::press(true);
    run(100);
    for (int step = 1; step <= 10; ++step)
    {
        zeqtest::screen::moveTo(origin.x + knobX, origin.y + knobY + 6 * step);
        run(30);
    }
    zeqtest::screen::press(false);
    run(300);
    gain->removeListener(&probe);
    EXPECT_EQ(probe.begins.load(), 1);
    EXPECT_EQ(probe.ends.load(), 1);
    EXPECT_GT(probe.changes.load(), 0);
    EXPECT_LT(gain->getValue(), 1.0f);
}
