/*
 * Works out, in whole pixels, how a knob is drawn from a strip of frames. The layout gives the
 * knob's size and frame count, the knob's position picks a frame, and that frame's source
 * rectangle is matched with a destination on the knob. The functions keep no state.
 */
#include "ui/widgets/KnobStrip.h"

namespace zeq
{

KnobStripLayout knobStripLayout(int width, int height, std::optional<int> frameCount,
                                std::optional<int> orientation) noexcept
{
    KnobStripLayout layout;
    layout.orientation = orientation.value_or(height >= width ? 1 : 0);
    if (frameCount.has_value())
    {
        // Only the division is guarded: a count of 0 divides by 1, while layout.frameCount keeps
        // the 0, for which knobStripSource returns an empty rectangle.
        const int n = juce::jmax(1, *frameCount);
        layout.frameCount = *frameCount;
        layout.width = width;
        layout.height = height;
        if (layout.orientation == 1)
            layout.height = height / n;
        else if (layout.orientation == 0)
            layout.width = width / n;
        return layout;
    }
    // A 32 x 320 strip gives side 32 and 10 frames. A side of 0 gives no frames instead of
    // dividing by zero.
    const int side = juce::jmin(width, height);
    layout.frameCount = side > 0 ? juce::jmax(width, height) / side : 0;
    layout.width = side;
    layout.height = side;
    return layout;
}

int knobStripFrame(int frameCount, double proportion) noexcept
{
    if (frameCount <= 0)
        return 0;
    const double scaled = static_cast<double>(frameCount) * proportion;
    // NaN and values far outside 0..1 land on the ends.
    if (!(scaled >= 0.0))
        return 0;
    // With 10 frames, 0.99 scales to 9.9 and gives frame 9; 1.0 scales to 10, one past the end,
    // and is held at 9.
    if (scaled >= static_cast<double>(frameCount))
        return frameCount - 1;
    return static_cast<int>(scaled);
}

juce::Rectangle<int> knobStripSource(int imageWidth, int imageHeight, int frameCount, int orientation,
                                     int frame) noexcept
{
    if (frameCount <= 0)
        return {};
    // Multiplying before dividing keeps rounding from adding up: 101 pixels in 3 frames start at
    // 0, 33 and 67, each 33 high.
    if (orientation == 1)
        return {0, frame * imageHeight / frameCount, imageWidth, imageHeight / frameCount};
    if (orientation == 0)
        return {frame * imageWidth / frameCount, 0, imageWidth / frameCount, imageHeight};
    return {};
}

juce::Rectangle<int> knobStripDestination(int frameWidth, int frameHeight, int sliderWidth,
                                          int sliderHeight) noexcept
{
    // A 40 x 40 frame on a 60 x 30 knob gives x 10, y 0 and a size of 40 x 30.
    const int x = frameWidth < sliderWidth ? (sliderWidth - frameWidth) / 2 : 0;
    const int y = frameHeight < sliderHeight ? (sliderHeight - frameHeight) / 2 : 0;
    return {x, y, juce::jmin(frameWidth, sliderWidth), juce::jmin(frameHeight, sliderHeight)};
}

} // namespace zeq
