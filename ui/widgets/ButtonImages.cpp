/*
 * Maps a button's mode and its on, pressed and over flags to a slot or strip frame, and computes
 * which part of the picture to read and where to draw it. The functions keep no state;
 * Button::paintImage() chains them, passing the frame to buttonImageSource() and the result to
 * buttonImageDestination(). An empty rectangle means there is nothing to draw.
 */
#include "ui/widgets/ButtonImages.h"

namespace zeq
{

ButtonImage buttonImageFor(int imageMode, ButtonPaintState s) noexcept
{
    switch (imageMode)
    {
    case 1:
        return (s.on || s.pressed) ? ButtonImage::on : ButtonImage::off;
    case 2:
        // Pressing wins over hovering, and hovering over the toggled state: a button that is on
        // shows the off-over picture under the mouse.
        if (s.pressed)
            return ButtonImage::on;
        if (s.over)
            return ButtonImage::offOver;
        return s.on ? ButtonImage::on : ButtonImage::off;
    case 3:
        if (s.on)
            return (!s.pressed && s.over) ? ButtonImage::onOver : ButtonImage::on;
        if (s.pressed)
            return s.over ? ButtonImage::onOver : ButtonImage::on;
        return s.over ? ButtonImage::offOver : ButtonImage::off;
    case 4:
        if (s.on)
            return s.pressed ? ButtonImage::alternateOnDown : ButtonImage::alternateOn;
        return s.pressed ? ButtonImage::on : ButtonImage::off;
    default:
        return ButtonImage::off;
    }
}

int buttonStripFrame(int frameCount, ButtonPaintState s) noexcept
{
    switch (frameCount)
    {
    case 2:
        return (s.on || s.pressed) ? 1 : 0;
    case 3:
        // Frame 0 is off, 1 on or pressed, 2 hovered; a press hides the hover frame.
        if (s.on)
            return (s.over && !s.pressed) ? 2 : 1;
        if (s.pressed)
            return 1;
        return s.over ? 2 : 0;
    case 4:
        // The frames run off, off pressed, on, on pressed; hovering has none.
        if (s.on)
            return s.pressed ? 3 : 2;
        return s.pressed ? 1 : 0;
    default:
        return 0;
    }
}

juce::Rectangle<int> buttonImageSource(int imageWidth, int imageHeight, int frameCount, int frame,
                                       const std::vector<int>& frameOffsets) noexcept
{
    const int frames = frameCount > 0 ? frameCount : 1;
    // Whole division: 130 rows in 4 frames give 32 each, and the last 2 rows go unused.
    const int frameHeight = imageHeight / frames;
    int offset = 0;
    if (!frameOffsets.empty())
        offset = (frame >= 0 && static_cast<std::size_t>(frame) < frameOffsets.size())
                     ? frameOffsets[static_cast<std::size_t>(frame)]
                     : 0;
    else
        offset = frame * frameHeight;
    // An offset near the bottom cuts the frame short: in 100 rows of 4 frames, offset 90 leaves 10
    // rows instead of 25.
    const int height = juce::jmin(imageHeight - offset, frameHeight);
    if (height <= 0 || imageWidth <= 0)
        return {};
    return {0, offset, imageWidth, height};
}

juce::Rectangle<int> buttonImageDestination(juce::Rectangle<int> source, juce::Rectangle<int> bounds) noexcept
{
    if (source.isEmpty() || bounds.isEmpty())
        return {};
    const juce::RectanglePlacement placement(juce::RectanglePlacement::centred |
                                             juce::RectanglePlacement::onlyReduceInSize);
    // A 40 x 20 source in a 20 x 20 button becomes 20 x 10, placed 5 pixels down.
    return placement.appliedTo(source.toFloat(), bounds.toFloat()).toNearestInt();
}

} // namespace zeq
