// Savrin's editor in the host's window: a host change of a stage switch greys that stage on
// screen.

#include "TapeEditorHostRig.h"

namespace
{

// Host index of "ApplySpeaker", and the speaker stage's picture in the window.
constexpr int applySpeakerIndex = 35;
const juce::Rectangle<int> pictureArea(588 + 5, 45 + 73, 110, 110);

// The mean brightness of the pixels, 0 to 255.
double brightness(const std::vector<std::uint32_t>& pixels)
{
    double sum = 0.0;
    for (std::uint32_t p : pixels)
        sum += double(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3.0;
    return pixels.empty() ? 0.0 : sum / double(pixels.size());
}

} // namespace

TEST_F(Vst3HostEditor, HostSwitchingTheSpeakerOffGreysItsStageOnScreen)
{
    if (!zeqtest::screen::available())
        GTEST_SKIP() << "no X display with the test extension";
    auto* parameter = instance->getParameters()[applySpeakerIndex];
    ASSERT_NE(parameter, nullptr);
    ASSERT_EQ(parameter->getName(100), "Apply Speaker");
    ASSERT_TRUE(show());
    run(300);
    const std::vector<std::uint32_t> on = pixels(pictureArea);
    ASSERT_EQ(on.size(), 110u * 110u);

    parameter->setValueNotifyingHost(0.0f);
    run(500);
    const std::vector<std::uint32_t> off = pixels(pictureArea);
    // The dark picture drawn at half alpha over the light background is lighter.
    EXPECT_GT(brightness(off), brightness(on) + 20.0) << brightness(on) << " " << brightness(off);

    parameter->setValueNotifyingHost(1.0f);
    run(500);
    EXPECT_NEAR(brightness(pixels(pictureArea)), brightness(on), 2.0);
}
